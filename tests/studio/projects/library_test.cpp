// The project library in a headless window over a throwaway workspace, driven by pointer events at
// the rects its rows and menus register with the script harness: what it lists and in which order,
// what clicks and menu entries write, and where new things go.
#include "studio/projects/projects.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/theme.h"
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Draws the project library in a headless window and checks what it lists, how its rows look and
// what clicks and menu choices write to the state; a last test covers where new things go. A test
// prepares files and keys, and frame() then draws the panel and rolls the label registry. Rows are
// found by label, clicked through pointer events spread over several frames, and judged by state
// keys, registered labels or ImGui's vertex buffers. A frame has to be drawn before labels or
// glyphs are looked up. These keys are blanked around each fixture test because state outlives it.
constexpr const char* kKeys[] = {"selected", "proj", "file", "tabs", "view", "dialog", "dialog.text",
                                 "open:hello", "open:hello/lib", "isp:hello", "isp:hello:t", "open:shared",
                                 "isp:shared", "isp:shared:t"};

class Library : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        // The harness is set up before anything here and torn down after it, so the base call
        // comes first in SetUp and last in TearDown.
        ScriptedTest::SetUp();
        for (const char* key : kKeys)
            state_set(key, "");
        toasts_clear();
        // Loads the built-in fonts, which bring the icon glyphs that the tests look for, before
        // the first frame is drawn.
        fonts_setup(m_window.context());
    }
    void TearDown() override {
        for (const char* key : kKeys)
            state_set(key, "");
        ScriptedTest::TearDown();
    }

    // The welcome project as boot leaves it, with a folder.
    void make_hello() const {
        ws.write("hello/How-to.tqp", "# How to\n");
        ws.write("hello/main.tq", "fn main():\n");
        fs::create_directories(ws.at("hello/lib"));
    }

    void frame(std::vector<InputEvent> events = {}) {
        // The fonts are fetched inside the frame, by the same call that draws the panel, so that
        // quads_of looks glyphs up in the fonts of the frame it reads.
        tarq::testing::run_ui_frame(m_window, [this] {
            left_panel("explorer", library_panel_draw);
            // The sizes the glyph checks ask for: 11 for carets, 15 for icons, 14 for project
            // names and 13.5 for the names below them. Looking up a size that is not in this list
            // throws, so a check at a new size needs it added here.
            for (float size : {11.0f, 13.5f, 14.0f, 15.0f})
                m_fonts[size] = richtext_font(FontFamily::Proportional, size);
        }, std::move(events));
        // Makes the labels registered in this frame the ones that labels_previous and label_find
        // see.
        label_registry_roll();
    }
    struct Quad {
        ImRect rect;
        ImU32 colour;
    };
    // Where the last frame drew the glyph at that size: every glyph is a quad from its top-left
    // texture corner to its bottom-right one.
    std::vector<Quad> quads_of(std::string_view glyph_text, float size) const {
        // Only the first code point of the text is looked up; utf8_next moves the offset past it.
        std::size_t at = 0;
        // Without the fallback a missing glyph gives null and so an empty result, rather than
        // matches for the replacement glyph.
        const ImFontGlyph* glyph = m_fonts.at(size)->FindGlyphNoFallback(ImWchar(utf8_next(glyph_text, at)));
        std::vector<Quad> quads;
        ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; glyph && data && list < data->CmdListsCount; ++list) {
            const auto& v = data->CmdLists[list]->VtxBuffer;
            // ImGui writes a glyph's corners clockwise from the top left, so the vertex two
            // further on is the bottom right. Matching both texture corners tells the glyph from
            // others, and each vertex is tried as a start because other shapes share the buffer.
            for (int i = 0; i + 2 < v.Size; ++i)
                if (v[i].uv == ImVec2(glyph->U0, glyph->V0) && v[i + 2].uv == ImVec2(glyph->U1, glyph->V1))
                    quads.push_back({ImRect(v[i].pos, v[i + 2].pos), v[i].col});
        }
        return quads;
    }
    // The one quad of the glyph drawn within the row, by the centre of its height.
    std::optional<Quad> quad_in(std::string_view glyph_text, float size, const Rect& row) const {
        std::optional<Quad> found;
        for (const Quad& quad : quads_of(glyph_text, size))
            if (row.contains(quad.rect.GetCenter().x, quad.rect.GetCenter().y)) {
                // A second match is reported as a failure, so callers must pick a glyph that
                // occurs once in the row.
                EXPECT_FALSE(found) << "twice in one row";
                found = quad;
            }
        return found;
    }
    // Keyed by point size and refilled by each frame(); empty until the first one.
    std::map<float, ImFont*> m_fonts;
    // The names among `candidates` that the last frame registered, in the order it drew them.
    std::vector<std::string> shown_of(const std::vector<std::string>& candidates) const {
        std::vector<std::string> shown;
        // Names are compared exactly, so "Claude.md" and "claude.md" count as different rows.
        for (const LabelEntry& entry : labels_previous())
            if (std::find(candidates.begin(), candidates.end(), entry.text) != candidates.end())
                shown.push_back(entry.text);
        return shown;
    }
    ImVec2 centre_of(std::string_view label) {
        // The last action may have moved the rows, so a fresh frame is drawn before the rectangle
        // is read.
        frame();
        std::optional<Rect> rect = label_find(label, 1, "");
        EXPECT_TRUE(rect) << label;
        // A missing label has already failed the test; a point outside the window lets it carry on
        // without hitting some other row.
        return rect ? ImVec2(rect->centre_x(), rect->centre_y()) : ImVec2(-100, -100);
    }
    // Moves there, presses and releases, a frame for each; `clicks` times in a row.
    void click(std::string_view label, PointerButton button = PointerButton::Primary, int clicks = 1) {
        const ImVec2 at = centre_of(label);
        frame({InputEvent::pointer_moved(at)});
        // A frame without events, so that the row is drawn as hovered before the button goes down.
        frame();
        for (int i = 0; i < clicks; ++i) {
            // Press and release go in separate frames, and the pointer stays put between repeats,
            // so two clicks in a row count as a double click.
            frame({InputEvent::pointer_button(at, button, true)});
            frame({InputEvent::pointer_button(at, button, false)});
        }
        // Draws once more, so that the labels show what the release brought about, such as an
        // opened menu.
        frame();
    }
    void tap(std::string_view label) { click(label); }
    void rtap(std::string_view label) { click(label, PointerButton::Secondary); }

    TempWorkspace ws;
    HeadlessWindow m_window;
};

