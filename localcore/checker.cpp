// The checker: every source cut into lines with their tokens, then the line rules, the block rules
// and the main file's rule.
// Sections: lines · line rules · block rules · the request
#include "localcore/checker.h"

#include "runtime/code_tokens.h"
#include "runtime/json.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace localcore {
namespace {

using tarq::CodeToken;
using tarq::TokenClass;

// ---- lines ----

struct Line {
    int number = 0;             // from 1
    std::string_view text;      // without its "\n"
    bool in_string = false;     // it starts inside a string carried on from the line before
    std::vector<CodeToken> tokens; // the tokens that start on it, offsets into the whole text
};

struct Problem {
    int line;
    std::string text;
};

// The lines of the text, each with the tokens that start on it.
std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    for (int number = 1;; ++number) {
        std::size_t end = text.find('\n', begin);
        lines.push_back({number, text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin), false, {}});
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    std::size_t line = 0, line_end = lines[0].text.size();
    for (const CodeToken& token : tarq::code_tokens(text)) {
        while (token.begin > line_end && line + 1 < lines.size())
            line_end += 1 + lines[++line].text.size();
        lines[line].tokens.push_back(token);
        // A string carried over line breaks by backslashes: the lines it covers start inside it.
        if (token.token == TokenClass::String)
            for (std::size_t at = line + 1, covered = line_end; at < lines.size() && token.end > covered + 1; ++at) {
                lines[at].in_string = true;
                covered += 1 + lines[at].text.size();
            }
    }
    // The lines a carried string covers belong to the line it started on: their tokens join it.
    for (std::size_t at = lines.size(); at-- > 1;)
        if (lines[at].in_string) {
            auto& into = lines[at - 1].tokens;
            into.insert(into.end(), lines[at].tokens.begin(), lines[at].tokens.end());
            lines[at].tokens.clear();
        }
    return lines;
}

// Whether the string token's text ends in its closing quote (an escaped quote does not close it).
bool string_closed(std::string_view token) {
    for (std::size_t p = 1; p < token.size(); ++p) {
        if (token[p] == '\\')
            ++p;
        else if (token[p] == '"')
            return true;
    }
    return false;
}

std::string_view token_text(std::string_view text, const CodeToken& token) {
    return text.substr(token.begin, token.end - token.begin);
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The code of a line: its tokens without spaces, line ends and a comment.
std::vector<CodeToken> code_of(std::string_view text, const Line& line) {
    std::vector<CodeToken> code;
    for (const CodeToken& token : line.tokens) {
        std::string_view t = token_text(text, token);
        if (token.token == TokenClass::Comment || (token.token == TokenClass::Plain && is_blank(t)))
            continue;
        code.push_back(token);
    }
    return code;
}

// ---- line rules ----

constexpr std::array<std::string_view, 8> kHeaderWords = {"fn", "if", "elif", "else", "for", "par", "while", "struct"};
constexpr std::string_view kHook = "# stand-in: error ";

void check_brackets(std::string_view text, const Line& line, std::vector<Problem>& out) {
    std::string open;
    for (const CodeToken& token : line.tokens) {
        if (token.token != TokenClass::Plain || token.end - token.begin != 1)
            continue;
        const char c = text[token.begin];
        if (c == '(' || c == '[' || c == '{') {
            open += c;
        } else if (c == ')' || c == ']' || c == '}') {
            const char wanted = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty()) {
                out.push_back({line.number, std::string(1, c) + " has no opening " + wanted + " on this line"});
                return;
            }
            if (open.back() != wanted) {
                out.push_back({line.number, std::string(1, c) + " closes " + open.back() + " on this line"});
                return;
            }
            open.pop_back();
        }
    }
    if (!open.empty())
        out.push_back({line.number, std::string(1, open.back()) + " is not closed on this line"});
}

// ---- block rules ----

struct CodeLine {
    int number;
    int level;     // indentation / 4
    bool header;   // its code ends with ":"
    bool misindented;
};

} // namespace

