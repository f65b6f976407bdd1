#pragma once
// The lexical scanner of Tarq source: the tokens the code colouring paints and the local Core's
// checker reads. It knows no grammar and keeps nothing from one line to the next: a string or comment
// ends at the line end, except that a backslash right before it carries a string on. It never fails.
#include <cstddef>
#include <cstdint>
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

// The tokens of one line (its bytes up to, not including, its "\n") from `from`, where a token starts,
// appended to `out` until one reaches `until`. `in_string`: the line starts inside a string that the
// line before carried on (then `from` is 0). True when the line's last string goes on into the next
// line (a backslash right before its line break); meaningful only when the scan reached the end.
// The same tokens as code_tokens gives for those bytes of the whole text. Any thread.
bool code_line_tokens(std::string_view line, std::size_t from, bool in_string, std::size_t until,
                      std::vector<CodeToken>& out);

} // namespace tarq
