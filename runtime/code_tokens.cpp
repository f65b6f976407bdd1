// The Tarq scanner: one forward pass over the bytes, each position taken by the first rule that matches.
#include "runtime/code_tokens.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <array>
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

} // namespace tarq
