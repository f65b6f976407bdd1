// The settings page's account card: Studio's and the language's versions, the way back to the
// editor and signing out on this computer.
#include "studio/account/account.h"

#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

Text account_versions_text() {
    return "Tarq Studio " + Text(studio_version()) + "  \xC2\xB7  Tarq " + state_get("tarq.version");
}

void account_card_draw() {
    label(icon("user") + "  Account");
    label_small(account_versions_text());
    row_start();
    const bool back = button(icon("arrow-right") + "  Back to the editor");
    const bool leave = button(icon("sign-out") + "  Sign out on this device");
    row_end();
    if (back)
        state_set("view", "editor");
    if (leave)
        sign_out();
}

} // namespace studio
