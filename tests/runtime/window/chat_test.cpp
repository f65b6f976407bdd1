// The chat message body and the metric card body in a headless window: which blocks get their buttons,
// what "Use in editor" sets, and the colours prose and captions are drawn in.
#include "runtime/window/chat.h"

#include "runtime/window/highlight.h"
#include "runtime/window/ui.h"
#include "runtime/window/registry.h"
#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarq {
namespace {

using testing::HeadlessWindow;
using testing::run_ui_frame;

constexpr Rgba kHeaderColour{255, 138, 61, 255};

// What one drawing of a body left behind.
struct Drawn {
    float height = 0;   // of what the body placed
    ImRect last_item;   // ImGui's last item: the Copy button when the message ends with a Tarq block
    std::vector<ImU32> colours; // of the vertices the body added
};

// Runs the body inside the current frame and takes the difference: how far the layout cursor moved
// down, and which vertices were added. It needs an active Ui and ImGui window, so call it only
// from within run_ui_frame. Vertices that a body puts into a child window go to that window's own
// draw list and are not collected.
Drawn draw(const std::function<void()>& body) {
    Drawn drawn;
    Ui& ui = current_ui();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // An index rather than a pointer, since the vertex buffer may move when the body makes it
    // grow.
    const int first = draw_list->VtxBuffer.Size;
    const float top = ui.cursor().y;
    body();
    drawn.height = ui.cursor().y - top;
    drawn.last_item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    for (int i = first; i < draw_list->VtxBuffer.Size; ++i)
        drawn.colours.push_back(draw_list->VtxBuffer[i].col);
    return drawn;
}

// The pair is resolved to one packed colour at the time of this call, so the theme must still be
// the one the body was drawn in.
bool has_colour(const Drawn& drawn, ColourPair pair) {
    return std::find(drawn.colours.begin(), drawn.colours.end(), theme_u32(pair)) != drawn.colours.end();
}

TEST(ChatMessageBody, OnlyTarqBlocksGetButtonsAndNotWhileBusy) {
    struct Case {
        const char* message;
        bool buttons; // when not busy; busy, no block has any
    } cases[] = {
        {"Here:```tq\nx = 1\n``` done", true},
        {"```tqp\n# page\n```", true},
        {"Here:```js\nx = 1\n``` done", false},
        {"Here:```\nx = 1\n``` done", false},
        {"No code at all.", false},
    };
    HeadlessWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        float idle = 0, busy = 0;
        // Both states are drawn in the same frame with the same message, so a difference in height
        // can only come from the row of buttons.
        run_ui_frame(window, [&] {
            bool use = false;
            idle = draw([&] { chat_message_body("Tarq", kHeaderColour, c.message, "assistant", false, use); }).height;
            busy = draw([&] { chat_message_body("Tarq", kHeaderColour, c.message, "assistant", true, use); }).height;
        });
        if (c.buttons)
            EXPECT_GT(idle, busy + 20); // a row of buttons at least 26 high
        else
            EXPECT_FLOAT_EQ(idle, busy);
    }
}

TEST(ChatMessageBody, UseInEditorSetsTheFlagInTheFrameOfTheClick) {
    HeadlessWindow window;
    bool use = false;
    ImRect copy;
    float row_left = 0;
    // The same body runs in each frame and writes to the same flag, which nothing here resets. The
    // two positions are taken again each time.
    auto body = [&] {
        // Read before the message is drawn, while the available space still begins at the left
        // edge of the body.
        row_left = current_ui().available().Min.x;
        copy = draw([&] { chat_message_body("Tarq", kHeaderColour, "```tq\nx = 1\n```", "assistant", false, use); }).last_item;
    };
    // A first frame without input is needed to learn where the buttons are before the pointer can
    // aim at them.
    run_ui_frame(window, body);
    ASSERT_GT(copy.GetWidth(), 0);
    // "Use in editor" starts the row the Copy button ends.
    const ImVec2 at(row_left + 10, copy.GetCenter().y);
    // Move, press and release each get a frame of their own. The button acts on the release, so
    // the flag is still false after the press.
    run_ui_frame(window, body, {InputEvent::pointer_moved(at)});
    run_ui_frame(window, body, {InputEvent::pointer_button(at, PointerButton::Primary, true)});
    EXPECT_FALSE(use);
    run_ui_frame(window, body, {InputEvent::pointer_button(at, PointerButton::Primary, false)});
    EXPECT_TRUE(use);
}

