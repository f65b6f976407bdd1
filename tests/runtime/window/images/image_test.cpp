// The colours of `image` and its refusal of a wrong number of values.
#include "runtime/window/widgets.h"

#include "runtime/failure.h"

#include <gtest/gtest.h>

using namespace tarq;

TEST(ImagePixels, ColoursEachValueBetweenTheStops) {
    // Values outside 0 to 1 take the end colours. Between two stops each channel is mixed: 0.175
    // lies halfway from 0 to 0.35, so red is (8 + 20) / 2 = 14. At 0.85 red is 247.5, which rounds
    // to 248.
    struct Case {
        double value;
        int r, g, b;
    } cases[] = {
        {-1, 8, 10, 30},    {0, 8, 10, 30},      {0.35, 20, 140, 200}, {0.7, 240, 190, 60},
        {1, 255, 255, 255}, {7, 255, 255, 255}, {0.175, 14, 75, 115},  {0.85, 248, 223, 158},
    };
    for (const Case& c : cases) {
        const Image px = image_pixels({c.value}, 1, 1);
        ASSERT_EQ(px.rgba.size(), 4u);
        EXPECT_EQ((std::vector<int>{px.rgba[0], px.rgba[1], px.rgba[2], px.rgba[3]}),
                  (std::vector<int>{c.r, c.g, c.b, 255}))
            << c.value;
    }
    const Image two = image_pixels({0, 1, 1, 0, 0, 0}, 3, 2);
    EXPECT_EQ(two.width, 3);
    EXPECT_EQ(two.height, 2);
    // Index 4 is the red of the second pixel, whose value 1 is white.
    EXPECT_EQ(two.rgba[4], 255) << "row by row from the top";
}

TEST(ImagePixels, AWrongCountIsTheFailure) {
    try {
        (void)image_pixels({0, 1, 1}, 2, 2);
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "image: 3 values don't make a 2x2 picture");
    }
}
