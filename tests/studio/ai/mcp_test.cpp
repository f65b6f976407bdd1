// Reading the workspace's MCP server list.
#include "studio/ai/ai.h"

#include "tests/support/workspace.h"

#include "runtime/paths.h"

#include <gtest/gtest.h>
#include <filesystem>

using namespace studio;
using tarq::testing::TempWorkspace;

namespace {

TEST(McpServers, ReadsOnlyLinesWithATabAsTheyStand) {
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        {"github\thttps://a.example/mcp\nlinear\thttps://b.example/mcp\n",
         {"github\thttps://a.example/mcp", "linear\thttps://b.example/mcp"}},
        {"# servers\n\ngithub\thttps://a.example/mcp\nlast without a tab", {"github\thttps://a.example/mcp"}},
        {"github\thttps://a.example/mcp\r\n", {"github\thttps://a.example/mcp\r"}},
        {" spaced \t url \t extra", {" spaced \t url \t extra"}},
        {"\tno name", {"\tno name"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempWorkspace workspace;
        workspace.write(".tarq/mcp.txt", c.file);
        EXPECT_EQ(mcp_servers_read(), c.lines);
    }
}

TEST(McpServers, AMissingFileOrAFolderIsAnEmptyList) {
    TempWorkspace workspace;
    EXPECT_TRUE(mcp_servers_read().empty());
    std::filesystem::create_directories(workspace.at(".tarq/mcp.txt"));
    EXPECT_TRUE(mcp_servers_read().empty());
}

TEST(McpServers, ALinesNameIsWhatComesBeforeItsFirstTab) {
    EXPECT_EQ(mcp_line_name("github\thttps://a.example/mcp\tx"), "github");
    EXPECT_EQ(mcp_line_name("\thttps://a.example/mcp"), "");
    EXPECT_EQ(mcp_line_name("no tab"), "no tab");
    EXPECT_EQ(mcp_file_path(), tarq::workspace_root() + "/.tarq/mcp.txt");
}

TEST(McpServers, AServersUrlIsItsFirstLinesSecondField) {
    TempWorkspace workspace;
    workspace.write(".tarq/mcp.txt", "github\thttps://a.example/mcp\tnote\ndocs\thttps://d.example/mcp\r\n"
                                     "github\thttps://later.example/mcp\nempty\t\nGitHub\thttps://caps.example\n");
    struct Case {
        const char* name;
        const char* url;
    } cases[] = {
        {"github", "https://a.example/mcp"}, {"docs", "https://d.example/mcp\r"}, {"empty", ""},
        {"GitHub", "https://caps.example"},  {"gitlab", ""},                       {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcp_server_url(c.name), c.url);
    }
}

} // namespace
