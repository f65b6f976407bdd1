// dev_step: developer mode's part of the main screen's background steps, one pass per frame.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/state.h"

namespace studio {

using namespace tarq;

void dev_step() {
    role_step();
    if (!is_developer())
        return;
    downloads_section();
    outbox_section();
    // The owner is told of changes in either view; the box waits for the developer view.
    if (state_get("se.role") == "owner")
        alerts_section();
    // An AI tool's marker is for the developer at work, not for one looking as a normal user.
    if (dev_mode_active())
        submit_marker_section();
    source_answer_section();
    submission_answer_section();
    submission_follow_section();
    history_answer_section();
}

} // namespace studio
