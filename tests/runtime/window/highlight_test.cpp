// The Tarq colouring without a window: tokens, gutter text and the text hash.
#include "runtime/window/highlight.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace tarq {
namespace {

using Tokens = std::vector<std::pair<std::string, TokenClass>>;

constexpr TokenClass P = TokenClass::Plain;
constexpr TokenClass C = TokenClass::Comment;
constexpr TokenClass S = TokenClass::String;
constexpr TokenClass N = TokenClass::Number;
constexpr TokenClass K = TokenClass::Keyword;
constexpr TokenClass T = TokenClass::TypeName;
constexpr TokenClass F = TokenClass::Call;

Tokens tokens_of(const std::string& text) {
    Tokens out;
    std::size_t expected_begin = 0;
    for (const CodeToken& token : code_tokens(text)) {
        // Tokens cover the text in order without gaps.
        EXPECT_EQ(token.begin, expected_begin);
        EXPECT_GT(token.end, token.begin);
        expected_begin = token.end;
        out.emplace_back(text.substr(token.begin, token.end - token.begin), token.token);
    }
    EXPECT_EQ(expected_begin, text.size());
    return out;
}

TEST(CodeTokens, FollowTheTarqRules) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"fn main(x: int)",
         {{"fn", K}, {" ", P}, {"main", F}, {"(", P}, {"x", P}, {":", K}, {" ", P}, {"int", T}, {")", P}}},
        // A space before the bracket stops the call colour.
        {"print (x)", {{"print", P}, {" ", P}, {"(", P}, {"x", P}, {")", P}}},
        {"print(x)", {{"print", F}, {"(", P}, {"x", P}, {")", P}}},
        // Keywords and type names keep their colour before a bracket.
        {"if(int(", {{"if", K}, {"(", P}, {"int", T}, {"(", P}}},
        {"Fn TRUE Int", {{"Fn", P}, {" ", P}, {"TRUE", P}, {" ", P}, {"Int", P}}},
        {"@gpu", {{"@", K}, {"gpu", K}}},
        {"_x1 continue", {{"_x1", P}, {" ", P}, {"continue", K}}},
        // The escaped quote does not end the string.
        {"\"a\\\"b\" x", {{"\"a\\\"b\"", S}, {" ", P}, {"x", P}}},
        // An unclosed string stops before the line end; the next line starts afresh.
        {"\"abc\nfn", {{"\"abc", S}, {"\n", P}, {"fn", K}}},
        // A backslash right before the line end carries the string onto the next line.
        {"\"a\\\nb\" c", {{"\"a\\\nb\"", S}, {" ", P}, {"c", P}}},
        // A text that ends in a backslash inside a string.
        {"x = \"ab\\", {{"x", P}, {" ", P}, {"=", P}, {" ", P}, {"\"ab\\", S}}},
        {"\"", {{"\"", S}}},
        {"# a \"quote\" here\nx", {{"# a \"quote\" here", C}, {"\n", P}, {"x", P}}},
        {"\"# not a comment\"", {{"\"# not a comment\"", S}}},
        {"//", {{"/", P}, {"/", P}}},
        {"#", {{"#", C}}},
        // A word stops before a non-ASCII character, which is one section of its own.
        {"caf\xC3\xA9x", {{"caf", P}, {"\xC3\xA9", P}, {"x", P}}},
        {"\xF0\x9F\x98\x80:", {{"\xF0\x9F\x98\x80", P}, {":", K}}},
        // Broken UTF-8 is coloured too, byte by byte.
        {"\xC3(\xFF", {{"\xC3", P}, {"(", P}, {"\xFF", P}}},
        {"3.14 0x1F 1_000 1e5 1..10", {{"3.14", N}, {" ", P}, {"0x1F", N}, {" ", P}, {"1_000", N}, {" ", P},
                                       {"1e5", N}, {" ", P}, {"1..10", N}}},
        {"1e-5", {{"1e", N}, {"-", P}, {"5", N}}},
        {"\tx\r\n", {{"\t", P}, {"x", P}, {"\r", P}, {"\n", P}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(c.text), c.tokens);
    }
}

