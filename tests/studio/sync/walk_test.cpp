// The project walk on a real tree: byte order, depth first, links, dot folders, special entries,
// names that are not UTF-8, and paths that differ only in letter case.
#include "studio/sync/sync.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace studio;
using tarq::state_set;
using tarq::testing::TempDir;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

class SyncWalk : public ::testing::Test {
protected:
    void SetUp() override { tarq::toasts_clear(); }
    void TearDown() override { tarq::toasts_clear(); }
    TempWorkspace ws;
};

TEST_F(SyncWalk, ListsSyncablePlainFilesOnly) {
    TempDir outside;
    outside.write("real/inside.tq", "x");
    const std::string outside_file = outside.write("file.md", "x");
    ws.write("w/b.tq", "b");
    ws.write("w/a.tq", "a");
    ws.write("w/A/x.md", "x");
    ws.write("w/.git/config.txt", "x");
    ws.write("w/.tarq/sync.txt", "#seq\t0\n");
    ws.write("w/CLAUDE.md", "x");
    ws.write("w/logo.png", "x");
    ws.write("w/\xFF.md", "not utf-8");
    fs::create_directory_symlink(outside.path() / "real", ws.at("w/linked"));
    fs::create_symlink(outside_file, ws.at("w/link.md"));
    ASSERT_EQ(mkfifo(ws.at("w/pipe.md").c_str(), 0600), 0);

    EXPECT_EQ(sync_list_files("w"), "A/x.md\na.tq\nb.tq\n");

    fs::create_directory_symlink(ws.at("w"), ws.at("through"));
    EXPECT_EQ(sync_list_files("through"), "");
    EXPECT_EQ(sync_list_files("missing"), "");
    EXPECT_TRUE(tarq::toast_texts().empty());
}

TEST_F(SyncWalk, CaseTwinsAreLeftOutAndToldOncePerRun) {
    ws.write("twins/Notes.md", "upper");
    ws.write("twins/notes.md", "lower");
    for (int walk = 0; walk < 2; ++walk)
        EXPECT_EQ(sync_list_files("twins"), "Notes.md\n");
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("  notes.md wasn't synced: its name differs from Notes.md only in letter case, which "
                             "Windows teammates can't keep apart"),
              std::string::npos)
        << toasts[0];
}

TEST_F(SyncWalk, AKnownTwinCountsUnlessItsLastVersionWasADeletion) {
    ws.write("kt/plan.md", "x");
    state_set("sp.known:kt", "Plan.md\nother.md\n");
    state_set("sp.sha:kt/Plan.md", std::string(64, 'a'));
    EXPECT_EQ(sync_list_files("kt"), "");
    // The teammate's Plan.md was deleted: the local plan.md may go out.
    state_set("sp.sha:kt/Plan.md", "");
    EXPECT_EQ(sync_list_files("kt"), "plan.md\n");
    // The known path itself is no twin of its own file.
    state_set("sp.known:kt", "plan.md\n");
    state_set("sp.sha:kt/plan.md", std::string(64, 'b'));
    EXPECT_EQ(sync_list_files("kt"), "plan.md\n");
}

} // namespace