TEST_F(Library, TheRootListsItsFoldersInByteOrderAndLinksToFolders) {
    tarq::testing::TempDir outside;
    fs::create_directories(ws.at("beta"));
    fs::create_directories(ws.at("Alpha"));
    fs::create_directories(ws.at(".tarq"));
    // A colon makes path resolution refuse the name, so the folder must stay out of the list
    // although it exists on disk.
    fs::create_directories(ws.at("odd:name"));
    fs::create_directories(ws.at(".tarq-refused")); // where path_resolve sends "odd:name"
    ws.write("notes.txt", "a file\n");
    // A link is listed when it leads to a folder, even one outside the workspace; the dangling one
    // below leads nowhere and is left out.
    fs::create_symlink(outside.path(), ws.at("linked"));
    fs::create_symlink(ws.at("gone"), ws.at("broken"));
    frame();
    // The order of the candidates does not matter, since shown_of returns them as drawn: "A"
    // (0x41) sorts before "b" (0x62).
    EXPECT_EQ(shown_of({"Alpha", "beta", "linked", "broken", "notes.txt", ".tarq", "odd:name"}),
              (std::vector<std::string>{"Alpha", "beta", "linked"}));
}

// Needs a file system that tells upper from lower case, as three of the entries differ in nothing
// else. Only the exact names "CLAUDE.md" and "AGENTS.md" are hidden; "Claude.md" and the folder
// "claude.md" stay visible.
TEST_F(Library, AnExpandedProjectHidesDotNamesAndTheToolsInstructionFiles) {
    for (const char* name : {"p/b.tq", "p/A.md", "p/.hidden", "p/CLAUDE.md", "p/AGENTS.md", "p/claude.md/x",
                             "p/Claude.md", "p/odd:name.tq", "p/lib/x.tq"})
        ws.write(name, "");
    state_set("open:p", "1");
    frame();
    const std::vector<std::string> all = {"A.md",      "b.tq",      ".hidden",       "CLAUDE.md", "AGENTS.md",
                                          "claude.md", "Claude.md", "odd:name.tq", "lib",       "x.tq"};
    // Files and folders are sorted together by byte, with no folders-first rule: "A", "C", "b",
    // "c", "l". That puts the folder "claude.md" between "b.tq" and "lib".
    EXPECT_EQ(shown_of(all), (std::vector<std::string>{"A.md", "Claude.md", "b.tq", "claude.md", "lib"}));
    // Listed afresh: what appears on disk shows in the next frame, an expanded folder's files too.
    ws.write("p/c.tq", "");
    state_set("open:p/lib", "1");
    frame();
    EXPECT_EQ(shown_of(all), (std::vector<std::string>{"A.md", "Claude.md", "b.tq", "claude.md", "lib", "x.tq"}));
    // These two keys are not in kKeys, so TearDown would leave them set.
    state_set("open:p", "");
    state_set("open:p/lib", "");
}

