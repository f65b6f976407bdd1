#pragma once
// The royalty figures of the terms panels: the three number formatters and the banded royalty sum.
// The formatters and the sum are pure functions for any thread; the two card bodies draw from the
// stored terms document on the window thread, inside the frame.
#include "runtime/text.h"

#include <vector>

namespace studio {

// Every formatter writes a value it can't hold (not finite, or beyond ±9.2×10^18) as "—".

// A compact dollar amount: $999, $1000 (from 999.5), $150K, $1000K (from 999,999), $1M, $1.2M.
tarq::Text money_short(double amount);
// An exact dollar amount with "," every three digits ($12,346), or millions with one decimal ($4.9M).
tarq::Text money_text(double amount);
// A percentage with as few decimals as it needs, at most two: 5%, 2.5%, 1.25%.
tarq::Text percent_text(double rate);

// The royalty on a yearly amount: each band from bands[j] up to bands[j + 1] (the last without an
// upper bound) charges rates[j] percent of the part of the amount inside it; bands without a rate
// charge nothing, and nothing is due below bands[0].
double royalty_due(double amount, const std::vector<double>& bands, const std::vector<double>& rates);

// The chart "Royalties per year" as text: its sentence and its three columns below their headers,
// each starting with the free row (Under …, Free, Free). One band row per revenue rate; a band
// without a lower bound in `bands` shows a dash.
struct RoyaltyChart {
    tarq::Text sentence;
    std::vector<tarq::Text> amounts;
    std::vector<tarq::Text> sales;
    std::vector<tarq::Text> savings;
};
RoyaltyChart royalty_chart(double free_under, const std::vector<double>& bands, const std::vector<double>& revenue,
                           const std::vector<double>& savings);

// One worked example: "$150K a year", then its royalties and what is kept.
struct RoyaltyExample {
    tarq::Text amount;
    tarq::Text figures;
};
// The examples for 150,000, 1,000,000 and 5,000,000 dollars a year, in this order.
std::vector<RoyaltyExample> royalty_examples(const std::vector<double>& bands, const std::vector<double>& revenue,
                                             const std::vector<double>& savings);

// The body of the card "terms-chart": the bands with their rates for apps sold and money saved.
void royalty_chart_draw();
// The body of the card "terms-example": the royalties on three fixed yearly amounts.
void royalty_examples_draw();

} // namespace studio
