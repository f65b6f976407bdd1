// The royalty figures: number formatters with their two rounding rules, and the banded sum.
#include "studio/account/royalties.h"

#include "runtime/numbers.h"

#include <cmath>
#include <cstdint>

namespace studio {

using namespace tarq;

namespace {

// Below 2^63, so every whole number the formatters write fits a 64-bit integer.
constexpr double kLargestWritten = 9.2e18;

bool writable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestWritten; }

bool is_whole(double value) { return std::isfinite(value) && value == std::trunc(value); }

// To the nearest whole number, halves away from zero (std::round); plain digits, "-" for negatives.
std::int64_t nearest_whole(double value) { return static_cast<std::int64_t>(std::round(value)); }
Text whole_text(double value) { return int_to_text(nearest_whole(value)); }

// The digits with "," before every group of three from the right.
Text grouped(std::int64_t value) {
    Text digits = int_to_text(value);
    bool negative = digits.starts_with('-');
    if (negative)
        digits.erase(0, 1);
    Text out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

const char* const kUnwritable = "\xE2\x80\x94"; // an em dash

constexpr double kExampleAmounts[] = {150'000, 1'000'000, 5'000'000};

// Column 1 of band i: its bounds, "Over" its lower bound for the last band, or a dash when the
// document lists fewer bounds than rates.
Text band_text(const std::vector<double>& bands, std::size_t i) {
    if (i >= bands.size())
        return kUnwritable;
    if (i + 1 < bands.size())
        return money_short(bands[i]) + " \xE2\x80\x93 " + money_short(bands[i + 1]);
    return "Over " + money_short(bands[i]);
}

} // namespace

Text money_short(double amount) {
    if (!writable(amount))
        return kUnwritable;
    if (amount >= 1'000'000) {
        double millions = amount / 1'000'000;
        return "$" + (is_whole(millions) ? whole_text(millions) : float_to_text(millions, 1)) + "M";
    }
    if (amount >= 1'000)
        return "$" + whole_text(amount / 1'000) + "K";
    return "$" + whole_text(amount);
}

Text money_text(double amount) {
    if (!writable(amount))
        return kUnwritable;
    if (amount >= 1'000'000)
        return "$" + float_to_text(amount / 1'000'000, 1) + "M";
    return "$" + grouped(nearest_whole(amount));
}

Text percent_text(double rate) {
    if (!writable(rate))
        return kUnwritable;
    if (is_whole(rate))
        return whole_text(rate) + "%";
    if (is_whole(10 * rate))
        return float_to_text(rate, 1) + "%";
    return float_to_text(rate, 2) + "%";
}

double royalty_due(double amount, const std::vector<double>& bands, const std::vector<double>& rates) {
    double total = 0;
    for (std::size_t j = 0; j < bands.size(); ++j) {
        double lower = bands[j];
        double upper = j + 1 < bands.size() && amount > bands[j + 1] ? bands[j + 1] : amount;
        // Strictly above the lower bound: an amount equal to it has nothing inside the band.
        if (amount > lower && j < rates.size())
            total += (upper - lower) * rates[j] / 100;
    }
    return total;
}


RoyaltyChart royalty_chart(double free_under, const std::vector<double>& bands, const std::vector<double>& revenue,
                           const std::vector<double>& savings) {
    RoyaltyChart chart;
    chart.sentence = "Free under " + money_short(free_under) + ". Above that, each rate applies only to the amount inside its band.";
    chart.amounts.push_back("Under " + money_short(free_under));
    chart.sales.push_back("Free");
    chart.savings.push_back("Free");
    // The revenue rates say how many bands there are; the savings column shows every rate it has.
    for (std::size_t i = 0; i < revenue.size(); ++i) {
        chart.amounts.push_back(band_text(bands, i));
        chart.sales.push_back(percent_text(revenue[i]) + " of revenue");
    }
    for (double rate : savings)
        chart.savings.push_back(percent_text(rate) + " of savings");
    return chart;
}

std::vector<RoyaltyExample> royalty_examples(const std::vector<double>& bands, const std::vector<double>& revenue,
                                             const std::vector<double>& savings) {
    std::vector<RoyaltyExample> examples;
    for (double amount : kExampleAmounts) {
        double sales = royalty_due(amount, bands, revenue), saved = royalty_due(amount, bands, savings);
        examples.push_back({money_short(amount) + " a year",
                            "   Sales: " + money_text(sales) + " royalty   \xC2\xB7   Savings: " + money_text(saved)
                                + " royalty, you keep " + money_text(amount - saved)});
    }
    return examples;
}

} // namespace studio
