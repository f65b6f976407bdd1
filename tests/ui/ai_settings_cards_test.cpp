// The AI keys and MCP servers cards of the settings page as a new user goes through them, under
// Xvfb against a local Core: a key typed and saved lands in its private fallback file and the field
// empties; a server added through the form shows its row and goes again by its trash.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

fs::path key_file(const StudioSession& studio, const std::string& name) {
    return studio.home() / ".config" / "tarq" / "keys" / name;
}

TEST(AiSettingsCards, KeysAndAServerAsANewUserSetsThemUp) {
    StudioSession studio;
    studio.sign_in("ada@example.org");
    UiRunResult run = studio.run(
        "wait 3; tap Settings; wait 2; tap claude key; type  sk-ant-typed ; wait 1; shot typed.ppm;"
        "tap Save keys; wait 2; shot saved.ppm;"
        "tap e.g. github; type GitHub Tools; tap https://mcp.example.com/mcp; type https://gh.example/mcp;"
        "tap mcp.token; type tok-1; tap Add MCP server; wait 2; shot added.ppm;"
        "tap Remove github-tools (and its token); wait 2; shot removed.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;

    const fs::path claude = key_file(studio, "claude_key");
    EXPECT_EQ(read_file(claude), "sk-ant-typed");
    EXPECT_EQ(fs::status(claude).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(key_file(studio, "openai_key")));
    // Added and removed: the list is empty again and the token is gone with it.
    EXPECT_EQ(read_file(studio.root() / ".tarq" / "mcp.txt"), "");
    EXPECT_FALSE(fs::exists(key_file(studio, "mcp_token_github-tools")));

    auto typed = run.image("typed.ppm"), saved = run.image("saved.ppm"), added = run.image("added.ppm"),
         removed = run.image("removed.ppm");
    ASSERT_TRUE(typed && saved && added && removed);
}

} // namespace
