// The edge panels' limits and the centred column at several sizes of the enclosing Ui.
#include "runtime/window/panel_sizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarq {
namespace {

struct ExtentCase {
    float available;
    float min, max, initial;
};

void expect_extent(const PanelExtent& got, const ExtentCase& want) {
    EXPECT_FLOAT_EQ(got.min, want.min);
    EXPECT_FLOAT_EQ(got.max, want.max);
    EXPECT_FLOAT_EQ(got.initial, want.initial);
}

TEST(PanelSizes, LeftPanelTakesAThirdWithinItsLimits) {
    const ExtentCase cases[] = {
        {1440, 160, 489.6f, 250}, // wide: dragged between 160 and a third of the window
        {300, 120, 120, 120},     // narrow: the 120 floor decides all three
        {400, 136, 136, 136},     // the third (136) is below the 160 least width
        {600, 160, 204, 204},     // starts at the third, below the usual 250
        {3000, 160, 600, 250},    // the 600 ceiling
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.available));
        expect_extent(left_panel_width(c.available), c);
    }
}

TEST(PanelSizes, RightPanelTakesHalfWithinItsLimits) {
    const ExtentCase cases[] = {
        {1440, 260, 720, 400},
        {300, 180, 180, 180},
        {460, 230, 230, 230},
        {700, 260, 350, 350},
        {2400, 260, 900, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.available));
        expect_extent(right_panel_width(c.available), c);
    }
}

TEST(PanelSizes, BottomPanelStartsAtTheRequestWithinItsLimits) {
    struct Case {
        float available, requested;
        ExtentCase want;
    } cases[] = {
        {900, 190, {0, 80, 540, 190}},
        {90, 190, {0, 60, 60, 60}},    // tiny window: the 60 floor beats the 80 least height
        {900, 20, {0, 80, 540, 80}},   // a small request is raised to the least height
        {900, 2000, {0, 80, 540, 540}},
        {2000, 190, {0, 80, 700, 190}}, // the 700 ceiling
        {120, 190, {0, 72, 72, 72}},
        {900, NAN, {0, 80, 540, 80}},   // no number: the least height
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.available) + " asked " + std::to_string(c.requested));
        expect_extent(bottom_panel_height(c.available, c.requested), c.want);
    }
}

TEST(PanelSizes, CentredColumnKeepsAMarginAndAFloor) {
    struct Case {
        float available, width;
        float space, column;
    } cases[] = {
        {1000, 400, 300, 400},
        {300, 400, 12, 276}, // 12 points to spare on each side
        {150, 400, 0, 200},  // never narrower than 200: overflows to the right
        {1000, 100, 400, 200},
        {424, 400, 12, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.available) + " asked " + std::to_string(c.width));
        ColumnPlace place = column_centered_place(c.available, c.width);
        EXPECT_FLOAT_EQ(place.space, c.space);
        EXPECT_FLOAT_EQ(place.width, c.column);
    }
}

} // namespace
} // namespace tarq
