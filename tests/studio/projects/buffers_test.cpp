// Editor buffers and tabs on real files in a temporary workspace: opening, editing, saving,
// reloading, closing, and the files Studio refuses to open.
#include "studio/projects/projects.h"

#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace tarq;
using namespace studio;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// A workspace with a project of its own, its name fresh in every test: the state store lives as
// long as the process, which may run many tests.
class Buffers : public ::testing::Test {
protected:
    void SetUp() override {
        static int s_projects = 0;
        m_project = "p" + std::to_string(++s_projects);
        for (const char* key : {"tabs", "file", "proj", "selected", "view", "set.loaded", "set:autosave"})
            state_set(key, "");
        toasts_clear();
    }

    // The program path of a file of the project.
    std::string at(const std::string& name) const { return m_project + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const { return ws.write(at(name), text); }
    std::string disk(const std::string& name) const { return read_file(ws.at(at(name))); }
    static void edit(const std::string& path, const std::string& text) { state_set(buf_key(path), text); }
    static Text buffer(const std::string& path) { return state_get(buf_key(path)); }
    // The editor's keys, to see that a refusal changed none of them.
    static std::vector<Text> editor_keys(const std::string& path) {
        std::vector<Text> keys;
        for (const Text& key : {Text("tabs"), Text("file"), Text("proj"), Text("selected"), Text("view"),
                                "loaded:" + path, "buf:" + path, "saved:" + path})
            keys.push_back(state_get(key));
        return keys;
    }

    TempWorkspace ws;
    std::string m_project;
};

TEST(PathHead, IsTheProjectFolderOfAPath) {
    EXPECT_EQ(path_head("hello/How-to.tqp"), "hello");
    EXPECT_EQ(path_head("hello"), "hello");
    EXPECT_EQ(path_head("hello/sub/a.tq"), "hello");
    EXPECT_EQ(path_head(""), "");
}

TEST_F(Buffers, LiveFromOpenThroughEditSaveReloadDeleteAndReopen) {
    const auto a = at("a.tq"), b = at("b.tq");
    write("a.tq", "fn main():\n");
    write("b.tq", "b\n");

    open_file(a);
    EXPECT_EQ(buffer(a), "fn main():\n");
    EXPECT_EQ(state_get("saved:" + a), "fn main():\n");
    EXPECT_EQ(state_get("loaded:" + a), "1");
    EXPECT_FALSE(is_unsaved(a));
    EXPECT_EQ(state_get("file"), a);
    EXPECT_EQ(state_get("proj"), m_project);
    EXPECT_EQ(state_get("selected"), a);
    EXPECT_EQ(state_get("view"), "editor");
    open_file(b);

    edit(a, "fn main():\n    print(1)\n");
    EXPECT_TRUE(is_unsaved(a));
    EXPECT_EQ(disk("a.tq"), "fn main():\n");
    EXPECT_TRUE(save_all());
    EXPECT_EQ(disk("a.tq"), "fn main():\n    print(1)\n");
    EXPECT_FALSE(is_unsaved(a));

    // A change made outside Studio reaches only the tab without edits.
    edit(a, "mine\n");
    write("a.tq", "theirs a\n");
    write("b.tq", "theirs b\n");
    reload_tabs();
    EXPECT_EQ(buffer(a), "mine\n");
    EXPECT_EQ(buffer(b), "theirs b\n");
    EXPECT_FALSE(is_unsaved(b));
    EXPECT_EQ(disk("a.tq"), "theirs a\n");

    // A deleted file keeps its tab and its text.
    fs::remove(ws.at(b));
    reload_tabs();
    EXPECT_EQ(buffer(b), "theirs b\n");
    EXPECT_EQ(tabs_list(), (std::vector<Text>{a, b}));

    // Opening an open file only switches to it: its edits stay.
    open_file(a);
    EXPECT_EQ(buffer(a), "mine\n");
    EXPECT_EQ(tabs_list(), (std::vector<Text>{a, b}));

    // After a close the next open reads the disk again.
    ASSERT_TRUE(close_tab(b));
    write("b.tq", "new b\n");
    open_file(b);
    EXPECT_EQ(buffer(b), "new b\n");
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Buffers, AMissingFileOpensEmptyAndTheFirstSaveWritesIt) {
    const auto path = at("new.tq");
    fs::create_directories(ws.at(m_project));
    open_file(path);
    EXPECT_EQ(state_get("loaded:" + path), "1");
    EXPECT_EQ(buffer(path), "");
    edit(path, "x\n");
    EXPECT_TRUE(save_all());
    EXPECT_EQ(disk("new.tq"), "x\n");
}

TEST_F(Buffers, ALinkToAFileOpensThatFilesText) {
    write("a.tq", "a\n");
    fs::create_symlink(ws.at(at("a.tq")), ws.at(at("link.tq")));
    open_file(at("link.tq"));
    EXPECT_EQ(buffer(at("link.tq")), "a\n");
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Buffers, TabsKeepPathsThatDifferBySuffixOnce) {
    for (const auto& name : {"a/b.tq", "a/b.tqp", "a/b.tq", "a/b"})
        open_file(at(name));
    EXPECT_EQ(tabs_list(), (std::vector<Text>{at("a/b.tq"), at("a/b.tqp"), at("a/b")}));
}

TEST_F(Buffers, ClosingTheOpenTabOpensTheRightmostLeft) {
    const auto a = at("a.tq"), b = at("b.tq"), c = at("c.tq");
    for (const auto& path : {a, b, c})
        open_file(path);
    open_file(a);
    ASSERT_TRUE(close_tab(b));   // not the open file: it stays open
    EXPECT_EQ(state_get("file"), a);
    ASSERT_TRUE(close_tab(a));   // the last tab, not its neighbour
    EXPECT_EQ(state_get("file"), c);
    EXPECT_EQ(state_get("loaded:" + a), "");
    ASSERT_TRUE(close_tab(c));
    EXPECT_EQ(state_get("file"), "");
    EXPECT_TRUE(tabs_list().empty());
}

TEST_F(Buffers, ClosingAnUnsavedTabWritesItFirst) {
    const auto path = at("a.tq");
    write("a.tq", "old\n");
    open_file(path);
    edit(path, "new\n");
    ASSERT_TRUE(close_tab(path));
    EXPECT_EQ(disk("a.tq"), "new\n");
}

TEST_F(Buffers, SaveWritesOnlyLoadedFiles) {
    const auto path = at("a.tq");
    write("a.tq", "disk\n");
    for (const char* loaded : {"", "0", "1 ", "yes"}) {
        SCOPED_TRACE(loaded);
        state_set("loaded:" + path, loaded);
        edit(path, "buffer\n");
        EXPECT_TRUE(save_file(path));
        EXPECT_EQ(disk("a.tq"), "disk\n");
    }
    EXPECT_TRUE(save_file(""));
    // A loaded file is written even when the buffer matches the saved text.
    state_set("loaded:" + path, "1");
    state_set("saved:" + path, "buffer\n");
    EXPECT_TRUE(save_file(path));
    EXPECT_EQ(disk("a.tq"), "buffer\n");
}

TEST_F(Buffers, RefusesWhatIsNoUtf8FileAndChangesNothing) {
    fs::create_directories(ws.at(at("folder")));
    ASSERT_EQ(mkfifo(ws.at(at("fifo")).c_str(), 0600), 0);
    write("latin1.tq", "caf\xe9\n");
    fs::create_symlink("/dev/null", ws.at(at("device")));
    const std::string not_ordinary = " isn't an ordinary file (a pipe, device or hard link), so Studio won't open it";
    const std::string not_text = " isn't a UTF-8 text file, so Studio won't open it";
    struct Case {
        std::string name, toast;
    } cases[] = {
        {"folder", "folder" + not_ordinary},
        {"fifo", "fifo" + not_ordinary},
        {"device", "device" + not_ordinary},
        {"latin1.tq", "latin1.tq" + not_text},
    };
    open_file(at("other.tq"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toasts_clear();
        const auto before = editor_keys(at(c.name));
        const auto started = std::chrono::steady_clock::now();
        open_file(at(c.name));
        // A FIFO without a writer would block an open that waits for one.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(editor_keys(at(c.name)), before);
        EXPECT_EQ(toast_texts(), std::vector<std::string>{icon("warning") + "  " + c.toast});
    }
    EXPECT_EQ(disk("latin1.tq"), "caf\xe9\n");
}

TEST_F(Buffers, AFileThatTurnsUnreadableKeepsItsBuffer) {
    const auto path = at("a.tq");
    write("a.tq", "text\n");
    open_file(path);
    write("a.tq", "caf\xe9\n");
    reload_tabs();
    EXPECT_EQ(buffer(path), "text\n");
    fs::remove(ws.at(path));
    fs::create_directory(ws.at(path));
    reload_tabs();
    EXPECT_EQ(buffer(path), "text\n");
    EXPECT_FALSE(is_unsaved(path));
}

TEST_F(Buffers, AFailedWriteToastsOnceAndLeavesTheTabUnsaved) {
    const auto path = at("a.tq");
    write("a.tq", "old\n");
    open_file(path);
    edit(path, "edited\n");
    fs::remove_all(ws.at(m_project));   // the project folder removed outside Studio

    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(save_all(SaveMode::Autosave));
    auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("can't write file "), std::string::npos) << toasts[0];
    EXPECT_NE(toasts[0].find("No such file or directory"), std::string::npos) << toasts[0];
    EXPECT_TRUE(is_unsaved(path));
    EXPECT_EQ(state_get("saved:" + path), "old\n");

    // Closing keeps the tab, its buffer and its loaded flag, and says so.
    EXPECT_FALSE(close_tab(path));
    EXPECT_EQ(tabs_list(), std::vector<Text>{path});
    EXPECT_EQ(state_get("loaded:" + path), "1");
    EXPECT_EQ(buffer(path), "edited\n");
    EXPECT_EQ(state_get("file"), path);

    // Autosave tries again once the buffer changed; an explicit save always tries.
    fs::create_directories(ws.at(m_project));
    EXPECT_FALSE(save_all(SaveMode::Autosave));
    EXPECT_FALSE(fs::exists(ws.at(path)));
    edit(path, "edited again\n");
    EXPECT_TRUE(save_all(SaveMode::Autosave));
    EXPECT_EQ(disk("a.tq"), "edited again\n");
    fs::remove_all(ws.at(m_project));
    edit(path, "third\n");
    toasts_clear();
    EXPECT_FALSE(save_all());
    fs::create_directories(ws.at(m_project));
    EXPECT_TRUE(save_all());
    EXPECT_EQ(disk("a.tq"), "third\n");
    EXPECT_EQ(toast_texts().size(), 1u);
}

TEST_F(Buffers, AutosaveIsOffOnlyForOff) {
    struct Case {
        std::optional<std::string> file; // the settings file, or none
        bool on;
    } cases[] = {
        {"autosave=off\n", false},
        {"autosave=On\n", true},
        {"autosave=no\n", true},
        {"autosave=\n", true},
        {"autosave=off \n", true},
        {"theme=light\n", true},
        {std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("no file"));
        fs::remove_all(ws.at(".tarq"));
        if (c.file)
            ws.write(".tarq/settings.txt", *c.file);
        state_set("set.loaded", ""); // the file is read once per run
        state_set("set:autosave", "");
        EXPECT_EQ(autosave_on(), c.on);
    }
}

// ---- another program writing the same file ----

class OnDisk : public Buffers {
protected:
    // main.tq opened as "one\n", edited in Studio to `mine`, and meanwhile appended to by another
    // program: "one\ntheirs\n" on disk. Its program path.
    std::string diverged(const std::string& mine) {
        const std::string path = at("main.tq");
        write("main.tq", "one\n");
        open_file(path);
        edit(path, mine);
        std::ofstream(ws.at(path), std::ios::app) << "theirs\n";
        return path;
    }
};

TEST_F(OnDisk, AChangeIsNeverOverwrittenByAnEditedTab) {
    const std::string path = diverged("one\nmine\n");

    // Autosave leaves the disk alone, and says so once however many frames try.
    EXPECT_FALSE(save_all(SaveMode::Autosave));
    EXPECT_FALSE(save_all(SaveMode::Autosave));
    EXPECT_EQ(disk("main.tq"), "one\ntheirs\n");
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_TRUE(toast_texts()[0].find("main.tq changed on disk") != std::string::npos) << toast_texts()[0];
    EXPECT_TRUE(is_unsaved(path));
    EXPECT_EQ(state_get("save.conflict"), "");

    // Cmd+S asks which to keep; nothing is written meanwhile.
    EXPECT_FALSE(save_all());
    EXPECT_EQ(state_get("save.conflict"), path);
    EXPECT_EQ(disk("main.tq"), "one\ntheirs\n");

    // Overwrite is the one save that writes over it.
    EXPECT_TRUE(save_file(path, SaveMode::Overwrite));
    EXPECT_EQ(disk("main.tq"), "one\nmine\n");
    EXPECT_FALSE(is_unsaved(path));
    EXPECT_EQ(state_get("save.conflict"), "");
}

TEST_F(OnDisk, ReloadTakesTheDisksTextOverTheEdits) {
    const std::string path = diverged("mine\n");
    EXPECT_FALSE(save_file(path));
    EXPECT_TRUE(reload_file(path));
    EXPECT_EQ(buffer(path), "one\ntheirs\n");
    EXPECT_FALSE(is_unsaved(path));
    EXPECT_EQ(state_get("save.conflict"), "");
    // From there, saves go on as usual.
    edit(path, "one\ntheirs\nmore\n");
    EXPECT_TRUE(save_all(SaveMode::Autosave));
    EXPECT_EQ(disk("main.tq"), "one\ntheirs\nmore\n");
}

TEST_F(Buffers, ChangesOnDiskThatLoseNothingAreNoConflict) {
    struct Case {
        const char* name;
        std::function<void(const std::string& full, const std::string& path)> change;
    } cases[] = {
        // The sync writes a teammate's version and records it as the saved text.
        {"written as saved", [](const std::string& full, const std::string& path) {
             std::ofstream(full, std::ios::binary) << "teammate\n";
             state_set("saved:" + path, "teammate\n");
         }},
        {"the buffer's own text", [](const std::string& full, const std::string&) {
             std::ofstream(full, std::ios::binary) << "mine\n";
         }},
        {"touched only", [](const std::string& full, const std::string&) {
             const auto later = fs::last_write_time(full) + std::chrono::seconds(5);
             fs::last_write_time(full, later);
         }},
        {"deleted", [](const std::string& full, const std::string&) { fs::remove(full); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = at(std::string(c.name) + ".tq");
        write(std::string(c.name) + ".tq", "one\n");
        open_file(path);
        edit(path, "mine\n");
        c.change(ws.at(path), path);
        EXPECT_TRUE(save_all(SaveMode::Autosave));
        EXPECT_EQ(read_file(ws.at(path)), "mine\n");
        EXPECT_FALSE(is_unsaved(path));
    }
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Buffers, RenamingKeepsTabsAndBuffersUnderTheNewName) {
    write("lib/a.tq", "a\n");
    write("main.tq", "m\n");
    open_file(at("lib/a.tq"));
    edit(at("lib/a.tq"), "edited\n");
    open_file(at("main.tq"));
    open_file(at("lib/a.tq"));
    fs::rename(ws.at(at("lib")), ws.at(at("src")));
    retarget_tabs(at("lib"), at("src"));
    EXPECT_EQ(tabs_list(), (std::vector<Text>{at("src/a.tq"), at("main.tq")}));
    EXPECT_EQ(state_get("file"), at("src/a.tq"));
    EXPECT_EQ(buffer(at("src/a.tq")), "edited\n");
    EXPECT_EQ(state_get("loaded:" + at("lib/a.tq")), "");
    // Its record of the disk moved with it: the edit saves without a conflict.
    EXPECT_TRUE(save_all(SaveMode::Autosave));
    EXPECT_EQ(disk("src/a.tq"), "edited\n");
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Buffers, QuittingLosesNoEdit) {
    const std::string path = at("main.tq");
    for (const char* mode : {"on", "off"}) {
        SCOPED_TRACE(mode);
        state_set("set.loaded", "1");
        state_set("set:autosave", mode);
        state_set("quit.ask", "");
        write("main.tq", "one\n");
        open_file(path);
        edit(path, std::string("quit with autosave ") + mode + "\n");
        const bool on = std::string(mode) == "on";
        // With autosave on everything is saved first; in Manual the box asks.
        EXPECT_EQ(quit_allowed(), on);
        EXPECT_EQ(state_get("quit.ask"), on ? "" : "1");
        EXPECT_EQ(disk("main.tq"), on ? "quit with autosave on\n" : "one\n");
        EXPECT_EQ(unsaved_count(), on ? 0 : 1);
        EXPECT_TRUE(close_tab(path));
    }
}

} // namespace
