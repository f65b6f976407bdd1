// The code editor in a headless window: Tab, paging by the lines in view, the cursor kept in view,
// and the colours it draws in.
#include "runtime/window/editor/editor.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/highlight.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/editor/editor_buffer.h"
#include "tests/support/window/screen.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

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

// Two editors side by side, each in half of the window.
void two_editors(std::string_view left, std::string_view right) {
    Ui& ui = current_ui();
    Ui left_half = ui_child(ui, ImRect(ImVec2(0, 0), ImVec2(700, 900)), Flow::TopDown, CrossAlign::Min);
    with_ui(left_half, [&] { code_input(left); });
    Ui right_half = ui_child(ui, ImRect(ImVec2(740, 0), ImVec2(1440, 900)), Flow::TopDown, CrossAlign::Min);
    with_ui(right_half, [&] { code_input(right); });
}

TEST(CodeEditor, TwoEditorsKeepTheirOwnScrollAndColours) {
    std::string calls, comments;
    for (int i = 1; i <= 400; ++i) {
        calls += "fn f" + std::to_string(i) + "()\n";
        comments += "# note " + std::to_string(i) + "\n";
    }
    state_set("t.code.left", calls);
    state_set("t.code.right", comments);
    Screen screen([] { two_editors("t.code.left", "t.code.right"); });
    screen.frame();
    screen.click({200, 12}); // the left one is edited
    ImGuiWindow* left = scroll_area(screen.context(), "t.code.left");
    ImGuiWindow* right = scroll_area(screen.context(), "t.code.right");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    // The wheel scrolls the edited one away from its cursor: it stays there, frame after frame.
    screen.frame({InputEvent::pointer_moved({300, 400})});
    screen.frame({InputEvent::wheel({0, -600})});
    for (int i = 0; i < 5; ++i)
        screen.frame({InputEvent::pointer_moved({300.0f + float(i), 400})});
    const float left_scroll = left->Scroll.y;
    EXPECT_GT(left_scroll, 100);
    EXPECT_EQ(right->Scroll.y, 0);

    screen.frame({InputEvent::pointer_moved({1000, 400})});
    screen.frame({InputEvent::wheel({0, -300})});
    screen.frame();
    EXPECT_GT(right->Scroll.y, 50);
    EXPECT_EQ(left->Scroll.y, left_scroll);
    // Both are coloured in the same frame, each by its own text.
    EXPECT_TRUE(drew_colour(screen.context(), code_colour(TokenClass::Keyword, false)));
    EXPECT_TRUE(drew_colour(screen.context(), code_colour(TokenClass::Comment, false)));

    // Typing into the left one brings its cursor back into view; the right one stays.
    screen.type("x");
    EXPECT_LT(left->Scroll.y, left_scroll);
    EXPECT_GT(right->Scroll.y, 50);
    EXPECT_EQ(state_get("t.code.left").substr(0, 9), "fn f1()x\n");
}

// The left edge of the text cursor this frame drew, or -1.
float drawn_cursor_x(ImGuiContext& ctx) {
    const ImU32 packed = IM_COL32(192, 222, 255, 255); // the dark theme's cursor
    float x = -1;
    for (ImGuiWindow* window : ctx.Windows)
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            if (vertex.col == packed && (x < 0 || vertex.pos.x < x))
                x = vertex.pos.x;
    return x;
}

TEST(CodeEditor, CrLfLinesPutTheCursorWhereTextGoesAndKeepTheirEnds) {
    state_set("t.code.crlf", "fn main():\r\n    x\r\n");
    ImFont* font = nullptr;
    Screen screen([&] {
        theme_set("dark");
        font = text_style_font(TextStyle::Monospace);
        code_input("t.code.crlf");
    });
    screen.frame();
    screen.click({300, 8}); // right of the first line's end
    ImGuiWindow* area = scroll_area(screen.context(), "t.code.crlf");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(font, nullptr);
    const float advance = font->GetCharAdvance('0') * text_style_size(TextStyle::Monospace) / font->FontSize;
    // The text starts 10 points, two digits and a 6-point gap from the area's left edge.
    const float text_left = area->Pos.x + 10 + 2 * advance + 6;

    struct Step {
        const char* name;
        std::function<void()> act;
        std::size_t cursor;
        float column;
    };
    const Step steps[] = {
        {"a click past the end stops before the CR", [] {}, 10, 10},
        {"End too", [&] { screen.key(ImGuiKey_End); }, 10, 10},
        {"typing goes before the CR", [&] { screen.type("Z"); }, 11, 11},
        {"right goes over the whole line end", [&] { screen.key(ImGuiKey_RightArrow); }, 13, 0},
        {"left comes back before the CR", [&] { screen.key(ImGuiKey_LeftArrow); }, 11, 11},
        {"Home", [&] { screen.key(ImGuiKey_Home); }, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_NE(code_editor_buffer("t.code.crlf"), nullptr);
        EXPECT_EQ(code_editor_buffer("t.code.crlf")->cursor(), step.cursor);
        EXPECT_NEAR(drawn_cursor_x(screen.context()), text_left + step.column * advance, 1.5f);
    }
    screen.key(ImGuiKey_End);
    screen.key(ImGuiKey_Enter);
    screen.type("y");
    EXPECT_EQ(state_get("t.code.crlf"), "fn main():Z\r\ny\r\n    x\r\n") << "a new line in a CR LF file is CR LF";
    screen.frame({InputEvent::paste("a\nb")});
    EXPECT_EQ(state_get("t.code.crlf"), "fn main():Z\r\nya\r\nb\r\n    x\r\n");
}

TEST(CodeEditor, ALineOfMegabytesIsDrawnAndTypedIntoAtItsFarEnd) {
    std::string line;
    while (line.size() < 2'000'000)
        line += "let x = f(\"a\") + ";
    line += "last";
    state_set("t.code.long", line);
    Screen screen([] {
        theme_set("dark");
        code_input("t.code.long");
    });
    screen.frame();
    screen.click({300, 8});
    screen.key(ImGuiKey_End);
    screen.frame();
    ImGuiWindow* area = scroll_area(screen.context(), "t.code.long");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->Scroll.x, 1e6f);
    // The end of the line is in view, coloured, with the cursor after it.
    const float cursor = drawn_cursor_x(screen.context());
    EXPECT_GT(cursor, area->InnerRect.Min.x);
    EXPECT_LT(cursor, area->InnerRect.Max.x);
    for (TokenClass token : {TokenClass::Keyword, TokenClass::Call, TokenClass::String}) {
        SCOPED_TRACE(int(token));
        const Rgba colour = code_colour(token, false);
        int inked = 0;
        for (const ImDrawVert& vertex : area->DrawList->VtxBuffer)
            inked += vertex.col == IM_COL32(colour.r, colour.g, colour.b, 255) && vertex.pos.x > area->InnerRect.Min.x
                     && vertex.pos.x < cursor;
        EXPECT_GT(inked, 0);
    }
    screen.type("Z");
    const std::string stored = state_get("t.code.long");
    EXPECT_EQ(stored.size(), line.size() + 1);
    EXPECT_EQ(stored.substr(stored.size() - 5), "lastZ");
}