TEST_F(Library, AClickTogglesAProjectAndADoubleClickLeavesItAsItWas) {
    make_hello();
    frame();
    tap("hello");
    EXPECT_EQ(state_get("open:hello"), "1");
    EXPECT_EQ(state_get("selected"), "hello");
    EXPECT_EQ(state_get("proj"), "hello");
    frame();
    EXPECT_EQ(shown_of({"How-to.tqp", "lib", "main.tq"}), (std::vector<std::string>{"How-to.tqp", "lib", "main.tq"}));
    // Each click of the pair toggles the row, from "1" to empty and back to "1", so the project
    // ends as it began.
    click("hello", PointerButton::Primary, 2);
    EXPECT_EQ(state_get("open:hello"), "1");
    tap("hello");
    EXPECT_EQ(state_get("open:hello"), "");
    // A right-click selects and leaves the expansion alone.
    state_set("selected", "");
    rtap("hello");
    EXPECT_EQ(state_get("open:hello"), "");
    EXPECT_EQ(state_get("selected"), "hello");
}

TEST_F(Library, FolderAndFileRowsToggleOpenAndSelect) {
    make_hello();
    state_set("open:hello", "1");
    frame();
    // The folder starts folded, so two toggles leave it folded; the single tap below then unfolds
    // it.
    click("lib", PointerButton::Primary, 2);
    EXPECT_EQ(state_get("open:hello/lib"), "");
    tap("lib");
    EXPECT_EQ(state_get("open:hello/lib"), "1");
    EXPECT_EQ(state_get("selected"), "hello/lib");

    rtap("main.tq");
    EXPECT_EQ(state_get("selected"), "hello/main.tq");
    EXPECT_EQ(state_get("file"), ""); // selected, not opened
    // Closes the menu that the right-click opened, so that the next click meets the row and not
    // the menu.
    frame({InputEvent::key_event(ImGuiKey_Escape, true)});
    frame({InputEvent::key_event(ImGuiKey_Escape, false)});
    click("How-to.tqp", PointerButton::Primary, 2);
    EXPECT_EQ(state_get("file"), "hello/How-to.tqp");
    // Two clicks on the file still leave a single entry in the tab list.
    EXPECT_EQ(state_get("tabs"), "hello/How-to.tqp\n");
}

