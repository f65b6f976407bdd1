#pragma once
// Key combinations written as text, "cmd+shift+k": the one grammar of `shortcut` and of the UI
// script's "key" command. Parts are joined by "+", trimmed and case-insensitive, in any order.
// No toolkit types here, so the grammar is tested without a window.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarq {

// The keys a combination can name, in the order their names are looked up.
enum class Key : std::uint8_t {
    Down, Left, Right, Up,
    Escape, Tab, Backspace, Enter, Insert, Delete, Home, End, PageUp, PageDown, Copy, Cut, Paste, Space,
    Colon, Comma, Minus, Period, Plus, Equals, Semicolon, OpenBracket, CloseBracket, Backtick, Backslash,
    Slash, Pipe, Questionmark, Quote,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
};

// The modifiers the grammar speaks of. `command` is the platform command key: Ctrl here.
struct KeyMods {
    bool alt = false;
    bool shift = false;
    bool command = false;

    bool operator==(const KeyMods&) const = default;
    KeyMods operator|(const KeyMods& other) const {
        return {alt || other.alt, shift || other.shift, command || other.command};
    }
};

struct KeyCombo {
    Key key = Key::A;
    KeyMods mods;
    bool operator==(const KeyCombo&) const = default;
};

// The key a name stands for: the name with everything but ASCII letters and digits dropped, compared
// without case with the key names ("PageUp", "F12", "A", "Questionmark") and then "esc", "del",
// "return". Nothing for any other name.
std::optional<Key> key_from_name(std::string_view name);

// The character that keys named for what they type stand for: Colon ':', Plus '+', Pipe '|',
// Questionmark '?'. Such a key is whichever key types that character on the user's layout (Shift and
// "=" on a US keyboard for Plus). Nothing for every other key.
std::optional<char32_t> key_typed_character(Key key);

// The key's name as the toolkit spells it: "A", "0", "PageUp", "F12".
std::string_view key_name(Key key);

// The modifier a trimmed, lower-cased part names: "cmd", "ctrl", "command" (command), "shift", "alt",
// "option" (alt). Nothing for any other part.
std::optional<KeyMods> key_modifier_word(std::string_view part);

// The combination a keys text names: "cmd", "ctrl", "command" set command, "shift" shift, "alt",
// "option" alt; the last other part names the key. Nothing when that part names no key, when there
// is no such part ("cmd", "") or when the text ends in "+".
std::optional<KeyCombo> key_combo_parse(std::string_view text);

// Whether a press of `key` with `held` down fires the combination: its key, every named modifier held,
// extra Shift and Alt ignored, and command held exactly when named. `held.command` is true when Ctrl or
// the command key is down.
bool key_combo_fires(const KeyCombo& combo, Key key, const KeyMods& held);

} // namespace tarq
