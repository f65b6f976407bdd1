// The main screen: the background steps of every area in their fixed order, then the panels.
// Sections: background steps · shortcuts · layout
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "studio/ai/ai.h"
#include "studio/coop/coop.h"
#include "studio/projects/projects.h"
#include "studio/publish/publish.h"
#include "studio/studiodev/studiodev.h"
#include "studio/sync/sync.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panel_sizes.h"
#include "runtime/window/panels.h"
#include "runtime/window/shortcut.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

// ---- background steps ----

double repaint_interval() {
    // The rescan runs first of all in every frame, whatever else asks for a shorter interval.
    const bool shared = !shared_projects_local().empty();
    if (!state_get("phase").empty() || (state_get("preview.live") == "1" && ai_is_popped()))
        return 1;
    return shared ? sync_repaint_within(2) : 5;
}

void autosave_step() {
    if (!autosave_on())
        return;
    // A file whose write failed has said so once; autosave retries it after its next edit.
    (void)save_all(SaveMode::Autosave);
    const double now = studio_now();
    if (now > time_strict(state_get("files.next"))) {
        state_set("files.next", float_to_text(now + 1, 1));
        reload_tabs();
    }
}

bool preview_restart_step(std::string_view phase) {
    if (state_get("preview.restart") != "1" || !phase.empty())
        return false;
    // Cleared first: a build that cannot start is not tried again on every frame.
    state_set("preview.restart", "");
    preview_build_start();
    return true;
}

// ---- shortcuts ----

void shortcuts_step() {
    if (shortcut("cmd+s")) {
        const bool saved = save_all(SaveMode::Explicit);
        reload_tabs();
        // A failed write has shown its own toast; "Saved" would then say the opposite.
        if (saved)
            toast(icon("check") + "  Saved to the Desktop folder");
    }
    // The press is taken whatever the phase, so the editor never types it.
    if ((shortcut("cmd+r") || shortcut("cmd+enter")) && state_get("phase").empty())
        preview_build_start();
    if (shortcut("cmd+shift+k") && state_get("phase").empty())
        check_start();
}

// ---- layout ----

CentreView centre_view_named(std::string_view view) {
    if (view == "settings")
        return CentreView::Settings;
    if (view == "license")
        return CentreView::License;
    if (view == "publish")
        return CentreView::Publish;
    if (view == "plicense")
        return CentreView::PublishLicense;
    if (view == "coop")
        return CentreView::Coop;
    return CentreView::Editor;
}

bool right_panel_shown(std::string_view view, double window_width) {
    // A narrow window offers the pop-out instead (the top bar).
    return (view.empty() || view == "editor") && (window_width <= 0 || window_width >= 860);
}

Text popout_title() {
    Text title = "Tarq Studio · " + ai_engine();
    Text project = state_get("proj");
    if (!project.empty())
        title += " · " + project;
    return title;
}

namespace {

void layout() {
    top_panel("top", top_bar_draw);
    status_panel("status", status_bar_draw);
    left_panel("explorer", library_panel_draw);
    if (right_panel_shown(state_get("view"), window_width()))
        right_panel("assistant", ai_is_popped() ? preview_card_draw : ai_card_draw);
    center_panel(centre_view_draw);
    // First placed clear of the preview card's Run, Stop and Restart in the right panel.
    const float card_width = right_panel_shown(state_get("view"), window_width())
                                 ? right_panel_width(float(window_width())).initial
                                 : 0;
    if (ai_is_popped() && !popout_window("assistant", popout_title(), 820, 620, ai_popped_note_draw, card_width))
        state_set("ai.popped", "");
    dialog_draw();
    save_prompts_draw();
}

} // namespace

void main_screen_draw() {
    // Decided before any step can change a phase: the state this frame started with.
    repaint_after(repaint_interval());
    autosave_step();
    autocheck_step();
    build_step();
    desktop_app_step();
    const Text phase = state_get("phase"); // after build_step, which may have ended it
    if (!preview_restart_step(phase))
        live_preview_step(phase);
    lessons_step();
    ai_reply_step();
    advances_step();
    version_check_step();
    self_update_step();
    publish_terms_resume();
    publish_step();
    phone_build_step();
    dev_step();
    space_list_step();
    sync_step();
    shortcuts_step(); // after every step and before any panel, so no widget sees a shortcut's press
    layout();
}

} // namespace studio
