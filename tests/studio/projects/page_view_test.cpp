// The page view and its board in a headless window, driven by pointer events at the rects their
// labels register with the script harness: ticking a task, the "who" drop-down of a shared project,
// the columns with and without a space.
#include "studio/projects/page_view.h"

#include "studio/projects/projects.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;

namespace {

// Clicks through page_view_draw on one sample page and reads the result back from the file. Each
// test opens the page after SetUp has written it, finds a label's rect in the last drawn frame and
// sends pointer events to its centre. The "space.list:hello" key holds the members, one address to
// a line, and filling it is what makes the project shared. The index constant and the "who:" label
// both depend on the line order of the sample page.
const std::string kPath = "hello/plan.tqp";
const std::string kPlan = "# Hello\n"
                          "metric: Members | 2\n"
                          "metric: Tasks done | auto\n"
                          "progress: Progress | auto\n"
                          "\n"
                          ":: board\n"
                          "## To do\n"
                          "- [ ] Write the intro\n"
                          "## Doing\n"
                          "## Done\n"
                          "- [x] Made a space @ann@ex.com\n"
                          ":: end\n";
constexpr int kOpenTask = 7;
const std::string kWho = "who:" + kPath + ":" + std::to_string(kOpenTask);

class PageView : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        // The tests use the same path and the same state, so open tabs, the loaded mark or a
        // member list would otherwise carry over from one test to the next.
        for (const std::string& key : std::vector<std::string>{"tabs", "file", "loaded:" + kPath, "space.list:hello"})
            state_set(key, "");
        toasts_clear();
        fonts_setup(m_window.context());
        ws.write(kPath, kPlan);
    }

    void frame(std::vector<InputEvent> events = {}) {
        tarq::testing::run_ui_frame(m_window, page_view_draw, std::move(events));
        label_registry_roll();
    }
    std::optional<Rect> find(std::string_view label) {
        // Drawing first makes the rect match the current state, even when a test has just changed
        // a key.
        frame();
        return label_find(label, 1, "");
    }
    void click(ImVec2 at) {
        frame({InputEvent::pointer_moved(at)});
        // One more frame with the pointer at rest lets the view settle before the button goes
        // down.
        frame();
        frame({InputEvent::pointer_button(at, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    }
    void tap(std::string_view label) {
        const std::optional<Rect> rect = find(label);
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later checks
        // may fail as well.
        ASSERT_TRUE(rect) << label;
        click(ImVec2(rect->centre_x(), rect->centre_y()));
    }
    std::string disk() const { return read_file(ws.at(kPath)); }
    std::string task_line() const { return text_lines(disk())[kOpenTask]; }

    TempWorkspace ws;
    HeadlessWindow m_window;
};

TEST_F(PageView, TappingATaskTicksItOnDiskAndAgainUnticksIt) {
    open_file(kPath);
    tap("Write the intro");
    EXPECT_EQ(task_line(), "- [x] Write the intro");
    tap("Write the intro");
    EXPECT_EQ(task_line(), "- [ ] Write the intro");
    EXPECT_FALSE(is_unsaved(kPath));
}

TEST_F(PageView, ChoosingAMemberWritesTheAddressAndNobodyTakesItAway) {
    state_set("space.list:hello", "ann@ex.com\nbob@ex.com\n");
    open_file(kPath);
    const std::optional<Rect> box = find(kWho);
    ASSERT_TRUE(box);
    // The same box under the option it shows.
    const std::optional<Rect> nobody = label_find("Nobody", 1, "");
    ASSERT_TRUE(nobody);
    // Equal corners show that one box is registered twice, under its "who:" name and under the
    // option it displays.
    EXPECT_EQ(nobody->min_x, box->min_x);
    EXPECT_EQ(nobody->min_y, box->min_y);

    // The first tap opens the list and the second one picks from it.
    tap(kWho);
    tap("bob@ex.com");
    EXPECT_EQ(task_line(), "- [ ] Write the intro @bob@ex.com");
    // The row shows the text alone; the drop-down shows who.
    EXPECT_TRUE(find("Write the intro"));
    EXPECT_TRUE(label_find("bob@ex.com", 1, ""));

    tap(kWho);
    tap("Nobody");
    EXPECT_EQ(task_line(), "- [ ] Write the intro");
}

TEST_F(PageView, ADepartedAssigneeStaysOfferedAfterTheMembers) {
    state_set("space.list:hello", "ann@ex.com\n");
    ws.write(kPath, "# P\n:: board\n## To do\n- [ ] Old job @gone@ex.com\n:: end\n");
    open_file(kPath);
    const std::string who = "who:" + kPath + ":3";
    ASSERT_TRUE(find("gone@ex.com")); // the box shows the assignee
    tap(who);
    std::vector<std::string> options;
    // The tap ended with a drawn frame, so these are the labels on show while the list is open, in
    // drawing order.
    for (const LabelEntry& entry : labels_previous())
        if (entry.text == "Nobody" || entry.text.find("@ex.com") != std::string::npos)
            options.push_back(entry.text);
    // The box first, then the pop-up's list.
    EXPECT_EQ(options, (std::vector<std::string>{"gone@ex.com", "Nobody", "ann@ex.com", "gone@ex.com"}));
    tap("ann@ex.com");
    EXPECT_EQ(text_lines(disk())[3], "- [ ] Old job @ann@ex.com");
}

TEST_F(PageView, DoneTasksAndUnsharedProjectsHaveNoDropDown) {
    open_file(kPath);
    // The member list is empty here, so even the open task offers no drop-down.
    EXPECT_FALSE(find(kWho));
    // A done task's row names its assignee after the users glyph.
    EXPECT_TRUE(label_find("Made a space   " + icon("users") + " ann@ex.com", 1, ""));
    state_set("space.list:hello", "ann@ex.com\n");
    // The list is read on each draw: the box appears without opening the page again.
    EXPECT_TRUE(find(kWho));
    EXPECT_FALSE(label_find("who:" + kPath + ":10", 1, ""));
}

TEST_F(PageView, ASharedBoardHidesItsEmptyDoingColumn) {
    open_file(kPath);
    const std::optional<Rect> unshared = find("Write the intro");
    state_set("space.list:hello", "ann@ex.com\n");
    const std::optional<Rect> shared = find("Write the intro");
    ASSERT_TRUE(unshared && shared);
    // The row's rect stands for the width of its column, with three columns unshared and two
    // shared.
    const float three = unshared->max_x - unshared->min_x, two = shared->max_x - shared->min_x;
    // Columns of (width - 24) / 3 and (width - 12) / 2.
    EXPECT_NEAR(two, (3 * three + 24 - 12) / 2, 1.5);
}

} // namespace
