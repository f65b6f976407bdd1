// New projects and safe names, in a throwaway workspace. Opening files is tested with the buffers.
#include "studio/projects/projects.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

TEST(SafeName, Table) {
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
        for (const char* key : {"file", "tabs", "proj", "selected", "view", "open:My game", "loaded:My game/main.tq"})
            state_set(key, "");
    }
    TempWorkspace m_workspace;
};

TEST_F(NewProject, MakesTheFolderWithItsProgramAndOpensIt) {
    new_project("  My game ");
    std::string main = read_file(m_workspace.at("My game/main.tq"));
    EXPECT_TRUE(main.starts_with("# Your first Tarq program. Press Preview (Cmd+R).\nfn main():\n")) << main;
    EXPECT_TRUE(main.ends_with("    print(\"pi is about\", 4.0 * float(hits) / 10000000.0)\n")) << main;
    EXPECT_EQ(tarq::text_part_count(main, "\n"), 10u);
    EXPECT_EQ(state_get("open:My game"), "1");
    EXPECT_EQ(state_get("file"), "My game/main.tq");
    EXPECT_EQ(state_get("proj"), "My game");
    EXPECT_EQ(state_get("tabs"), "My game/main.tq\n");
    EXPECT_EQ(state_get("buf:My game/main.tq"), main);

    // Taken: nothing is made or opened again.
    m_workspace.write("My game/main.tq", "edited");
    state_set("file", "");
    new_project("My game");
    EXPECT_EQ(read_file(m_workspace.at("My game/main.tq")), "edited");
    EXPECT_EQ(state_get("file"), "");
}

TEST_F(NewProject, NamesItCannotUseMakeNothing) {
    m_workspace.write("hello", "a file");
    for (const char* name : {"hello", "   ", "a:b", "~x"}) {
        SCOPED_TRACE(name);
        new_project(name);
        EXPECT_EQ(state_get("file"), "");
    }
    EXPECT_EQ(read_file(m_workspace.at("hello")), "a file");
    EXPECT_FALSE(fs::exists(m_workspace.at(".tarq-refused")));
}

} // namespace
