// The keyboard layout: which key types a character, and what a key types with Shift.
#include "runtime/window/key_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarq {
namespace {

// A German keyboard's keys around the characters that shortcuts name by what they type.
KeyLayout german() {
    const std::vector<std::pair<char32_t, char32_t>> keys = {
        {'+', '*'}, {U'\u00df', '?'}, {'.', ':'}, {',', ';'}, {'<', '>'}, {'7', '/'}, {'0', '='}, {'z', 'Z'},
    };
    return key_layout_of(keys);
}

// With the third level of its key map: what AltGr types.
KeyLayout german_altgr() {
    KeyLayout layout = german();
    const std::vector<std::pair<char32_t, char32_t>> third = {{'<', '|'}, {U'\u00df', '\\'}, {'+', '~'}, {'7', '{'}};
    key_layout_add_altgr(layout, third);
    return layout;
}

TEST(KeyLayout, FindsTheKeyThatTypesACharacterWithShiftWhenItNeedsIt) {
    struct Case {
        const char* name;
        KeyLayout layout;
        char32_t character;
        std::optional<TypedBy> typed;
    } cases[] = {
        {"US plus: Shift and =", key_layout_us(), '+', TypedBy{ImGuiKey_Equal, '=', true}},
        {"US colon", key_layout_us(), ':', TypedBy{ImGuiKey_Semicolon, ';', true}},
        {"US pipe", key_layout_us(), '|', TypedBy{ImGuiKey_Backslash, '\\', true}},
        {"US question mark", key_layout_us(), '?', TypedBy{ImGuiKey_Slash, '/', true}},
        {"US letter", key_layout_us(), 'k', TypedBy{ImGuiKey_K, 'k', false}},
        {"German plus: a key of its own ImGui has no name for", german(), '+', TypedBy{ImGuiKey_None, '+', false}},
        {"German colon: Shift and .", german(), ':', TypedBy{ImGuiKey_Period, '.', true}},
        {"German question mark: Shift and sharp s", german(), '?', TypedBy{ImGuiKey_None, U'\u00df', true}},
        {"a character no key types", german(), '|', std::nullopt},
        {"German pipe: AltGr and <", german_altgr(), '|', TypedBy{ImGuiKey_None, '<', false, true}},
        {"German backslash: AltGr and sharp s", german_altgr(), '\\', TypedBy{ImGuiKey_None, U'\u00df', false, true}},
        {"a character of its own key before AltGr", german_altgr(), '+', TypedBy{ImGuiKey_None, '+', false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_typing(c.layout, c.character), c.typed);
    }
}

TEST(KeyLayout, AKeyTypesItsOwnCharacterOrItsShiftedOne) {
    const KeyLayout us = key_layout_us();
    EXPECT_EQ(key_character(us, '=', false), U'=');
    EXPECT_EQ(key_character(us, '=', true), U'+');
    EXPECT_EQ(key_character(german(), '+', true), U'*');
    EXPECT_EQ(key_character(us, 0x7f, false), 0u); // Delete types nothing
    EXPECT_EQ(key_character(us, U'\u00e9', true), 0u); // a key the layout does not have
    EXPECT_EQ(key_unshifted_character(ImGuiKey_Equal), U'=');
    EXPECT_EQ(key_unshifted_character(ImGuiKey_Enter), 0u);
    EXPECT_EQ(key_of_unshifted_character('['), ImGuiKey_LeftBracket);
}

} // namespace
} // namespace tarq
