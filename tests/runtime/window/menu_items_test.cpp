// Menu item texts: separators, plain items, submenu entries, and the lines a menu draws from them.
#include "runtime/window/menu_items.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

TEST(MenuItemParse, ReadsSeparatorsPlainItemsAndSubmenuEntries) {
    struct Case {
        std::string_view text;
        MenuItemKind kind;
        std::string_view group, entry;
    } cases[] = {
        {"New", MenuItemKind::Plain, "", "New"},
        {"-", MenuItemKind::Separator, "", ""},
        {"Export > PNG", MenuItemKind::Grouped, "Export", "PNG"},
        {"a > -", MenuItemKind::Grouped, "a", "-"},           // a separator inside submenu a
        {"a > b > c", MenuItemKind::Grouped, "a", "b > c"},   // one level: the rest is the entry
        {"a>b", MenuItemKind::Plain, "", "a>b"},              // no spaces around '>': plain
        {"a >b", MenuItemKind::Plain, "", "a >b"},
        {"--", MenuItemKind::Plain, "", "--"},                // only exactly one hyphen separates
        {" - ", MenuItemKind::Plain, "", " - "},
        {"", MenuItemKind::Plain, "", ""},
        {" > x", MenuItemKind::Grouped, "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        MenuItem item = menu_item_parse(c.text);
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.group, c.group);
        EXPECT_EQ(item.entry, c.entry);
    }
}

TEST(MenuRows, OneSubmenuButtonWhereItsGroupFirstOccurs) {
    const std::vector<std::string_view> items = {"New", "-", "Export > PNG", "Help", "Export > SVG", "Export > -",
                                                 "Share > Link"};
    const std::vector<std::pair<MenuItemKind, std::size_t>> want = {
        {MenuItemKind::Plain, 0},   {MenuItemKind::Separator, 1}, {MenuItemKind::Grouped, 2},
        {MenuItemKind::Plain, 3},   {MenuItemKind::Grouped, 6},
    };
    std::vector<MenuRow> rows = menu_rows(items);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].kind, want[i].first);
        EXPECT_EQ(rows[i].item, want[i].second);
    }
    EXPECT_EQ(menu_group_items(items, "Export"), (std::vector<std::size_t>{2, 4, 5}));
    EXPECT_EQ(menu_group_items(items, "Share"), (std::vector<std::size_t>{6}));
    EXPECT_TRUE(menu_group_items(items, "Help").empty()); // a plain item is no group
}

} // namespace
} // namespace tarq
