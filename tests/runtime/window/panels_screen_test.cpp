// The containers and choices in a real window: panels_probe under Xvfb, driven by UI scripts and
// photographed, with the panel rects it prints telling the tests where to look.
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarq {
namespace {

using testing::Pixel;
using testing::UiRunOptions;
using testing::UiRunResult;

using Box = testing::PrintedBox;

UiRunResult run_probe(UiRunOptions options) {
    static testing::UiSession session(testing::test_program("panels_probe"));
    return session.run(options);
}

std::string click(const Box& at) {
    return "click " + std::to_string(at.cx()) + " " + std::to_string(at.cy());
}

TEST(PanelsScreen, TappingFileExportSvgAnswersTheWholeItem) {
    UiRunResult run = run_probe({.script = "wait 3; tap File; tap Export; tap SVG; wait 3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    EXPECT_EQ(testing::printed_events(run.out), std::vector<std::string>{"menu Export > SVG"});
}

TEST(PanelsScreen, ATappedSegmentIsTheChoiceTheProgramKeeps) {
    UiRunResult run = run_probe({.script = "wait 3; shot before.ppm; tap Light; wait 3; shot after.ppm; tap Light; wait 2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Tapping the selected segment again changes nothing.
    EXPECT_EQ(testing::printed_events(run.out), std::vector<std::string>{"theme Light"});
    auto before = run.image("before.ppm");
    auto after = run.image("after.ppm");
    ASSERT_TRUE(before && after);
    // The left panel's fill, from the dark scheme to the light one.
    EXPECT_EQ(before->at(120, 500), (Pixel{20, 21, 27})) << testing::pixel_text(before->at(120, 500));
    EXPECT_EQ(after->at(120, 500), (Pixel{244, 242, 239})) << testing::pixel_text(after->at(120, 500));
}

TEST(PanelsScreen, EveryPanelShowsItsFillAndSeparatorInBothSchemes) {
    struct Scheme {
        const char* theme;
        Pixel panel, editor, border;
    } schemes[] = {
        {"dark", {20, 21, 27}, {14, 15, 19}, {36, 38, 48}},
        {"light", {244, 242, 239}, {252, 251, 249}, {222, 218, 212}},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.theme);
        const std::string shot = std::string(scheme.theme) + ".ppm";
        UiRunResult run = run_probe({.script = "wait 3; shot " + shot, .env = {{"PANELS_THEME", scheme.theme}}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto boxes = testing::printed_boxes(run.out);
        auto image = run.image(shot);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 1440);

        struct Spot {
            const char* what;
            int x, y;
            Pixel want;
        } spots[] = {
            {"top bar", 800, 12, scheme.panel},
            {"top bar's separator", 800, 45, scheme.border},
            {"status line", 800, 890, scheme.panel},
            {"status line's separator", 800, 874, scheme.border},
            {"left panel", 120, 500, scheme.panel},
            {"left panel's separator", 249, 500, scheme.border},
            {"right panel", 1200, 800, scheme.panel},
            {"right panel's separator", 1040, 500, scheme.border},
            {"bottom panel", 800, 760, scheme.editor},
            {"bottom panel's separator", 800, 684, scheme.border},
            {"centre", 300, 600, scheme.editor},
            {"pop-out window", boxes["popout"].cx(), 540, scheme.panel},
        };
        for (const auto& spot : spots) {
            Pixel got = image->at(spot.x, spot.y);
            EXPECT_EQ(got, spot.want) << spot.what << " at " << spot.x << "," << spot.y << ": " << testing::pixel_text(got);
        }
        // Each body's Ui is its panel's rect less the margins.
        EXPECT_FLOAT_EQ(boxes["top"].y0, 6);
        EXPECT_FLOAT_EQ(boxes["left"].x1, 242);
        EXPECT_FLOAT_EQ(boxes["right"].x0, 1052);
        EXPECT_FLOAT_EQ(boxes["bottom"].y0, 692);
    }
}

// The darkest red value on a line of pixels from (x0, y0) to (x1, y1), ends included.
int darkest_red(const testing::Ppm& image, int x0, int y0, int x1, int y1) {
    int darkest = 255;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            darkest = std::min(darkest, int(image.at(x, y).r));
    return darkest;
}

TEST(PanelsScreen, TheMenuItsSubmenuAndThePopOutCastShadows) {
    // In the light scheme, where a shadow shows: the menu and the panel under it share their fill, and
    // so would meet in an edge of one border line without one.
    UiRunResult run = run_probe(
        {.script = "wait 3; tap File; tap Export; wait 3; shot menus.ppm", .env = {{"PANELS_THEME", "light"}}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto image = run.image("menus.ppm");
    ASSERT_TRUE(image);
    const Box popout = testing::printed_boxes(run.out)["popout"];
    ASSERT_GT(popout.x1, popout.x0);
    // Below the menu (which ends above y 170) and the submenu, left of the pop-out window.
    EXPECT_LT(darkest_red(*image, 100, 150, 100, 200), 200) << "menu";
    EXPECT_LT(darkest_red(*image, 300, 150, 300, 200), 200) << "submenu";
    EXPECT_LT(darkest_red(*image, int(popout.x0) - 40, popout.cy(), int(popout.x0) - 16, popout.cy()), 220) << "pop-out";
}

TEST(PanelsScreen, TheCodeBlockButtonsUseAndCopyAndThePopOutCloses) {
    UiRunResult layout = run_probe({.script = "wait 3"});
    ASSERT_EQ(layout.exit_code, 0) << layout.err;
    auto boxes = testing::printed_boxes(layout.out);
    const Box copy = boxes["copy"];
    const Box popout = boxes["popout"];
    ASSERT_GT(copy.x1, copy.x0);
    // "Use in editor" begins the row that Copy ends.
    const Box use{popout.x0 + 4, copy.y0, popout.x0 + 20, copy.y1};

    UiRunResult run = run_probe(
        {.script = "wait 3; " + click(use) + "; wait 2; " + click(copy) + "; wait 3; " + click(boxes["close"]) + "; wait 3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::printed_events(run.out),
              (std::vector<std::string>{"use", "clipboard print(\"hi\")\\n", "popout closed"}));
}

} // namespace
} // namespace tarq
