// The settings page's "mcp" card in a headless window: the add form's toasts and what it keeps or
// clears, a listed server's Remove, and a list that cannot be written.
#include "studio/ai/ai.h"

#include "tests/studio/ai/card_fixture.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::keychain_get;
using tarq::state_get;
using tarq::state_set;

namespace {

// Drives the MCP settings card through a fixture that draws it and taps its controls by their
// visible labels. The form's texts live in state keys, the server list in a workspace file and the
// tokens in the keychain, so each test seeds those stores, taps a button and then reads the same
// stores and the toasts back. The toast texts here are compared whole, so a change of wording in
// the card has to be made here as well.
const std::string kNameToast = "Give the server a name (letters, digits, - or _).";
const std::string kUrlToast =
    "The URL must start with https:// (Anthropic's servers connect to it, so it must be reachable from the internet).";

class McpCard : public CardTest {
protected:
    McpCard() : CardTest(settings_mcp_draw) {}
    // Setting the state keys stands in for typing into the three fields, so it has to happen
    // before the tap.
    static void fill(const char* name, const char* url, const char* token) {
        state_set("mcp.name", name);
        state_set("mcp.url", url);
        state_set("mcp.token", token);
    }
    static std::vector<std::string> form() {
        return {state_get("mcp.name"), state_get("mcp.url"), state_get("mcp.token")};
    }
    std::string list() const { return read_file(workspace().at(".tarq/mcp.txt")); }
};

TEST_F(McpCard, AddShowsOneToastAndClearsTheFormOnlyWhenAdded) {
    struct Case {
        const char* name;
        const char* url;
        std::string toast;
        bool added;
    } cases[] = {
        {"???", "https://a.example/mcp", kNameToast, false},
        {"docs", "http://a.example/mcp", kUrlToast, false},
        {"", "ftp://nowhere", kNameToast, false},
        {"GitHub Tools", "https://gh.example/mcp",
         tarq::icon("check") + "  MCP server added — Claude can use its tools in the next message", true},
    };
    // The cases share one workspace and only the last one adds a server. A refused case that still
    // wrote a line would show up in the list compared after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A toast left from the previous case would break the comparison with a list of exactly
        // one.
        tarq::toasts_clear();
        fill(c.name, c.url, "tok");
        ASSERT_TRUE(tap("Add MCP server"));
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{c.toast});
        if (c.added)
            EXPECT_EQ(form(), (std::vector<std::string>{"", "", ""}));
        else
            EXPECT_EQ(form(), (std::vector<std::string>{c.name, c.url, "tok"}));
    }
    EXPECT_EQ(list(), "github-tools\thttps://gh.example/mcp\n");
    // The stored value is the URL, a tab and the token, which ties the token to the URL it was
    // typed for.
    EXPECT_EQ(keychain_get("mcp_token_github-tools"), "https://gh.example/mcp\ttok");
    EXPECT_TRUE(shown("Remove github-tools (and its token)"));
}

TEST_F(McpCard, TheTrashRemovesItsServerAndToken) {
    // The name github stands on two lines around docs, so one tap has to drop both and leave the
    // line between them.
    workspace().write(".tarq/mcp.txt", "github\thttps://a.example\ndocs\thttps://d.example\ngithub\thttps://b.example\n");
    tarq::keychain_set("mcp_token_github", "https://a.example\tt");
    ASSERT_TRUE(tap("Remove github (and its token)"));
    EXPECT_EQ(list(), "docs\thttps://d.example\n");
    EXPECT_EQ(keychain_get("mcp_token_github"), "");
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{"Removed MCP server github"});
    EXPECT_FALSE(shown("Remove github (and its token)"));
    EXPECT_TRUE(shown("Remove docs (and its token)"));
}

TEST_F(McpCard, AListThatCannotBeWrittenIsOneToastAndTheFormKeepsItsTexts) {
    // A plain file in the folder's place makes the save fail at creating the folder, before a list
    // or a token is written.
    workspace().write(".tarq", "a file where the folder should be");
    fill("github", "https://a.example", "tok");
    ASSERT_TRUE(tap("Add MCP server"));
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    // Only the start is compared; the rest of the message is left open.
    EXPECT_TRUE(toasts[0].starts_with(tarq::icon("warning") + "  make_dir ")) << toasts[0];
    EXPECT_EQ(form(), (std::vector<std::string>{"github", "https://a.example", "tok"}));
    EXPECT_EQ(keychain_get("mcp_token_github"), "");
}

TEST_F(McpCard, TheTokenFieldIsMaskedUnderItsKeyWithItsOwnHint) {
    frame();
    frame();
    bool token_field = false, hint_field = false;
    for (const auto& field : tarq::fields_previous()) {
        // The flags gather over all fields, so neither their order nor their number matters. The
        // token field is to be found under its state key, and its hint must not turn up as a
        // field's text.
        token_field |= field.text == "mcp.token";
        hint_field |= field.text == "only if the server needs one";
    }
    EXPECT_TRUE(token_field);
    EXPECT_FALSE(hint_field);
    EXPECT_TRUE(shown("e.g. github"));
}

} // namespace
