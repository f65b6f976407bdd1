// New projects and safe names, in a throwaway workspace. Opening files is tested with the buffers.
#include "studio/projects/projects.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <vector>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Checks how a typed name is made safe and what new_project and create_file leave on disk, in the
// state keys and in the toasts. Each fixture test starts with blanked keys and a workspace of its
// own, makes one or more calls, then reads the result back through read_file, state_get and
// toast_texts. Keys and toasts live outside the fixture, so a test that compares the whole toast
// list has to clear it first. Refusals are checked from both sides: the message shown, and the
// absence of any file or opened tab.
TEST(SafeName, Table) {
    // Spaces at the ends go, each slash or backslash becomes a dash, and each pair of dots becomes
    // one dash, taken from the left: "..." gives "-." and "../x" gives "--x". A colon passes
    // through unchanged, so refusing "a:b" is left to the callers.
    struct Case {
        const char* typed;
        const char* safe;
    } cases[] = {
        {"  My game  ", "My game"}, {"a/b\\c", "a-b-c"}, {"../x", "--x"}, {"...", "-."},
        {"a..b", "a-b"},            {"   ", ""},         {"", ""},        {"a : b", "a : b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(safe_name(c.typed), c.safe);
    }
}

class NewProject : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests share the name "My game", so an "open:My game" left at "1" by one of them
        // would break the check in another that expects it to be empty.
        for (const char* key : {"file", "tabs", "proj", "selected", "view", "open:My game", "loaded:My game/main.tq"})
            state_set(key, "");
    }
    TempWorkspace m_workspace;
};

TEST_F(NewProject, MakesTheFolderWithItsProgramAndOpensIt) {
    // The toast list is compared as a whole below, so it has to start empty.
    tarq::toasts_clear();
    new_project("  My game ");
    std::string main = read_file(m_workspace.at("My game/main.tq"));
    // The starter program is compared byte for byte; a change to its wording or indentation has to
    // be made here too.
    EXPECT_EQ(main, "# Your first Tarq program. Press Preview (Cmd+R).\n"
                    "fn main():\n"
                    "    var hits = 0\n"
                    "    par for i in 0..10000000:\n"
                    "        let x = rand(2 * i)\n"
                    "        let y = rand(2 * i + 1)\n"
                    "        if x * x + y * y < 1.0:\n"
                    "            hits += 1\n"
                    "    print(\"pi is about\", 4.0 * float(hits) / 10000000.0)\n");
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{"Project My game created"});
    EXPECT_EQ(state_get("open:My game"), "1");
    EXPECT_EQ(state_get("file"), "My game/main.tq");
    EXPECT_EQ(state_get("proj"), "My game");
    // The key holds one path per line, each ended by a newline, the last one included.
    EXPECT_EQ(state_get("tabs"), "My game/main.tq\n");
    // The buffer must hold the same text as the file, or the new tab would count as edited.
    EXPECT_EQ(state_get("buf:My game/main.tq"), main);

    // Taken: nothing is made or opened again.
    m_workspace.write("My game/main.tq", "edited");
    // The key already holds this path, so without blanking it a second opening would go unnoticed.
    state_set("file", "");
    new_project("My game");
    EXPECT_EQ(read_file(m_workspace.at("My game/main.tq")), "edited");
    EXPECT_EQ(state_get("file"), "");
}

// A name taken by a plain file is treated like a taken folder, silently, and so is a blank one.
// Only names that path resolution will not accept, here with a colon or a leading tilde, are
// answered with a toast.
TEST_F(NewProject, NamesItCannotUseMakeNothing) {
    m_workspace.write("hello", "a file");
    struct Case {
        const char* name;
        bool refused; // told with a toast, else silently nothing
    } cases[] = {{"hello", false}, {"   ", false}, {"a:b", true}, {"~x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarq::toasts_clear();
        new_project(c.name);
        // SetUp blanked the key and no row sets it, so a value here could only come from the call
        // above.
        EXPECT_EQ(state_get("file"), "");
        const auto toasts = tarq::toast_texts();
        EXPECT_EQ(toasts, c.refused ? std::vector<std::string>{"That name can't be used for a file or folder."}
                                    : std::vector<std::string>{});
    }
    EXPECT_EQ(read_file(m_workspace.at("hello")), "a file");
    // Path resolution sends refused names to this folder, so its presence would mean that
    // something was written under a refused name.
    EXPECT_FALSE(fs::exists(m_workspace.at(".tarq-refused")));
}

TEST_F(NewProject, AFolderThatCannotBeMadeIsToldNotFatal) {
    // A dangling link is not "taken" (links are followed), yet no folder can be made in its place.
    fs::create_symlink(m_workspace.at("gone"), m_workspace.at("My game"));
    tarq::toasts_clear();
    new_project("My game");
    // is_symlink looks at the link itself, so it holds for a dangling link, where exists would be
    // false.
    EXPECT_TRUE(fs::is_symlink(m_workspace.at("My game")));
    EXPECT_EQ(state_get("file"), "");
    EXPECT_EQ(state_get("open:My game"), "");
    const auto toasts = tarq::toast_texts();
    // Fatal on purpose: the next line indexes the first toast.
    ASSERT_EQ(toasts.size(), 1u);
    // Only the operation and the full path are compared; the reason after the colon is left open.
    EXPECT_NE(toasts[0].find("make_dir " + m_workspace.at("My game") + ": "), std::string::npos) << toasts[0];
}

// Starts each test with a project "hello" that has a program and an empty "lib" folder. The
// selection is left blank, because it decides where create_file puts things and each test picks
// its own.
class CreateFile : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"file", "tabs", "proj", "selected", "view", "open:hello", "open:hello/lib"})
            state_set(key, "");
        m_workspace.write("hello/main.tq", "fn main():\n");
        fs::create_directories(m_workspace.at("hello/lib"));
        tarq::toasts_clear();
    }
    TempWorkspace m_workspace;
};

