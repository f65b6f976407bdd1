// The Tarq scanner: one forward pass over the bytes, each position taken by the first rule that matches.
#include "runtime/code_tokens.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <array>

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

// Where a string that opens with the quote at `open` ends: after its closing quote, at the line break
// (not included), or at the end of the text. A backslash takes the byte after it along, a line break too.
std::size_t string_end(std::string_view text, std::size_t open) {
    std::size_t p = open + 1;
    while (p < text.size()) {
        char c = text[p];
        if (c == '\\')
            p += 2;
        else if (c == '"')
            return p + 1;
        else if (c == '\n')
            return p;
        else
            ++p;
    }
    return text.size(); // also when a final backslash stepped past the end
}

// One pass: calls emit(begin, end, token) for every token, in order.
void scan(std::string_view text, auto&& emit) {
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        std::size_t end;
        TokenClass token = TokenClass::Plain;
        if (c == '#') {
            end = text.find('\n', p);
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
        emit(p, end, token);
        p = end;
    }
}
} // namespace

std::vector<CodeToken> code_tokens(std::string_view text) {
    std::vector<CodeToken> tokens;
    scan(text, [&](std::size_t begin, std::size_t end, TokenClass token) { tokens.push_back({begin, end, token}); });
    return tokens;
}

} // namespace tarq
