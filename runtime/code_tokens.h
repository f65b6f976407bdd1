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
// appended to `out` until one reaches `until`. `in_string`: `from` lies inside a string (one that the
// line before carried on, when `from` is 0), on a byte that no backslash takes along; the first token
// is then that string's part from there. True when the line's last string goes on into the next line
// (a backslash right before its line break); meaningful only when the scan reached the end. The same
// tokens as code_tokens gives for those bytes of the whole text. Any thread.
bool code_line_tokens(std::string_view line, std::size_t from, bool in_string, std::size_t until,
                      std::vector<CodeToken>& out);

// A place on a line from which code_line_tokens gives the line's own tokens: a token's start outside
// strings and comments, or (in_string) a byte inside a string that no backslash takes along.
struct ScanPoint {
    std::size_t at = 0;
    bool in_string = false;
    bool operator==(const ScanPoint&) const = default;
};

enum class ScanPointsEnd : std::uint8_t {
    Until,   // a point lies at or past `until`
    LineEnd, // no point lies further on: the line ended, or a comment runs to its end
    Known,   // the scan met one of the known points: it and those after it were taken
};

// Scan points along the line after the last of `points` (there is at least one), about `step` bytes
// apart, appended to `points`; found without making tokens, as only quotes, "#" and backslashes change
// what follows, and looked for eight bytes at a time. `known`: points of the line before an edit, moved
// to where their bytes are now and all in the part the edit left alone, in order; the first the scan
// reaches in the same state ends it, as from there on the scan would find what it found before, and it
// and the rest are appended. Any thread.
ScanPointsEnd code_line_points(std::string_view line, std::size_t step, std::size_t until,
                               const std::vector<ScanPoint>& known, std::vector<ScanPoint>& points);

} // namespace tarq
