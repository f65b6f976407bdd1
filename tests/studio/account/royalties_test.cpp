// The royalty figures: the formatters' tables and rounding rules, the banded sum, the chart's rows
// and the examples, worked through as a reader would check them.
#include "studio/account/royalties.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace studio;

namespace {

// Checks the royalty arithmetic and its wording against tables worked out by hand. The formatters
// come first, because the chart and the examples are compared as finished text. Then comes the sum
// over bands, and last the rows and example lines, including lists of unequal length.
const char* const kDash = "\u2014";

struct Formatted {
    double value;
    const char* text;
};

// Takes the formatter as a function pointer, so the three share one loop; the trace names the
// value that failed.
void expect_table(tarq::Text (*format)(double), std::initializer_list<Formatted> table) {
    for (const auto& row : table) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(format(row.value), row.text);
    }
}

// The unit is chosen before rounding: 999.5 stays below a thousand and reads "$1000", and 999,999
// reads "$1000K". Whole numbers round halves away from zero (2,500 gives "$3K"), while the one
// decimal of millions sends an exact tie to the even digit (1.25 gives "1.2"). Negative amounts
// get no unit.
TEST(RoyaltyFormats, MoneyShort) {
    expect_table(money_short, {
        {0, "$0"}, {999.4, "$999"}, {999.5, "$1000"}, {1'000, "$1K"}, {1'499, "$1K"}, {2'500, "$3K"},
        {150'000, "$150K"}, {999'999, "$1000K"}, {1'000'000, "$1M"}, {1'250'000, "$1.2M"}, {1'500'000, "$1.5M"},
        {1'999'999, "$2.0M"}, {10'000'000, "$10M"}, {-2'500, "$-2500"}, {-0.4, "$0"}, {-0.5, "$-1"},
        // 1.35 is stored slightly above 1.35: the nearest one-decimal text is 1.4.
        {1'350'000, "$1.4M"},
    });
}

// Unlike the short form it groups thousands and keeps the decimal of a round million, "$1.0M".
// Here too the unit comes before rounding, so 999,999.5 reads "$1,000,000". Negative millions are
// written out in full.
TEST(RoyaltyFormats, MoneyText) {
    expect_table(money_text, {
        {0, "$0"}, {999.5, "$1,000"}, {1'234.5, "$1,235"}, {12'345.6, "$12,346"}, {999'999.4, "$999,999"},
        {999'999.5, "$1,000,000"}, {1'000'000, "$1.0M"}, {4'911'000, "$4.9M"}, {12'345'678, "$12.3M"},
        {-1'234, "$-1,234"}, {-123, "$-123"}, {-999'999.5, "$-1,000,000"}, {-1'234'567, "$-1,234,567"},
        {1'250'000, "$1.2M"},
    });
}

// At most two decimals, with trailing zeros dropped. 0.125 is an exact tie in binary and goes to
// the even digit, 0.12.
TEST(RoyaltyFormats, PercentText) {
    expect_table(percent_text, {
        {5, "5%"}, {100, "100%"}, {0, "0%"}, {2.5, "2.5%"}, {0.3, "0.3%"}, {1.1, "1.1%"}, {1.25, "1.25%"},
        {33.333, "33.33%"}, {0.125, "0.12%"}, {-2.5, "-2.5%"},
    });
}

TEST(RoyaltyFormats, ValuesTheyCannotHoldAreADash) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // 9.3e18 lies just above the largest signed 64-bit integer, about 9.22e18, while the 9.2e18
    // used below still fits. The text "1e400" overflows a double and comes out as infinity.
    for (double value : {inf, -inf, nan, 1e19, -1e19, 9.3e18, std::strtod("1e400", nullptr)}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(money_short(value), kDash);
        EXPECT_EQ(money_text(value), kDash);
        EXPECT_EQ(percent_text(value), kDash);
    }
    // The largest they still write.
    EXPECT_EQ(money_short(9.2e18), "$9200000000000M");
    EXPECT_EQ(money_text(-9.2e18), "$-9,200,000,000,000,000,000");
}

// A band runs from its bound up to the next one, and the part below the first bound is free. For
// 5,000,000 that is 2% of 900,000, or 18,000, plus 4% of 4,000,000, or 160,000: 178,000 in all.
TEST(RoyaltySum, EachBandChargesItsRateOnThePartInsideIt) {
    const std::vector<double> bands = {100'000, 1'000'000};
    struct Case {
        double amount;
        std::vector<double> bands, rates;
        double due;
    } cases[] = {
        {150'000, bands, {2, 4}, 1'000},
        {1'000'000, bands, {2, 4}, 18'000}, // on the bound of the second band: nothing of it is inside
        {1'000'001, bands, {2, 4}, 18'000.04},
        {5'000'000, bands, {2, 4}, 178'000},
        {100'000, bands, {2, 4}, 0},
        {50'000, bands, {2, 4}, 0},
        {5'000'000, bands, {2}, 18'000},              // a band without a rate charges nothing
        {5'000'000, {}, {2, 4}, 0},
        {20'000'000, {100'000, 1'000'000, 10'000'000}, {2}, 18'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // Compared with a tolerance, since sums such as 18,000.04 have no exact binary form.
        EXPECT_NEAR(royalty_due(c.amount, c.bands, c.rates), c.due, 1e-6);
    }
}

// One set of bands and rates taken through both functions. Savings of 5,000,000 owe 1% of 900,000
// plus 2% of 4,000,000, which is 89,000; the 4,911,000 left over is shown as "$4.9M".
TEST(RoyaltyChartRows, TheWorkedExample) {
    const std::vector<double> bands = {100'000, 1'000'000}, revenue = {2, 4}, savings = {1, 2};
    RoyaltyChart chart = royalty_chart(100'000, bands, revenue, savings);
    EXPECT_EQ(chart.sentence, "Free under $100K. Above that, each rate applies only to the amount inside its band.");
    EXPECT_EQ(chart.amounts, (std::vector<tarq::Text>{"Under $100K", "$100K \u2013 $1M", "Over $1M"}));
    EXPECT_EQ(chart.sales, (std::vector<tarq::Text>{"Free", "2% of revenue", "4% of revenue"}));
    EXPECT_EQ(chart.savings, (std::vector<tarq::Text>{"Free", "1% of savings", "2% of savings"}));

    auto examples = royalty_examples(bands, revenue, savings);
    ASSERT_EQ(examples.size(), 3u);
    const char* const expected[][2] = {
        {"$150K a year", "   Sales: $1,000 royalty   \u00B7   Savings: $500 royalty, you keep $149,500"},
        {"$1M a year", "   Sales: $18,000 royalty   \u00B7   Savings: $9,000 royalty, you keep $991,000"},
        {"$5M a year", "   Sales: $178,000 royalty   \u00B7   Savings: $89,000 royalty, you keep $4.9M"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(examples[i].amount, expected[i][0]);
        EXPECT_EQ(examples[i].figures, expected[i][1]);
    }
}

// The amounts column has the free row plus one row for each revenue rate. A spare bound only
// closes the last band ("$100K – $1M"), and a rate without a bound gets a dash. The savings column
// follows its own rates, so it can be shorter or longer than the others. The free row shows the
// free amount passed in, even where the first band starts higher.
TEST(RoyaltyChartRows, TheRevenueRatesCountTheBands) {
    struct Case {
        const char* name;
        double free_under;
        std::vector<double> bands, revenue, savings;
        std::vector<tarq::Text> amounts, sales, savings_column;
    } cases[] = {
        {"no lists", 0, {}, {}, {}, {"Under $0"}, {"Free"}, {"Free"}},
        {"more bounds than rates", 100'000, {100'000, 1'000'000, 10'000'000}, {2}, {},
         {"Under $100K", "$100K \u2013 $1M"}, {"Free", "2% of revenue"}, {"Free"}},
        {"fewer bounds than rates", 100'000, {100'000}, {2, 4, 6}, {1},
         {"Under $100K", "Over $100K", kDash, kDash}, {"Free", "2% of revenue", "4% of revenue", "6% of revenue"},
         {"Free", "1% of savings"}},
        {"free amount below the first band", 50'000, {100'000, 1'000'000}, {2, 4}, {1, 2, 3},
         {"Under $50K", "$100K \u2013 $1M", "Over $1M"}, {"Free", "2% of revenue", "4% of revenue"},
         {"Free", "1% of savings", "2% of savings", "3% of savings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoyaltyChart chart = royalty_chart(c.free_under, c.bands, c.revenue, c.savings);
        EXPECT_EQ(chart.amounts, c.amounts);
        EXPECT_EQ(chart.sales, c.sales);
        EXPECT_EQ(chart.savings, c.savings_column);
    }
    // Without lists nothing is due and the whole amount is kept.
    auto examples = royalty_examples({}, {}, {});
    // The kept amount reads "$5.0M", in the money_text form, where the heading of the same example
    // says "$5M".
    EXPECT_EQ(examples[2].figures, "   Sales: $0 royalty   \u00B7   Savings: $0 royalty, you keep $5.0M");
}

} // namespace
