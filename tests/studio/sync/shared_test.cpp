// Which projects count as shared: the space id in ".tarq/space.txt", links never trusted, and the
// answer kept for 3 s of Studio's clock.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::TempDir;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

class SharedProjects : public ::testing::Test {
protected:
    void SetUp() override { studio_now_set(1000.0); }
    void TearDown() override { studio_now_set(std::nullopt); }
    // A project name no earlier test cached.
    static std::string fresh_name() {
        static int s_count = 0;
        return "p" + std::to_string(++s_count);
    }
    TempWorkspace m_workspace;
};

TEST_F(SharedProjects, TheTrimmedSpaceIdSaysWhetherAProjectIsShared) {
    struct Case {
        const char* space_txt; // nullptr: no file
        const char* id;
    } cases[] = {
        {"  sp-1\n", "sp-1"}, {"sp 2", "sp 2"}, {" \n\t\n", ""}, {"", ""}, {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space_txt ? c.space_txt : "(none)");
        std::string name = fresh_name();
        m_workspace.write(name + "/main.tq", "");
        if (c.space_txt)
            m_workspace.write(name + "/.tarq/space.txt", c.space_txt);
        EXPECT_EQ(project_space_id(name), c.id);
        EXPECT_EQ(project_is_shared(name), *c.id != 0);
    }
}

TEST_F(SharedProjects, LinksAreNeverTrusted) {
    TempDir outside;
    outside.write("meta/space.txt", "sp-1");
    outside.write("project/.tarq/space.txt", "sp-2");
    outside.write("space.txt", "sp-3");
    // ".tarq" a link, the project folder a link, space.txt a link.
    m_workspace.write("a/main.tq", "");
    fs::create_directory_symlink(outside.path() / "meta", m_workspace.at("a/.tarq"));
    fs::create_directory_symlink(outside.path() / "project", m_workspace.at("b"));
    m_workspace.write("c/.tarq/x", "");
    fs::create_symlink(outside.path() / "space.txt", m_workspace.at("c/.tarq/space.txt"));
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(project_space_id(name), "");
        EXPECT_FALSE(project_is_shared(name));
    }
}

TEST_F(SharedProjects, TheAnswerIsKeptForThreeSecondsUnlessForced) {
    std::string name = fresh_name();
    m_workspace.write(name + "/main.tq", "");
    EXPECT_FALSE(project_is_shared(name));
    EXPECT_EQ(state_get("isp:" + name + ":t"), "1000.0");
    m_workspace.write(name + "/.tarq/space.txt", "sp-1");
    studio_now_set(1003.0);
    EXPECT_FALSE(project_is_shared(name)); // 3.0 s old: still kept
    studio_now_set(1003.1);
    EXPECT_TRUE(project_is_shared(name));
    fs::remove(m_workspace.at(name + "/.tarq/space.txt"));
    EXPECT_TRUE(project_is_shared(name));
    state_set("isp:" + name + ":t", "");
    EXPECT_FALSE(project_is_shared(name));
    // A clock that went back keeps the answer until it passes the check again.
    m_workspace.write(name + "/.tarq/space.txt", "sp-1");
    studio_now_set(900.0);
    EXPECT_FALSE(project_is_shared(name));
}

TEST_F(SharedProjects, AnEmptyNameIsNotSharedAndTouchesNoState) {
    state_set("isp:", "1");
    state_set("isp::t", "");
    EXPECT_FALSE(project_is_shared(""));
    EXPECT_EQ(state_get("isp:"), "1");
    EXPECT_EQ(state_get("isp::t"), "");
}

} // namespace
