// The project library panel: the "Projects" header with its two menus, the footer with the
// selection and its delete button, My Apps, and the scrolling tree.
#include "studio/projects/library.h"

#include "studio/publish/publish.h"
#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/panels.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>

namespace studio {
using namespace tarq;

namespace {

constexpr float kFooterHeight = 40;
constexpr float kMyAppsHeight = 300;

// The text cut at the end, with "…", until it fits the width in the body font. A long name would
// otherwise push the delete button out of the footer.
Text fitted(std::string_view text, float width) {
    ImFont* font = text_style_font(TextStyle::Body);
    const float size = text_style_size(TextStyle::Body);
    auto width_of = [&](std::string_view part) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, part.data(), part.data() + part.size()).x;
    };
    if (width_of(text) <= width)
        return Text(text);
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    std::string_view kept = text;
    while (!kept.empty() && width_of(Text(kept) + Text(kEllipsis)) > width) {
        kept.remove_suffix(1);
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80)
            kept.remove_suffix(1); // never half a character
        if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0)
            kept.remove_suffix(1);
    }
    return Text(kept) + Text(kEllipsis);
}

} // namespace

void library_panel_draw() {
    row_start_tall();
    caption("Projects");
    row_start_right();
    const Text dots = menu_button(icon("dots"), dots_menu_items());
    const Text plus = menu_button(icon("plus"), plus_menu_items());
    row_end();
    row_end();
    current_ui().add_space(4);
    // Of two bottom panels the first lies lowest: the footer, then My Apps above it.
    bottom_strip("explorer-foot", kFooterHeight, delete_row_draw);
    bottom_panel("myapps", kMyAppsHeight, my_apps_panel_draw);
    scroll("tree", library_root_draw);

    dots_menu_chosen(dots);
    plus_menu_chosen(plus);
}

void delete_row_draw() {
    const Text selected = state_get("selected");
    const Text name = file_name(selected);
    row_start_tall();
    // Room for the button (as wide as an interactive widget is high, at least 26) and the gaps.
    const float button = std::max(26.0f, theme_sizes().interact_height);
    const float room = current_ui().available().GetWidth() - button - 2 * current_ui().spacing().x;
    label_dim(selected.empty() ? Text("  Nothing selected") : fitted("  " + name, room));
    row_start_right();
    const bool pressed =
        icon_button(icon("trash"), selected.empty() ? Text("Select a project, folder or file to delete it") : "Delete " + name);
    row_end();
    row_end();
    if (pressed)
        delete_pressed();
}

} // namespace studio