TEST_F(Library, RowMenusOpenTheirDialogsOnTheirEntry) {
    make_hello();
    // This file is what makes the library treat the folder as a shared project.
    ws.write("shared/.tarq/space.txt", "space-1\n");
    state_set("open:hello", "1");
    frame();
    struct Case {
        const char* row;
        const char* entry;
        std::vector<std::string> entries; // the menu's lines, as registered
        const char* selected;
        const char* dialog;
        const char* text;
    } cases[] = {
        {"How-to.tqp", "Rename", {"Rename", "Delete file"}, "hello/How-to.tqp", "rename", "How-to.tqp"},
        {"main.tq", "Delete file", {"Rename", "Delete file"}, "hello/main.tq", "trash", ""},
        {"lib", "New page here",
         {"New file here", "New folder here", "New page here", "Rename", "Delete folder"}, "hello/lib", "page", ""},
        {"hello", "New file here",
         {"New file here", "New folder here", "New page here", "Rename", "Delete project"}, "hello", "file", ""},
        // A shared project's row has the project's menu.
        {"shared", "New folder here",
         {"New file here", "New folder here", "New page here", "Rename", "Delete project"}, "shared", "folder", ""},
    };
    // Every line that one of the row menus can hold, so that an entry turning up in the wrong menu
    // is caught as well as one that is missing.
    const std::vector<std::string> every = {"New file here", "New folder here", "New page here", "Rename",
                                            "Delete file", "Delete folder", "Delete project"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.entry);
        state_set("selected", "");
        state_set("proj", "");
        // Text from an earlier dialog must not survive: Rename puts the current name in its place
        // and the other entries blank it.
        state_set("dialog.text", "left over");
        rtap(c.row);
        frame();
        std::vector<std::string> entries;
        for (const LabelEntry& entry : labels_previous()) {
            // Both sides go through label_normalise, so the comparison does not depend on how a
            // menu writes its labels.
            const std::string text = label_normalise(entry.text);
            for (const std::string& name : every)
                if (text == label_normalise(name))
                    entries.push_back(name);
        }
        EXPECT_EQ(entries, c.entries);
        tap(c.entry);
        EXPECT_EQ(state_get("selected"), c.selected);
        // The project follows the selection as the first part of its path: "hello/lib" gives
        // "hello".
        EXPECT_EQ(state_get("proj"), path_head(c.selected));
        EXPECT_EQ(state_get("dialog"), c.dialog);
        EXPECT_EQ(state_get("dialog.text"), c.text);
        frame();
        // "Rename" is in each of these menus, so its absence shows that the menu is gone whichever
        // row it belonged to.
        EXPECT_FALSE(label_find("Rename", 1, "")) << "the menu closed with the choice";
        // Neither the right-click nor the choice may fold the project.
        EXPECT_EQ(state_get("open:hello"), "1");
    }
}

