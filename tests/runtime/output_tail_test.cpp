// Keeping the end of an output: by lines, by bytes, and the same whatever the pieces it came in.
#include "runtime/output_tail.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarq;

namespace {

std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(OutputTail, KeepsTheLastLinesWithinBothLimits) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t max_lines, max_bytes;
        std::string kept;
        std::uint64_t dropped;
    } cases[] = {
        {"within", numbered_lines(1, 3), 10, 1000, numbered_lines(1, 3), 0},
        {"too many lines", numbered_lines(1, 25), 10, 1000, numbered_lines(16, 25), 15},
        {"an open last line counts", numbered_lines(1, 10) + "open", 10, 1000, numbered_lines(2, 10) + "open", 1},
        // "line N\n" is 7 bytes: 20 bytes keep two whole lines, not a piece of a third.
        {"too many bytes", numbered_lines(1, 9), 100, 20, numbered_lines(8, 9), 7},
        {"one endless line keeps its end", std::string(50, 'a') + "end", 10, 10, std::string(7, 'a') + "end", 0},
        {"nothing", "", 10, 10, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and byte by byte: the pieces must not change what is kept.
        OutputTail whole(c.max_lines, c.max_bytes), bytewise(c.max_lines, c.max_bytes);
        whole.append(c.input);
        for (char byte : c.input)
            bytewise.append(std::string_view(&byte, 1));
        EXPECT_EQ(whole.text(), c.kept);
        EXPECT_EQ(whole.dropped_lines(), c.dropped);
        EXPECT_EQ(bytewise.text(), c.kept);
        EXPECT_EQ(bytewise.dropped_lines(), c.dropped);
    }
}

TEST(OutputTail, SaysHowManyLinesWereDroppedOnlyWhenAnyWere) {
    EXPECT_EQ(output_with_dropped_note("a\n", 0, 10), "a\n");
    EXPECT_EQ(output_with_dropped_note("a\n", 3, 10), "[… 3 earlier lines dropped: the output keeps its last 10 lines]\na\n");
}

} // namespace
