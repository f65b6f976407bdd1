// Restoring a kept version into the draft on real folders: what goes and what stays, the project's
// tabs, and refusals and failed saves that change nothing.
#include "studio/publish/publish.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarq;
using namespace studio;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// The draft and the kept version print different words, so the text of main.tq alone tells which
// of the two is on disk or in the editor buffer.
constexpr const char* kDraftMain = "fn main():\n    print(\"draft\")\n";
constexpr const char* kV1Main = "fn main():\n    print(\"v1\")\n";
// The text names v1, so it serves the tests that ask for version 1; the table of refusals builds
// its own from the version number.
const std::string kRefused = icon("warning") + "  v1 can't be restored here (its files aren't available), so nothing was changed";

// The project mixes files that v1 lacks (extra.tq, lib/a.tq, old/deep/x.tq, assets/pic.png) with
// ones a restore must leave in place (.tarq, CLAUDE.md, Desktop app, assets/.keep). A test calls
// version_restore on it and compares the tree, tabs and toasts with what was there before.
class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        // State and tabs live in the process and not in the fixture, so they are emptied on both
        // sides of a test.
        forget();
        toasts_clear();
        ws.write("hello/main.tq", kDraftMain);
        ws.write("hello/extra.tq", "extra");
        ws.write("hello/lib/a.tq", "a");
        ws.write("hello/.tarq/live.json", R"({"version":1,"history":[{"v":"1","note":"","when":"1"}]})");
        ws.write("hello/CLAUDE.md", "agent");
        ws.write("hello/Desktop app/Hello", "program");
        ws.write("hello/old/deep/x.tq", "x");
        ws.write("hello/assets/pic.png", "png");
        // This hidden file outlives the restore, which is why assets stays a folder while old,
        // left with nothing, goes.
        ws.write("hello/assets/.keep", "");
        ws.write("hello/.tarq/versions/v1/main.tq", kV1Main);
        ws.write("hello/.tarq/versions/v1/lib/b.tq", "b");
        ws.write("other/main.tq", "other");
        state_set("proj", "hello");
    }
    void TearDown() override { forget(); }
    static void forget() {
        for (const Text& tab : tabs_list())
            tabs_drop(tab);
        for (const char* key : {"proj", "file", "selected", "view", "tabs"})
            state_set(key, "");
    }
    // Every file below the project, relative, with its text.
    std::map<std::string, std::string> files(const std::string& project = "hello") const {
        // Keyed by path, so two snapshots compare whatever order the folder is walked in. Folders
        // do not appear here: an empty one left behind needs a check of its own.
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(ws.at(project)))
            if (entry.is_regular_file())
                found[fs::relative(entry.path(), ws.at(project)).string()] = read_file(entry.path());
        return found;
    }
    TempWorkspace ws;
};

TEST_F(Restore, TheProjectHoldsExactlyTheVersionBesidesWhatStudioKeeps) {
    // Read before the restore, because the record of what is live must come through byte for byte:
    // restoring changes the draft, not the live version.
    const std::string record = read_file(ws.at("hello/.tarq/live.json"));
    version_restore(1);
    // lib/b.tq shows up twice, once in the version folder and once in the draft: restoring copies
    // and does not move.
    const std::map<std::string, std::string> expected = {
        {".tarq/live.json", record}, {".tarq/versions/v1/lib/b.tq", "b"}, {".tarq/versions/v1/main.tq", kV1Main},
        {"CLAUDE.md", "agent"},      {"Desktop app/Hello", "program"},      {"assets/.keep", ""},
        {"lib/b.tq", "b"},           {"main.tq", kV1Main},
    };
    EXPECT_EQ(files(), expected);
    EXPECT_FALSE(fs::exists(ws.at("hello/old")));
    EXPECT_TRUE(fs::is_directory(ws.at("hello/assets")));
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts().back(), icon("refresh") + "  hello now has the files of v1");
    // No tab was open beforehand, so the restore itself opened main.tq.
    EXPECT_EQ(state_get("file"), "hello/main.tq");
}

