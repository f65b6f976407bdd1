// The output panel under the editor: what Check, the build and the test copy last said.
#include "studio/projects/projects.h"

#include "studio/publish/publish.h"

#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

void output_panel_draw() {
    const Text output = state_get("output");
    const Text phase = state_get("phase");
    bool clear = false, stop = false;

    row_start();
    caption("Output");
    if (!phase.empty())
        spinner();
    row_start_right();
    clear = icon_button(icon("x"), "Clear");
    // Where the output shows, the test copy can be stopped, docked card or not.
    if (phase == "running")
        stop = button(icon("stop") + "  Stop");
    row_end();
    row_end();
    desktop_app_restart_draw();
    scroll_box(output.empty() ? "Press Preview (Cmd+R) to build it with Tarq and run it here. Check "
                                "(Cmd+Shift+K) finds problems without running."
                              : output,
               6);

    if (stop)
        preview_stop();
    if (clear)
        state_set("output", "");
}

} // namespace studio
