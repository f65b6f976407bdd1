// The editor area and the Saving card in a headless window, driven by pointer events at the rects
// their labels register with the script harness: the tab strip's clicks and glyphs, the page card,
// the autosave choice.
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/utf8.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"
#include "runtime/window/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;

namespace {

class EditorArea : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        static int s_projects = 0;
        m_project = "p" + std::to_string(++s_projects);
        for (const char* key : {"tabs", "file", "proj", "selected", "view", "page.mode", "set.loaded", "set:autosave"})
            state_set(key, "");
        toasts_clear();
        fonts_setup(m_window.context()); // the icon glyphs come with the built-in fonts
    }

    std::string at(const std::string& name) const { return m_project + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const { return ws.write(at(name), text); }

    // One frame of the body; what it registered becomes what label_find sees.
    void frame(std::vector<InputEvent> events = {}) {
        tarq::testing::run_ui_frame(m_window, [this] {
            m_font = text_style_font(TextStyle::Body);
            m_body();
        }, std::move(events));
        label_registry_roll();
    }
    // Where the label is now: a frame first, as the last one may have changed what is drawn.
    Rect rect_of(std::string_view label) {
        frame();
        std::optional<Rect> rect = label_find(label, 1, "");
        EXPECT_TRUE(rect) << label;
        return rect.value_or(Rect{});
    }
    bool shown(std::string_view label) const {
        for (const LabelEntry& entry : labels_previous())
            if (entry.text == label)
                return true;
        return false;
    }
    bool field_shown(std::string_view key) const {
        for (const LabelEntry& entry : fields_previous())
            if (entry.text == key)
                return true;
        return false;
    }
    // Moves there, presses and releases the button there, a frame for each.
    void click(ImVec2 at, PointerButton button = PointerButton::Primary) {
        frame({InputEvent::pointer_moved(at)});
        frame();
        frame({InputEvent::pointer_button(at, button, true)});
        frame({InputEvent::pointer_button(at, button, false)});
    }
    void tap(std::string_view label) {
        Rect rect = rect_of(label);
        click(ImVec2(rect.centre_x(), rect.centre_y()));
    }
    // Where a tab's close box is: 14 points left of its right edge, centred vertically.
    static ImVec2 close_box_of(const Rect& tab) { return ImVec2(tab.max_x - 14, tab.centre_y()); }

    // True when the last frame drew the glyph with its top-left corner inside the rect: every glyph
    // quad starts at the glyph's top-left texture corner.
    bool glyph_drawn_in(char32_t code, const Rect& within) const {
        const ImFontGlyph* glyph = m_font->FindGlyphNoFallback(static_cast<ImWchar>(code));
        if (!glyph)
            return false;
        ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list)
            for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
                if (vertex.uv.x == glyph->U0 && vertex.uv.y == glyph->V0 && within.contains(vertex.pos.x, vertex.pos.y))
                    return true;
        return false;
    }
    // True when the last frame filled a shape in the colour with a vertex inside the rect (shapes
    // take the atlas's white pixel, text its glyphs).
    bool shape_drawn_in(ImU32 colour, const Rect& within) const {
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list)
            for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
                if (vertex.uv.x == white.x && vertex.uv.y == white.y && vertex.col == colour
                    && within.contains(vertex.pos.x, vertex.pos.y))
                    return true;
        return false;
    }
    bool dot_drawn_in(const Rect& within) const { return shape_drawn_in(theme_u32(palette::kTextDim), within); }
    static char32_t code_of(std::string_view glyph) {
        std::size_t at = 0;
        return utf8_next(glyph, at);
    }
    static Rect around(ImVec2 centre, float half) {
        return Rect{centre.x - half, centre.y - half, centre.x + half, centre.y + half};
    }

    TempWorkspace ws;
    std::string m_project;
    HeadlessWindow m_window;
    ImFont* m_font = nullptr;
    std::function<void()> m_body = editor_area_draw;
};

TEST_F(EditorArea, APressInTheCloseBoxClosesAndElsewhereOpens) {
    for (const char* name : {"a.tq", "b.tq", "c.tq"})
        write(name, std::string(name) + "\n");
    for (const char* name : {"a.tq", "b.tq", "c.tq"})
        open_file(at(name));
    frame();
    const Rect a = rect_of("a.tq"), b = rect_of("b.tq");
    EXPECT_EQ(a.max_y - a.min_y, 34);
    EXPECT_EQ(a.min_x, 4);          // after the strip's 4-point gap
    EXPECT_LT(a.max_x, b.min_x);

    // The name and the icon are no close box: they open the tab.
    click(ImVec2(a.min_x + 14, a.centre_y()));
    EXPECT_EQ(state_get("file"), at("a.tq"));
    click(ImVec2(b.centre_x(), b.centre_y()));
    EXPECT_EQ(state_get("file"), at("b.tq"));

    // The close box of a tab that is not open closes it and leaves the open file alone.
    click(close_box_of(rect_of("a.tq")));
    EXPECT_EQ(tabs_list(), (std::vector<Text>{at("b.tq"), at("c.tq")}));
    EXPECT_EQ(state_get("file"), at("b.tq"));
    EXPECT_EQ(state_get("loaded:" + at("a.tq")), "");

    // Just outside the box, on the tab, opens it.
    const Rect c = rect_of("c.tq");
    click(ImVec2(c.max_x - 14 - 12, c.centre_y()));
    EXPECT_EQ(state_get("file"), at("c.tq"));
}

