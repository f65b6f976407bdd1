#pragma once
// Tarq source in colour: the lexical scanner behind the code editor and the code blocks of chat
// messages, its light and dark palettes, the one-entry layout cache that keeps an unchanged text from
// being scanned again every frame, and the text of the editor's line-number gutter.
//
// The colouring knows no grammar and keeps nothing from one line to the next: a string or comment ends
// at the line end, except that a backslash right before it carries a string on. It never fails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

enum class TokenClass : std::uint8_t { Plain, Comment, String, Number, Keyword, TypeName, Call };

// One token: bytes [begin, end) of the text.
struct CodeToken {
    std::size_t begin = 0;
    std::size_t end = 0;
    TokenClass token = TokenClass::Plain;
    bool operator==(const CodeToken&) const = default;
};

// The tokens of the text in one left-to-right pass: they cover it completely, in order, without gaps;
// neighbours of the same class stay apart (every space is a token of its own). Empty text, no tokens.
// Any thread.
std::vector<CodeToken> code_tokens(std::string_view text);

// The number of lines an editor shows for the text: its "\n" count plus one. Any thread.
std::size_t code_line_count(std::string_view text);
// Digits of the gutter: those of the line count, at least 2. Any thread.
std::size_t gutter_digits(std::size_t line_count);
// The numbers 1 to line_count, each right-aligned with spaces to `digits` and followed by "\n".
// Any thread.
std::string gutter_text(std::size_t line_count, std::size_t digits);

// SipHash-1-3 with both keys zero over the bytes followed by one byte 0xFF. Any thread.
std::uint64_t code_text_hash(std::string_view text);

} // namespace tarq
