// The workspace's MCP server list: reading it, adding and removing servers with their tokens, and
// what a token is worth for a server's URL.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"
#include "tests/support/workspace.h"

#include "runtime/paths.h"
#include "runtime/secrets.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace studio;
using tarq::testing::TempWorkspace;

namespace {

// Checks how the server list is parsed, edited and matched with stored tokens. A list line is a
// name, a tab and a URL; a token is kept in the keychain under the server's name, with the URL it
// belongs to in front of it. The reading tests write a file and compare what comes back, while the
// editing tests go through add and remove and then look at both the file and the keychain. An edit
// saves the list first and touches the token only afterwards, which is why the failure tests check
// both stores.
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
        // Each case gets its own workspace, so no file from the case before can be read.
        TempWorkspace workspace;
        workspace.write(".tarq/mcp.txt", c.file);
        // A tab is all a line needs to be kept: comments, empty lines and tabless text fall out,
        // while blanks, further fields and a carriage return stay in the line untouched.
        EXPECT_EQ(mcp_servers_read(), c.lines);
    }
}

TEST(McpServers, AMissingFileOrAFolderIsAnEmptyList) {
    TempWorkspace workspace;
    EXPECT_TRUE(mcp_servers_read().empty());
    // This makes mcp.txt itself a folder: the path exists but holds no text, and that too has to
    // read as an empty list.
    std::filesystem::create_directories(workspace.at(".tarq/mcp.txt"));
    EXPECT_TRUE(mcp_servers_read().empty());
}

TEST(McpServers, ALinesNameIsWhatComesBeforeItsFirstTab) {
    // Only the first tab splits the line. Without one the whole line is the name, and a line that
    // starts with a tab has an empty name.
    EXPECT_EQ(mcp_line_name("github\thttps://a.example/mcp\tx"), "github");
    EXPECT_EQ(mcp_line_name("\thttps://a.example/mcp"), "");
    EXPECT_EQ(mcp_line_name("no tab"), "no tab");
    EXPECT_EQ(mcp_file_path(), tarq::workspace_root() + "/.tarq/mcp.txt");
}

TEST(McpServers, AServersUrlIsItsFirstLinesSecondField) {
    TempWorkspace workspace;
    // The list holds github twice, a line with a carriage return, a server with an empty URL and a
    // name that differs from another only in its capitals.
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
        // The carriage return stays part of the docs URL. An unknown name and a server with an
        // empty URL both give an empty text, so this result alone cannot tell them apart.
        EXPECT_EQ(mcp_server_url(c.name), c.url);
    }
    // In one pass over the list, each line gets what its name's lookup gives.
    const auto lines = mcp_servers_read();
    std::vector<tarq::Text> one_by_one;
    for (const auto& line : lines)
        one_by_one.push_back(mcp_server_url(mcp_line_name(line)));
    EXPECT_EQ(mcp_server_urls(lines), one_by_one);
    // Index 2 is the second github line. Its own URL is later.example, yet it gets the URL of the
    // first github line, because the lookup goes by name and the first match wins.
    EXPECT_EQ(one_by_one[2], "https://a.example/mcp");
}

} // namespace

// ---- adding, removing and writing the list ----

