// The code editor in a headless window: Tab, paging by the lines in view, the cursor kept in view,
// and the colours it draws in.
#include "runtime/window/editor.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/highlight.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "tests/support/window/screen.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

using testing::Screen;

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + (i < count ? "\n" : "");
    return text;
}

// The editor's scroll area on the key.
ImGuiWindow* scroll_area(ImGuiContext& ctx, std::string_view key) {
    const ImGuiID id = ui_pair_id("tarq-editor", key);
    for (ImGuiWindow* window : ctx.Windows)
        if (window->ChildId == id)
            return window;
    return nullptr;
}

// The line (from 0) of the first `mark` in the text.
std::size_t line_of(const std::string& text, char mark) {
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? std::string::npos : code_line_count(std::string_view(text).substr(0, at)) - 1;
}

TEST(CodeEditor, TabIsTypedIntoTheText) {
    state_set("t.code.tab", "");
    Screen screen([] { code_input("t.code.tab"); });
    screen.frame();
    screen.click({200, 12});
    screen.type("a");
    screen.key(ImGuiKey_Tab);
    screen.type("b");
    EXPECT_EQ(state_get("t.code.tab"), "a\tb");
}

TEST(CodeEditor, PageDownMovesByTheLinesInViewAndTheViewFollowsTheCursor) {
    state_set("t.code.page", numbered_lines(400));
    Screen screen([] { code_input("t.code.page"); });
    screen.frame();
    screen.click({200, 12}); // on the first line
    ImGuiWindow* area = scroll_area(screen.context(), "t.code.page");
    ASSERT_NE(area, nullptr);
    const float line_height = text_style_size(TextStyle::Monospace);
    const float rows = area->InnerRect.GetHeight() / line_height;
    EXPECT_EQ(area->Scroll.y, 0);

    screen.key(ImGuiKey_PageDown);
    screen.key(ImGuiKey_PageDown);
    screen.type("#");
    const std::size_t line = line_of(state_get("t.code.page"), '#');
    // Two pages down: about twice the rows in view, far from the end of the text.
    EXPECT_GT(float(line), 1.5f * rows);
    EXPECT_LT(float(line), 2.5f * rows);
    // The cursor's line is in view.
    const float line_top = float(line) * line_height;
    EXPECT_GT(area->Scroll.y, 0);
    EXPECT_LE(area->Scroll.y, line_top) << line << " " << rows;
    EXPECT_GE(area->Scroll.y + area->InnerRect.GetHeight(), line_top + line_height) << line << " " << rows;

    screen.key(ImGuiKey_PageUp);
    screen.key(ImGuiKey_PageUp);
    screen.key(ImGuiKey_PageUp);
    screen.type("@");
    EXPECT_EQ(line_of(state_get("t.code.page"), '@'), 0u);
    EXPECT_EQ(area->Scroll.y, 0);
}

TEST(CodeEditor, TheEndOfALongLineScrollsIntoViewSideways) {
    state_set("t.code.wide", std::string(600, 'x'));
    Screen screen([] { code_input("t.code.wide"); });
    screen.frame();
    screen.click({200, 12});
    screen.key(ImGuiKey_End);
    ImGuiWindow* area = scroll_area(screen.context(), "t.code.wide");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->ScrollMax.x, 0);
    EXPECT_GT(area->Scroll.x, 0);
}

// Whether the frame drew a vertex of that colour.
bool drew_colour(ImGuiContext& ctx, Rgba colour) {
    const ImU32 packed = IM_COL32(colour.r, colour.g, colour.b, 255);
    for (ImGuiWindow* window : ctx.Windows)
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            if (vertex.col == packed)
                return true;
    return false;
}

TEST(CodeEditor, DrawsTheTextInThePaletteOfTheThemeInUse) {
    state_set("t.code.colour", "fn main()");
    bool light = false;
    Screen screen([&] {
        theme_set(light ? "light" : "dark");
        code_input("t.code.colour");
    });
    screen.frame();
    EXPECT_TRUE(drew_colour(screen.context(), code_colour(TokenClass::Keyword, false)));
    EXPECT_TRUE(drew_colour(screen.context(), code_colour(TokenClass::Call, false)));
    // The same text after a theme switch: not the colouring cached for the other palette.
    light = true;
    screen.frame();
    EXPECT_TRUE(drew_colour(screen.context(), code_colour(TokenClass::Keyword, true)));
    EXPECT_FALSE(drew_colour(screen.context(), code_colour(TokenClass::Keyword, false)));
    light = false;
    screen.frame();
}

} // namespace
} // namespace tarq
