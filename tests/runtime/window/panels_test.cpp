// The containers in a headless 1440 x 900 window: where the edge panels go and what they leave, the
// areas they register, resizing by drag, the centred column, scroll areas that stick to the end, and
// the pop-out window.
#include "runtime/window/panels.h"

#include "runtime/window/registry.h"
#include "runtime/window/widgets.h"
#include "tests/support/window/headless.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarq {
namespace {

using testing::HeadlessWindow;
using testing::run_ui_frame;

std::string rect_text(const ImRect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "[%g %g %g %g]", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
    return text;
}

std::string rect_text(const Rect& r) { return rect_text(ImRect(r.min_x, r.min_y, r.max_x, r.max_y)); }

// Runs the body in a Ui of exactly the headless screen, so that the rects the tests expect are the
// screen's whatever margin the frame's own Ui has.
void on_screen(const std::function<void()>& body) {
    Ui& frame_ui = current_ui();
    Ui screen(ImRect(0, 0, 1440, 900), Flow::TopDown, CrossAlign::Min, frame_ui.next_id(), frame_ui.spacing());
    with_ui(screen, [&] { body(); });
}

// The layout Studio's main screen uses, recording the Ui each body draws into.
struct MainLayout {
    std::map<std::string, ImRect> bodies;

    void draw() {
        on_screen([this] { draw_panels(); });
    }
    void draw_panels() {
        auto record = [this](const char* name) { return [this, name] { bodies[name] = current_ui().max_rect(); }; };
        top_panel("top", record("top"));
        status_panel("status", record("status"));
        left_panel("explorer", record("left"));
        right_panel("assistant", record("right"));
        bottom_panel("output", 190, record("bottom"));
        bottom_panel("second", 80, record("second"));
        center_panel(record("center"));
    }
};

class ScriptedFrames : public ::testing::Test {
protected:
    testing::ScriptedRegistries m_scripted;
    // One frame, then what it registered becomes what the script harness looks at.
    void frame(const std::function<void()>& body, std::vector<InputEvent> events = {}) {
        run_ui_frame(m_window, body, std::move(events));
        label_registry_roll();
    }
    // Presses and releases the primary button at a point, a frame for each step; `body` draws every frame.
    void click(const std::function<void()>& body, ImVec2 at) {
        frame(body, {InputEvent::pointer_moved(at)});
        frame(body, {InputEvent::pointer_button(at, PointerButton::Primary, true)});
        frame(body, {InputEvent::pointer_button(at, PointerButton::Primary, false)});
    }
    HeadlessWindow m_window;
};

using PanelLayout = ScriptedFrames;

TEST_F(PanelLayout, EdgePanelsTileTheUiInCallOrderAndRegisterTheirAreas) {
    MainLayout layout;
    frame([&] { layout.draw(); });

    // Inner rects: each strip less its margins. The first bottom panel lies lowest.
    const std::map<std::string, std::string> bodies = {
        {"top", "[12 6 1428 40]"},         {"status", "[12 877 1428 897]"}, {"left", "[8 56 242 864]"},
        {"right", "[1052 56 1428 864]"},   {"bottom", "[262 692 1028 866]"}, {"second", "[262 612 1028 676]"},
        {"center", "[250 46 1040 604]"},
    };
    for (const auto& [name, rect] : bodies) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rect_text(layout.bodies[name]), rect);
    }

    std::map<std::string, std::string> areas;
    for (const AreaEntry& area : areas_previous())
        areas[area.name + "/" + area.side] = rect_text(area.rect);
    const std::map<std::string, std::string> want = {
        {"top/top", "[0 0 1440 46]"},          {"status/status", "[0 874 1440 900]"},
        {"explorer/left", "[0 46 250 874]"},   {"assistant/right", "[1040 46 1440 874]"},
        {"output/bottom", "[250 684 1040 874]"}, {"second/bottom", "[250 604 1040 684]"},
        {"center/center", "[250 46 1040 604]"},
    };
    EXPECT_EQ(areas, want);
}

