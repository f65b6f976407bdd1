// The harness in the window's terms: scrolling a widget into view, and the grammar's keys as ImGui's.
#include "runtime/window/script_input.h"

#include "tests/support/window/headless.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace tarq {
namespace {

using testing::HeadlessWindow;

// The target is a button inside a scroll area that lies in another scroll area. Centring it takes
// a scroll of both, because moving the inner area alone leaves the target low in the outer view.
TEST(ScrollIntoView, CentresTheTargetInEveryEnclosingScrollArea) {
    HeadlessWindow window;
    int frame = 0;
    ImRect target, inner_view, outer_view;
    testing::BodyApp app([&] {
        ++frame;
        ImGui::BeginChild("outer", ImVec2(400, 400));
        outer_view = ImGui::GetCurrentWindow()->InnerRect;
        ImGui::Dummy(ImVec2(10, 300)); // the inner area starts in view and runs out of it
        ImGui::BeginChild("inner", ImVec2(300, 200));
        inner_view = ImGui::GetCurrentWindow()->InnerRect;
        for (int i = 0; i < 100; ++i) {
            ImGui::Button(("Item " + std::to_string(i)).c_str());
            if (i == 80) {
                // Taken anew in each frame, so after the last one it holds the place where the
                // button ended up, not where it was when the scroll was asked for.
                target = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                // Once the areas know how far they can scroll.
                if (frame == 2)
                    scroll_into_view({target.Min.x, target.Min.y, target.Max.x, target.Max.y});
            }
        }
        ImGui::EndChild();
        // Content below the inner area gives the outer one room to scroll. Without it the outer
        // area could reach its end before the target is centred.
        ImGui::Dummy(ImVec2(10, 1000));
        ImGui::EndChild();
    });
    // The request is made in frame 2; the frames after it let the new scroll positions reach the
    // layout.
    for (int i = 0; i < 4; ++i)
        window.frame(app);
    EXPECT_NEAR(target.GetCenter().y, inner_view.GetCenter().y, 1.5f);
    EXPECT_NEAR(target.GetCenter().y, outer_view.GetCenter().y, 1.5f);
}

TEST(ImGuiKeyOfKey, CoversTheKeyboardAndNothingElse) {
    EXPECT_EQ(imgui_key(Key::PageDown), ImGuiKey_PageDown);
    EXPECT_EQ(imgui_key(Key::Num7), ImGuiKey_7);
    EXPECT_EQ(imgui_key(Key::Q), ImGuiKey_Q);
    EXPECT_EQ(imgui_key(Key::F24), ImGuiKey_F24);
    EXPECT_EQ(imgui_key(Key::Backtick), ImGuiKey_GraveAccent);
    // Dear ImGui names function keys up to F24 and has no key for the plus character, so these two
    // give no value.
    EXPECT_EQ(imgui_key(Key::F25), std::nullopt);
    EXPECT_EQ(imgui_key(Key::Plus), std::nullopt);
}

TEST(KeyOfImGuiKey, UndoesImGuiKeyOfKey) {
    // Walks the enumerators by number up to F35, and a key added after that would not be visited.
    // Keys without an ImGui counterpart are skipped.
    for (int k = 0; k <= int(Key::F35); ++k) {
        SCOPED_TRACE(key_name(Key(k)));
        if (auto imgui = imgui_key(Key(k))) {
            EXPECT_EQ(key_from_imgui(*imgui), Key(k));
        }
    }
    EXPECT_EQ(key_from_imgui(ImGuiKey_KeypadEnter), std::nullopt);
    EXPECT_EQ(key_from_imgui(ImGuiKey_LeftCtrl), std::nullopt);
    EXPECT_EQ(key_from_imgui(ImGuiKey_None), std::nullopt);
    EXPECT_EQ(key_from_imgui(ImGuiKey_MouseLeft), std::nullopt);
}

} // namespace
} // namespace tarq
