/*
 * Plays scripts step by step without a window and checks what each frame receives: events,
 * modifiers, clock time and screenshot requests. A frame calls script_before_frame, then the
 * test's draw callback, then script_after_frame, all on one ScriptRun. The order matters, because
 * a tap looks up labels that an earlier frame's draw registered, so a widget can be hit one frame
 * after it first appears at the soonest. Real time is replaced by a fake clock that moves when the
 * run sleeps or when a draw pushes it on, which makes waits exact and the tests quick.
 */
#include "runtime/window/script/script_run.h"

#include "runtime/window/automation.h"
#include "tests/support/window/scripted.h"

#include "tests/runtime/window/script/steps_text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarq;
using tarq::testing::event_text;

namespace {
using Clock = std::chrono::steady_clock;

// Frames of a scripted window without the window: the hook's half, a draw that registers widgets,
// the update's half. Records what each frame got.
class ScriptFrames : public tarq::testing::ScriptedTest {
protected:
    // Replaces the run but keeps the recorded frames, messages and sleep total, so a test that
    // starts several scripts and reads these has to clear them itself. The reporter is set after
    // parsing and therefore receives messages from running steps, not from the parser.
    void start(std::string_view script) {
        run = script_run_start(ui_script_parse(script));
        run.report = [this](const std::string& m) { messages.push_back(m); };
        run.time.now = [this] { return fake_now; };
        // Sleeping moves the fake clock by the same amount; without that, a step that waits for
        // real time to pass would never see its end.
        run.time.sleep = [this](std::chrono::nanoseconds d) {
            slept += d;
            fake_now += d;
        };
    }

    // One frame; `draw` registers what the frame shows. True when the window asked to close.
    bool frame(bool frame_limit_set = false) {
        ScriptFrameInput input = script_before_frame(run);
        if (input.screenshot)
            screenshots_asked++;
        frames.push_back(input);
        // Tests without widgets leave draw empty, and calling an empty std::function throws.
        if (draw)
            draw();
        return script_after_frame(run, frame_limit_set);
    }

    // The events of each frame from the first, one text per frame ("" for none).
    std::vector<std::string> event_log() const {
        std::vector<std::string> out;
        for (const auto& f : frames) {
            std::string line;
            for (const auto& e : f.events)
                line += (line.empty() ? "" : ", ") + event_text(e);
            out.push_back(line);
        }
        return out;
    }

    // Frames until the queue is done or the window closes, at most `limit`.
    int run_until_closed(int limit = 200) {
        // Counts from 1, so the result is the number of frames run including the one that closed;
        // -1 means the limit was reached first.
        for (int i = 1; i <= limit; ++i)
            if (frame())
                return i;
        return -1;
    }

    ScriptRun run;
    std::vector<ScriptFrameInput> frames;
    std::vector<std::string> messages;
    std::function<void()> draw;
    int screenshots_asked = 0;
    Clock::time_point fake_now{};
    std::chrono::nanoseconds slept{};
};

const Rect kScreen{0, 0, 1440, 900};
} // namespace

