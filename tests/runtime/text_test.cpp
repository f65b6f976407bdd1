/*
 * Checks the text functions with tables of inputs and expected results: splitting into parts,
 * cutting by byte range, joining, searching, trimming and UTF-8 checking. Splitting is tested
 * through several routes, a step-by-step splitter, a counter, an indexed lookup and a remembered
 * lookup, which must agree on what a part is. A bad index throws a failure, and tests compare its
 * message or its recorded source line.
 */
#include "runtime/text.h"

#include "runtime/failure.h"
#include "runtime/utf8.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

using namespace tarq;
using tarq::testing::failure_message;

namespace {
std::vector<std::string> all_parts(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    Splitter s(text, sep);
    // The loop ends when no value is returned, not at an empty part, so empty parts are collected
    // too.
    while (auto p = s.next())
        out.emplace_back(*p);
    return out;
}
} // namespace

// A non-empty separator gives one part more than it has matches, so empty text has one part. An
// empty separator cuts around each character and at both ends: ab gives four parts, and é! also
// gives four although it has three bytes.
TEST(TextSplit, PartsKeepEmptyPieces) {
    struct Case {
        std::string text, sep;
        std::vector<std::string> parts;
    } cases[] = {
        {"a\tb\t", "\t", {"a", "b", ""}},
        {"", "\t", {""}},
        {"abc", ",", {"abc"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"x::y::", "::", {"x", "y", ""}},
        {"a:b", "::", {"a:b"}},
        {":", "::", {":"}},
        {"ab", "", {"", "a", "b", ""}},
        {"", "", {"", ""}},
        {"é!", "", {"", "é", "!", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.sep);
        EXPECT_EQ(all_parts(c.text, c.sep), c.parts);
        // The counter must agree with the number of parts the splitter yields.
        EXPECT_EQ(text_part_count(c.text, c.sep), c.parts.size());
    }
}

TEST(TextPart, FailsWithIndexMessages) {
    EXPECT_EQ(text_part("", "\t", 0), "");
    EXPECT_EQ(text_part("a\tb\t", "\t", 2), "");
    // Empty text has one empty part, so index 0 succeeds and index 1 is the first to fail.
    EXPECT_EQ(failure_message([] { text_part("", "\t", 1); }),
              "index out of bounds: the line has 1 fields but the index is 1");
    EXPECT_EQ(failure_message([] { text_part("a\tb", "\t", -1); }), "index -1 is negative");
    EXPECT_EQ(failure_message([] { text_part("a\tb", "\t", 5); }),
              "index out of bounds: the line has 2 fields but the index is 5");
}

TEST(TextPart, FailureNamesTheCallersLine) {
    int line = 0;
    try {
        // The call must stay on the line directly after this one, or the expected number is wrong.
        line = __LINE__ + 1;
        text_part("a", ",", 3);
    } catch (const Failure& f) {
        EXPECT_EQ(f.file(), "tests/runtime/text_test.cpp");
        EXPECT_EQ(f.line(), static_cast<std::uint32_t>(line));
        return;
    }
    FAIL() << "no failure";
}

TEST(TextPartMemo, CountsThenBuildsThenAnswersFromRanges) {
    std::string line = "one\ttwo\tthree";
    PartMemo memo;
    // Counting only marks the memo as seen. The first lookup by index builds it, and later lookups
    // use the same memo with the same line and separator.
    EXPECT_EQ(text_part_count_memo(line, "\t", memo), 3u);
    EXPECT_TRUE(memo.seen);
    EXPECT_FALSE(memo.built);
    EXPECT_EQ(text_part_memo(line, "\t", memo, 0), "one");
    EXPECT_TRUE(memo.built);
    EXPECT_EQ(text_part_memo(line, "\t", memo, 2), "three");
    // A bad index on a built memo must give the same messages as the plain lookup.
    EXPECT_EQ(failure_message([&] { text_part_memo(line, "\t", memo, -1); }), "index -1 is negative");
    EXPECT_EQ(failure_message([&] { text_part_memo(line, "\t", memo, 3); }),
              "index out of bounds: the line has 3 fields but the index is 3");
}

TEST(TextSubstring, SnapsToCharacterStarts) {
    // "aébcd": é takes bytes 1 and 2.
    std::string text = "a\xC3\xA9" "bcd";
    // Offsets count bytes and the text has six. In the first case 2 falls inside é and moves back
    // to 1, so bytes 1 to 3 give éb. In the second the end moves back from 2 to 1, leaving a.
    // Offsets outside the text are clamped, and a reversed range gives empty text.
    struct Case {
        std::int64_t from, to;
        std::string want;
    } cases[] = {
        {2, 4, "\xC3\xA9" "b"},
        {0, 2, "a"},
        {4, 2, ""},
        {-5, 99, text},
        {6, 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(text_substring(text, c.from, c.to), c.want);
        EXPECT_EQ(text_slice_bytes(text, c.from, c.to), c.want);
    }
}

TEST(TextLines, SplitsAtLineFeedOnly) {
    // A line feed at the end opens one more, empty line, while a carriage return stays part of its
    // line.
    EXPECT_EQ(text_lines("a\n"), (std::vector<Text>{"a", ""}));
    EXPECT_EQ(text_lines(""), (std::vector<Text>{""}));
    EXPECT_EQ(text_lines("a\r\nb"), (std::vector<Text>{"a\r", "b"}));
    EXPECT_EQ(text_join_lines({}), "");
    EXPECT_EQ(text_join_lines({"a", "", "c"}), "a\n\nc");
}

TEST(TextSearch, ContainsRemoveFirstPart) {
    EXPECT_TRUE(text_contains("", ""));
    EXPECT_TRUE(text_contains("abc", ""));
    EXPECT_TRUE(text_contains("abc", "c"));
    EXPECT_TRUE(text_contains("abc", "bc"));
    EXPECT_FALSE(text_contains("ab", "abc"));
    EXPECT_FALSE(text_contains("abc", "x"));
    // Matches are taken from the left and do not overlap: in aaa the first two letters go and one
    // stays. Replacing follows the same rule and gives ba.
    EXPECT_EQ(text_remove("aaa", "aa"), "a");
    EXPECT_EQ(text_remove("a-b-c", "-"), "abc");
    // Empty text is found everywhere, yet removing or replacing it changes nothing.
    EXPECT_EQ(text_remove("abc", ""), "abc");
    EXPECT_EQ(text_replace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(text_replace("a..b/c", "..", "-"), "a-b/c");
    EXPECT_EQ(text_replace("abc", "", "x"), "abc");
    EXPECT_EQ(text_first_part("main.tq", '.'), "main");
    // Without the separator the whole text is the first part.
    EXPECT_EQ(text_first_part("noline", '\n'), "noline");
}

TEST(TextTrim, RemovesUnicodeWhiteSpace) {
    EXPECT_EQ(text_trim(std::string(40, ' ') + "x"), "x");
    EXPECT_EQ(text_trim("   " + std::string(40, 'y')), std::string(40, 'y'));
    // Only the ends are trimmed, so the blank inside stays. White space of several bytes is
    // removed as whole characters.
    EXPECT_EQ(text_trim("\xC2\xA0\xE3\x80\x80 mid dle\t\n\xE2\x80\xA9"), "mid dle");
    EXPECT_EQ(text_trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x"); // zero-width space is not White_Space
    EXPECT_EQ(text_trim(" \t "), "");
}

TEST(Utf8, ValidatesAndReplacesLossily) {
    // Valid bytes come back unchanged, even when they already hold the replacement character, so
    // its presence does not prove bad input. A sequence that is merely cut short becomes one
    // replacement. In the overlong, surrogate and last rows no byte can continue the one before
    // it, so each byte is replaced: two, three and four replacements.
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    } cases[] = {
        {"plain", true, "plain"},
        {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x82", false, "\xEF\xBF\xBD"},                       // cut sequence
        {"\xF0\x9F\x93\x8B", true, "\xF0\x9F\x93\x8B"},
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lossy);
        EXPECT_EQ(utf8_valid(c.bytes), c.valid);
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    }
}
