#pragma once
// Tarq source in colour: the lexical scanner behind the code editor and the code blocks of chat
// messages, its light and dark palettes, the one-entry layout cache that keeps an unchanged text from
// being scanned again every frame, and the text of the editor's line-number gutter.
//
// The colouring knows no grammar and keeps nothing from one line to the next: a string or comment ends
// at the line end, except that a backslash right before it carries a string on. It never fails.
#include "runtime/code_tokens.h"
#include "runtime/window/theme.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One line of a layout: bytes [begin, end) without its "\n"; the first section that reaches into it;
// and the number of characters before it, as a text field counts them (one per UTF-8 sequence).
struct CodeLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first_section = 0;
    std::size_t first_char = 0;
};

// A layout cut into lines for drawing: always at least one line.
struct CodeDisplay {
    CodeLayout layout;
    std::vector<CodeLine> lines;
};

// The display of a layout. Any thread.
CodeDisplay code_display(CodeLayout layout);

// SipHash-1-3 with both keys zero over the bytes followed by one byte 0xFF. Any thread.
std::uint64_t code_text_hash(std::string_view text);

// A one-entry cache of the last text coloured: a text asked for again with the same wrap width and
// palette gets the same display without a new scan. A hit needs the same hash and the same text, so
// two texts that share a hash never share a colouring.
class CodeLayoutCache {
public:
    using Hash = std::uint64_t (*)(std::string_view);
    explicit CodeLayoutCache(Hash hash = code_text_hash) : m_hash(hash) {}
    std::shared_ptr<const CodeDisplay> get(std::string_view text, float wrap_width, bool light);

private:
    Hash m_hash;
    std::uint64_t m_key = 0;
    std::shared_ptr<const CodeDisplay> m_display;
};

// The display of the text from this thread's cache, in the palette of the theme's light flag now (so a
// theme switch recolours an unchanged text too). Main thread.
std::shared_ptr<const CodeDisplay> code_layouter(std::string_view text, float wrap_width);

} // namespace tarq