TEST_F(PanelLayout, DraggingAnInnerEdgeResizesWithinTheLimitsAndIsRemembered) {
    struct Case {
        const char* panel;
        ImVec2 grab;      // on the inner edge as the panel starts
        ImVec2 drop;
        const char* body; // where the body's Ui is afterwards
    } cases[] = {
        {"left", {250, 400}, {400, 420}, "[8 56 392 864]"},
        {"left", {250, 400}, {900, 400}, "[8 56 481.6 864]"},  // at most 34 % of 1440
        {"left", {250, 400}, {20, 400}, "[8 56 152 864]"},     // at least 160
        {"right", {1040, 400}, {900, 400}, "[912 56 1428 864]"},
        {"bottom", {600, 684}, {600, 600}, "[262 608 1028 866]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " to " + std::to_string(c.drop.x) + "," + std::to_string(c.drop.y));
        HeadlessWindow window;
        MainLayout layout;
        auto body = [&] { layout.draw(); };
        run_ui_frame(window, body);
        run_ui_frame(window, body, {InputEvent::pointer_moved(c.grab)});
        run_ui_frame(window, body, {InputEvent::pointer_button(c.grab, PointerButton::Primary, true)});
        run_ui_frame(window, body, {InputEvent::pointer_moved(c.drop)});
        run_ui_frame(window, body, {InputEvent::pointer_button(c.drop, PointerButton::Primary, false)});
        run_ui_frame(window, body, {InputEvent::pointer_moved(ImVec2(700, 300))});
        run_ui_frame(window, body);
        EXPECT_EQ(rect_text(layout.bodies[c.panel]), c.body);
    }
}

TEST_F(PanelLayout, ABottomStripKeepsItsHeightAndTheNextBottomPanelLiesAboveIt) {
    ImRect strip, above, rest;
    auto body = [&] {
        on_screen([&] {
            bottom_strip("foot", 40, [&] { strip = current_ui().max_rect(); });
            bottom_panel("apps", 300, [&] { above = current_ui().max_rect(); });
            rest = current_ui().available();
        });
    };
    frame(body);
    EXPECT_EQ(rect_text(strip), "[6 866 1434 894]"); // a margin of 6 on every side
    EXPECT_EQ(rect_text(above), "[12 568 1428 852]");
    EXPECT_EQ(rest.Max.y, 560);
    std::map<std::string, std::string> areas;
    for (const AreaEntry& area : areas_previous())
        areas[area.name + "/" + area.side] = rect_text(area.rect);
    EXPECT_EQ(areas["foot/footer"], "[0 860 1440 900]");
    // Its top edge is no handle: a drag there leaves it as it was.
    frame(body, {InputEvent::pointer_moved(ImVec2(700, 860))});
    frame(body, {InputEvent::pointer_button(ImVec2(700, 860), PointerButton::Primary, true)});
    frame(body, {InputEvent::pointer_moved(ImVec2(700, 700))});
    frame(body, {InputEvent::pointer_button(ImVec2(700, 700), PointerButton::Primary, false)});
    frame(body);
    EXPECT_EQ(rect_text(strip), "[6 866 1434 894]");
}

TEST_F(PanelLayout, ColumnCentredLeavesEqualRoomOnBothSides) {
    ImRect column, after;
    frame([&] {
        on_screen([&] {
            column_centered(400, [&] {
                column = current_ui().max_rect();
                label("in the column");
            });
            after = current_ui().available();
        });
    });
    EXPECT_EQ(column.Min.x, 520);
    EXPECT_EQ(column.Max.x, 920);
    EXPECT_GT(after.Min.y, column.Min.y); // what follows goes below the column
}

// ---- scroll areas ----

struct ScrollSeen {
    float y = 0;
    float max = 0;
};

// A scroll area over the whole window holding `lines` labels; what its window's scroll was.
ScrollSeen draw_scroll(const std::string& name, int lines) {
    ScrollSeen seen;
    scroll(name, [&] {
        for (int i = 0; i < lines; ++i)
            label("line " + std::to_string(i));
        seen = {ImGui::GetScrollY(), ImGui::GetScrollMaxY()};
    });
    return seen;
}

TEST_F(PanelLayout, ScrollAreasNamedChatKeepTheEndInViewAsTheyGrow) {
    struct Case {
        const char* name;
        bool sticks;
    } cases[] = {{"chat-log", true}, {"chat", true}, {"ch", false}, {"Chat", false}, {"my chat", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessWindow window;
        ScrollSeen seen;
        int lines = 100;
        testing::BodyApp app([&] { ui_frame([&] { seen = draw_scroll(c.name, lines); }); });
        for (int step = 0; step < 3; ++step) {
            lines += 50;
            window.frame(app);
            // A sticking area asks for the frame that scrolls it, even though no input comes.
            const int asked = window.settle(app);
            EXPECT_EQ(asked > 0, c.sticks) << "at " << lines << " lines";
            window.frame(app);
            ASSERT_GT(seen.max, 0);
            EXPECT_EQ(seen.y, c.sticks ? seen.max : 0) << "at " << lines << " lines";
        }
    }
}

TEST_F(PanelLayout, AChatAreaScrolledAwayFromTheEndStaysWhereTheUserLeftIt) {
    HeadlessWindow window;
    ScrollSeen seen;
    int lines = 200;
    testing::BodyApp app([&] { ui_frame([&] { seen = draw_scroll("chat", lines); }); });
    window.frame(app);
    window.settle(app);
    window.frame(app, {InputEvent::pointer_moved(ImVec2(400, 400))});
    window.frame(app, {InputEvent::wheel(ImVec2(0, 300))}); // towards the start
    window.settle(app);
    const float left_at = seen.y;
    ASSERT_LT(left_at, seen.max);
    lines += 100;
    window.frame(app);
    window.settle(app);
    window.frame(app);
    EXPECT_EQ(seen.y, left_at);
}

// ---- pop-out window ----

TEST_F(PanelLayout, PopoutWindowAnswersFalseInTheFrameItIsClosed) {
    ImVec2 close_at;
    int body_runs = 0;
    std::vector<bool> answers;
    auto body = [&] {
        answers.push_back(popout_window("assistant", "Tarq Studio · Claude", 420, 300, [&] {
            ++body_runs;
            ImGuiWindow* window = ImGui::GetCurrentWindow();
            const ImRect bar = window->TitleBarRect();
            const ImGuiStyle& style = ImGui::GetStyle();
            close_at = ImVec2(bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() / 2,
                              bar.Min.y + style.FramePadding.y + ImGui::GetFontSize() / 2);
            label("the assistant");
        }));
    };
    frame(body);
    frame(body);
    EXPECT_GT(body_runs, 0);
    answers.clear();
    click(body, close_at);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    // It keeps nothing: drawn again, it is open again.
    answers.clear();
    frame(body);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(PanelLayout, PopoutWindowIsNeverSmallerThan360By240) {
    ImVec2 size;
    auto body = [&] {
        popout_window("small", "Tarq Studio · Claude", 100, 80, [&] { size = ImGui::GetCurrentWindow()->Size; });
    };
    frame(body);
    frame(body);
    EXPECT_EQ(size.x, 360);
    EXPECT_EQ(size.y, 240);
}

TEST_F(PanelLayout, PopoutWindowFirstOpensClearOfTheRightEdgeItIsGiven) {
    struct Case {
        float clear_right;
        float left, right; // of its first place on the 1440-point screen
    } cases[] = {
        {0, 310, 1130},     // centred on the screen
        {400, 110, 930},    // centred in the 1040 points left of a 400-point panel
        {1200, 540, 900},   // no room: at its least width, centred on the screen
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clear_right);
        ImRect rect;
        // A name of its own per case: the place is only chosen the first time.
        const std::string name = "first-" + std::to_string(n++);
        auto body = [&] {
            popout_window(name, "Tarq Studio · Claude", 820, 620, [&] { rect = ImGui::GetCurrentWindow()->Rect(); },
                          c.clear_right);
        };
        frame(body);
        frame(body);
        EXPECT_EQ(rect.Min.x, c.left);
        EXPECT_EQ(rect.Max.x, c.right);
    }
}

} // namespace
} // namespace tarq
