// The keyboard layout: the shifted characters of the keys, read from the X server's key map.
// Sections: layouts · the system's · characters and keys
#include "runtime/window/key_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

namespace tarq {

// ---- layouts ----

KeyLayout key_layout_of(std::span<const std::pair<char32_t, char32_t>> keys) {
    KeyLayout layout;
    // The first key of a character wins because a filled slot is left alone. A shifted value of 0
    // is stored as the unshifted character, so that a non-zero slot means the layout has the key:
    // (' ', 0) gives shifted[32] = 32. Characters from 256 up have no slot and are dropped.
    for (auto [unshifted, shifted] : keys)
        if (unshifted < layout.shifted.size() && layout.shifted[unshifted] == 0)
            layout.shifted[unshifted] = shifted ? shifted : unshifted;
    return layout;
}

// An AltGr character equal to the unshifted one is not stored, so 0 keeps meaning that AltGr adds
// nothing. A pair with 0 leaves its slot open for a later key.
void key_layout_add_altgr(KeyLayout& layout, std::span<const std::pair<char32_t, char32_t>> keys) {
    for (auto [unshifted, with_altgr] : keys)
        if (unshifted < layout.altgr.size() && layout.altgr[unshifted] == 0 && with_altgr != unshifted)
            layout.altgr[unshifted] = with_altgr;
}

KeyLayout key_layout_us() {
    std::vector<std::pair<char32_t, char32_t>> keys = {
        {'`', '~'}, {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'}, {'\\', '|'},
        {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {' ', ' '},
    };
    for (char32_t c = 'a'; c <= 'z'; ++c)
        keys.push_back({c, c - 'a' + 'A'});
    return key_layout_of(keys);
}

// ---- the system's ----

namespace {
std::optional<KeyLayout> s_layout; // main thread

// A key symbol's character: Latin-1 symbols are their own code points, 0x01000000 + U is U.
char32_t keysym_character(KeySym sym) {
    if (sym >= 0x20 && sym <= 0x7e)
        return char32_t(sym);
    if (sym >= 0xa0 && sym <= 0xff)
        return char32_t(sym);
    // Symbols below 0x01000100 would only repeat Latin-1, which has its own symbols above. For
    // example 0x010020AC becomes U+20AC.
    if (sym >= 0x01000100 && sym <= 0x0110ffff)
        return char32_t(sym - 0x01000000);
    // Symbols that are no character here, such as those of function and dead keys, give 0 and are
    // skipped by the callers' tests.
    return 0;
}

// Opens a connection of its own just for this read and closes it before the map is evaluated.
// Nothing is returned without a usable DISPLAY, a connection or a single readable key, and
// key_layout then falls back to the US layout.
std::optional<KeyLayout> x_server_layout() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::nullopt;
    Display* display = XOpenDisplay(name);
    if (!display)
        return std::nullopt;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    std::vector<std::pair<char32_t, char32_t>> keys, altgr;
    // The counter is an int because KeyCode is one byte: with a max_code of 255 a KeyCode counter
    // would wrap to 0 and never end the loop.
    for (int code = min_code; code <= max_code; ++code) {
        // Group 0 of the key map: level 0 unshifted, level 1 with Shift, level 2 with AltGr.
        char32_t unshifted = keysym_character(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0));
        char32_t shifted = keysym_character(XkbKeycodeToKeysym(display, KeyCode(code), 0, 1));
        char32_t third = keysym_character(XkbKeycodeToKeysym(display, KeyCode(code), 0, 2));
        // A key is kept even when its shifted symbol is no character; key_layout_of then lets it
        // type the same with Shift.
        if (unshifted)
            keys.push_back({unshifted, shifted});
        if (unshifted && third)
            altgr.push_back({unshifted, third});
    }
    XCloseDisplay(display);
    if (keys.empty())
        return std::nullopt;
    KeyLayout layout = key_layout_of(keys);
    key_layout_add_altgr(layout, altgr);
    return layout;
}
} // namespace

const KeyLayout& key_layout() {
    // The fallback is stored as well, so a failed read is not tried again until key_layout_forget.
    // The returned reference points into s_layout: key_layout_set changes what it shows and
    // key_layout_forget ends its life.
    if (!s_layout)
        s_layout = x_server_layout().value_or(key_layout_us());
    return *s_layout;
}

void key_layout_set(const KeyLayout& layout) { s_layout = layout; }

void key_layout_forget() { s_layout.reset(); }

// ---- characters and keys ----

namespace {
struct KeyCharacter {
    ImGuiKey key;
    char32_t character;
};
// Read in both directions, by key and by character, so each key and each character may stand here
// only once.
constexpr KeyCharacter kPunctuation[] = {
    {ImGuiKey_Space, ' '},      {ImGuiKey_Apostrophe, '\''}, {ImGuiKey_Comma, ','},         {ImGuiKey_Minus, '-'},
    {ImGuiKey_Period, '.'},     {ImGuiKey_Slash, '/'},       {ImGuiKey_Semicolon, ';'},     {ImGuiKey_Equal, '='},
    {ImGuiKey_LeftBracket, '['}, {ImGuiKey_Backslash, '\\'}, {ImGuiKey_RightBracket, ']'}, {ImGuiKey_GraveAccent, '`'},
};
} // namespace

char32_t key_character(const KeyLayout& layout, char32_t unshifted, bool shift, bool altgr) {
    // Control characters and DEL type nothing. SDL codes of keys without a character, such as the
    // arrows, have bit 30 set and so lie above 0x10ffff.
    if (unshifted < 0x20 || unshifted == 0x7f || unshifted > 0x10ffff)
        return 0;
    // AltGr is tried before Shift and wins when both are down. A key without an AltGr character
    // falls through to the Shift rule.
    if (altgr && unshifted < layout.altgr.size() && layout.altgr[unshifted] != 0)
        return layout.altgr[unshifted];
    if (!shift)
        return unshifted;
    // Without Shift any printable code is returned as it is, but with Shift the layout must know
    // the key, else the result is 0.
    return unshifted < layout.shifted.size() ? layout.shifted[unshifted] : 0;
}

char32_t key_unshifted_character(ImGuiKey key) {
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z)
        return char32_t('a' + (key - ImGuiKey_A));
    if (key >= ImGuiKey_0 && key <= ImGuiKey_9)
        return char32_t('0' + (key - ImGuiKey_0));
    for (const auto& entry : kPunctuation)
        if (entry.key == key)
            return entry.character;
    return 0;
}

