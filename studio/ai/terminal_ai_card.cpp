// The Terminal AI card: the user's own login shell in the workspace root, with a menu that starts an
// AI command-line tool in it or opens the tool's install page, and a restart button.
#include "studio/ai/ai.h"

#include "runtime/paths.h"
#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/window/terminal/terminal_widget.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kSession = "terminal-ai";

// A focus file that keeps failing the same way says so once, not on every change of selection.
void focus_failure_show(const Text& failure) {
    static Text s_last_shown;
    if (failure.empty() || failure == s_last_shown)
        return;
    s_last_shown = failure;
    toast(icon("warning") + "  " + failure);
}

} // namespace

void terminal_ai_card_draw() {
    if (Text failure = terminal_ai_setup_step(); !failure.empty())
        toast(icon("warning") + "  Files for AI agents not written: " + failure);
    focus_failure_show(focus_file_step());

    const Text project = state_get("proj");
    row_start_tall();
    label_dim(icon("terminal") + "  Your terminal \u00B7 " + (project.empty() ? Text("all projects") : project));
    // Right to left: the restart button at the far end, the menu before it.
    row_start_right();
    const bool restart = icon_button(icon("refresh"), "Restart the terminal");
    const Text chosen = menu_button(icon("sparkle") + "  Start an AI", terminal_ai_menu_items());
    row_end();
    row_end();

    // Before the terminal is drawn, so a restart shows the fresh shell in this frame.
    if (restart)
        terminal_close(kSession);
    const TerminalAiAction action = terminal_ai_menu_action(chosen);
    if (!action.typed.empty())
        terminal_send(kSession, action.typed);
    if (!action.page.empty())
        (void)open_url(action.page); // a page that does not open is not reported

    label_small("Your own terminal on this computer. Start the AI you use and sign in with your own account "
                "\u2014 Tarq Studio never signs in for you.");
    // A login shell, so the PATH its profile sets (where npm and pip put these tools) applies.
    static const std::vector<Text> s_args = {"-l"};
    terminal(kSession, terminal_default_shell(), s_args, workspace_root());
}

} // namespace studio