TEST(CodeTokens, EveryKeywordAndTypeNameIsKnownWholeWordsOnly) {
    const char* keywords[] = {"fn",  "if",   "in",    "or",    "let",   "var",    "for",    "par",    "gpu",
                              "use", "and",  "not",   "mut",   "elif",  "else",   "true",   "step",   "const",
                              "while", "false", "break", "return", "struct", "export", "continue"};
    for (const char* word : keywords) {
        SCOPED_TRACE(word);
        EXPECT_EQ(tokens_of(word), (Tokens{{word, K}}));
        EXPECT_EQ(tokens_of(std::string(word) + "x"), (Tokens{{std::string(word) + "x", P}}));
    }
    for (const char* word : {"int", "str", "bool", "float"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(tokens_of(word), (Tokens{{word, T}}));
    }
}

TEST(Gutter, LineCountDigitsAndText) {
    struct Case {
        std::string text;
        std::size_t lines;
        std::size_t digits;
    };
    const Case cases[] = {
        {"", 1, 2},
        {"a\nb\n", 3, 2},
        {std::string(8, '\n'), 9, 2},
        {std::string(99, '\n'), 100, 3},
        {std::string(999, '\n'), 1000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(code_line_count(c.text), c.lines);
        EXPECT_EQ(gutter_digits(c.lines), c.digits);
    }
    EXPECT_EQ(gutter_text(1, 2), " 1\n");
    EXPECT_EQ(gutter_text(3, 2), " 1\n 2\n 3\n");
    EXPECT_EQ(gutter_text(0, 2), "");

    const std::string nine = gutter_text(9, 2);
    EXPECT_EQ(nine.size(), 9u * 3);
    EXPECT_EQ(nine.substr(nine.size() - 3), " 9\n");

    const std::string hundred = gutter_text(100, 3);
    EXPECT_EQ(hundred.substr(0, 8), "  1\n  2\n");
    EXPECT_EQ(hundred.substr(hundred.size() - 8), " 99\n100\n");

    const std::string thousand = gutter_text(1000, 4);
    EXPECT_EQ(thousand.size(), 1000u * 5);
    EXPECT_EQ(thousand.substr(0, 5), "   1\n");
    EXPECT_EQ(thousand.substr(thousand.size() - 10), " 999\n1000\n");
}

TEST(CodeHighlight, SectionsFollowTheTokensInTheChosenPalette) {
    const std::string text = "fn f(x: int) # c";
    const auto tokens = code_tokens(text);
    for (bool light : {true, false}) {
        SCOPED_TRACE(light);
        CodeLayout layout = code_highlight(text, 300, light);
        EXPECT_EQ(layout.text, text);
        EXPECT_EQ(layout.light, light);
        ASSERT_EQ(layout.sections.size(), tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(layout.sections[i].begin, tokens[i].begin);
            EXPECT_EQ(layout.sections[i].end, tokens[i].end);
            EXPECT_EQ(layout.sections[i].colour, code_colour(tokens[i].token, light));
        }
    }
    EXPECT_EQ(code_colour(TokenClass::Keyword, true), (Rgba{152, 60, 170}));
    EXPECT_EQ(code_colour(TokenClass::Keyword, false), (Rgba{199, 146, 234}));
    EXPECT_EQ(code_colour(TokenClass::Plain, true), (Rgba{28, 28, 34}));
    EXPECT_EQ(code_colour(TokenClass::Call, false), (Rgba{130, 170, 255}));
    EXPECT_TRUE(code_highlight("", 0, false).sections.empty());
}

TEST(CodeLineTokens, LineByLineGiveTheTokensOfTheWholeText) {
    // Each text's lines are scanned one at a time, every line starting in the state the one before
    // left, as the editor colours the lines in view; the tokens are the whole text's, cut at the "\n".
    const std::string texts[] = {
        "fn main(x: int):\n    print(\"a # b\")  # c\n",
        "\"a\\\nb\" x\n",                  // a string carried over a line break by a backslash
        "\"a\\\n\\\n\\\nend\" y",         // carried over several lines
        "\"a\\\r\nb\" x",                 // a backslash before CR LF takes the CR: nothing carried
        "# c \\\n\"unclosed\n\"ends\\",    // a backslash in a comment carries nothing; one at the very end
        "\xC3\xA9t\xC3\xA9 1e-5 @gpu\n\n",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::vector<CodeToken> whole;
        for (const CodeToken& token : code_tokens(text)) {
            // Cut at line breaks, without the "\n" bytes themselves.
            std::size_t begin = token.begin;
            while (begin < token.end) {
                const std::size_t newline = text.find('\n', begin);
                const std::size_t end = std::min(token.end, newline == std::string::npos ? text.size() : newline);
                if (end > begin)
                    whole.push_back({begin, end, token.token});
                begin = end + 1;
            }
        }
        std::vector<CodeToken> by_line;
        bool in_string = false;
        for (std::size_t begin = 0;;) {
            const std::size_t newline = text.find('\n', begin);
            const std::size_t end = newline == std::string::npos ? text.size() : newline;
            std::vector<CodeToken> tokens;
            in_string = code_line_tokens(std::string_view(text).substr(begin, end - begin), 0, in_string,
                                         std::string_view::npos, tokens);
            for (CodeToken token : tokens)
                by_line.push_back({begin + token.begin, begin + token.end, token.token});
            if (newline == std::string::npos)
                break;
            begin = newline + 1;
        }
        EXPECT_EQ(by_line, whole);
    }
}

TEST(CodeLineTokens, StartAtATokenAndStopPastTheLimit) {
    const std::string line = "let s = \"a b\" + f(1)";
    std::vector<CodeToken> all, part;
    code_line_tokens(line, 0, false, std::string_view::npos, all);
    code_line_tokens(line, 8, false, 13, part);   // from the string to the first token reaching byte 13
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0], (CodeToken{8, 13, TokenClass::String}));
    EXPECT_EQ(std::count(all.begin(), all.end(), part[0]), 1);
}