// Unlike the row menus, the header's dots menu and the footer act on whatever is selected, so the
// test runs them first with no selection and then with a page selected.
TEST_F(Library, TheHeaderMenusAndTheFooterOpenDialogsForTheSelection) {
    make_hello();
    state_set("open:hello", "1");
    frame();
    // Nothing selected: the dots menu does nothing, the footer's delete says why.
    tap(icon("dots"));
    tap("Rename");
    EXPECT_EQ(state_get("dialog"), "");
    tap(icon("trash"));
    EXPECT_EQ(state_get("dialog"), "");
    // The list was emptied in SetUp, so this also shows that the dots menu above stayed silent.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Select a project, folder or file first"});
    EXPECT_TRUE(label_find("Select a project, folder or file to delete it", 1, ""));

    state_set("selected", "hello/How-to.tqp");
    frame();
    // The footer's label names the selected item by its last path part only.
    EXPECT_TRUE(label_find("Delete How-to.tqp", 1, ""));
    tap(icon("dots"));
    tap("Rename");
    EXPECT_EQ(state_get("dialog"), "rename");
    EXPECT_EQ(state_get("dialog.text"), "How-to.tqp");
    // Blanked between steps, so that each check sees a value written by its own click and not one
    // left by the step before.
    state_set("dialog", "");
    tap(icon("dots"));
    tap("Delete");
    EXPECT_EQ(state_get("dialog"), "trash");
    EXPECT_EQ(state_get("dialog.text"), "");
    state_set("dialog", "");
    state_set("dialog.text", "left over");
    tap(icon("trash"));
    EXPECT_EQ(state_get("dialog"), "trash");
    EXPECT_EQ(state_get("dialog.text"), "");

    struct Case {
        const char* entry;
        const char* dialog;
    } plus[] = {{"New project", "project"}, {"New shared space", "space"}, {"New page", "page"},
                {"New file", "file"},       {"New folder", "folder"}};
    for (const auto& c : plus) {
        SCOPED_TRACE(c.entry);
        state_set("dialog", "");
        state_set("dialog.text", "left over");
        // The menu closes with each choice, so it is opened anew for every row.
        tap(icon("plus"));
        tap(c.entry);
        EXPECT_EQ(state_get("dialog"), c.dialog);
        EXPECT_EQ(state_get("dialog.text"), "");
    }
    // Opening these dialogs must not move the selection, which decides where the new item will go.
    EXPECT_EQ(state_get("selected"), "hello/How-to.tqp");
}

// Each level moves a row's contents 14 points to the right, while the row's own rectangle keeps
// its left edge. For "lib" at depth 1 the caret is centred at 12 + 14 = 26 and the icon at 28 + 14
// = 42; for "x.tq" at depth 3 the name starts at 40 + 42 = 82.
TEST_F(Library, RowsMoveTheirCaretIconAndLabelRightByDepth) {
    ws.write("hello/lib/deep/x.tq", "");
    for (const char* key : {"open:hello", "open:hello/lib", "open:hello/lib/deep"})
        state_set(key, "1");
    frame();
    frame();
    struct Case {
        const char* label;
        int depth;
        bool caret;
        float label_size;
    } rows[] = {{"hello", 0, true, 14}, {"lib", 1, true, 13.5f}, {"deep", 2, true, 13.5f}, {"x.tq", 3, false, 13.5f}};
    for (const auto& c : rows) {
        SCOPED_TRACE(c.label);
        // A label that is not found gives an empty rectangle, so the height check below fails and
        // nothing is dereferenced.
        const Rect row = label_find(c.label, 1, "").value_or(Rect{});
        EXPECT_EQ(row.max_y - row.min_y, 25);
        const float shift = 14.0f * float(c.depth);
        auto caret = quad_in(icon("caret-down"), 11, row);
        // Files have no caret, so for "x.tq" its absence is the expected result.
        ASSERT_EQ(bool(caret), c.caret);
        if (caret) {
            EXPECT_NEAR(caret->rect.GetCenter().x, row.min_x + 12 + shift, 1.5);
        }
        // The top row is a project, a row with a caret is an open folder, and the one left over is
        // the ".tq" file.
        const char* name = c.depth == 0 ? "cube" : c.caret ? "folder-open" : "code";
        auto glyph = quad_in(icon(name), 15, row);
        ASSERT_TRUE(glyph);
        EXPECT_NEAR(glyph->rect.GetCenter().x, row.min_x + 28 + shift, 1.5);
        // The first letter marks where the name begins. It must occur once in its row at this
        // size, which holds for the four names in the table.
        const std::string first(c.label, 1);
        auto letter = quad_in(first, c.label_size, row);
        ASSERT_TRUE(letter);
        // The left edge of the glyph is compared rather than its centre, and the tolerance leaves
        // room for the small gap a letter keeps before its ink.
        EXPECT_NEAR(letter->rect.Min.x, row.min_x + 40 + shift, 2);
    }
    // The deep folder's key is not in kKeys, so it has to be blanked here.
    for (const char* key : {"open:hello/lib", "open:hello/lib/deep"})
        state_set(key, "");
}

