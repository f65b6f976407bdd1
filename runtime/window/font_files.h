#pragma once
// The font files built into the program, unchanged, each used at face index 0.
#include <span>
#include <string_view>

namespace tarq {

enum class FontKey { Inter, Jbm, Phosphor, Tsym, Emoji };

struct FontFile {
    std::string_view key;                  // "inter", "jbm", "phosphor", "tsym" or "emoji"
    std::span<const unsigned char> bytes;  // static; lives as long as the program
};

// The built-in file of that font. Any thread.
FontFile font_file(FontKey key);

} // namespace tarq