TEST_F(EditorArea, AMiddleClickClosesAnyTabSavingItFirst) {
    write("a.tq", "old\n");
    write("b.tq", "b\n");
    open_file(at("a.tq"));
    open_file(at("b.tq"));
    state_set(buf_key(at("a.tq")), "edited\n");
    frame();
    const Rect a = rect_of("a.tq");
    click(ImVec2(a.centre_x(), a.centre_y()), PointerButton::Middle);
    EXPECT_EQ(tabs_list(), std::vector<Text>{at("b.tq")});
    EXPECT_EQ(read_file(ws.at(at("a.tq"))), "edited\n");
    EXPECT_EQ(state_get("file"), at("b.tq"));
}

TEST_F(EditorArea, AnUnsavedTabShowsTheDotUntilThePointerIsOnItsCloseBox) {
    for (const char* name : {"a.tq", "b.tq", "c.tq"})
        write(name, "x\n");
    for (const char* name : {"a.tq", "b.tq", "c.tq"})
        open_file(at(name));
    state_set(buf_key(at("a.tq")), "edited\n");
    frame({InputEvent::pointer_moved(ImVec2(700, 600))});
    frame();
    const char32_t x = code_of(icon("x"));
    const Rect a = rect_of("a.tq"), b = rect_of("b.tq"), c = rect_of("c.tq");
    struct Case {
        const char* what;
        Rect tab;
        bool dot, cross;
    } away[] = {
        {"unsaved", a, true, false},
        {"saved, neither open nor hovered", b, false, false},
        {"saved and open", c, false, true},
    };
    for (const Case& k : away) {
        SCOPED_TRACE(k.what);
        const Rect box = around(close_box_of(k.tab), 9);
        EXPECT_EQ(dot_drawn_in(box), k.dot);
        EXPECT_EQ(glyph_drawn_in(x, box), k.cross);
    }
    // The pointer on the unsaved tab's close box: the cross in place of the dot.
    frame({InputEvent::pointer_moved(close_box_of(a))});
    frame();
    EXPECT_TRUE(glyph_drawn_in(x, around(close_box_of(a), 9)));
    EXPECT_FALSE(dot_drawn_in(around(close_box_of(a), 9)));
    // On the saved tab away from its box: hovered, so its cross shows.
    frame({InputEvent::pointer_moved(ImVec2(b.min_x + 14, b.centre_y()))});
    frame();
    EXPECT_TRUE(glyph_drawn_in(x, around(close_box_of(b), 9)));
}

TEST_F(EditorArea, PagesOpenInViewUntilEditIsPickedForAll) {
    write("notes.tqp", "# Notes\n");
    write("plan.tqp", "# Plan\n");
    write("main.tq", "fn main():\n");
    open_file(at("notes.tqp"));
    frame();
    EXPECT_EQ(state_get("page.mode"), "View");
    EXPECT_TRUE(shown("Edit"));
    EXPECT_FALSE(field_shown(buf_key(at("notes.tqp"))));
    tap("Edit");
    frame();
    EXPECT_EQ(state_get("page.mode"), "Edit");
    EXPECT_TRUE(field_shown(buf_key(at("notes.tqp"))));
    // Another page keeps the mode; a program file has no card.
    open_file(at("plan.tqp"));
    frame();
    EXPECT_TRUE(field_shown(buf_key(at("plan.tqp"))));
    open_file(at("main.tq"));
    frame();
    EXPECT_FALSE(shown("Edit"));
    EXPECT_TRUE(field_shown(buf_key(at("main.tq"))));
}

TEST_F(EditorArea, WithNothingOpenOnlyTheNoteIsDrawn) {
    frame();
    EXPECT_TRUE(labels_previous().empty());
    EXPECT_TRUE(fields_previous().empty());
}

TEST_F(EditorArea, TheSavingCardWritesTheChoiceToTheSettingsFile) {
    m_body = saving_card_draw;
    frame();
    tap("Manual");
    EXPECT_FALSE(autosave_on());
    EXPECT_EQ(read_file(ws.at(".tarq/settings.txt")), "autosave=off\n");
    tap("Auto-save");
    EXPECT_TRUE(autosave_on());
    EXPECT_EQ(read_file(ws.at(".tarq/settings.txt")), "autosave=on\n");
}

} // namespace
