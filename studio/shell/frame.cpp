// Studio's per-frame function. The frame host has already made the central panel the current Ui and
// closes whatever rows are left open when it returns.
#include "studio/shell/frame.h"
#include "studio/shell/shell.h"

#include "studio/account/account.h"

#include "runtime/state.h"
#include "runtime/window/panels.h"

namespace studio {

using namespace tarq;

StudioScreen screen_named(std::string_view screen) {
    if (screen == "signin")
        return StudioScreen::Signin;
    if (screen == "terms")
        return StudioScreen::Terms;
    return StudioScreen::Main;
}

void frame() {
    // Boot writes "screen" itself, so this frame already draws the screen it chose.
    if (state_get("boot").empty())
        studio_boot();
    switch (screen_named(state_get("screen"))) {
    case StudioScreen::Signin: center_panel(signin_panel_draw); break;
    case StudioScreen::Terms: center_panel(terms_scroll_draw); break;
    case StudioScreen::Main: main_screen_draw(); break;
    }
}

} // namespace studio
