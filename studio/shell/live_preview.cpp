// Auto-preview: while the switch is on and the assistant is popped out, the current project's
// sources are fingerprinted once a second and a change builds (or restarts) the preview.
#include "studio/shell/shell.h"

#include "studio/ai/ai.h"
#include "studio/projects/projects.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kTeammateMessage =
    "A teammate's changes came in. Auto-preview doesn't run other people's code by itself — press Run to try it.";

bool watching(const Text& project) {
    return state_get("preview.live") == "1" && ai_is_popped() && !project.empty() &&
           path_exists(path_resolve(project + "/main.tq"));
}

} // namespace

void live_preview_step(std::string_view phase) {
    const Text project = state_get("proj");
    if (!watching(project))
        return;
    const double now = studio_now();
    // Due already when equal, unlike the other time keys.
    if (time_or_zero(state_get("preview.next")) > now)
        return;
    state_set("preview.next", float_to_text(now + 1, 1));
    const Text fingerprint = project + ":" + sha256_hex(files_body(""));
    const Text old = state_get("preview.fp");
    state_set("preview.fp", fingerprint);
    // The first look after the switch changed only records.
    if (old.empty() || old == fingerprint)
        return;
    // The flag is the project's own, so a teammate's file elsewhere neither blocks this build nor
    // lets that project later run the teammate's code by itself.
    const Text peer_key = "preview.peer:" + project;
    if (state_get(peer_key) == "1") {
        state_set(peer_key, "");
        state_set("output", kTeammateMessage);
        return;
    }
    if (phase == "running")
        preview_restart();
    else if (phase.empty())
        preview_build_start();
    // During a check or compile this change builds nothing; only the next one will.
}

} // namespace studio
