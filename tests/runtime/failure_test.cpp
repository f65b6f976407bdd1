/*
 * Checks how runtime failures are worded, located and reported. The first three tests run in the
 * test process and compare returned values or the message of a caught Failure. The last one ends
 * its own process through _Exit, so it runs as a death test, where the exit code and the error
 * output are matched.
 */
#include "runtime/failure.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;

TEST(NegativeIndex, RewritesHugeUnsignedIndexes) {
    // Numbers from 2^63 up are read as wrapped signed values: 2^63 itself becomes -2^63, while
    // 2^63 - 1 stays. A number too big for 64 bits, or no number at all, leaves the message as it
    // was.
    struct Case {
        std::string message, want;
    } cases[] = {
        {"the index is 18446744073709551615", "the index is -1 (negative)"},
        {"x: the index is 9223372036854775808 here", "x: the index is -9223372036854775808 (negative) here"},
        {"the index is 5", "the index is 5"},
        {"the index is 9223372036854775807", "the index is 9223372036854775807"},
        {"the index is ", "the index is "},
        {"the index is 99999999999999999999999", "the index is 99999999999999999999999"},
        {"no index", "no index"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite_negative_index(c.message), c.want);
}

TEST(SourceMap, DecodesZigzagDeltasAfterRuntimeLines) {
    // Deltas: +100005 (file 1 line 5), +1, -3, then a multi-byte +200000.
    auto zigzag = [](std::int64_t v) { return v >= 0 ? std::uint64_t(v) * 2 : std::uint64_t(-v) * 2 - 1; };
    std::string table;
    for (std::int64_t d : {100005, 1, -3, 200000}) {
        // Zigzag keeps the sign in the lowest bit, so small negative deltas stay short: -3 becomes
        // 5 and 200000 becomes 400000.
        std::uint64_t u = zigzag(d);
        do {
            // Seven bits go into each byte, lowest group first, with the top bit set while more
            // follow. 5 takes one byte, 400000 takes three.
            unsigned char b = u & 0x7f;
            u >>= 7;
            table += static_cast<char>(u ? (b | 0x80) : b);
        } while (u);
    }
    SourceMap map{10, table, {"main.tq", "signin.tq"}};
    EXPECT_EQ(source_position(map, 5), 0u);
    EXPECT_EQ(source_position(map, 10), 0u);
    EXPECT_EQ(source_position(map, 11), 100005u);
    EXPECT_EQ(source_position(map, 12), 100006u);
    EXPECT_EQ(source_position(map, 13), 100003u);
    EXPECT_EQ(source_position(map, 14), 300003u);
    EXPECT_EQ(source_position(map, 15), 0u);
    EXPECT_EQ(source_file_name(map, 100005), "signin.tq");
    EXPECT_EQ(source_file_name(map, 0), "main.tq");
    // 300003 means file 3, but the map names only files 0 and 1.
    EXPECT_EQ(source_file_name(map, 300003), "?");
}

TEST(Overflow, CheckedArithmeticFailsWithOperationName) {
    EXPECT_EQ(checked_add(2, 3), 5);
    EXPECT_EQ(checked_mul(-4, 5), -20);
    struct Case {
        std::function<void()> op;
        std::string message;
    } cases[] = {
        {[] { checked_add(INT64_MAX, 1); }, "attempt to add with overflow"},
        {[] { checked_sub(INT64_MIN, 1); }, "attempt to subtract with overflow"},
        {[] { checked_mul(INT64_MAX, 2); }, "attempt to multiply with overflow"},
    };
    for (const auto& c : cases) {
        try {
            c.op();
            // Reached only when the operation returned normally; without it a missed overflow
            // would pass unnoticed.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), c.message);
        }
    }
}

// The first failure of a run prints its line; a second one, from another thread, prints nothing.
TEST(PanicHookDeathTest, PrintsOnlyTheFirstFailure) {
    auto run = [] {
        // The fail call must stay exactly two lines below, because its line is compared with this
        // number.
        int line = __LINE__ + 2;
        try {
            fail("the index is 18446744073709551615");
        } catch (const Failure& f) {
            if (f.line() != static_cast<std::uint32_t>(line))
                std::_Exit(3);
            panic_hook(f);
        }
        std::thread([] {
            try {
                fail("second");
            } catch (const Failure& f) {
                panic_hook(f);
            }
        }).join();
        std::_Exit(101);
    };
    // The pattern is anchored at both ends, so any output from the second failure would break the
    // match.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(101),
                "^Tarq runtime error at tests/runtime/failure_test.cpp:[0-9]+: the index is -1 \\(negative\\)\n$");
}
