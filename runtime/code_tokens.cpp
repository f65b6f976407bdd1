// The Tarq scanner: one forward pass over the bytes, each position taken by the first rule that matches.
#include "runtime/code_tokens.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

namespace tarq {

namespace {
constexpr std::array<std::string_view, 25> kKeywords = {
    "fn",    "if",    "in",     "or",     "let",    "var",     "for",   "par",  "gpu",
    "use",   "and",   "not",    "mut",    "elif",   "else",    "true",  "step", "const",
    "while", "false", "break",  "return", "struct", "export",  "continue"};
constexpr std::array<std::string_view, 4> kTypeNames = {"int", "str", "bool", "float"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }

// Every keyword and type name is 2 to 8 lower-case letters: most words leave at the first test.
bool listed(std::string_view word, const auto& list) {
    if (word.size() < 2 || word.size() > 8 || word[0] < 'a' || word[0] > 'z')
        return false;
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Where a string ends whose text starts at `p` (the byte after its opening quote): after its closing
// quote, at the line break (not included), or at the end of the text; and whether a backslash right at
// the end of the text stepped past it (the line break after it would carry the string on). A backslash
// takes the byte after it along, a line break too.
std::pair<std::size_t, bool> string_body(std::string_view text, std::size_t p) {
    while (p < text.size()) {
        char c = text[p];
        if (c == '\\')
            p += 2;
        else if (c == '"')
            return {p + 1, false};
        else if (c == '\n')
            return {p, false};
        else
            ++p;
    }
    return {text.size(), p > text.size()};
}

std::size_t string_end(std::string_view text, std::size_t open) { return string_body(text, open + 1).first; }

// One pass from `p` (where a token starts): calls emit(begin, end, token) for every token, in order,
// until the text ends or emit returns false. `one_line`: the text holds no line break, so a comment
// runs to its end without a search (on a line of megabytes that search is most of the work).
void scan(std::string_view text, auto&& emit, std::size_t p = 0, bool one_line = false) {
    while (p < text.size()) {
        const char c = text[p];
        std::size_t end;
        TokenClass token = TokenClass::Plain;
        if (c == '#') {
            end = one_line ? std::string_view::npos : text.find('\n', p);
            if (end == std::string_view::npos)
                end = text.size();
            token = TokenClass::Comment;
        } else if (c == '"') {
            end = string_end(text, p);
            token = TokenClass::String;
        } else if (is_digit(c)) {
            end = p + 1;
            while (end < text.size() && (is_word_char(text[end]) || text[end] == '.'))
                ++end;
            token = TokenClass::Number;
        } else if (is_ascii_letter(c) || c == '_') {
            end = p + 1;
            while (end < text.size() && is_word_char(text[end]))
                ++end;
            std::string_view word = text.substr(p, end - p);
            if (listed(word, kKeywords))
                token = TokenClass::Keyword;
            else if (listed(word, kTypeNames))
                token = TokenClass::TypeName;
            else if (end < text.size() && text[end] == '(')
                token = TokenClass::Call;
        } else {
            end = p;
            utf8_next(text, end);
            if (c == ':' || c == '@')
                token = TokenClass::Keyword;
        }
        if (!emit(p, end, token))
            return;
        p = end;
    }
}
} // namespace

std::vector<CodeToken> code_tokens(std::string_view text) {
    std::vector<CodeToken> tokens;
    scan(text, [&](std::size_t begin, std::size_t end, TokenClass token) {
        tokens.push_back({begin, end, token});
        return true;
    });
    return tokens;
}

bool code_line_tokens(std::string_view line, std::size_t from, bool in_string, std::size_t until,
                      std::vector<CodeToken>& out) {
    bool carried = false;
    std::size_t p = from;
    if (in_string) {
        // The string the line before carried on, as if its opening quote stood just before this line.
        const auto [end, goes_on] = string_body(line, p);
        if (end > p)
            out.push_back({p, end, TokenClass::String});
        carried = goes_on;
        p = end;
        if (p >= until)
            return carried;
    }
    scan(line, [&](std::size_t begin, std::size_t end, TokenClass token) {
        out.push_back({begin, end, token});
        if (token == TokenClass::String && end == line.size())
            carried = string_body(line, begin + 1).second;
        return end < until;
    }, p, true);
    return carried;
}

namespace {
// The first byte at or after `from` that is `a` or `b`, or the text's size: eight bytes at a time, a
// byte equal to one of them becomes zero, and zero bytes are found exactly (no carry between bytes).
std::size_t find_either(std::string_view text, std::size_t from, char a, char b) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t as = kOnes * static_cast<unsigned char>(a), bs = kOnes * static_cast<unsigned char>(b);
    auto zeros = [](std::uint64_t x) { return ~(((x & kLow) + kLow) | x | kLow); };
    std::size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text.data() + at, 8);
        if (const std::uint64_t found = zeros(eight ^ as) | zeros(eight ^ bs)) {
            // The lowest byte in memory order is the first (the byte order of x86 and ARM).
            return at + std::size_t(std::countr_zero(found) / 8);
        }
    }
    for (; at < text.size(); ++at)
        if (text[at] == a || text[at] == b)
            return at;
    return text.size();
}

