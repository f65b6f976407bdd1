// The output panel in a headless window: Clear empties "output", and the spinner keeps frames coming
// only while a phase runs.
#include "studio/projects/projects.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"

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

// Drives output_panel_draw one headless frame at a time and checks what it leaves in the shared
// state and in the window's schedule. Each frame ends by rolling the label registry, so label_find
// sees what that frame drew and a test has to draw once before it looks up a label. The "output"
// and "phase" keys outlive a test, so both are blanked before and after it.
class OutputPanel : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        state_set("output", "");
        state_set("phase", "");
        fonts_setup(m_window.context());
    }
    void TearDown() override {
        state_set("output", "");
        state_set("phase", "");
        ScriptedTest::TearDown();
    }
    void frame(std::vector<InputEvent> events = {}) {
        run_ui_frame(m_window, output_panel_draw, std::move(events));
        label_registry_roll();
    }
    HeadlessWindow m_window;
};

TEST_F(OutputPanel, ClearEmptiesTheOutput) {
    state_set("output", "main.tq:2: ( is not closed on this line");
    frame();
    std::optional<Rect> clear = label_find("Clear", 1, "");
    ASSERT_TRUE(clear);
    const ImVec2 at(clear->centre_x(), clear->centre_y());
    // Move, press and release each get a frame of their own, so the panel sees the button go down
    // and come up.
    frame({InputEvent::pointer_moved(at)});
    frame({InputEvent::pointer_button(at, PointerButton::Primary, true)});
    frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    frame();
    EXPECT_EQ(state_get("output"), "");
}

TEST_F(OutputPanel, TheSpinnerTurnsOnlyWhileAPhaseRuns) {
    for (const char* phase : {"checking", "compiling", "running", ""}) {
        SCOPED_TRACE(phase);
        state_set("phase", phase);
        frame();
        // The empty phase comes last, so it also proves that the deadline left by "running" goes
        // away.
        EXPECT_EQ(m_window.schedule().deadline().has_value(), *phase != '\0');
    }
}

} // namespace
