/*
 * Checks how shortcut texts become key combos, when a combo fires for a pressed key and held
 * modifiers, and that key names lead back to their keys. Parsed combos are turned into one
 * canonical text, so that many spellings can be compared with a single expected form. The firing
 * cases parse their combo first and thus depend on the parser as well.
 */
#include "runtime/window/keys.h"

#include <gtest/gtest.h>

using namespace tarq;

namespace {
// Modifiers come out in the fixed order cmd, shift, alt, whatever order the input had: "s+shift"
// reads back as "shift+S".
std::string describe(const std::optional<KeyCombo>& combo) {
    if (!combo)
        return "(no key)";
    std::string out;
    if (combo->mods.command)
        out += "cmd+";
    if (combo->mods.shift)
        out += "shift+";
    if (combo->mods.alt)
        out += "alt+";
    return out + std::string(key_name(combo->key));
}
} // namespace

// Modifiers may stand anywhere and repeat, while the last part that is no modifier decides the
// key. So "foo+s" gives S, but in "s+foo" the unknown name replaces the s and no key is left.
TEST(KeyCombo, ParsesTheGrammar) {
    struct Case {
        const char* text;
        const char* combo;
    } cases[] = {
        {"cmd+s", "cmd+S"},
        {"CMD + S", "cmd+S"},
        {"s+cmd", "cmd+S"},
        {"ctrl+s", "cmd+S"},
        {"command+s", "cmd+S"},
        {"cmd+cmd+s", "cmd+S"},
        {"cmd+shift+k", "cmd+shift+K"},
        {"option+alt+x", "alt+X"},
        {"cmd+return", "cmd+Enter"},
        {"cmd+enter", "cmd+Enter"},
        {"cmd+Enter", "cmd+Enter"},
        {"cmd+esc", "cmd+Escape"},
        {"del", "Delete"},
        {"page up", "PageUp"},
        {"Page-Up", "PageUp"},
        {"PAGE_UP", "PageUp"},
        {"f-12", "F12"},
        {"F35", "F35"},
        {"f36", "(no key)"},
        {"f01", "(no key)"},
        {"7", "7"},
        {"questionmark", "Questionmark"},
        {"foo+s", "S"},
        {"s+foo", "(no key)"},
        {"cmd+", "(no key)"},
        {"cmd", "(no key)"},
        {"", "(no key)"},
        {"+", "(no key)"},
        {"meta+s", "S"},                      // "meta" is no modifier: a key part the "s" replaces
        {"s+win", "(no key)"},
        {"super", "(no key)"},
        {"s+shift", "shift+S"},
        {"\tcmd\r+\u00a0s ", "cmd+S"},       // Unicode white space around parts
        {"cmd+\u212a", "cmd+K"},              // the Kelvin sign lower-cases to k
        {"Ctrl+Shift+Alt+Down", "cmd+shift+alt+Down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(key_combo_parse(c.text)), c.combo);
    }
}

// Command must match exactly in both directions. Shift and Alt are required when named and ignored
// when merely held.
TEST(KeyCombo, FiresOnItsKeyWithCommandExactlyWhenNamed) {
    const KeyMods none{}, cmd{.command = true}, cmd_shift{.shift = true, .command = true},
        cmd_alt{.alt = true, .command = true}, shift{.shift = true}, alt{.alt = true};
    struct Case {
        const char* combo;
        Key key;
        KeyMods held;
        bool fires;
    } cases[] = {
        {"cmd+s", Key::S, cmd, true},
        {"cmd+s", Key::S, cmd_shift, true}, // extra Shift is ignored
        {"cmd+s", Key::S, cmd_alt, true},   // and so is extra Alt
        {"cmd+s", Key::S, none, false},
        {"cmd+s", Key::D, cmd, false},
        {"s", Key::S, cmd, false},          // Ctrl held but not named
        {"s", Key::S, shift, true},
        {"s", Key::S, none, true},
        {"shift+s", Key::S, none, false},
        {"shift+s", Key::S, shift, true},
        {"alt+s", Key::S, shift, false},
        {"alt+s", Key::S, alt, true},
        {"cmd+shift+k", Key::K, cmd, false},
        {"cmd+shift+k", Key::K, cmd_shift, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo);
        auto combo = key_combo_parse(c.combo);
        // Stops before the dereference below if a combo in the table does not parse.
        ASSERT_TRUE(combo);
        EXPECT_EQ(key_combo_fires(*combo, c.key, c.held), c.fires);
    }
}

// Walks the enum by number from 0 to F35, so a key placed after F35 would need a new upper bound.
TEST(KeyName, EveryKeyIsFoundByItsOwnName) {
    for (int i = 0; i <= int(Key::F35); ++i) {
        Key key = Key(i);
        SCOPED_TRACE(std::string(key_name(key)));
        EXPECT_EQ(key_from_name(key_name(key)), key);
    }
}
