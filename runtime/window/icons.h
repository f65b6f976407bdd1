#pragma once
// Icons: short names of the runtime's own vocabulary for glyphs of the Phosphor icon font, which the
// font families carry right after their text font, so an icon is a one-character text that can stand
// in any label, button, menu or tab text.
#include "runtime/text.h"

#include <source_location>
#include <span>
#include <string_view>

namespace tarq {

struct IconEntry {
    std::string_view name;      // ours: lower-case words joined by "-"
    std::string_view phosphor;  // the Phosphor icon it shows
    char32_t code;              // that icon's code point in the embedded font
};

// Every icon name `icon` knows (the IconTable), in alphabetical order. Any thread.
std::span<const IconEntry> icon_table();

// The question-mark icon, which every name not in the table gets.
inline constexpr char32_t kUnknownIcon = 0xE3E8;

// The icon's one-character text (three UTF-8 bytes); names are compared byte for byte, so "Home",
// "home " and "" give the question mark. Never fails; inside and outside frames; any thread.
Text icon(std::string_view name);

// Draws the application icon (app_icon's PNG) as a size by size points image at the cursor, stretched
// when not square. The PNG is decoded into a texture on the first call of a thread and reused at every
// size. Fails outside a frame, before app_icon ("logo(): call app_icon(\"icon.png\") first") and for
// bytes that are no PNG ("app_icon: not a valid PNG: " and the decoder's reason). Window thread.
void logo(double size, std::source_location loc = std::source_location::current());

// The program's own window icon built in from assets/icon.png: a 256 by 256 RGB PNG, for app_icon.
std::string_view builtin_window_icon();

} // namespace tarq
