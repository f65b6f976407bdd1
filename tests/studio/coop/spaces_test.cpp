// The rescan of the workspace's shared projects.
#include "studio/coop/coop.h"

#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

class SharedProjectsLocal : public ::testing::Test {
protected:
    // The scan result, its due time and the per-project answers are kept in process-wide state, so
    // a list from another test would otherwise be returned here.
    void SetUp() override {
        for (const char* key : {"spl.local", "spl.local.t", "isp:shop:t", "isp:team:t", "isp:plain:t", "isp:link:t"})
            state_set(key, "");
    }
    // The fixed clock would otherwise stay in force for later tests.
    void TearDown() override { studio_now_set(std::nullopt); }
    TempWorkspace workspace;
};

TEST_F(SharedProjectsLocal, ListsSharedFoldersOnlyAndRescansAfterTenSeconds) {
    studio_now_set(1000);
    workspace.write("shop/.tarq/space.txt", "space-shop\n");
    workspace.write("plain/main.tq", "");
    // A record of nothing but blanks doesn't make a project shared, and a hidden folder is skipped
    // even with a proper record.
    workspace.write("blank/.tarq/space.txt", "  \n");
    workspace.write(".hidden/.tarq/space.txt", "space-hidden");
    workspace.write("notes.txt", "");
    EXPECT_EQ(shared_projects_local(), "shop\n");
    // The next scan is due ten seconds after this one: 1000 + 10.
    EXPECT_EQ(state_get("spl.local.t"), "1010");

    workspace.write("team/.tarq/space.txt", "space-team");
    studio_now_set(1010);
    EXPECT_EQ(shared_projects_local(), "shop\n") << "due only strictly after the time";
    studio_now_set(1010.5);
    EXPECT_EQ(shared_projects_local(), "shop\nteam\n");
    EXPECT_EQ(state_get("spl.local.t"), "1020.5");
}

TEST_F(SharedProjectsLocal, EmptiedTimeRescansAtOnceAndNoRootIsNoProject) {
    studio_now_set(1000);
    std::filesystem::remove_all(workspace.root());
    EXPECT_EQ(shared_projects_local(), "");
    workspace.write("shop/.tarq/space.txt", "space-shop");
    // The folder exists again, but the clock hasn't moved, so the empty result is still served
    // from the cache until its time is emptied.
    EXPECT_EQ(shared_projects_local(), "");
    state_set("spl.local.t", "");
    EXPECT_EQ(shared_projects_local(), "shop\n");
}

TEST_F(SharedProjectsLocal, ALinkedProjectIsNotTrustedAsShared) {
    studio_now_set(1000);
    workspace.write("shop/.tarq/space.txt", "space-shop");
    // The link leads to a folder with a valid record, so only its being a link keeps it off the
    // list.
    std::filesystem::create_directory_symlink(workspace.at("shop"), workspace.at("link"));
    EXPECT_EQ(shared_projects_local(), "shop\n");
}

} // namespace
