// Menus and choices in a headless window, driven by pointer events at the rects their labels register
// with the script harness: what a menu answers for each entry, submenus, the segmented choice, the
// drop-down.
#include "runtime/window/menus.h"

#include "runtime/window/registry.h"
#include "runtime/window/ui.h"
#include "tests/support/window/headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarq {
namespace {

using testing::HeadlessWindow;
using testing::run_ui_frame;

// Shared fixture for the menu, segmented and drop-down tests. A test sets m_body to the widgets to
// draw, then steps the window with frame() and tap() and looks at the labels that the last frame
// left.
class Choices : public ::testing::Test {
protected:
    // Declared before the window, so it is constructed first and destroyed last.
    testing::ScriptedRegistries m_scripted;

    // Draws the body once with the given events, then rolls the label registry. Without the roll,
    // shown() and tap() would not look at the frame just drawn.
    void frame(std::vector<InputEvent> events = {}) {
        run_ui_frame(*m_window, m_body, std::move(events));
        label_registry_roll();
    }
    bool shown(std::string_view label) {
        for (const LabelEntry& entry : labels_previous())
            if (entry.text == label)
                return true;
        return false;
    }
    // Moves onto the label, presses and releases there, a frame for each; false when it is not shown.
    bool tap(std::string_view label) {
        // The position comes from the last frame drawn, so a label must have been on screen before
        // it can be tapped.
        std::optional<Rect> rect = label_find(label, 1, "");
        if (!rect)
            return false;
        const ImVec2 at(rect->centre_x(), rect->centre_y());
        frame({InputEvent::pointer_moved(at)});
        // A frame without events between the move and the press lets the widgets react to the
        // pointer before the button goes down.
        frame();
        frame({InputEvent::pointer_button(at, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
        return true;
    }

    // A fresh window: nothing open, nothing remembered.
    void reset() { m_window = std::make_unique<HeadlessWindow>(); }

    std::unique_ptr<HeadlessWindow> m_window = std::make_unique<HeadlessWindow>();
    // Called in every frame and kept across reset(). It usually captures locals by reference, so
    // it must not be drawn after those are gone.
    std::function<void()> m_body;
};

using MenuButton = Choices;

// An entry of a submenu answers with its group in front, exactly as it stands in the item list:
// tapping "Export" and then "PNG" gives "Export > PNG".
TEST_F(MenuButton, AnswersTheWholeTextOfTheClickedEntryInThatFrameOnly) {
    struct Case {
        std::vector<std::string> taps; // after "File"
        std::string answer;
    } cases[] = {
        {{"New"}, "New"},
        {{"Help"}, "Help"},
        {{"Export", "PNG"}, "Export > PNG"},
        {{"Export", "SVG"}, "Export > SVG"},
        {{"a", "b > c"}, "a > b > c"}, // submenus have one level
        {{"a>b"}, "a>b"},
    };
    const std::vector<Text> items = {"New", "-", "Export > PNG", "Export > SVG", "Help", "a > b > c", "a > -", "a>b"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        reset();
        std::vector<std::string> answers;
        // Refers to the answers of this case only, so each case sets a new body before it draws
        // its first frame.
        m_body = [&] { answers.push_back(menu_button("File", items)); };
        frame();
        ASSERT_TRUE(tap("File"));
        // The list opened by the tap needs another frame before its entries can be found by label.
        frame();
        for (const std::string& label : c.taps)
            ASSERT_TRUE(tap(label)) << label;
        frame();
        std::vector<std::string> non_empty;
        for (const std::string& answer : answers)
            if (!answer.empty())
                non_empty.push_back(answer);
        // One non-empty answer over all frames: opening the list or a submenu must not answer, nor
        // may the click answer twice.
        EXPECT_EQ(non_empty, std::vector<std::string>{c.answer});
        EXPECT_TRUE(answers.back().empty());
        EXPECT_FALSE(shown("New")); // the list closed with the click
    }
}

// A list as wide as this one would leave the window if it always grew to the right from its
// button, so both edges are tried.
TEST_F(MenuButton, AListOpensInsideTheWindowOnEitherSide) {
    const std::vector<Text> items = {"A rather long entry of the menu", "Another entry"};
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "button at the right edge" : "button at the left edge");
        reset();
        m_body = [&] {
            row_start();
            if (right)
                row_start_right();
            (void)menu_button("Go", items);
            // Closes the right-aligned part; the row_end after it closes the outer row, so starts
            // and ends stay paired in both variants.
            if (right)
                row_end();
            row_end();
        };
        frame();
        ASSERT_TRUE(tap("Go"));
        frame();
        const std::optional<Rect> button = label_find("Go", 1, "");
        const std::optional<Rect> entry = label_find("A rather long entry of the menu", 1, "");
        ASSERT_TRUE(button && entry);
        const float width = ImGui::GetMainViewport()->Size.x;
        EXPECT_GE(entry->min_x, 0.0f);
        EXPECT_LE(entry->max_x, width);
        // The list hangs from the button's own edge.
        if (right)
            EXPECT_NEAR(entry->max_x, button->max_x, 20.0f);
        else
            EXPECT_NEAR(entry->min_x, button->min_x, 20.0f);
    }
}

// Three items share the group "Export", one of them a separator, yet the list may show a single
// button for it. The submenu's entries stay hidden until the pointer rests on that button.
TEST_F(MenuButton, ListsOneSubmenuButtonPerGroupAndItsEntriesWhenHovered) {
    const std::vector<Text> items = {"New", "-", "Export > PNG", "Export > SVG", "Export > -", "Help"};
    m_body = [&] { menu_button("File", items); };
    frame();
    EXPECT_FALSE(shown("New"));
    ASSERT_TRUE(tap("File"));
    frame();
    EXPECT_TRUE(shown("New"));
    EXPECT_TRUE(shown("Export"));
    EXPECT_TRUE(shown("Help"));
    EXPECT_FALSE(shown("PNG"));
    std::size_t exports = 0;
    for (const LabelEntry& entry : labels_previous())
        exports += entry.text == "Export";
    EXPECT_EQ(exports, 1u);

    std::optional<Rect> button = label_find("Export", 1, "");
    ASSERT_TRUE(button);
    // Only a move, without a press: hovering alone has to open the submenu. The empty frames after
    // it give it time to appear.
    frame({InputEvent::pointer_moved(ImVec2(button->centre_x(), button->centre_y()))});
    frame();
    frame();
    EXPECT_TRUE(shown("PNG"));
    EXPECT_TRUE(shown("SVG"));
    // Back on a plain entry of the list, the submenu closes.
    std::optional<Rect> help = label_find("Help", 1, "");
    ASSERT_TRUE(help);
    frame({InputEvent::pointer_moved(ImVec2(help->centre_x(), help->centre_y()))});
    frame();
    frame();
    EXPECT_FALSE(shown("PNG"));
    EXPECT_TRUE(shown("Help"));
}

TEST_F(MenuButton, AClickOnTheButtonOfAnOpenListClosesIt) {
    m_body = [&] { menu_button("File", {"New", "Help"}); };
    frame();
    ASSERT_TRUE(tap("File"));
    frame();
    ASSERT_TRUE(shown("New"));
    // The press and the release both land on the button. Together they must close the list and not
    // close it and open it again, which the two frames afterwards would show.
    ASSERT_TRUE(tap("File"));
    frame();
    frame();
    EXPECT_FALSE(shown("New"));
}

using Segmented = Choices;

// The current option is passed as a constant, so the answer falls back to it as soon as the
// click's frame is over.
TEST_F(Segmented, AnswersTheClickedOptionOnlyInTheFrameOfTheClick) {
    std::vector<std::string> answers;
    m_body = [&] { answers.push_back(segmented({"Dark", "Light"}, "Light")); };
    frame();
    ASSERT_TRUE(tap("Dark"));
    frame();
    // Light every frame but the click's: the program did not store Dark.
    std::vector<std::string> want(answers.size(), "Light");
    // One frame before the tap, four in it and one after make six answers. The release is drawn in
    // the fifth, index 6 - 2 = 4.
    want[answers.size() - 2] = "Dark";
    EXPECT_EQ(answers, want);
}

using Dropdown = Choices;

TEST_F(Dropdown, OpensTheOptionListAndAnswersTheChosenOption) {
    std::string current = "Claude";
    const std::vector<Text> options = {"Claude", "Claude + MCP", "GPT", "Terminal AI"};
    // The answer is fed back as the current option each frame, so a frame without a choice must
    // return the current one unchanged.
    m_body = [&] { current = dropdown("engine", current, options); };
    frame();
    EXPECT_FALSE(shown("GPT"));
    ASSERT_TRUE(tap("Claude"));
    frame();
    ASSERT_TRUE(shown("GPT"));
    // While the list is closed "GPT" appears nowhere, so this tap can only hit the entry in the
    // open list.
    ASSERT_TRUE(tap("GPT"));
    frame();
    frame();
    EXPECT_EQ(current, "GPT");
    EXPECT_FALSE(shown("Terminal AI")); // closed
    EXPECT_TRUE(shown("GPT"));          // the box shows the choice
}

} // namespace
} // namespace tarq
