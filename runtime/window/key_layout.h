#pragma once
// The user's keyboard layout, as far as shortcuts need it: which character a key types with or
// without Shift, and which key types a character. ImGui names keys by the character they type
// unshifted ("Equal"), so a shortcut for "plus" needs the layout to find the key that types "+": on a
// US layout Shift with "=", on a German one a key of its own that ImGui has no name for.
#include "imgui.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace tarq {

struct KeyLayout {
    // What the key whose unshifted character is c (a Latin-1 character) types with Shift; 0 when the
    // layout has no such key.
    std::array<char32_t, 256> shifted{};
    // What it types with AltGr (the third level of the key map: "|" on a German "<" key); 0 when
    // AltGr gives it nothing of its own.
    std::array<char32_t, 256> altgr{};
};

// The layout of a US keyboard: the fallback where the system's cannot be read.
KeyLayout key_layout_us();
// A layout from its keys, each as (unshifted, shifted) characters, shifted 0 when Shift changes nothing;
// the first key of a character wins.
KeyLayout key_layout_of(std::span<const std::pair<char32_t, char32_t>> keys);
// Adds what keys type with AltGr, each as (unshifted, with AltGr); the first of a character wins.
void key_layout_add_altgr(KeyLayout& layout, std::span<const std::pair<char32_t, char32_t>> keys);

// The layout in use: read from the X server on first use (when DISPLAY names one), else the US layout.
// Main thread.
const KeyLayout& key_layout();
// Replaces the layout in use (tests); nothing makes the next key_layout read the system's again.
void key_layout_set(const KeyLayout& layout);
// The system's layout changed: the next key_layout reads it again. Main thread.
void key_layout_forget();

// The character a key of this layout types: `unshifted` is the key's own character (an SDL key code
// of a printable key), `shift` whether Shift is down, `altgr` whether AltGr is. 0 for keys that type
// nothing.
char32_t key_character(const KeyLayout& layout, char32_t unshifted, bool shift, bool altgr = false);
// The character a key of the numeric keypad types: its operators always, its digits and point with
// Num Lock on; 0 for the others (Enter among them).
char32_t keypad_character(ImGuiKey key, bool num_lock);
// The unshifted character of an ImGui key (ImGuiKey_Equal: '='); 0 for keys that type nothing.
char32_t key_unshifted_character(ImGuiKey key);
// The ImGui key whose unshifted character is c; ImGuiKey_None when ImGui has no name for it.
ImGuiKey key_of_unshifted_character(char32_t c);

// How to type c on this layout: the key (ImGuiKey_None when ImGui has no name for it) and whether
// Shift is held. Nothing when the layout has no key for it.
struct TypedBy {
    ImGuiKey key = ImGuiKey_None;
    char32_t unshifted = 0;
    bool shift = false;
    bool altgr = false;
    bool operator==(const TypedBy&) const = default;
};
std::optional<TypedBy> key_typing(const KeyLayout& layout, char32_t c);

} // namespace tarq