TEST_F(ScriptFrames, WaitHoldsTheNextStepForItsFrames) {
    struct Case {
        const char* script;
        std::size_t copy_frame; // index of the frame that gets the copy event
    } cases[] = {
        {"copy", 0}, {"wait; copy", 1}, {"wait 0; copy", 1}, {"wait 1; copy", 1}, {"wait 3; copy", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // start() keeps the frames of the case before, and copy_frame counts from this script's
        // first frame.
        frames.clear();
        start(c.script);
        // Even "wait 0" uses up a frame of its own, so its copy lands in frame 1, the same as with
        // "wait 1".
        for (int i = 0; i < 6; ++i)
            frame();
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(event_log()[i], i == c.copy_frame ? "copy" : "") << "frame " << i;
    }
}

TEST_F(ScriptFrames, ClockAdvancesEveryFrameFasterForDoubleClicksAndByPauses) {
    // The clock moves on before the step takes effect: the step that turns the fast clock on still
    // costs 0.1, and the one that turns it off still costs 0.05. The pause then gives 0.45 + 0.1 +
    // 0.25 = 0.8.
    start("dblclick 5 5; pause 250; wait 2");
    for (int i = 0; i < 11; ++i)
        frame();
    std::vector<double> times;
    for (const auto& f : frames)
        times.push_back(f.time);
    // moved (0.1), fast on (0.2), four button frames at 0.05, fast off (0.45), pause (+0.1 +0.25), wait...
    const std::vector<double> expected = {0.1, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.8, 0.9, 1.0, 1.1};
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], expected[i], 1e-9) << "frame " << i;
    // Only the pause sleeps in real time; ordinary frames advance the script's clock without
    // waiting.
    EXPECT_EQ(slept, std::chrono::milliseconds(250));
}

TEST_F(ScriptFrames, HeldModifiersGoOntoKeysButtonsAndWheels) {
    start("mods shift; click 3 4; key cmd+a; scroll 10; type x; mods none; key b");
    for (int i = 0; i < 9; ++i)
        frame();
    EXPECT_EQ(event_log(), (std::vector<std::string>{
                               "", "moved 3,4", "press 3,4 shift", "release 3,4 shift",
                               "key A down cmd+shift, key A up cmd+shift", "wheel 0,-10 shift", "text \"x\"", "",
                               "key B down, key B up"}));
    EXPECT_EQ(frames[0].modifiers, (KeyMods{.shift = true}));
    EXPECT_EQ(frames[2].modifiers, (KeyMods{.shift = true}));
    // The cmd of "key cmd+a" joins the held shift for this one frame and is gone in the next,
    // where shift alone remains.
    EXPECT_EQ(frames[4].modifiers, (KeyMods{.shift = true, .command = true}));
    EXPECT_EQ(frames[5].modifiers, (KeyMods{.shift = true}));
    EXPECT_EQ(frames[7].modifiers, KeyMods{});
}