TEST(CodeEditor, EscapeLeavesTheEditorAndKeepsWhatWasTyped) {
    state_set("t.code.escape", "kept");
    Screen screen([] { code_input("t.code.escape"); });
    screen.frame();
    screen.click({300, 8});
    screen.type("!");
    screen.key(ImGuiKey_Escape);
    screen.type("?");
    EXPECT_EQ(state_get("t.code.escape"), "kept!");
    screen.click({300, 8});
    screen.key(ImGuiKey_Z, {.ctrl = true, .command = true});
    EXPECT_EQ(state_get("t.code.escape"), "kept") << "undone";
}

// Keys pressed as a person types them: the press, the character it types, the release.
std::vector<InputEvent> typed_keys(std::string_view text) {
    std::vector<InputEvent> events;
    for (char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        const ImGuiKey key = c == ' ' ? ImGuiKey_Space : ImGuiKey(ImGuiKey_A + (std::tolower(c) - 'a'));
        const Modifiers held{.shift = upper};
        events.push_back(InputEvent::key_event(key, true, held, false, char32_t(c)));
        events.push_back(InputEvent::text_event(std::string(1, c)));
        events.push_back(InputEvent::key_event(key, false, held, false, char32_t(c)));
    }
    return events;
}

TEST(CodeEditor, EverythingTypedInOneFrameGoesInThatFrame) {
    state_set("t.code.fast", "");
    Screen screen([] { code_input("t.code.fast"); });
    screen.frame();
    screen.click({200, 12});
    screen.frame_once(typed_keys("fn Main x"));
    EXPECT_EQ(state_get("t.code.fast"), "fn Main x");
    // The keys that are not typed still act, in order with the text around them.
    std::vector<InputEvent> events = typed_keys("ab");
    events.push_back(InputEvent::key_event(ImGuiKey_Backspace, true));
    events.push_back(InputEvent::key_event(ImGuiKey_Backspace, false));
    const std::vector<InputEvent> more = typed_keys("c");
    events.insert(events.end(), more.begin(), more.end());
    screen.frame(events);
    EXPECT_EQ(state_get("t.code.fast"), "fn Main xac");
    screen.key(ImGuiKey_A, {.ctrl = true, .command = true});
    screen.frame(typed_keys("z"));
    EXPECT_EQ(state_get("t.code.fast"), "z") << "Ctrl+A still selects all";
}

TEST(CodeEditor, AFrameInWhichNothingChangedReadsNoTextFromTheStore) {
    state_set("t.code.same", "first");
    Screen screen([] { code_input("t.code.same"); });
    screen.frame();
    const std::uint64_t seen = state_revision("t.code.same");
    screen.frame();
    screen.frame();
    EXPECT_EQ(state_revision("t.code.same"), seen) << "nothing written back";
    // Written from outside, also with the same length: the editor shows it.
    state_set("t.code.same", "other");
    screen.frame();
    EXPECT_EQ(code_editor_buffer("t.code.same")->text(), "other");
    // Typed: the store gets the edit and the editor does not take it back in as a change from outside.
    screen.click({300, 12});
    screen.key(ImGuiKey_End);
    screen.type("!");
    EXPECT_EQ(state_get("t.code.same"), "other!");
    const std::uint64_t after_typing = state_revision("t.code.same");
    screen.frame();
    EXPECT_EQ(state_revision("t.code.same"), after_typing);
    // A key written in between by someone else wins over a stale splice.
    state_set("t.code.same", "theirs");
    screen.type("?");
    EXPECT_EQ(state_get("t.code.same"), "theirs?");
}

} // namespace
} // namespace tarq