// Only an exact, lower-case ending at the very end of the name counts: "D.TQ" and "e.tqp.txt" both
// fall back to the plain grey text icon, as does "ab", which has no ending.
TEST_F(Library, IconsAndTheirColoursFollowTheKindAndTheEnding) {
    for (const char* name : {"hello/a.tq", "hello/b.md", "hello/c.tqp", "hello/D.TQ", "hello/ab", "hello/e.tqp.txt"})
        ws.write(name, "");
    fs::create_directories(ws.at("hello/lib"));
    ws.write("shared/.tarq/space.txt", "space-1\n");
    state_set("open:hello", "1");
    frame();
    frame();
    const ImU32 accent = theme_u32(palette::kAccent), grey = theme_u32(palette::kTextDim);
    struct Case {
        const char* row;
        const char* glyph; // an icon name, else the glyph itself
        ImU32 colour;
    } cases[] = {
        {"hello", "cube", accent},
        {"shared", "\xEE\x9A\x8E", IM_COL32(127, 219, 202, 255)},
        {"lib", "folder", IM_COL32(122, 162, 247, 255)},
        {"a.tq", "code", accent},
        {"b.md", "note", IM_COL32(158, 206, 106, 255)},
        {"c.tqp", "layout", IM_COL32(199, 146, 234, 255)},
        {"D.TQ", "text", grey},
        {"ab", "text", grey},
        {"e.tqp.txt", "text", grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const Rect row = label_find(c.row, 1, "").value_or(Rect{});
        // The byte 0xEE opens a three-byte UTF-8 sequence and cannot start a plain ASCII icon
        // name, so it tells a glyph written out in the table from a name to look up.
        const std::string glyph = std::string(c.glyph).starts_with("\xEE") ? std::string(c.glyph) : icon(c.glyph);
        auto quad = quad_in(glyph, 15, row);
        ASSERT_TRUE(quad);
        EXPECT_EQ(quad->colour, c.colour);
    }
}

// Runs outside the fixture, so it sets both keys for each row and blanks them itself at the end.
TEST(TargetFolder, TheSelectedFolderElseItsFolderElseTheProject) {
    TempWorkspace ws;
    ws.write("hello/main.tq", "");
    ws.write("hello/lib/x.tq", "");
    fs::create_symlink(ws.at("hello/lib"), ws.at("hello/linked"));
    fs::create_symlink(ws.at("hello/lib/x.tq"), ws.at("hello/x-link.tq"));
    // A folder, or a link to one, is its own target. Anything else gives the part of its path
    // before the last slash, whether or not that exists: "hello/x-link.tq" gives "hello", not the
    // folder it points into. "gone" has no such part and gives an empty target; the project is
    // used only when nothing is selected.
    struct Case {
        const char* selected;
        const char* proj;
        const char* target;
    } cases[] = {
        {"hello", "other", "hello"},
        {"hello/lib", "hello", "hello/lib"},
        {"hello/linked", "hello", "hello/linked"}, // links are followed
        {"hello/main.tq", "hello", "hello"},
        {"hello/x-link.tq", "hello", "hello"},
        {"hello/lib/x.tq", "hello", "hello/lib"},
        {"hello/gone/x.tq", "hello", "hello/gone"},
        {"gone", "hello", ""},
        {"", "hello", "hello"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        state_set("selected", c.selected);
        state_set("proj", c.proj);
        EXPECT_EQ(target_folder(), c.target);
    }
    state_set("selected", "");
    state_set("proj", "");
}

} // namespace