class ChatMessageScripted : public testing::ScriptedTest {};

TEST_F(ChatMessageScripted, UseInEditorAndCopyAreScriptLabelsWhereTheyAreDrawn) {
    HeadlessWindow window;
    ImRect copy;
    run_ui_frame(window, [&] {
        bool use = false;
        copy = draw([&] { chat_message_body("Tarq", kHeaderColour, "```tq\nx = 1\n```", "assistant", false, use); }).last_item;
    });
    // Comes after the frame in which the labels were noted and before they are looked up.
    label_registry_roll();
    const std::optional<Rect> use_at = label_find("Use in editor", 1, ""), copy_at = label_find("Copy", 1, "");
    ASSERT_TRUE(use_at && copy_at);
    // The label must cover exactly the rectangle of the drawn button, or a script aiming at the
    // label could miss it.
    EXPECT_EQ(*copy_at, (Rect{copy.Min.x, copy.Min.y, copy.Max.x, copy.Max.y}));
    EXPECT_LT(use_at->max_x, copy_at->min_x);
}

TEST(ChatMessageBody, OnlyTheExactSpeakerSystemDimsTheProse) {
    // The speaker is compared exactly: a capital letter or a trailing blank is enough to keep the
    // normal text colour.
    struct Case {
        const char* who;
        bool dim;
    } cases[] = {{"system", true}, {"System", false}, {"user", false}, {"system ", false}};
    HeadlessWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        Drawn drawn;
        run_ui_frame(window, [&] {
            bool use = false;
            drawn = draw([&] { chat_message_body("Problem", kHeaderColour, "Words only.", c.who, false, use); });
        });
        EXPECT_EQ(has_colour(drawn, palette::kTextDim), c.dim);
        // Checked along with the dim colour, so that dimming has to replace the normal colour and
        // not merely appear beside it.
        EXPECT_EQ(has_colour(drawn, palette::kText), !c.dim);
    }
}

TEST(ChatMessageBody, TarqBlocksAreColouredAsTarqCodeAndOthersArePlain) {
    struct Case {
        const char* message;
        bool coloured;
    } cases[] = {
        {"```tq\nfn main():\n    print(1)\n```", true},
        {"```tqp\nfn main():\n```", true},
        {"```py\nfn main():\n```", false},
        {"```\nfn main():\n```", false},
    };
    HeadlessWindow window;
    auto packed = [](Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }; // opaque colours
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Drawn drawn;
        run_ui_frame(window, [&] {
            bool use = false;
            // Drawn as busy so that no buttons appear and their vertices cannot add colours to the
            // search.
            drawn = draw([&] { chat_message_body("Tarq", kHeaderColour, c.message, "assistant", true, use); });
        });
        const auto has = [&](ImU32 colour) {
            return std::find(drawn.colours.begin(), drawn.colours.end(), colour) != drawn.colours.end();
        };
        // The argument false asks for the dark palette, so this relies on the dark theme being in
        // use when the message is drawn.
        EXPECT_EQ(has(packed(code_colour(TokenClass::Keyword, false))), c.coloured); // "fn" and ":"
        // The second token class shows that the code was really split into tokens and not painted
        // in a single colour.
        EXPECT_EQ(has(packed(code_colour(TokenClass::Call, false))), c.coloured);    // "main"
    }
}

TEST(MetricCardBody, ShowsTheNameAboveTheValueInTheirColours) {
    HeadlessWindow window;
    theme_apply(window.context()); // the value takes the style's text colour
    Drawn drawn;
    run_ui_frame(window, [&] { drawn = draw([] { metric_card_body("Tasks done", "3 / 5"); }); });
    EXPECT_TRUE(has_colour(drawn, palette::kTextDim)); // the caption
    EXPECT_TRUE(has_colour(drawn, palette::kText));    // the value
    EXPECT_GT(drawn.height, 11 + 26);
}

} // namespace
} // namespace tarq
