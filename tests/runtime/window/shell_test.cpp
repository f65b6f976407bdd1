// frame_step's own repaint rules, in a headless window: what a frame asks for without input.
#include "runtime/window/shell.h"

#include "tests/support/window/headless.h"

#include "imgui_stdlib.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

using testing::BodyApp;
using testing::HeadlessWindow;

// Both passes do the same in a window of their own and differ only in the focus flag, so a caret
// deadline left by one cannot show up in the other.
TEST(FrameStep, AFocusedTextFieldAsksForCaretFramesOnlyWhileTheWindowHasTheKeyboard) {
    for (bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "window focused" : "focus elsewhere");
        HeadlessWindow window;
        std::string text;
        BodyApp app([&] {
            ImGui::SetNextItemWidth(300);
            ImGui::InputText("##field", &text);
        });
        window.frame(app);
        // The first frame lays the field out; this one clicks into it to make it active.
        window.frame(app, {InputEvent::pointer_moved(ImVec2(20, 8)),
                           InputEvent::pointer_button(ImVec2(20, 8), PointerButton::Primary, true),
                           InputEvent::pointer_button(ImVec2(20, 8), PointerButton::Primary, false)});
        window.settle(app);
        // Without an active field the unfocused pass would find no deadline either and prove
        // nothing.
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        // Focus changes only after the click, so both passes start from an active field.
        app.hook = [focused](RawInput& raw) { raw.focused = focused; };
        window.frame(app);
        window.settle(app);
        EXPECT_EQ(window.schedule().deadline().has_value(), focused);
    }
}

} // namespace
} // namespace tarq
