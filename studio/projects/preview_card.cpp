// The preview card: the test copy of the current project with its run controls and the Auto-preview
// switch, or the installed app of its published version.
#include "studio/projects/projects.h"

#include "studio/publish/publish.h"

#include "runtime/jobs.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

// The card is redrawn from state each frame: it reads the project, phase and output, draws the
// chosen side, and passes a click back as a RunAction. test_copy_draw only reports what was asked
// for; preview_card_draw then stores a changed switch first and calls the build function last.
// Those functions move "phase" on, and later frames pick their controls from it.
enum class RunAction { None, Run, Restart, Stop };

void installed_app_draw(std::string_view project) {
    // Version 0 stands for no published version, so the hint takes the place of the app card.
    if (live_version_get(project) == 0) {
        label_dim("Not published yet. Publish (top bar) installs it on this computer as a real app, with a Desktop icon.");
        return;
    }
    label_small("The published version, installed on this computer. It runs on its own \u2014 Studio only builds and "
                "updates it.");
    current_ui().add_space(6);
    card(app_card_current_draw);
}

// The run line, the controls the phase allows and the switch; returns what the user asked for.
RunAction test_copy_draw(std::string_view phase, const Text& output, bool& live_changed, bool& live) {
    label_small("Your draft, run by Studio. It isn't live: publish to update the installed app.");
    current_ui().add_space(4);
    row_start();
    if (phase == "compiling" || phase == "running") {
        spinner();
        label_dim(phase == "compiling" ? Text("Building the test copy\u2026") : icon("play") + "  Running");
    } else {
        label_dim("Not running");
    }
    row_end();

    RunAction action = RunAction::None;
    row_start_tall();
    // While "phase" is "compiling" neither branch matches and the row stays without buttons, so a
    // second Run can't be pressed during a build.
    if (phase == "running") {
        if (icon_button(icon("refresh"), "Restart the test copy with your latest changes"))
            action = RunAction::Restart;
        if (button(icon("x") + "  Stop"))
            action = RunAction::Stop;
    } else if (phase.empty()) {
        if (button_primary(icon("play") + "  Run"))
            action = RunAction::Run;
    }
    row_end();

    // `live` goes in as the stored choice and comes back as the ticked one; the result tells the
    // caller whether to store it.
    live_changed = checkbox("Auto-preview: rebuild and restart when a file changes", "preview-live", live);
    current_ui().add_space(6);
    scroll_box(output.empty() ? Text("Press Run to build your draft and open it as a test copy.") : output, 18);
    return action;
}

} // namespace

void preview_card_draw() {
    const Text project = state_get("proj");
    const Text phase = state_get("phase");
    const Text output = state_get("output");
    bool back = false;

    row_start();
    caption(project.empty() ? Text("Preview") : "Preview \u00B7 " + project);
    row_start_right();
    back = icon_button(icon("terminal"), "Bring the assistant back here");
    // Two closings, because the right-hand row sits inside the header row; the click is acted on
    // only after both.
    row_end();
    row_end();
    if (back)
        state_set("ai.popped", "");
    if (project.empty()) {
        label_dim("Pick a project on the left to preview it.");
        return;
    }

    const Text stored = state_get("preview.mode");
    // With nothing stored yet the choice falls to "Test copy". The label itself is the stored
    // value and is compared below, so a renamed label must change in each of these places.
    const Text mode = segmented({"Test copy", "Installed app"}, stored.empty() ? "Test copy" : stored);
    state_set("preview.mode", mode);
    current_ui().add_space(6);
    if (mode == "Installed app") {
        installed_app_draw(project);
        return;
    }

    // Only "1" counts as on; an unset key reads as off.
    bool live = state_get("preview.live") == "1";
    bool live_changed = false;
    const RunAction action = test_copy_draw(phase, output, live_changed, live);
    if (live_changed) {
        // Ticking only records: the next fingerprint is taken as the starting point.
        state_set("preview.live", live ? "1" : "");
        state_set("preview.fp", "");
    }
    switch (action) {
    case RunAction::None: break;
    case RunAction::Run: preview_build_start(); break;
    case RunAction::Restart: preview_restart(); break;
    case RunAction::Stop: preview_stop(); break;
    }
}

} // namespace studio
