#pragma once
// Tarq source in colour: the lexical scanner behind the code editor and the code blocks of chat
// messages, line by line for the editor's lines in view, its light and dark palettes, and the text of
// the editor's line-number gutter.
//
// The colouring knows no grammar and keeps nothing from one line to the next: a string or comment ends
// at the line end, except that a backslash right before it carries a string on. It never fails.
#include "runtime/code_tokens.h"
#include "runtime/window/theme.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// The number of lines an editor shows for the text: its "\n" count plus one. Any thread.
std::size_t code_line_count(std::string_view text);
// Digits of the gutter: those of the line count, at least 2. Any thread.
std::size_t gutter_digits(std::size_t line_count);
// The numbers 1 to line_count, each right-aligned with spaces to `digits` and followed by "\n".
// Any thread.
std::string gutter_text(std::size_t line_count, std::size_t digits);

// The token's colour in the light or the dark palette: always opaque. Any thread.
Rgba code_colour(TokenClass token, bool light);

// A coloured token: bytes [begin, end) of the layout's text.
struct CodeSection {
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenClass token = TokenClass::Plain;
    Rgba colour;
};

// The text with its coloured sections (one per token) for the wrap width it was coloured for. Drawn in
// the monospace text style.
struct CodeLayout {
    std::string text;
    float wrap_width = 0;
    bool light = false;
    std::vector<CodeSection> sections;
};

// The text coloured with the light or the dark palette. Any thread.
CodeLayout code_highlight(std::string_view text, float wrap_width, bool light);

} // namespace tarq