TEST_F(ScriptFrames, TapClicksTheCentreOfWhatTheLastFrameDrew) {
    int drawn = 0;
    // "Go" first appears in the third frame.
    draw = [&] {
        // Drawing comes after the frame's input, so a label registered in frame 2 is first found
        // by the tap in frame 3. The three empty entries below are the failed attempts, and a miss
        // that is later made good reports nothing.
        if (++drawn >= 3)
            label_register("Go", Rect{100, 200, 140, 220}, kScreen);
    };
    start("tap Go; copy");
    for (int i = 0; i < 8; ++i)
        frame();
    // The centre of the rectangle is (100 + 140) / 2 = 120 and (200 + 220) / 2 = 210. The pointer
    // is moved there in two frames before the press.
    EXPECT_EQ(event_log(), (std::vector<std::string>{"", "", "", "moved 120,210", "moved 120,210",
                                                     "press 120,210", "release 120,210", "copy"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ScriptFrames, RtapUsesTheSecondaryButtonAndHeldModifiers) {
    draw = [] { label_register("Item", Rect{0, 0, 10, 10}, kScreen); };
    start("mods cmd; rtap Item");
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(event_log(), (std::vector<std::string>{"", "moved 5,5", "moved 5,5", "rpress 5,5 cmd",
                                                     "rrelease 5,5 cmd", ""}));
}

TEST_F(ScriptFrames, UnknownLabelIsReportedAfterTwentyOneAttemptsAndTheScriptGoesOn) {
    // The area "top" exists but holds no label, so the second case fails on the label and not on
    // an unknown area.
    draw = [] { area_register("top", "top", Rect{0, 0, 1440, 40}); };
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"tap Nowhere; copy", "TARQ_UI_SCRIPT: tap: nothing labelled \"Nowhere\" on screen"},
        {"tap Save in top; copy", "TARQ_UI_SCRIPT: tap: nothing labelled \"Save\" in \"top\" on screen"},
        {"tap Say \"hi\"; copy", "TARQ_UI_SCRIPT: tap: nothing labelled \"Say \\\"hi\\\"\" on screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        frames.clear();
        messages.clear();
        start(c.script);
        // The tap is tried once a frame: 20 frames pass in silence, the 21st reports and gives up,
        // and the 22nd runs the copy.
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_TRUE(messages.empty()) << "no message before the 21st attempt";
        frame();
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        frame();
        EXPECT_EQ(event_log().back(), "copy");
    }
}

TEST_F(ScriptFrames, HiddenWidgetIsScrolledIntoViewThenTapped) {
    const Rect clip{0, 0, 300, 200};
    Rect item{0, 500, 100, 520}; // below the visible part
    std::vector<int> scroll_frames;
    // The handler lambda captures nothing, so it reaches this test's local vector through a static
    // pointer, set anew on each run of the test.
    static std::vector<Rect>* s_requests = nullptr;
    std::vector<Rect> requests;
    s_requests = &requests;
    label_scroll_handler_set([](const Rect& r) { s_requests->push_back(r); });
    int frame_no = 0;
    draw = [&] {
        // The handler is called from inside label_register, so a longer list after the call means
        // this very frame asked for the scroll.
        std::size_t before = requests.size();
        label_register("Item", item, clip);
        if (requests.size() > before) {
            scroll_frames.push_back(frame_no);
            item = Rect{0, 90, 100, 110}; // the scroll brings it to the middle
        }
        ++frame_no;
    };
    start("tap Item");
    for (int i = 0; i < 10; ++i)
        frame();
    // The handler has to go before the test ends, because it writes through a pointer to a local
    // of this test.
    label_scroll_handler_set(nullptr);
    // Tried in frame 1 (frame 0 drew it first), scrolled in the same frame, tried again 3 frames later.
    EXPECT_EQ(scroll_frames, std::vector<int>{1});
    EXPECT_EQ(requests, std::vector<Rect>{(Rect{0, 500, 100, 520})});
    // The retry in frame 4 finds the moved item, whose centre is (0 + 100) / 2 = 50 and (90 + 110)
    // / 2 = 100. A second move, the press and the release follow in frames 5 to 7.
    EXPECT_EQ(event_log()[4], "moved 50,100");
    EXPECT_EQ(event_log()[7], "release 50,100");
}

TEST_F(ScriptFrames, WidgetThatStaysHiddenIsClickedAfterThreeScrolls) {
    const Rect clip{0, 0, 300, 200};
    const Rect item{0, 500, 100, 520};
    int scrolls = 0;
    static int* s_scrolls = nullptr;
    s_scrolls = &scrolls;
    label_scroll_handler_set([](const Rect&) { ++*s_scrolls; });
    // The item never moves, so its centre at y = 510 stays below the clip's lower edge at 200 and
    // each attempt finds it hidden.
    draw = [&] { label_register("Item", item, clip); };
    start("tap Item");
    for (int i = 0; i < 16; ++i)
        frame();
    label_scroll_handler_set(nullptr);
    EXPECT_EQ(scrolls, 3);
    // Attempts in frames 1, 4, 7 scroll; the one in frame 10 clicks.
    EXPECT_EQ(event_log()[10], "moved 50,510");
    EXPECT_EQ(event_log()[12], "press 50,510");
    EXPECT_EQ(event_log()[13], "release 50,510");
}

TEST_F(ScriptFrames, ShotHoldsTheScriptUntilTheImageIsWritten) {
    start("shot a.ppm; shot; copy");
    frame();
    EXPECT_EQ(screenshots_asked, 1);
    frame();
    frame();
    EXPECT_EQ(screenshots_asked, 1) << "no step runs while a screenshot is pending";
    // Taking the shot hands out its file name and lets the queue go on. A shot without a name
    // gives an empty string, which differs from no value: that means no shot is pending, as the
    // second call after the nameless shot shows.
    EXPECT_EQ(script_take_shot(run), "a.ppm");
    frame();
    EXPECT_EQ(screenshots_asked, 2);
    EXPECT_EQ(script_take_shot(run), "");
    EXPECT_EQ(script_take_shot(run), std::nullopt);
    frame();
    EXPECT_EQ(event_log().back(), "copy");
}

TEST_F(ScriptFrames, WindowClosesOnTheFourthIdleFrameUnlessAFrameLimitEndsTheRun) {
    // The frame that runs the last step already leaves the queue empty and counts as idle. Here
    // that is frame 3, so frames 3 to 6 are the four.
    start("wait 2; copy");
    EXPECT_EQ(run_until_closed(), 6); // wait, wait, copy, then idle frames 1 to 3 and the 4th closes
    start("copy");
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(frame(/*frame_limit_set=*/true));
}

TEST_F(ScriptFrames, PendingShotKeepsTheWindowOpen) {
    start("shot a.ppm");
    // Frames with a shot pending don't count as idle, however many pass. The count starts once the
    // shot is taken, and the window closes four frames later.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(frame());
    script_take_shot(run);
    EXPECT_EQ(run_until_closed(), 4);
}

TEST_F(ScriptFrames, RunLetsRealTimePassAtAboutSixtyFramesASecond) {
    start("run 100; copy");
    int frames_in_run = 0;
    // The run step stays at the head of the queue over many frames, so the loop ends at the copy
    // behind it; the assertion stops it if that never comes.
    while (event_log().empty() || event_log().back() != "copy") {
        frame();
        ++frames_in_run;
        ASSERT_LT(frames_in_run, 100);
    }
    const double run_start_clock = frames[0].time; // the clock already advanced in the first frame
    // Frames 16 ms apart: the first at once, then sleeps until 100 ms have passed.
    EXPECT_EQ(frames_in_run - 1, 8);
    EXPECT_EQ(slept, std::chrono::milliseconds(100));
    EXPECT_NEAR(frames[6].time, run_start_clock + 0.096, 1e-9);
    EXPECT_NEAR(frames[7].time, run_start_clock + 0.100, 1e-9);
    EXPECT_NEAR(frames[8].time, run_start_clock + 0.200, 1e-9) << "the clock goes on from where the run left it";
}

TEST_F(ScriptFrames, RunOfAFrameWhoseWorkTakesLongDoesNotSleep) {
    start("run 50");
    // Each draw costs 30 ms, more than the 16 ms between frames, so the next frame is already late
    // and there is nothing to sleep for. The frame at 60 ms is the first past the 50 ms and ends
    // the run.
    draw = [this] { fake_now += std::chrono::milliseconds(30); };
    int n = 0;
    while (!run.steps.empty() && n < 100) {
        frame();
        ++n;
    }
    EXPECT_EQ(slept, std::chrono::nanoseconds::zero());
    EXPECT_EQ(n, 3); // 0, 30 and 60 ms
}

TEST_F(ScriptFrames, ChooseAndDropFillTheirStores) {
    // The stores for answers and dropped files live outside the run, so earlier tests may have
    // left entries. The answers are drained here, and the dropped files are compared with the
    // count from before.
    while (script_dialog_answer_take()) {
    }
    const auto dropped_before = script_dropped_files().size();
    start("choose /a/b.tq; choose cancel; drop /x.png");
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(script_dialog_answer_take(), "/a/b.tq");
    // A cancelled dialog is an answer too, stored as an empty string; no value means that no
    // answer is queued. Answers come out in the order the script gave them.
    EXPECT_EQ(script_dialog_answer_take(), "");
    EXPECT_EQ(script_dialog_answer_take(), std::nullopt);
    ASSERT_EQ(script_dropped_files().size(), dropped_before + 1);
    EXPECT_EQ(script_dropped_files().back(), "/x.png");
}
