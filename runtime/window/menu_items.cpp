// Reading menu item texts into separators, plain items and submenu entries.
#include "runtime/window/menu_items.h"

#include <algorithm>

namespace tarq {

namespace {
// The spaces belong to the mark, so "a>b" stays a plain item.
constexpr std::string_view kGroupMark = " > ";
}

MenuItem menu_item_parse(std::string_view text) {
    if (text == "-")
        return {MenuItemKind::Separator, {}, {}};
    // "A > B > C" gives group "A" and entry "B > C". Both are views, so the item text must outlive
    // the result.
    if (std::size_t at = text.find(kGroupMark); at != std::string_view::npos)
        return {MenuItemKind::Grouped, text.substr(0, at), text.substr(at + kGroupMark.size())};
    return {MenuItemKind::Plain, {}, text};
}

// For "Open", "View > A", "-", "View > B" the rows are Plain 0, Grouped 1 and Separator 2; the
// second "View" item adds no row.
std::vector<MenuRow> menu_rows(const std::vector<std::string_view>& items) {
    std::vector<MenuRow> rows;
    std::vector<std::string_view> groups_seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        MenuItem item = menu_item_parse(items[i]);
        if (item.kind == MenuItemKind::Grouped) {
            if (std::find(groups_seen.begin(), groups_seen.end(), item.group) != groups_seen.end())
                continue;
            groups_seen.push_back(item.group);
        }
        rows.push_back({item.kind, i});
    }
    return rows;
}

// Items of a group need not be adjacent: "View" in that same list gives 1 and 3. Group names must
// match exactly, case included.
std::vector<std::size_t> menu_group_items(const std::vector<std::string_view>& items, std::string_view group) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < items.size(); ++i) {
        MenuItem item = menu_item_parse(items[i]);
        if (item.kind == MenuItemKind::Grouped && item.group == group)
            found.push_back(i);
    }
    return found;
}

} // namespace tarq
