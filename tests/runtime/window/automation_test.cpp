// The automation settings read from the environment, and what they make of the window description.
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/automation.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

TEST(FrameLimit, ParsesOnlyAnOptionalPlusAndDigitsWithin64Bits) {
    // Zero is the answer for unset, for malformed and for a written 0. The largest 64-bit value
    // still passes; one more gives 0 instead of wrapping or stopping at the maximum.
    struct Case {
        std::optional<std::string> value;
        std::uint64_t limit;
    } cases[] = {
        {std::nullopt, 0},
        {"0", 0},
        {"", 0},
        {"+", 0},
        {"-4", 0},
        {"12x", 0},
        {" 5", 0},
        {"5 ", 0},
        {"++5", 0},
        {"+25", 25},
        {"25", 25},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(frame_limit_parse(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.limit);
    }
}

TEST(AutomationSettings, ReadsTheEnvironmentAndSetsVsyncOnlyWithoutALimit) {
    // Vsync follows the parsed number, not whether the variable is set: "12x" parses to 0 and so
    // leaves vsync on, while "+25" gives 25 and turns it off.
    struct Case {
        std::optional<std::string> frames;
        std::optional<std::string> shot;
        std::uint64_t limit;
        bool vsync;
        std::optional<std::string> path;
    } cases[] = {
        {std::nullopt, std::nullopt, 0, true, std::nullopt},
        {"+25", "out.ppm", 25, false, "out.ppm"},
        {"12x", "", 0, true, ""},                     // an empty path still counts as set
        {"\xff", "\xff\xfe", 0, true, std::nullopt},  // not UTF-8: as if unset
        {"18446744073709551616", std::nullopt, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames.value_or("(unset)"));
        testing::ScopedEnv frames("TARQ_UI_FRAMES", c.frames);
        testing::ScopedEnv shot("TARQ_UI_SHOT", c.shot);
        // Read only after both variables are in place, because the settings are a copy of the
        // environment at this moment.
        AutomationSettings settings = automation_settings_read();
        EXPECT_EQ(settings.frame_limit, c.limit);
        EXPECT_EQ(settings.screenshot_path, c.path);
        WindowOptions options = window_options("Tarq Studio", settings);
        EXPECT_EQ(options.vsync, c.vsync);
        EXPECT_EQ(options.title, "Tarq Studio");
        EXPECT_EQ(options.width, 1440);
        EXPECT_EQ(options.height, 900);
        EXPECT_EQ(options.min_width, 640);
        EXPECT_EQ(options.min_height, 420);
    }
}

// The first bytes stay for the rest of the process, so this test needs to make the first app_icon
// call in it. A call made earlier elsewhere would decide what app_icon_bytes returns here.
TEST(AppIcon, FirstBytesStayAndBytesThatAreNoPngLeaveTheWindowWithoutIcon) {
    EXPECT_FALSE(window_options("t", {}).icon);
    app_icon("not a png");
    app_icon("second call");
    EXPECT_EQ(app_icon_bytes(), "not a png");
    // The bytes are kept although they do not decode; only the window's icon is left out.
    EXPECT_FALSE(window_options("t", {}).icon);
}

} // namespace
} // namespace tarq