TEST_F(CreateFile, MakesTheFileInTheTargetFolderAndOpensIt) {
    const std::string page = "# plan\n> A new page. Tick tasks, edit it, or ask the AI to design it.\n\n- [ ] First thing\n";
    // A name without a dot gets ".tq", so "util" becomes "util.tq" and even "tqp" becomes
    // "tqp.tq", while "notes 2.0" has a dot and stays as it is. A new file starts with its own
    // name as a heading, except that ".tqp" gets the page text above.
    struct Case {
        const char* selected;
        const char* name;
        const char* path;    // what opens
        const char* content; // what it holds afterwards
        const char* unfolded;
    } cases[] = {
        {"hello", "util", "hello/util.tq", "# util.tq\n", "hello"},
        {"hello", "notes.md", "hello/notes.md", "# notes.md\n", "hello"},
        {"hello", " notes 2.0 ", "hello/notes 2.0", "# notes 2.0\n", "hello"},
        {"hello", "plan.tqp", "hello/plan.tqp", page.c_str(), "hello"},
        {"hello", "tqp", "hello/tqp.tq", "# tqp.tq\n", "hello"},
        {"hello", "a/b", "hello/a-b.tq", "# a-b.tq\n", "hello"},
        {"hello/main.tq", "main.tq", "hello/main.tq", "fn main():\n", "hello"}, // kept as it was
        {"hello/lib/x.tq", "y", "hello/lib/y.tq", "# y.tq\n", "hello/lib"},     // beside the selected file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("selected", c.selected);
        // The last row selects this file, so it has to be on disk for the new one to land beside
        // it.
        m_workspace.write("hello/lib/x.tq", "");
        create_file(c.name);
        EXPECT_EQ(read_file(m_workspace.at(c.path)), c.content);
        EXPECT_EQ(state_get("file"), c.path);
        EXPECT_EQ(state_get("open:" + std::string(c.unfolded)), "1");
    }
    // Naming a file that already exists is no error: the "main.tq" row opens it unchanged and
    // without a message.
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{});
}

TEST_F(CreateFile, AFolderOfThatNameIsNeitherWrittenNorOpened) {
    state_set("selected", "hello");
    // The ending is added before the path is used, so this makes "lib.tq" beside the folder and
    // never touches "lib" itself. The second call then names that same file.
    create_file("lib");
    EXPECT_TRUE(fs::is_directory(m_workspace.at("hello/lib")));
    create_file("lib.tq");
    EXPECT_EQ(read_file(m_workspace.at("hello/lib.tq")), "# lib.tq\n");
    // With a dot already in the name nothing is appended, so here the path really is that of the
    // folder.
    fs::create_directories(m_workspace.at("hello/dir.md"));
    state_set("file", "");
    create_file("dir.md");
    EXPECT_TRUE(fs::is_directory(m_workspace.at("hello/dir.md")));
    EXPECT_EQ(state_get("file"), ""); // open_file refused it with its own toast
    EXPECT_EQ(tarq::toast_texts().size(), 1u);
}

// In the first two rows the name is refused. In the last two the name is fine and the place is at
// fault, yet the message is the same.
TEST_F(CreateFile, NamesAndPlacesPathResolutionWouldSendElsewhereAreRefused) {
    struct Case {
        const char* selected;
        const char* proj;
        const char* name;
    } cases[] = {
        {"hello", "hello", "a:b"},
        {"hello", "hello", "~x"},
        {"", "", "notes"},           // no target folder
        {"~x", "", "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("selected", c.selected);
        // The project is set along with the selection because target_folder falls back on it when
        // nothing is selected.
        state_set("proj", c.proj);
        state_set("file", "");
        tarq::toasts_clear();
        create_file(c.name);
        EXPECT_EQ(state_get("file"), "");
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{"That name can't be used for a file or folder."});
    }
    EXPECT_FALSE(fs::exists(m_workspace.at(".tarq-refused")));
}

TEST_F(CreateFile, AFileThatCannotBeWrittenIsToldNotFatal) {
    // The target is taken from the path alone, "hello/gone", without a check that it exists, so
    // the failure first shows when the file is written.
    state_set("selected", "hello/gone/x.tq"); // its folder is no longer there
    create_file("y");
    EXPECT_EQ(state_get("file"), "");
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("can't write file"), std::string::npos) << toasts[0];
}

} // namespace