std::vector<std::string> check_sources(const CheckRequest& request) {
    std::vector<std::string> messages;
    bool main_found = false;
    for (const SourceFile& file : request.files) {
        const std::string_view text = file.text;
        std::vector<Problem> problems;
        std::vector<CodeLine> code_lines;
        bool has_fn_main = false;
        for (const Line& line : lines_of(text)) {
            if (line.text.starts_with("fn main("))
                has_fn_main = true;
            if (std::string_view trimmed = line.text.substr(std::min(line.text.find_first_not_of(" \t"), line.text.size()));
                trimmed.starts_with(kHook)) {
                std::string hooked(trimmed.substr(kHook.size()));
                while (!hooked.empty() && (hooked.back() == '\r' || hooked.back() == ' '))
                    hooked.pop_back();
                problems.push_back({line.number, hooked});
            }
            for (const CodeToken& token : line.tokens)
                if (token.token == TokenClass::String && !string_closed(token_text(text, token)))
                    problems.push_back({line.number, "this string is not closed on its line"});
            check_brackets(text, line, problems);

            const std::vector<CodeToken> code = code_of(text, line);
            if (line.in_string || code.empty())
                continue; // blank, comment-only, or inside a carried string: no indentation of its own
            const std::string_view lead = line.text.substr(0, line.text.find_first_not_of(" \t"));
            std::size_t columns = 0;
            for (char c : lead)
                columns += c == '\t' ? 4 : 1;
            // A badly indented line still stands under the header before it, at the nearest level.
            const bool misindented = lead.find('\t') != std::string_view::npos || columns % 4 != 0;
            if (lead.find('\t') != std::string_view::npos)
                problems.push_back({line.number, "the indentation holds a TAB; indent with four spaces"});
            else if (columns % 4 != 0)
                problems.push_back({line.number, "the indentation is not a multiple of four spaces"});
            const bool header = token_text(text, code.back()) == ":";
            const std::string_view first = token_text(text, code.front());
            if (code.front().token == TokenClass::Keyword && !header
                && std::find(kHeaderWords.begin(), kHeaderWords.end(), first) != kHeaderWords.end())
                problems.push_back({line.number, "a line starting with " + std::string(first) + " must end with \":\""});
            code_lines.push_back({line.number, int((columns + 3) / 4), header, misindented});
        }
        for (std::size_t i = 0; i < code_lines.size(); ++i) {
            const CodeLine& line = code_lines[i];
            const int before = i == 0 ? 0 : code_lines[i - 1].level;
            const bool after_header = i > 0 && code_lines[i - 1].header;
            if (!line.misindented && line.level > before + 1)
                problems.push_back({line.number, "this line is more than one level deeper than the line before"});
            else if (!line.misindented && line.level > before && !after_header)
                problems.push_back({line.number, "this line is deeper, but the line before does not end with \":\""});
            if (line.header && (i + 1 == code_lines.size() || code_lines[i + 1].level <= line.level))
                problems.push_back({line.number, "nothing is indented under this line's \":\""});
        }
        if (file.name == request.main) {
            main_found = true;
            if (!has_fn_main)
                problems.push_back({1, "no line starts with \"fn main(\", where the program starts"});
        }
        std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) { return a.line < b.line; });
        for (const Problem& problem : problems)
            messages.push_back(file.name + ":" + std::to_string(problem.line) + ": " + problem.text);
    }
    if (!main_found)
        messages.push_back(request.main + ":1: there is no " + request.main + ", where the program starts");
    return messages;
}

std::string problems_answer(const std::vector<std::string>& problems) {
    std::string messages;
    for (const std::string& problem : problems)
        messages += (messages.empty() ? "" : "\n") + problem;
    return "{\"ok\":false," + tarq::json_pair("messages", messages) + "}";
}

// ---- the request ----

std::optional<CheckRequest> read_check_request(const std::string& body, std::string& error) {
    if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object") {
        error = "the request is not a JSON object";
        return std::nullopt;
    }
    if (tarq::json_kind(body, "files") != "object") {
        error = "\"files\" must be an object of file names and their texts";
        return std::nullopt;
    }
    if (tarq::json_kind(body, "main") != "string") {
        error = "\"main\" must be the name of the file where the program starts";
        return std::nullopt;
    }
    CheckRequest request;
    request.main = tarq::json_text(body, "main");
    tarq::JsonCacheEntry& entry = tarq::json_doc_for(body);
    const std::uint32_t files = *tarq::json_index_lookup(entry.doc, entry.text, "files");
    tarq::JsonMemberIter it = tarq::json_members(entry.doc, entry.text, files);
    // Names and quoted texts are copied out first: decoding opens other texts, and the cache entry
    // above lasts only until the next query.
    std::vector<std::pair<std::string, std::string>> members;
    while (auto member = tarq::json_members_next(it)) {
        const tarq::JsonNode& node = entry.doc.nodes[member->second];
        if (node.code() != tarq::JsonCode::String) {
            error = "\"files\" must hold texts: " + member->first + " is not one";
            return std::nullopt;
        }
        members.emplace_back(member->first, entry.text.substr(node.start, node.end - node.start));
    }
    for (auto& [name, quoted] : members)
        request.files.push_back({std::move(name), tarq::json_text(quoted, "")});
    return request;
}

} // namespace localcore
