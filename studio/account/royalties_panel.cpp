// The royalty cards of the full terms: the chart of bands and rates, and the worked examples.
// Computed afresh from the stored document every frame, so a new document shows at once.
#include "studio/account/royalties.h"

#include "studio/account/account.h"

#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

constexpr std::array<double, 3> kExampleAmounts = {150'000, 1'000'000, 5'000'000};

// What column 1 shows for band i: its bounds, "Over" its lower bound for the last band, or a dash
// when the document lists fewer bounds than rates.
Text band_text(const std::vector<double>& bands, std::size_t i) {
    if (i >= bands.size())
        return "\xE2\x80\x94";
    if (i + 1 < bands.size())
        return money_short(bands[i]) + " \xE2\x80\x93 " + money_short(bands[i + 1]);
    return "Over " + money_short(bands[i]);
}

} // namespace

void royalty_chart_draw() {
    const double free_under = terms_number_get("terms.free_under");
    const std::vector<double> bands = terms_bands_get("bands");
    const std::vector<double> revenue = terms_bands_get("revenue");
    const std::vector<double> savings = terms_bands_get("savings");

    caption("Royalties per year");
    label_dim("Free under " + money_short(free_under) + ". Above that, each rate applies only to the amount inside its band.");
    current_ui().add_space(6);
    columns_start(3);
    label_accent("Yearly amount");
    label("Under " + money_short(free_under));
    // One row per revenue rate: the rates say how many bands there are.
    for (std::size_t i = 0; i < revenue.size(); ++i)
        label(band_text(bands, i));
    next_column();
    label_accent("Apps you sell");
    label("Free");
    for (double rate : revenue)
        label(percent_text(rate) + " of revenue");
    next_column();
    label_accent("Money you save");
    label("Free");
    for (double rate : savings)
        label(percent_text(rate) + " of savings");
    columns_end();
}

void royalty_examples_draw() {
    const std::vector<double> bands = terms_bands_get("bands");
    const std::vector<double> revenue = terms_bands_get("revenue");
    const std::vector<double> savings = terms_bands_get("savings");

    caption("Examples");
    for (double amount : kExampleAmounts) {
        label(money_short(amount) + " a year");
        double sales = royalty_due(amount, bands, revenue);
        double saved = royalty_due(amount, bands, savings);
        label_small("   Sales: " + money_text(sales) + " royalty   \xC2\xB7   Savings: " + money_text(saved)
                    + " royalty, you keep " + money_text(amount - saved));
        current_ui().add_space(4);
    }
}

} // namespace studio
