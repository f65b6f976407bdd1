// The real window under Xvfb with Mesa's software GL, driven through window_probe.
#include "tests/support/support.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tarq {
namespace {

using testing::ChildResult;

ChildResult run_probe(std::map<std::string, std::string> env) {
    return testing::run_in_xvfb({testing::test_program("window_probe")}, env);
}

struct Frame {
    int number;
    double at;
};

// The probe's "frame N T" lines.
std::vector<Frame> frames_of(const std::string& out) {
    std::vector<Frame> frames;
    std::istringstream lines(out);
    std::string word;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Frame f{};
        if (fields >> word && word == "frame" && fields >> f.number >> f.at)
            frames.push_back(f);
    }
    return frames;
}

// The number after `prefix` on the first line that starts with it, or -1.
double value_after(const std::string& out, const std::string& prefix) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    return -1;
}

// The first frame may wait on something slow (boot's blocking request): while it runs, before any
// picture of it, the window already shows the app's clear colour, all of it.
TEST(Window, ShowsItsClearColourBeforeTheFirstFrameIsDrawn) {
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "1"}, {"PROBE_MODE", "before"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("before the first picture 12,12,12 12,12,12 12,12,12 12,12,12 12,12,12\n"),
              std::string::npos)
        << run.out;
}

// A blocking call shows the system's wait cursor while it holds the window; the next frame puts the
// window's own cursor back.
TEST(Window, TheWaitCursorShowsWhileACallHoldsTheWindow) {
    ChildResult run = run_probe({{"PROBE_MODE", "wait"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("waiting: showing 1, cursor changed 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("after: showing 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("next frames: cursor back 1\n"), std::string::npos) << run.out;
}

TEST(Window, FiveFramesWithAScreenshotWriteTheWholeWindowInTheDarkBackground) {
    testing::TempDir dir;
    std::string shot = (dir.path() / "shot.ppm").string();
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "5"}, {"TARQ_UI_SHOT", shot}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto ppm = testing::ppm_parse(testing::read_file(shot));
    ASSERT_TRUE(ppm);
    EXPECT_EQ(ppm->width, 1440);
    EXPECT_EQ(ppm->height, 900);
    const testing::Pixel background{20, 21, 27};
    EXPECT_EQ(ppm->at(1439, 0), background);
    EXPECT_EQ(ppm->at(0, 899), background);
    EXPECT_EQ(ppm->at(1439, 899), background);
    // Frame 5 asks for the picture and the frame that receives it closes the window.
    EXPECT_EQ(frames_of(run.out).size(), 6u);
}

TEST(Window, FiveFramesWithoutScreenshotExitAfterExactlyFive) {
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "+5"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frames_of(run.out).size(), 5u) << run.out;
}

TEST(Window, AToastShowsInTheFrameThatAddsItAtTheBottomRight) {
    testing::TempDir dir;
    std::string shot = (dir.path() / "toast.ppm").string();
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "1"}, {"TARQ_UI_SHOT", shot}, {"PROBE_TOAST", "1"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto ppm = testing::ppm_parse(testing::read_file(shot));
    ASSERT_TRUE(ppm);
    ASSERT_EQ(ppm->width, 1440);
    // The toast's fill just inside its right edge (18 from the window's), halfway up its 34 points,
    // its bottom 46 above the window's (40 and the 6 after it); beyond its shadow, the background.
    const int right = 1440 - 18, bottom = 900 - 46;
    EXPECT_EQ(ppm->at(right - 4, bottom - 17), (testing::Pixel{29, 31, 39}));
    EXPECT_EQ(ppm->at(right + 12, bottom - 17), (testing::Pixel{20, 21, 27}));
    EXPECT_EQ(ppm->at(right - 20, bottom + 20), (testing::Pixel{20, 21, 27}));
}

TEST(Window, AnIdleWindowDrawsNothingUntilAFinishedJobWakesIt) {
    ChildResult run = run_probe({{"PROBE_MODE", "notify"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("never idle"), std::string::npos) << run.out;
    EXPECT_EQ(value_after(run.out, "idle frames "), 0) << run.out;
    double wake = value_after(run.out, "wake at ");
    auto frames = frames_of(run.out);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back().at, wake);
    EXPECT_NE(run.out.find("woken at frame"), std::string::npos) << run.out;
}

TEST(Window, RepaintAfterOutsideAFrameWakesTheWindowThroughATimer) {
    ChildResult run = run_probe({{"PROBE_MODE", "timer"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(value_after(run.out, "idle frames "), 0) << run.out;
    double asked = value_after(run.out, "wake at ");
    auto frames = frames_of(run.out);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back().at - asked, 0.29) << run.out;
    EXPECT_NE(run.out.find("woken at frame"), std::string::npos) << run.out;
}

TEST(Window, ATooltipShowsInAnIdleWindowWhenThePointerRestsAndThenTheWindowIsIdleAgain) {
    // The pointer is moved by the X server onto an icon button and left there; nothing forces frames.
    ChildResult run = run_probe({{"PROBE_MODE", "tooltip"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    double moved = value_after(run.out, "pointer at ");
    ASSERT_GT(moved, 0) << run.out;
    std::istringstream lines(run.out);
    double shown = -1;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tooltip at frame ", 0) == 0)
            shown = std::stod(line.substr(line.rfind(' ') + 1));
    ASSERT_GT(shown, 0) << "no tooltip\n" << run.out;
    EXPECT_GE(shown - moved, 0.15) << run.out; // ImGui's hover delay
    EXPECT_EQ(value_after(run.out, "idle, frames after tooltip "), 0) << run.out;
}

TEST(Window, RepaintAfterInsideFramesKeepsFramesComingAtThatPace) {
    ChildResult run = run_probe({{"PROBE_MODE", "after"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto frames = frames_of(run.out);
    ASSERT_GE(frames.size(), 8u) << run.out;
    EXPECT_GE(frames[7].at - frames[6].at, 0.19) << run.out;
    EXPECT_NE(run.out.find("idle after"), std::string::npos) << run.out;
}

TEST(Window, WithoutADisplayTheProgramSaysItCannotOpenAWindowAndExitsWithOne) {
    // SDL left to itself would fall back on its offscreen driver: an invisible window that "works".
    struct Case {
        const char* what;
        const char* display;
        const char* reason;
    } cases[] = {
        {"no display named", "", "no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {"a display nobody answers at", ":4711", "no display answered (DISPLAY=:4711): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult run = testing::run_child({testing::test_program("window_probe")},
                                             {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""},
                                              {"TARQ_UI_FRAMES", "3"}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind(std::string("Tarq window: couldn't open: ") + c.reason, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(frames_of(run.out).empty()) << run.out;
    }
}

TEST(Window, ADriverNamedOnPurposeIsUsedEvenWithoutADisplay) {
    ChildResult run = testing::run_child({testing::test_program("window_probe")},
                                         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "offscreen"},
                                          {"TARQ_UI_FRAMES", "3"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frames_of(run.out).size(), 3u) << run.out;
}

TEST(Window, AnUnwritableScreenshotPrintsOneLineAndTheRunStillEnds) {
    testing::TempDir dir;
    std::string shot = (dir.path() / "missing" / "shot.ppm").string();
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "2"}, {"TARQ_UI_SHOT", shot}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "Tarq window: couldn't write the screenshot \"" + shot + "\": No such file or directory\n");
}

TEST(Window, IconBytesThatAreNoPngLeaveTheWindowWithoutIconAndSayNothing) {
    ChildResult run = run_probe({{"TARQ_UI_FRAMES", "2"}, {"PROBE_ICON", "bad"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(frames_of(run.out).size(), 2u);
}

} // namespace
} // namespace tarq
