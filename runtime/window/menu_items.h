#pragma once
// What a menu's item texts mean: "-" is a separator, "a > b" is entry b of submenu a (split at the
// first " > ", so submenus have one level), anything else is a plain item. Pure text work, shared by
// the menu button's popup and by context menus.
#include <string_view>
#include <vector>

namespace tarq {

enum class MenuItemKind { Separator, Plain, Grouped };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Plain;
    std::string_view group; // Grouped: the submenu's name
    std::string_view entry; // Plain: the whole text; Grouped: what follows the first " > " ("-": a separator)
};

// One item text read; views into it. Never fails.
MenuItem menu_item_parse(std::string_view text);

// One line of the menu's own list, in item order: a separator, a plain item, or the button of a
// submenu at the place where its group first occurs.
struct MenuRow {
    MenuItemKind kind = MenuItemKind::Plain; // Grouped: a submenu button
    std::size_t item = 0;                    // index of the item (of the group's first item for a submenu)
};

// The lines of the menu for these item texts.
std::vector<MenuRow> menu_rows(const std::vector<std::string_view>& items);
// The indexes of the items of one submenu, in list order.
std::vector<std::size_t> menu_group_items(const std::vector<std::string_view>& items, std::string_view group);

} // namespace tarq