// The class of every byte of the line from `from` on, as scanning from there gives it.
std::vector<TokenClass> classes_from(std::string_view line, ScanPoint from) {
    std::vector<CodeToken> tokens;
    code_line_tokens(line, from.at, from.in_string, std::string_view::npos, tokens);
    std::vector<TokenClass> classes;
    for (const CodeToken& token : tokens)
        classes.insert(classes.end(), token.end - token.begin, token.token);
    return classes;
}

// Every point, scanned from, colours the rest of the line as scanning the whole line does.
void expect_points_resume_the_line(std::string_view line, bool in_string, const std::vector<ScanPoint>& points) {
    const std::vector<TokenClass> whole = classes_from(line, {0, in_string});
    ASSERT_EQ(whole.size(), line.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point at " << points[i].at << (points[i].in_string ? " in a string" : ""));
        if (i > 0) {
            EXPECT_GT(points[i].at, points[i - 1].at);
        }
        ASSERT_LE(points[i].at, line.size());
        EXPECT_EQ(classes_from(line, points[i]), std::vector<TokenClass>(whole.begin() + std::ptrdiff_t(points[i].at), whole.end()));
    }
}

const std::string kPointLines[] = {
    "let s = \"a \\\" b\" + f(1.5e3) + name_of_a_thing(x) + \"tail",
    "x = \"\\\\\" + \"\\\\\\\"\" + y  # a \"comment\" to the end",
    "\xC3\xA9t\xC3\xA9 = \"\xE2\x82\xAC\xE2\x82\xAC\" + 0x1F.. + averyveryverylongwordwithoutanybreakatall(1)",
    "still in the carried string \" then code: int(\"x\\",
    "",
};

TEST(CodeLinePoints, EveryPointScansOnAsTheWholeLine) {
    for (const std::string& text : kPointLines) {
        for (bool in_string : {false, true}) {
            for (std::size_t step : {1, 3, 16}) {
                SCOPED_TRACE(testing::Message() << text << (in_string ? " (carried)" : "") << " step " << step);
                std::vector<ScanPoint> points{{0, in_string}};
                EXPECT_EQ(code_line_points(text, step, std::string_view::npos, {}, points), ScanPointsEnd::LineEnd);
                expect_points_resume_the_line(text, in_string, points);
                if (step == 1 && text.size() > 8) {
                    EXPECT_GT(points.size(), 3u) << "points along the line, not only its start";
                }
                // Up to a place: the last point lies at or past it.
                std::vector<ScanPoint> part{{0, in_string}};
                if (code_line_points(text, step, 20, {}, part) == ScanPointsEnd::Until) {
                    EXPECT_GE(part.back().at, 20u);
                }
            }
        }
    }
}

TEST(CodeLinePoints, AfterAnEditTheScanTakesUpTheOldPointsWhereItMeetsThemInTheSameState) {
    const std::string line = "let s = \"abc\" + f(x, \"d\\\"e\") + 12.5 + word + \"last string\" + g(h) # end";
    std::vector<ScanPoint> before{{0, false}};
    code_line_points(line, 2, std::string_view::npos, {}, before);
    struct Case {
        const char* name;
        std::size_t at, removed;
        std::string inserted;
        bool taken_up; // the old points after the edit are met again at once (else the scan may meet them later)
    };
    const Case cases[] = {
        {"a letter typed into a word", 1, 0, "x", true},
        {"a letter typed into a string", 10, 0, "x", true},
        {"a quote typed: the rest turns", 4, 0, "\"", false},
        {"a backslash before a string's closing quote", 12, 0, "\\", false},
        {"a comment started", 5, 0, "#", false},
        {"a string's opening quote taken out", 8, 1, "", false},
        {"a word replaced by a longer one", 46, 4, "another", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = line;
        edited.replace(c.at, c.removed, c.inserted);
        const std::ptrdiff_t moved = std::ptrdiff_t(c.inserted.size()) - std::ptrdiff_t(c.removed);
        // As the editor keeps them: points before the edit stay; those past it (and past the byte
        // after it) wait, moved with their bytes.
        std::vector<ScanPoint> points, waiting;
        for (const ScanPoint& p : before) {
            if (p.at <= c.at)
                points.push_back(p);
            else if (p.at >= c.at + c.removed + 1)
                waiting.push_back({std::size_t(std::ptrdiff_t(p.at) + moved), p.in_string});
        }
        if (points.back().at == c.at && c.at > 0)
            points.pop_back();
        const ScanPointsEnd end = code_line_points(edited, 2, std::string_view::npos, waiting, points);
        if (c.taken_up) {
            EXPECT_EQ(end, ScanPointsEnd::Known);
            EXPECT_LT(points.size(), before.size() + 3) << "found again, not scanned again";
        }
        expect_points_resume_the_line(edited, false, points);
    }
}

} // namespace
} // namespace tarq
