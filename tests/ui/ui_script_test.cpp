// The UI script harness in a real window: ui_script_probe under Xvfb, driven by TARQ_UI_SCRIPT.
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarq::testing;

namespace {
const Pixel kDark{20, 21, 27};
const Pixel kGreen{40, 160, 80};
// Far from every widget of the probe.
constexpr int kBackgroundX = 1400, kBackgroundY = 880;

UiRunResult run_probe(const UiRunOptions& options) {
    static UiSession session(test_program("ui_script_probe"));
    return session.run(options);
}

// The probe's stdout without its "frame N" lines.
std::vector<std::string> events_of(const UiRunResult& run) {
    std::vector<std::string> events;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("frame ", 0) != 0)
            events.push_back(line);
    return events;
}

int frames_of(const UiRunResult& run) {
    int frames = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        frames += line.rfind("frame ", 0) == 0;
    return frames;
}

// The number of the frame during which `event` was printed; 0 when it never was.
int frame_of_event(const UiRunResult& run, const std::string& event) {
    int frame = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame ", 0) == 0)
            frame = std::stoi(line.substr(6));
        else if (line == event)
            return frame;
    }
    return 0;
}
} // namespace

TEST(UiScript, TapGoThenShotShowsTheBackgroundItTurnedGreen) {
    UiRunResult run = run_probe({.script = "shot before.ppm; tap Go; wait 2; shot a.ppm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(events_of(run), std::vector<std::string>{"go"});
    auto before = run.image("before.ppm");
    auto after = run.image("a.ppm");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->width, 1440);
    EXPECT_EQ(after->height, 900);
    EXPECT_EQ(before->at(kBackgroundX, kBackgroundY), kDark) << pixel_text(before->at(kBackgroundX, kBackgroundY));
    EXPECT_EQ(after->at(kBackgroundX, kBackgroundY), kGreen) << pixel_text(after->at(kBackgroundX, kBackgroundY));
}

TEST(UiScript, UnknownLabelIsReportedAfterTheRetriesAndTheScriptGoesOn) {
    UiRunResult run = run_probe({.script = "tap Nowhere; bogus; tap Go; wait 2; shot a.ppm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), (std::vector<std::string>{
                                      "TARQ_UI_SCRIPT: don't understand \"bogus\"",
                                      "TARQ_UI_SCRIPT: tap: nothing labelled \"Nowhere\" on screen",
                                  }));
    // 21 attempts, one frame each, before Go's tap starts.
    EXPECT_GT(frame_of_event(run, "go"), 21) << run.out;
    auto after = run.image("a.ppm");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at(kBackgroundX, kBackgroundY), kGreen);
}

TEST(UiScript, FinishedScriptClosesTheWindowOnTheFourthIdleFrame) {
    struct Case {
        const char* frames_env;
        int frames;
    } cases[] = {
        {"", 4},     // "wait 1" takes the first frame, which is also the first idle one
        {"10", 10},  // a frame limit ends the run instead
        {"abc", 4},  // a TARQ_UI_FRAMES that is no limit does not keep the window open
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames_env);
        UiRunResult run = run_probe({.script = "wait 1", .env = {{"TARQ_UI_FRAMES", c.frames_env}}, .timeout_s = 60});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(frames_of(run), c.frames) << run.out;
    }
}

TEST(UiScript, HiddenListItemIsScrolledIntoViewAndTapped) {
    UiRunResult run = run_probe({.script = "tap Item 40; wait 2; shot list.ppm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(events_of(run), std::vector<std::string>{"picked Item 40"});
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
}

TEST(UiScript, TypedTextGoesIntoTheTappedFieldAndAShortcutTakesItsKeyAway) {
    // Without the shortcut taking Ctrl+A, the field would select all and "c" would replace "ab".
    UiRunResult run = run_probe({.script = "tap Name; type ab; key cmd+a; type c; wait 2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(events_of(run), (std::vector<std::string>{"name=ab", "cmd+a first=1 second=0", "name=abc"}));
}

TEST(UiScript, KeysNamedForWhatTheyTypeFireOnTheKeyThatTypesItOnTheLayout) {
    // The display's layout is a US one: "+" is Shift and "=", ":" is Shift and ";". A shortcut asked
    // for first takes the press, so "cmd+equals" sees only a press that typed "=".
    UiRunResult run = run_probe({.script = "key cmd+plus; wait 2; key cmd+shift+equals; wait 2; key cmd+equals; "
                                           "wait 2; key cmd+shift+semicolon; wait 2; key cmd+colon; wait 2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(events_of(run),
              (std::vector<std::string>{"cmd+plus", "cmd+plus", "cmd+equals", "cmd+colon", "cmd+colon"}));
}

TEST(UiScript, AScreenshotThatCannotBeWrittenSaysSoAndTheScriptGoesOn) {
    UiRunResult run = run_probe({.script = "shot missing/x.ppm; tap Go; wait 2; shot a.ppm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{
                                      "TARQ_UI_SCRIPT: shot: couldn't write \"missing/x.ppm\": No such file or directory"});
    auto after = run.image("a.ppm");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at(kBackgroundX, kBackgroundY), kGreen);
}