TEST_F(Restore, TheProjectsTabsAreSavedClosedAndMainReopened) {
    open_file("other/main.tq");
    open_file("hello/lib/a.tq");
    open_file("hello/main.tq");
    // The buffer now differs from the disk, which makes the file unsaved. If the restore left this
    // text in place, the editor would show it over the restored file.
    state_set(buf_key("hello/main.tq"), "edited, unsaved");
    version_restore(1);
    // lib/a.tq is not in v1, so its tab goes; the tab of the other project is not touched.
    EXPECT_EQ(tabs_list(), (std::vector<Text>{"other/main.tq", "hello/main.tq"}));
    EXPECT_EQ(state_get(buf_key("hello/main.tq")), kV1Main);
    EXPECT_FALSE(is_unsaved("hello/main.tq"));
    EXPECT_EQ(state_get("file"), "hello/main.tq");
}

TEST_F(Restore, ASaveThatFailsStopsItBeforeAnythingIsDeleted) {
    open_file("hello/extra.tq");
    state_set(buf_key("hello/extra.tq"), "edited");
    // A folder in the file's place makes the save fail for every user, root included, which
    // permission bits would not do.
    fs::remove(ws.at("hello/extra.tq"));
    fs::create_directories(ws.at("hello/extra.tq"));
    // Taken after the swap, so extra.tq is already missing from this snapshot and its absence
    // later is no sign of a deletion.
    const auto before = files();
    version_restore(1);
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(is_unsaved("hello/extra.tq"));
    ASSERT_FALSE(toast_texts().empty());
    // Any message but the success one will do, so the wording of the failed save is left open.
    EXPECT_NE(toast_texts().back(), icon("refresh") + "  hello now has the files of v1");
}

TEST_F(Restore, RefusalsChangeNothing) {
    fs::create_directories(ws.at("elsewhere"));
    ws.write("elsewhere/main.tq", kDraftMain);
    ws.write("elsewhere/.tarq/versions/v1/main.tq", kV1Main);
    // The folder behind the link holds a complete v1, so the link alone can be the reason for the
    // refusal.
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("linked"));
    struct Case {
        const char* name;
        const char* project;
        std::int64_t version;
    } cases[] = {
        {"no such version", "hello", 7},
        {"a linked project", "linked", 1},
        {"no project open", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts_clear();
        state_set("proj", c.project);
        // A restore through the link would write into elsewhere, so both trees are compared in
        // each case.
        const auto hello = files(), elsewhere = files("elsewhere");
        version_restore(c.version);
        EXPECT_EQ(files(), hello);
        EXPECT_EQ(files("elsewhere"), elsewhere);
        ASSERT_EQ(toast_texts().size(), 1u);
        EXPECT_EQ(toast_texts()[0], icon("warning") + "  v" + std::to_string(c.version) +
                                        " can't be restored here (its files aren't available), so nothing was changed");
    }

    state_set("proj", "hello");
    // The record still lists v1, yet without its folder there is nothing to restore from.
    fs::remove_all(ws.at("hello/.tarq/versions/v1"));
    toasts_clear();
    const auto before = files();
    version_restore(1);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{kRefused}) << "a version folder deleted by hand";
}

// As root the test runs again as nobody, for whom the mode 000 file cannot be read.
TEST_F(Restore, AVersionFileThatCannotBeReadRefusesIt) {
    // Root may read a file whatever its mode, so under root the refusal would not come.
    if (tarq::testing::ran_as_nobody())
        return;
    // main.tq of the version stays readable. One unreadable file must refuse the whole version,
    // not leave a draft half restored.
    const std::string locked = ws.at("hello/.tarq/versions/v1/lib/b.tq");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    open_file("hello/main.tq");
    const auto before_tabs = tabs_list();
    const std::string draft = read_file(ws.at("hello/main.tq"));
    version_restore(1);
    ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
    EXPECT_EQ(read_file(ws.at("hello/main.tq")), draft);
    // Neither this file nor old/deep/x.tq is in v1, so a restore that deleted before reading the
    // version would have lost them.
    EXPECT_TRUE(fs::exists(ws.at("hello/extra.tq")));
    EXPECT_TRUE(fs::exists(ws.at("hello/old/deep/x.tq")));
    EXPECT_EQ(tabs_list(), before_tabs);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{kRefused});
}

} // namespace
