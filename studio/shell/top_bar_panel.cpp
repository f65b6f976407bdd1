// The top bar: draws the items of the level that fits, then acts on the click.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "studio/studiodev/studiodev.h"

#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include "imgui.h"

namespace studio {

using namespace tarq;

// Runs one pass over the item list: each item's kind picks the widget, its drawn width is reported
// back, and a pressed button's action is kept until the loop ends.
void top_bar_draw() {
    const unsigned level = top_bar_level();
    const bool phase_empty = state_get("phase").empty(); // as the bar found it, for Check and Preview
    const std::vector<TopBarItem> items = top_bar_items(level);
    TopBarAction clicked = TopBarAction::None;
    for (const TopBarItem& item : items) {
        // Starts false for each item, so only the three button kinds can pass on their action.
        bool pressed = false;
        switch (item.kind) {
        case TopBarKind::Logo: logo(20); break;
        case TopBarKind::Title: label(item.text); break;
        case TopBarKind::Location: label_dim(item.text); break;
        case TopBarKind::Gap: current_ui().add_space(float(item.points)); break;
        case TopBarKind::Button: pressed = button(item.text); break;
        case TopBarKind::PrimaryButton: pressed = button_primary(item.text); break;
        case TopBarKind::IconButton: pressed = icon_button(item.text, item.hover); break;
        case TopBarKind::Badge: badge(item.text); break;
        case TopBarKind::Spinner: spinner(); break;
        case TopBarKind::RowStart: row_start_tall(); break;
        // Level 0 passes false, any other level true.
        case TopBarKind::DevMenu: dev_menu_draw(level != 0); break;
        case TopBarKind::Avatar: avatar(item.text); break;
        case TopBarKind::RowEnd: row_end(); break;
        }
        // ImGui gives the size of the last item submitted, so this has to come right after the
        // switch.
        top_bar_item_drawn(item, ImGui::GetItemRectSize().x);
        if (pressed)
            clicked = item.action;
    }
    // Runs on every draw, with None when nothing was pressed.
    top_bar_act(clicked, phase_empty);
}

} // namespace studio
