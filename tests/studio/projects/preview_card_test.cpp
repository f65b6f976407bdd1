// The preview card in a headless window: the controls each phase offers, what they do, the run
// line's spinner, and the Auto-preview switch, which only records.
#include "studio/projects/projects.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::run_ui_frame;

namespace {

// Draws preview_card_draw in a headless window and checks which controls it offers and which state
// keys they change. The card takes its whole situation from the shared state: a test sets "phase",
// "preview.mode" or "proj" by hand, draws, then clicks a label or looks it up. No program runs
// behind a "running" set this way, so the tests see just what the card itself does. The keys
// listed here are blanked before and after each test, and a test that touches another key should
// add it.
constexpr const char* kKeys[] = {"proj", "phase", "output", "preview.mode", "preview.live", "preview.fp",
                                 "preview.restart", "run.stopped", "ai.popped", "file", "tabs", "view", "selected"};
constexpr const char* kRestart = "Restart the test copy with your latest changes";
constexpr const char* kAuto = "Auto-preview: rebuild and restart when a file changes";

class PreviewCard : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        for (const char* key : kKeys)
            state_set(key, "");
        // The project has a name but the test writes no files for it, which is what makes Run
        // refuse below.
        state_set("proj", "p");
        fonts_setup(m_window.context());
    }
    void TearDown() override {
        for (const char* key : kKeys)
            state_set(key, "");
        ScriptedTest::TearDown();
    }
    void frame(std::vector<InputEvent> events = {}) {
        run_ui_frame(m_window, preview_card_draw, std::move(events));
        label_registry_roll();
    }
    // This looks at the last drawn frame, so a test calls frame() after changing a key and before
    // asking.
    bool shown(const char* label) { return label_find(label, 1, "").has_value(); }
    void click(const char* label) {
        // The frame drawn here brings the labels up to date, so a test may set a key and click
        // straight away.
        frame();
        std::optional<Rect> at = label_find(label, 1, "");
        ASSERT_TRUE(at) << label;
        const ImVec2 p(at->centre_x(), at->centre_y());
        frame({InputEvent::pointer_moved(p)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, false)});
    }
    HeadlessWindow m_window;
    tarq::testing::TempWorkspace m_workspace;
};

TEST_F(PreviewCard, OffersTheControlsOfThePhaseAndTurnsOnlyWhileBuildingOrRunning) {
    struct Case {
        const char* phase;
        bool run, restart_and_stop, spinner;
    };
    // Compiling turns the spinner but offers no button, and Stop only comes with "running". The
    // output panel differs from the card here, since its spinner turns during "checking" too.
    const Case cases[] = {
        {"", true, false, false},
        {"checking", false, false, false}, // "Not running" during a Check
        {"compiling", false, false, true},
        {"running", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        state_set("phase", c.phase);
        frame();
        frame();
        EXPECT_EQ(shown("Run"), c.run);
        EXPECT_EQ(shown(kRestart), c.restart_and_stop);
        EXPECT_EQ(shown("Stop"), c.restart_and_stop);
        EXPECT_TRUE(shown(kAuto));
        EXPECT_TRUE(shown("preview-live"));
        EXPECT_EQ(m_window.schedule().deadline().has_value(), c.spinner);
    }
}

TEST_F(PreviewCard, RunBuildsAndRestartQueuesANewPreview) {
    // Without a main.tq the build says so at once, without asking the Core.
    click("Run");
    // The message is there as soon as the click returns, with no further frames to wait for.
    EXPECT_EQ(state_get("output"), "This project has no main.tq \u2014 that's where a program starts.");
    state_set("phase", "running");
    click(kRestart);
    // Restart only leaves a mark in the state. The click itself does not have to start a build.
    EXPECT_EQ(state_get("preview.restart"), "1");
}

TEST_F(PreviewCard, AStopThatStopsNothingLeavesNoStoppedMark) {
    state_set("phase", "running");
    // A restart is queued as well, to see that Stop cancels it.
    state_set("preview.restart", "1");
    click("Stop");
    // Nothing was running, so the click must not claim to have stopped the program.
    EXPECT_EQ(state_get("run.stopped"), "") << "the closing line must tell how the program really ended";
    EXPECT_EQ(state_get("preview.restart"), "");
}

TEST_F(PreviewCard, TickingAutoPreviewOnlyRecords) {
    // The value only has to be non-empty, since the test looks at whether the switch clears it.
    state_set("preview.fp", "p:0123");
    click(kAuto);
    EXPECT_EQ(state_get("preview.live"), "1");
    EXPECT_EQ(state_get("preview.fp"), "");
    EXPECT_EQ(state_get("phase"), "") << "ticking builds nothing";
    EXPECT_EQ(state_get("output"), "");
    state_set("preview.fp", "p:0123");
    // The switch answers to a second label, and this click goes through it. Unticking clears
    // "preview.fp" just as ticking does, which is why the key is filled again first.
    click("preview-live");
    EXPECT_EQ(state_get("preview.live"), "");
    EXPECT_EQ(state_get("preview.fp"), "");
}

TEST_F(PreviewCard, OtherFacesOfferNoRunControls) {
    struct Case {
        const char* name;
        const char* project;
        const char* mode;
    };
    // The phase is empty in both rows, which would offer Run on the normal face. Its absence is
    // therefore due to the project or the mode.
    const Case cases[] = {
        {"no project", "", ""},
        {"the installed app of a project never published", "p", "Installed app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("proj", c.project);
        state_set("preview.mode", c.mode);
        frame();
        frame();
        EXPECT_FALSE(shown("Run"));
        EXPECT_FALSE(shown(kAuto));
        // The way back for the assistant does not depend on the project or the face, so it has to
        // stay in both cases.
        EXPECT_TRUE(shown("Bring the assistant back here"));
    }
}

TEST_F(PreviewCard, BringsTheAssistantBackAndKeepsTheChosenFace) {
    state_set("ai.popped", "1");
    click("Installed app");
    EXPECT_EQ(state_get("preview.mode"), "Installed app");
    click("Bring the assistant back here");
    EXPECT_EQ(state_get("ai.popped"), "");
    // Bringing the assistant back clears its own key only, and the face chosen before stays.
    EXPECT_EQ(state_get("preview.mode"), "Installed app");
}

} // namespace
