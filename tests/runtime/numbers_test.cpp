/*
 * Checks the conversions between numbers and text in both directions, and quote_text, which puts
 * the rejected input into the failure messages. Most tests run a table of inputs in which an empty
 * optional means that reading must fail with an exact message. Those messages are built with
 * quote_text itself, so its own test compares against literal strings.
 */
#include "runtime/numbers.h"

#include "runtime/failure.h"
#include "tests/support/support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <clocale>
#include <limits>

using namespace tarq;
using tarq::testing::failure_message;

// INT64_MIN is the edge case: its magnitude doesn't fit in an int64_t, so it can't simply be
// negated before its digits are written.
TEST(IntToText, WritesDecimal) {
    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-42), "-42");
    EXPECT_EQ(int_to_text(INT64_MIN), "-9223372036854775808");
}

// 2.5, 3.5 and 0.125 are exact in binary and so real ties, which go to the even digit: 2, 4 and
// 0.12. Negative zero keeps its sign, and no size of value brings in an exponent.
TEST(FloatToText, FixedNotationRoundedTiesToEven) {
    struct Case {
        double value;
        std::uint16_t decimals;
        std::string want;
    } cases[] = {
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1234.56, 1, "1234.6"},
        {1e21, 0, "1000000000000000000000"},
        {-0.0, 1, "-0.0"},
        {-0.0, 0, "-0"},
        {0.125, 2, "0.12"},
        {1.0 / 3, 3, "0.333"},
        {std::nan(""), 2, "NaN"},
        {std::numeric_limits<double>::infinity(), 1, "inf"},
        {-std::numeric_limits<double>::infinity(), 1, "-inf"},
        {1e-7, 1, "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(float_to_text(c.value, c.decimals), c.want);
    }
}

TEST(TextToInt, AcceptsTrimmedSignedDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
    } cases[] = {
        {" 42\n", 42},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"\xC2\xA0" "5", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"1 000", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"\xD9\xA3", std::nullopt}, // Arabic-Indic digit three
        {"+-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case reads as -99, so getting it back can only mean that the fallback was used.
        EXPECT_EQ(text_to_int_or(c.text, -99), c.want.value_or(-99));
        if (c.want) {
            EXPECT_EQ(text_to_int(c.text), *c.want);
            EXPECT_EQ(text_to_int_fast(c.text), *c.want);
        } else {
            std::string want = "can't read " + quote_text(c.text) + " as an int";
            EXPECT_EQ(failure_message([&] { text_to_int(c.text); }), want);
            EXPECT_EQ(failure_message([&] { text_to_int_fast(c.text); }), want);
        }
    }
}

// Any 18 digits fit in an int64_t, but 19 may not: 1234567890123456789 does, while 19 nines exceed
// 9223372036854775807 and must fail rather than wrap.
TEST(TextToInt, FastPathAgreesOnLongNumbers) {
    EXPECT_EQ(text_to_int_fast("999999999999999999"), 999999999999999999);
    EXPECT_EQ(text_to_int_fast("-999999999999999999"), -999999999999999999);
    EXPECT_EQ(text_to_int_fast("1234567890123456789"), 1234567890123456789);
    EXPECT_EQ(failure_message([] { text_to_int_fast("9999999999999999999"); }),
              "can't read \"9999999999999999999\" as an int");
    EXPECT_EQ(text_to_int_or("", 5), 5);
}

// Values out of range are not errors here: 1e400 reads as infinity and 1e-400 as zero. Hexadecimal
// and nan(1), which strtod takes, are refused.
TEST(TextToFloat, StandardSyntaxOnly) {
    struct Case {
        std::string text;
        std::optional<double> want;
    } cases[] = {
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {" -2.5e-1 ", -0.25},
        {"+1E+2", 100.0},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"iNf", std::numeric_limits<double>::infinity()},
        {".", std::nullopt},
        {"e3", std::nullopt},
        {"1e", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1 .5", std::nullopt},
        {"nan(1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.want) {
            EXPECT_EQ(text_to_float(c.text), *c.want);
        } else {
            EXPECT_EQ(failure_message([&] { text_to_float(c.text); }),
                      "can't read " + quote_text(c.text) + " as a float");
        }
    }
    // NaN equals nothing, itself included, so it can't be a row in the table.
    EXPECT_TRUE(std::isnan(text_to_float("NaN")));
    // The message quotes the text as given, with the outer whitespace that reading ignores.
    EXPECT_EQ(failure_message([] { text_to_float(" x\t"); }), "can't read \" x\\t\" as a float");
}

// Where the decimal mark is a comma, reading must not change: above all not for values out of range.
TEST(TextToFloat, ReadsTheSameInEveryLocale) {
    tarq::testing::TempDir locales;
    auto made = tarq::testing::run_child(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", locales.str() + "/de_DE.UTF-8"});
    if (made.exit_code != 0)
        GTEST_SKIP() << "no German locale could be made: " << made.err;
    tarq::testing::ScopedEnv path("LOCPATH", locales.str());
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    std::string before = setlocale(LC_ALL, nullptr);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    struct Case {
        std::string text;
        double want;
    } cases[] = {
        {"2.5", 2.5},
        {"1.5e400", std::numeric_limits<double>::infinity()},
        {"-1.5e400", -std::numeric_limits<double>::infinity()},
        {"2.5e-400", 0.0},
        {"1,5", -1.0},   // not a number anywhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // -1.0 stands for a refused text; no case reads as that value.
        EXPECT_EQ(text_to_float_or_none(c.text).value_or(-1.0), c.want);
    }
    // Negative zero compares equal to zero, so only the sign bit shows that the minus survived the
    // underflow.
    EXPECT_TRUE(std::signbit(text_to_float("-2.5e-400")));
    setlocale(LC_ALL, before.c_str());
}

TEST(QuoteText, EscapesWhatDoesNotPrint) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"12a", "\"12a\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {std::string("\0", 1), "\"\\0\""},
        {"\x1b", "\"\\u{1b}\""},
        {"\xC2\xA0", "\"\\u{a0}\""},
        {"\xE2\x80\x8B", "\"\\u{200b}\""},
        {"\xE0\xA2\x90\xE0\xA2\x91", "\"\\u{890}\\u{891}\""},   // format characters since Unicode 14
        {"\xF3\xA0\x80\x81", "\"\\u{e0001}\""},
        {"\xC3\xA9 x", "\"\xC3\xA9 x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(quote_text(c.text), c.want);
    }
}