// A byte outside strings after which a token starts: an ASCII character that is a token of its own.
bool ends_a_token(char c) { return static_cast<unsigned char>(c) < 0x80 && !is_word_char(c) && c != '.'; }
} // namespace

ScanPointsEnd code_line_points(std::string_view line, std::size_t step, std::size_t until,
                               const std::vector<ScanPoint>& known, std::vector<ScanPoint>& points) {
    step = std::max<std::size_t>(step, 1);
    std::size_t p = points.back().at;
    bool in_string = points.back().in_string;
    std::size_t wanted = p + step; // where the next point is looked for
    std::size_t next_known = 0;
    // A region of the line in one state, [p, q]: every known point in it is checked in order with the
    // points found, so that `points` stays in order. `valid(at)`: a known point there is one for this
    // state; `place(at)`: the point to put near `at`, or npos.
    auto region = [&](std::size_t q, bool string_state, auto&& valid, auto&& place) -> std::optional<ScanPointsEnd> {
        while (next_known < known.size() && known[next_known].at <= points.back().at)
            ++next_known;
        wanted = std::max(wanted, p); // past a long string, the next point comes at once
        for (;;) {
            if (next_known < known.size() && known[next_known].at <= q && known[next_known].at <= wanted) {
                const ScanPoint& k = known[next_known];
                if (k.at >= p && k.in_string == string_state && valid(k.at)) {
                    points.insert(points.end(), known.begin() + std::ptrdiff_t(next_known), known.end());
                    return ScanPointsEnd::Known;
                }
                ++next_known;
                continue;
            }
            if (wanted > q)
                return std::nullopt;
            const std::size_t at = place(wanted);
            wanted += step;
            if (at == std::string_view::npos || at <= points.back().at)
                continue;
            points.push_back({at, string_state});
            if (at >= until)
                return ScanPointsEnd::Until;
        }
    };
    for (;;) {
        if (!in_string) {
            // Code up to the next quote or comment: a token starts at p and after every byte that is a
            // token of its own.
            const std::size_t q = find_either(line, p, '"', '#');
            const std::size_t region_start = p;
            auto valid = [&](std::size_t at) { return at == region_start || ends_a_token(line[at - 1]); };
            auto place = [&](std::size_t at) {
                const std::size_t lowest = std::max(region_start, points.back().at);
                while (at > lowest && !ends_a_token(line[at - 1]))
                    --at;
                return at > points.back().at && (at == region_start || at > lowest) ? at : std::string_view::npos;
            };
            if (auto end = region(q, false, valid, place))
                return *end;
            if (q >= line.size())
                return ScanPointsEnd::LineEnd;
            if (line[q] == '#') {
                // A comment to the line's end: its start is the last point there is.
                if (q > points.back().at)
                    points.push_back({q, false});
                return ScanPointsEnd::LineEnd;
            }
            in_string = true;
            p = q + 1;
            continue;
        }
        // Inside a string up to its closing quote or the next backslash, which takes the byte after it.
        const std::size_t q = find_either(line, p, '"', '\\');
        const std::size_t region_start = p;
        auto valid = [](std::size_t) { return true; };
        auto place = [&](std::size_t at) {
            while (at < q && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
                ++at; // on a character's start
            return at >= region_start && at < line.size() ? at : std::string_view::npos;
        };
        if (auto end = region(q, true, valid, place))
            return *end;
        if (q >= line.size())
            return ScanPointsEnd::LineEnd;
        if (line[q] == '\\') {
            p = q + 2;
            if (p >= line.size())
                return ScanPointsEnd::LineEnd;
            continue;
        }
        in_string = false;
        p = q + 1;
        if (p >= line.size())
            return ScanPointsEnd::LineEnd;
    }
}

} // namespace tarq