// The reverse of key_unshifted_character. Only unshifted characters match, so 'A' and '+' both
// give ImGuiKey_None.
ImGuiKey key_of_unshifted_character(char32_t c) {
    if (c >= 'a' && c <= 'z')
        return ImGuiKey(ImGuiKey_A + int(c - 'a'));
    if (c >= '0' && c <= '9')
        return ImGuiKey(ImGuiKey_0 + int(c - '0'));
    for (const auto& entry : kPunctuation)
        if (entry.character == c)
            return entry.key;
    return ImGuiKey_None;
}

char32_t keypad_character(ImGuiKey key, bool num_lock) {
    switch (key) {
    case ImGuiKey_KeypadAdd: return '+';
    case ImGuiKey_KeypadSubtract: return '-';
    case ImGuiKey_KeypadMultiply: return '*';
    case ImGuiKey_KeypadDivide: return '/';
    case ImGuiKey_KeypadEqual: return '=';
    case ImGuiKey_KeypadDecimal: return num_lock ? '.' : 0;
    default: break;
    }
    // Without Num Lock the digit keys fall through to 0, as does keypad Enter in either state.
    if (num_lock && key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9)
        return char32_t('0' + (key - ImGuiKey_Keypad0));
    return 0;
}

std::optional<TypedBy> key_typing(const KeyLayout& layout, char32_t c) {
    // A key of its own first: then Shift is not needed.
    if (c < layout.shifted.size() && layout.shifted[c] != 0)
        return TypedBy{key_of_unshifted_character(c), c, false};
    // On the US layout '+' has no slot of its own, so this scan finds it at '=' and returns
    // ImGuiKey_Equal with Shift. Where '+' has its own key, the test above has already returned
    // '+' without Shift and with ImGuiKey_None.
    for (char32_t unshifted = 0x20; unshifted < layout.shifted.size(); ++unshifted)
        if (layout.shifted[unshifted] == c)
            return TypedBy{key_of_unshifted_character(unshifted), unshifted, true};
    // AltGr comes last, so a character that Shift also reaches is reported with Shift. In both
    // scans the lowest unshifted character wins.
    for (char32_t unshifted = 0x20; unshifted < layout.altgr.size(); ++unshifted)
        if (layout.altgr[unshifted] == c)
            return TypedBy{key_of_unshifted_character(unshifted), unshifted, false, true};
    return std::nullopt;
}

} // namespace tarq
