// The royalty cards of the full terms: the chart of bands and rates, and the worked examples.
// Computed afresh from the stored document every frame, so a new document shows at once.
#include "studio/account/royalties.h"

#include "studio/account/account.h"

#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

void column_draw(std::string_view header, const std::vector<Text>& rows) {
    label_accent(header);
    for (const Text& row : rows)
        label(row);
}

} // namespace

void royalty_chart_draw() {
    const RoyaltyChart chart = royalty_chart(terms_number_get("terms.free_under"), terms_bands_get("bands"),
                                             terms_bands_get("revenue"), terms_bands_get("savings"));
    caption("Royalties per year");
    label_dim(chart.sentence);
    current_ui().add_space(6);
    columns_start(3);
    column_draw("Yearly amount", chart.amounts);
    next_column();
    column_draw("Apps you sell", chart.sales);
    next_column();
    column_draw("Money you save", chart.savings);
    columns_end();
}

void royalty_examples_draw() {
    caption("Examples");
    for (const RoyaltyExample& example :
         royalty_examples(terms_bands_get("bands"), terms_bands_get("revenue"), terms_bands_get("savings"))) {
        label(example.amount);
        label_small(example.figures);
        current_ui().add_space(4);
    }
}

} // namespace studio