namespace {

using namespace tarq::testing;
using tarq::keychain_get;
using tarq::keychain_set;

// Reads the list file and the keychain directly, so a test of add or remove does not depend on the
// list's own reading functions.
class McpEdit : public AiTest {
protected:
    std::string list() const { return read_file(workspace().at(".tarq/mcp.txt")); }
    static std::string token(const std::string& name) { return keychain_get("mcp_token_" + name); }
    // A missing token and an empty stored one both read as an empty text; looking for the file
    // tells them apart.
    static bool token_file(const std::string& name) {
        return std::filesystem::exists(tarq::keychain_file_path("mcp_token_" + name));
    }
};

TEST_F(McpEdit, AddCleansTheNameAndJudgesTheUrl) {
    // Ten characters over the limit, so the stored name must be cut to the first 40.
    const std::string fifty(50, 'a');
    // A name is trimmed and lower-cased, inner blanks become dashes and other characters outside
    // letters, digits, - and _ are dropped: " GitHub Tools " gives "github-tools" and "Café_2"
    // gives "caf_2". If nothing is left, the outcome is NoName, whatever the URL. The URL is
    // trimmed at its ends only; a blank, tab or line feed inside it is refused, since a tab or
    // line feed would break the list's format.
    struct Case {
        const char* what;
        std::string name, url;
        McpAddOutcome outcome;
        std::string line; // for Added
    } cases[] = {
        {"two words", " GitHub Tools ", "  https://gh.example/mcp ", McpAddOutcome::Added,
         "github-tools\thttps://gh.example/mcp"},
        {"question marks", "???", "https://a.example", McpAddOutcome::NoName, ""},
        {"cyrillic", "Сервер", "https://a.example", McpAddOutcome::NoName, ""},
        {"accent dropped", "Café_2", "https://a.example", McpAddOutcome::Added, "caf_2\thttps://a.example"},
        {"cut to 40", fifty, "https://a.example", McpAddOutcome::Added, std::string(40, 'a') + "\thttps://a.example"},
        {"kelvin sign lower-cases to k", "\u212Aey", "https://a.example", McpAddOutcome::Added, "key\thttps://a.example"},
        {"http", "docs", "http://a.example", McpAddOutcome::BadUrl, ""},
        {"capitals", "docs", "HTTPS://a.example", McpAddOutcome::BadUrl, ""},
        {"blank inside", "docs", "https://a.example/m cp", McpAddOutcome::BadUrl, ""},
        {"tab inside", "docs", "https://a.example/\tx", McpAddOutcome::BadUrl, ""},
        {"line feed inside", "docs", "https://a.example/\nx\ty", McpAddOutcome::BadUrl, ""},
        {"too short", "docs", "https:/", McpAddOutcome::BadUrl, ""},
        {"https:// alone", "docs", "https://", McpAddOutcome::Added, "docs\thttps://"},
        {"both wrong: the name first", "!!", "ftp://x", McpAddOutcome::NoName, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting without the folder means an added server is the only line in the file, and a
        // refused one can be recognised by the file not being there.
        std::filesystem::remove_all(workspace().at(".tarq"));
        const McpAdd added = mcp_server_add(c.name, c.url, "");
        EXPECT_EQ(added.outcome, c.outcome);
        // The error text is for failed saving; a bad name or URL is told by the outcome alone.
        EXPECT_EQ(added.error, "");
        if (c.outcome == McpAddOutcome::Added) {
            EXPECT_EQ(list(), c.line + "\n");
            // The caller gets the cleaned name back, the one the list and the keychain use, not
            // the name as typed.
            EXPECT_EQ(added.name, mcp_line_name(c.line));
        } else {
            EXPECT_FALSE(std::filesystem::exists(workspace().at(".tarq/mcp.txt")));
        }
    }
}

TEST_F(McpEdit, ReAddingMovesTheServerToTheEndAndReplacesItsToken) {
    // The old list has two github lines with different URLs, a note without a tab and a docs line
    // ending in a carriage return.
    workspace().write(".tarq/mcp.txt", "github\thttps://old.example\n# note\ndocs\thttps://d.example\r\n"
                                       "github\thttps://older.example\n");
    keychain_set("mcp_token_github", "https://old.example\told-token");
    ASSERT_EQ(mcp_server_add("github", "https://new.example", "  new-token \t").outcome, McpAddOutcome::Added);
    // Both github lines and the note are gone, docs is kept byte for byte, and the new line stands
    // last.
    EXPECT_EQ(list(), "docs\thttps://d.example\r\ngithub\thttps://new.example\n");
    // The blanks and the tab around the typed token are trimmed away before it is stored behind
    // the new URL.
    EXPECT_EQ(token("github"), "https://new.example\tnew-token");

    // Without a token typed, the old one goes and none is stored.
    for (const char* blank : {"", "   "}) {
        SCOPED_TRACE(blank);
        ASSERT_EQ(mcp_server_add("github", "https://new.example", blank).outcome, McpAddOutcome::Added);
        EXPECT_EQ(token("github"), "");
        EXPECT_FALSE(token_file("github"));
    }
}

TEST_F(McpEdit, RemoveDropsEveryLineOfTheNameAndItsTokenAndLinesWithoutATab) {
    workspace().write(".tarq/mcp.txt", "github\thttps://a.example\n\nno tab here\ndocs\thttps://d.example\r\n"
                                       "github\thttps://b.example\nlast");
    keychain_set("mcp_token_github", "https://a.example\tt");
    keychain_set("mcp_token_docs", "https://d.example\r\tt2");
    // An empty text means success; a failure would come back as its message.
    EXPECT_EQ(mcp_server_remove("github"), "");
    EXPECT_EQ(list(), "docs\thttps://d.example\r\n");
    EXPECT_EQ(token("github"), "");
    // The other server's token stays, along with the carriage return that belongs to its URL.
    EXPECT_EQ(token("docs"), "https://d.example\r\tt2");
    // A name nobody has still rewrites the list and changes nothing else.
    EXPECT_EQ(mcp_server_remove("gitlab"), "");
    EXPECT_EQ(list(), "docs\thttps://d.example\r\n");
}

TEST_F(McpEdit, AListThatCannotBeWrittenChangesNothingAndSaysWhy) {
    // Each case spoils the place of the list in a different way, and the start of the message
    // shows which step gave up: making the folder, writing the file, or the check for links.
    struct Case {
        const char* what;
        std::function<void(const TempWorkspace&)> spoil;
        std::string message_start;
    } cases[] = {
        {".tarq is a file", [](const TempWorkspace& ws) { ws.write(".tarq", "x"); }, "make_dir "},
        {"mcp.txt is a folder",
         [](const TempWorkspace& ws) { std::filesystem::create_directories(ws.at(".tarq/mcp.txt/x")); },
         "can't write file "},
        {".tarq is a link",
         [](const TempWorkspace& ws) {
             // The link leads to a real, writable folder, so a write that followed it would
             // succeed. Only an explicit refusal can make this case fail as expected.
             std::filesystem::create_directories(ws.home().path() / "elsewhere");
             std::filesystem::create_directory_symlink(ws.home().path() / "elsewhere", ws.at(".tarq"));
         },
         "The workspace's .tarq folder or its mcp.txt is a link"},
        {"mcp.txt is a link",
         [](const TempWorkspace& ws) {
             // The target starts out empty, so anything written through the link would show in the
             // comparison after the loop.
             ws.write("outside.txt", "");
             std::filesystem::create_directories(ws.at(".tarq"));
             std::filesystem::create_symlink(ws.at("outside.txt"), ws.at(".tarq/mcp.txt"));
         },
         "The workspace's .tarq folder or its mcp.txt is a link"},
        {"read-only .tarq",
         [](const TempWorkspace& ws) {
             std::filesystem::create_directories(ws.at(".tarq"));
             // Mode 0500 lets the owner list and enter the folder but not create files in it.
             chmod(ws.at(".tarq").c_str(), 0500);
         },
         "can't write file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "read-only .tarq" && geteuid() == 0)
            continue; // root writes into read-only folders
        // For a link this removes the link and not what it leads to, so the outside targets are
        // still there to be looked at after the loop.
        std::filesystem::remove_all(workspace().at(".tarq"));
        c.spoil(workspace());
        // The kept token belongs to a different URL than the one added below, so replacing or
        // deleting it would both be noticed.
        keychain_set("mcp_token_github", "https://a.example\tkept");

        const McpAdd added = mcp_server_add("github", "https://b.example", "new");
        EXPECT_EQ(added.outcome, McpAddOutcome::NotSaved);
        EXPECT_TRUE(added.error.starts_with(c.message_start)) << added.error;
        // The old token survives because the list could not be saved. Changing the token first
        // would lose it while the old list stayed in force.
        EXPECT_EQ(token("github"), "https://a.example\tkept");

        // Remove meets the same obstacle and has to report it with the same message, again without
        // touching the token.
        const tarq::Text removed = mcp_server_remove("github");
        EXPECT_TRUE(removed.starts_with(c.message_start)) << removed;
        EXPECT_EQ(token("github"), "https://a.example\tkept");
        // Gives the folder its write permission back; otherwise the next removal or the fixture's
        // clean-up could not delete what is in it.
        chmod(workspace().at(".tarq").c_str(), 0700);
    }
    // Neither place outside .tarq may have received list text through a link.
    EXPECT_EQ(read_file(workspace().home().path() / "elsewhere" / "mcp.txt"), "");
    EXPECT_EQ(read_file(workspace().at("outside.txt")), "");
}

TEST_F(McpEdit, ATokenTheStoreRefusesLeavesTheServerListedWithoutOne) {
    // The old token is stored while the keychain still works, so the test can show that it does
    // not live on beside the new URL.
    keychain_set("mcp_token_github", "https://a.example\told");
    // The fallback folder cannot be made under a file.
    std::filesystem::remove_all(workspace().home().path() / ".config");
    write_file(workspace().home().path() / ".config", "not a folder");
    tarq::keychain_reset_for_tests();
    const McpAdd added = mcp_server_add("github", "https://b.example", "secret-token");
    EXPECT_EQ(added.outcome, McpAddOutcome::NotSaved);
    EXPECT_TRUE(added.error.starts_with("keychain_set: ")) << added.error;
    // The message is meant for display, so it must not carry the token.
    EXPECT_EQ(added.error.find("secret-token"), std::string::npos);
    // Unlike a list that cannot be written, this failure comes after the list was saved: the
    // outcome is NotSaved although the server is listed with its new URL.
    EXPECT_EQ(list(), "github\thttps://b.example\n");
    EXPECT_EQ(mcp_token_state(token("github"), "https://b.example"), McpTokenState::None);
}

// The stored text is split at its first tab. The part before it must equal the server's URL byte
// for byte, and everything after it is the token, further tabs included. A text without a tab
// names no URL, so it counts as needing to be entered again, as does a URL that differs only by a
// carriage return.
TEST(McpToken, CountsOnlyForTheUrlItWasSavedFor) {
    struct Case {
        const char* stored;
        const char* url;
        McpTokenState state;
        std::optional<std::string> token;
    } cases[] = {
        {"https://a.example\ttok", "https://a.example", McpTokenState::Saved, "tok"},
        {"https://a.example\ttok\twith tab", "https://a.example", McpTokenState::Saved, "tok\twith tab"},
        {"https://a.example\ttok", "https://b.example", McpTokenState::NeedsReentering, std::nullopt},
        {"tok-without-url", "https://a.example", McpTokenState::NeedsReentering, std::nullopt},
        {"https://a.example\ttok", "https://a.example\r", McpTokenState::NeedsReentering, std::nullopt},
        {"", "https://a.example", McpTokenState::None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(mcp_token_state(c.stored, c.url), c.state);
        // A token comes out in the Saved state alone; in the other two there is no value, not an
        // empty one.
        EXPECT_EQ(mcp_token_from(c.stored, c.url), c.token);
    }
}

} // namespace
