// The keys grammar: modifier words, key names and the rule for which presses fire a combination.
#include "runtime/window/keys.h"

#include "runtime/unicode.h"
#include "runtime/utf8.h"

#include <iterator>
#include <string>

namespace tarq {
namespace {

// The position of a name is the value of its Key: key_name indexes with the enum and key_from_name
// casts the index back. Both lists must change together and in the same order.
constexpr std::string_view kKeyNames[] = {
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Insert", "Delete", "Home", "End",
    "PageUp", "PageDown", "Copy", "Cut", "Paste", "Space", "Colon", "Comma", "Minus", "Period", "Plus", "Equals",
    "Semicolon", "OpenBracket", "CloseBracket", "Backtick", "Backslash", "Slash", "Pipe", "Questionmark", "Quote",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17",
    "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32",
    "F33", "F34", "F35",
};
// Catches a missing or extra name, but not two names that are swapped.
static_assert(std::size(kKeyNames) == std::size_t(Key::F35) + 1);

struct ShortForm {
    std::string_view name;
    Key key;
};
constexpr ShortForm kShortForms[] = {{"esc", Key::Escape}, {"del", Key::Delete}, {"return", Key::Enter}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only `name` is lowered here, so `lower` must arrive in lower case already.
bool equals_ignoring_case(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii_lower(name[i]) != lower[i])
            return false;
    return true;
}

} // namespace

// Keys left to the default, Slash or Equals for example, stand for a key and not for a typed
// character.
std::optional<char32_t> key_typed_character(Key key) {
    switch (key) {
    case Key::Colon: return U':';
    case Key::Plus: return U'+';
    case Key::Pipe: return U'|';
    case Key::Questionmark: return U'?';
    default: return std::nullopt;
    }
}

// The index is not checked, so `key` must be one of the enumerators.
std::string_view key_name(Key key) { return kKeyNames[std::size_t(key)]; }

std::optional<KeyMods> key_modifier_word(std::string_view part) {
    if (part == "cmd" || part == "ctrl" || part == "command")
        return KeyMods{.command = true};
    if (part == "shift")
        return KeyMods{.shift = true};
    if (part == "alt" || part == "option")
        return KeyMods{.alt = true};
    return std::nullopt;
}

// "Page-Up" is filtered to "pageup" and matches PageUp. A name with no letters or digits becomes
// empty and matches nothing.
std::optional<Key> key_from_name(std::string_view name) {
    std::string filtered;
    for (char c : name)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            filtered.push_back(ascii_lower(c));
    for (std::size_t i = 0; i < std::size(kKeyNames); ++i)
        if (equals_ignoring_case(kKeyNames[i], filtered))
            return Key(i);
    for (const auto& form : kShortForms)
        if (form.name == filtered)
            return form.key;
    return std::nullopt;
}

// For "Cmd+Shift+K" the parts are "cmd", "shift" and "k": the first two add up in `mods`, the last
// becomes the key. In "a+b" the later part replaces the earlier, giving B.
std::optional<KeyCombo> key_combo_parse(std::string_view text) {
    KeyMods mods;
    std::optional<std::string> key_part; // the last part that is not a modifier word
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view raw = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        std::string part = text_lower(trim_white_space(raw));
        if (auto word = key_modifier_word(part))
            mods = mods | *word;
        else
            key_part = std::move(part);
        // Tested after the part is handled, so the text behind the last "+" counts too. In "cmd+"
        // that part is empty, replaces any earlier key and makes key_from_name return nothing.
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (!key_part)
        return std::nullopt;
    auto key = key_from_name(*key_part);
    if (!key)
        return std::nullopt;
    return KeyCombo{*key, mods};
}

// As extra Shift is ignored, a press of Ctrl+Shift+S fires both "cmd+s" and "cmd+shift+s"; a
// caller holding both must decide which goes first. Ctrl+K does not fire a plain "k".
bool key_combo_fires(const KeyCombo& combo, Key key, const KeyMods& held) {
    if (key != combo.key)
        return false;
    if (combo.mods.alt && !held.alt)
        return false;
    if (combo.mods.shift && !held.shift)
        return false;
    return combo.mods.command == held.command;
}

} // namespace tarq
