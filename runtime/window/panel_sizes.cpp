// The size formulas of the edge panels and the centred column.
#include "runtime/window/panel_sizes.h"

#include <algorithm>
#include <cmath>

namespace tarq {

namespace {
// A side panel: at most `share` of the width within [floor, ceiling]; the user may narrow it down to
// `least` and it starts at `start`, neither beyond that maximum.
PanelExtent side_panel(float available, float share, float floor, float ceiling, float least, float start) {
    const float widest = std::clamp(share * available, floor, ceiling);
    PanelExtent extent;
    extent.max = widest;
    extent.min = std::min(widest, least);
    extent.initial = std::max(std::min(widest, start), extent.min);
    return extent;
}
} // namespace

PanelExtent left_panel_width(float available) { return side_panel(available, 0.34f, 120, 600, 160, 250); }

PanelExtent right_panel_width(float available) { return side_panel(available, 0.5f, 180, 900, 260, 400); }

PanelExtent bottom_panel_height(float available, float requested) {
    PanelExtent extent;
    extent.max = std::clamp(0.6f * available, 60.0f, 700.0f);
    extent.min = std::min(extent.max, 80.0f);
    // A height that is no number starts the panel at its least height rather than poisoning the layout.
    extent.initial = std::isnan(requested) ? extent.min : std::clamp(requested, extent.min, extent.max);
    return extent;
}

ColumnPlace column_centered_place(float available, float width) {
    ColumnPlace place;
    place.width = std::max(std::min(available - 24, width), 200.0f);
    place.space = std::max((available - place.width) / 2, 0.0f);
    return place;
}

} // namespace tarq
