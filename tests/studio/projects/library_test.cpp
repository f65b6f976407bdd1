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

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKeys[] = {"selected", "proj", "file", "tabs", "view", "dialog", "dialog.text",
                                 "open:hello", "open:hello/lib", "isp:hello", "isp:hello:t", "open:shared",
                                 "isp:shared", "isp:shared:t"};

class Library : public tarq::testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        for (const char* key : kKeys)
            state_set(key, "");
        toasts_clear();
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
        tarq::testing::run_ui_frame(m_window, [] { left_panel("explorer", library_panel_draw); }, std::move(events));
        label_registry_roll();
    }
    // The names among `candidates` that the last frame registered, in the order it drew them.
    std::vector<std::string> shown_of(const std::vector<std::string>& candidates) const {
        std::vector<std::string> shown;
        for (const LabelEntry& entry : labels_previous())
            if (std::find(candidates.begin(), candidates.end(), entry.text) != candidates.end())
                shown.push_back(entry.text);
        return shown;
    }
    ImVec2 centre_of(std::string_view label) {
        frame();
        std::optional<Rect> rect = label_find(label, 1, "");
        EXPECT_TRUE(rect) << label;
        return rect ? ImVec2(rect->centre_x(), rect->centre_y()) : ImVec2(-100, -100);
    }
    // Moves there, presses and releases, a frame for each; `clicks` times in a row.
    void click(std::string_view label, PointerButton button = PointerButton::Primary, int clicks = 1) {
        const ImVec2 at = centre_of(label);
        frame({InputEvent::pointer_moved(at)});
        frame();
        for (int i = 0; i < clicks; ++i) {
            frame({InputEvent::pointer_button(at, button, true)});
            frame({InputEvent::pointer_button(at, button, false)});
        }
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
    fs::create_directories(ws.at("odd:name"));
    fs::create_directories(ws.at(".tarq-refused")); // where path_resolve sends "odd:name"
    ws.write("notes.txt", "a file\n");
    fs::create_symlink(outside.path(), ws.at("linked"));
    fs::create_symlink(ws.at("gone"), ws.at("broken"));
    frame();
    EXPECT_EQ(shown_of({"Alpha", "beta", "linked", "broken", "notes.txt", ".tarq", "odd:name"}),
              (std::vector<std::string>{"Alpha", "beta", "linked"}));
}

TEST_F(Library, AnExpandedProjectHidesDotNamesAndTheToolsInstructionFiles) {
    for (const char* name : {"p/b.tq", "p/A.md", "p/.hidden", "p/CLAUDE.md", "p/AGENTS.md", "p/claude.md/x",
                             "p/Claude.md", "p/odd:name.tq", "p/lib/x.tq"})
        ws.write(name, "");
    state_set("open:p", "1");
    frame();
    const std::vector<std::string> all = {"A.md",      "b.tq",      ".hidden",       "CLAUDE.md", "AGENTS.md",
                                          "claude.md", "Claude.md", "odd:name.tq", "lib",       "x.tq"};
    EXPECT_EQ(shown_of(all), (std::vector<std::string>{"A.md", "Claude.md", "b.tq", "claude.md", "lib"}));
    // Listed afresh: what appears on disk shows in the next frame, an expanded folder's files too.
    ws.write("p/c.tq", "");
    state_set("open:p/lib", "1");
    frame();
    EXPECT_EQ(shown_of(all), (std::vector<std::string>{"A.md", "Claude.md", "b.tq", "claude.md", "lib", "x.tq"}));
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
    click("lib", PointerButton::Primary, 2);
    EXPECT_EQ(state_get("open:hello/lib"), "");
    tap("lib");
    EXPECT_EQ(state_get("open:hello/lib"), "1");
    EXPECT_EQ(state_get("selected"), "hello/lib");

    rtap("main.tq");
    EXPECT_EQ(state_get("selected"), "hello/main.tq");
    EXPECT_EQ(state_get("file"), ""); // selected, not opened
    frame({InputEvent::key_event(ImGuiKey_Escape, true)});
    frame({InputEvent::key_event(ImGuiKey_Escape, false)});
    click("How-to.tqp", PointerButton::Primary, 2);
    EXPECT_EQ(state_get("file"), "hello/How-to.tqp");
    EXPECT_EQ(state_get("tabs"), "hello/How-to.tqp\n");
}

TEST_F(Library, RowMenusOpenTheirDialogsOnTheirEntry) {
    make_hello();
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
    const std::vector<std::string> every = {"New file here", "New folder here", "New page here", "Rename",
                                            "Delete file", "Delete folder", "Delete project"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.entry);
        state_set("selected", "");
        state_set("proj", "");
        state_set("dialog.text", "left over");
        rtap(c.row);
        frame();
        std::vector<std::string> entries;
        for (const LabelEntry& entry : labels_previous()) {
            const std::string text = label_normalise(entry.text);
            for (const std::string& name : every)
                if (text == label_normalise(name))
                    entries.push_back(name);
        }
        EXPECT_EQ(entries, c.entries);
        tap(c.entry);
        EXPECT_EQ(state_get("selected"), c.selected);
        EXPECT_EQ(state_get("proj"), path_head(c.selected));
        EXPECT_EQ(state_get("dialog"), c.dialog);
        EXPECT_EQ(state_get("dialog.text"), c.text);
        frame();
        EXPECT_FALSE(label_find("Rename", 1, "")) << "the menu closed with the choice";
        EXPECT_EQ(state_get("open:hello"), "1");
    }
}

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
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Select a project, folder or file first"});
    EXPECT_TRUE(label_find("Select a project, folder or file to delete it", 1, ""));

    state_set("selected", "hello/How-to.tqp");
    frame();
    EXPECT_TRUE(label_find("Delete How-to.tqp", 1, ""));
    tap(icon("dots"));
    tap("Rename");
    EXPECT_EQ(state_get("dialog"), "rename");
    EXPECT_EQ(state_get("dialog.text"), "How-to.tqp");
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
        tap(icon("plus"));
        tap(c.entry);
        EXPECT_EQ(state_get("dialog"), c.dialog);
        EXPECT_EQ(state_get("dialog.text"), "");
    }
    EXPECT_EQ(state_get("selected"), "hello/How-to.tqp");
}

TEST(TargetFolder, TheSelectedFolderElseItsFolderElseTheProject) {
    TempWorkspace ws;
    ws.write("hello/main.tq", "");
    ws.write("hello/lib/x.tq", "");
    fs::create_symlink(ws.at("hello/lib"), ws.at("hello/linked"));
    fs::create_symlink(ws.at("hello/lib/x.tq"), ws.at("hello/x-link.tq"));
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
