// Sending a message: blanks, the engines' missing keys and servers, the context the model sees,
// the records of the request, and the developer commands.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

constexpr const char* kSentinel = "earlier request";

class ChatSend : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        state_set("guide", "G");
        state_set("ai.request", kSentinel);
        state_set("ai.tries", "2");
    }
    // The content of the conversation's last message.
    static std::string last_message() {
        const std::string array = "[" + state_get("ai.msgs") + "]";
        const auto count = tarq::json_len(array, "");
        return tarq::json_text(array, "[" + std::to_string(count - 1) + "].content");
    }
};

TEST_F(ChatSend, BlanksOnlySendNothing) {
    for (const char* message : {"", "   ", " \n\t\r\n ", "\u00A0"}) {
        chat_send(message);
        EXPECT_EQ(state_get("chat"), "");
        EXPECT_EQ(state_get("ai.msgs"), "");
        EXPECT_EQ(state_get("ai.phase"), "");
        EXPECT_EQ(state_get("ai.request"), kSentinel);
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ChatSend, AnEngineThatCannotBeUsedSaysWhatIsMissingAndSendsNothing) {
    const std::string claude =
        "To chat with Claude here, add your Claude API key in Settings (gear icon, top right) \u2014 or pick Terminal "
        "AI to use your Claude login in a terminal.";
    const std::string gpt = "To chat with GPT, add your OpenAI API key in Settings (gear icon, top right).";
    const std::string mcp = "MCP chats use Claude with your MCP servers' tools. Add a server in Settings (gear icon, "
                            "top right) under MCP servers.";
    struct Case {
        const char* engine;
        const char* claude_key;
        const char* openai_key;
        const char* servers; // nullptr: no file
        std::string text;
    } cases[] = {
        {"", "", "sk-oa", "github\thttps://gh.example/mcp\n", claude},
        {"GPT", "sk-ant", "", nullptr, gpt},
        {"MCP", "", "", "github\thttps://gh.example/mcp\n", claude},
        {"MCP", "sk-ant", "", nullptr, mcp},
        {"MCP", "sk-ant", "", "no tab here\n", mcp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " / " + c.text.substr(0, 20));
        TempWorkspace fresh;
        tarq::keychain_reset_for_tests();
        state_set("chat", "");
        state_set("ai.engine", c.engine);
        if (*c.claude_key)
            tarq::keychain_set("claude_key", c.claude_key);
        if (*c.openai_key)
            tarq::keychain_set("openai_key", c.openai_key);
        if (c.servers)
            fresh.write(".tarq/mcp.txt", c.servers);
        chat_send("hello");
        EXPECT_EQ(state_get("chat"), R"({"who":"you","text":"hello"},{"who":"system","text":)"
                                         + tarq::json_quote(c.text) + "}");
        EXPECT_EQ(state_get("ai.msgs"), "");
        EXPECT_EQ(state_get("ai.phase"), "");
        EXPECT_EQ(state_get("ai.request"), kSentinel);
        EXPECT_EQ(state_get("ai.tries"), "2");
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ChatSend, TheMessageCarriesTheOpenFileOrTheProjectAndRecordsTheRequest) {
    tarq::keychain_set("claude_key", "sk-ant");
    struct Case {
        const char* file;
        const char* proj;
        const char* buffer;
        std::string context;
    } cases[] = {
        {"hello/main.tq", "hello", "x = 1\n",
         "\n\n(Open file main.tq in project hello:)\n```tq\nx = 1\n```"},
        {"hello/sub/Notes.tqp", "hello", "# Notes",
         "\n\n(Open file Notes.tqp in project hello:)\n```tqp\n# Notes```"},
        {"hello/readme.txt", "hello", "", "\n\n(Open file readme.txt in project hello:)\n```tq\n```"},
        {"", "hello", "", "\n\n(The user is working in project hello; no file is open.)"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + c.proj);
        ASSERT_TRUE(wait_for_job("ai"));
        fake().push_claude({.status = 200, .body = fake_ai::claude_text("ok")});
        state_set("ai.phase", "");
        state_set("ai.errors", "\n--- round 1\nold");
        state_set("ai.pauses", "4");
        state_set("ai.file", "stale/file.tq");
        state_set("file", c.file);
        state_set("proj", c.proj);
        if (*c.file)
            state_set(std::string("buf:") + c.file, c.buffer);
        chat_send("  hello  ");
        EXPECT_EQ(last_message(), "  hello  " + c.context);
        EXPECT_TRUE(std::string(state_get("chat")).ends_with(R"({"who":"you","text":"  hello  "})"));
        EXPECT_EQ(state_get("ai.request"), "  hello  ");
        EXPECT_EQ(state_get("ai.file"), c.file);
        EXPECT_EQ(state_get("ai.proj"), c.proj);
        EXPECT_EQ(state_get("ai.tries"), "0");
        EXPECT_EQ(state_get("ai.pauses"), "0");
        EXPECT_EQ(state_get("ai.errors"), "");
        EXPECT_EQ(state_get("ai.phase"), "asking");
    }
    ASSERT_TRUE(wait_for_job("ai"));
    EXPECT_EQ(fake().requests().size(), std::size(cases));
}

TEST_F(ChatSend, TheProjectOfTheRequestIsTheOpenFilesEvenWhenTheLibraryShowsAnother) {
    tarq::keychain_set("claude_key", "sk-ant");
    fake().push_claude({.status = 200, .body = fake_ai::claude_text("ok")});
    state_set("file", "hello/main.tq");
    state_set("proj", "other");
    chat_send("fix it");
    EXPECT_EQ(state_get("ai.proj"), "hello");
    // The context names the project whose check runs, not the one the library shows.
    const std::string sent = tarq::json_text("[" + state_get("ai.msgs") + "]", "[0].content");
    EXPECT_NE(sent.find("(Open file main.tq in project hello:)"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("other"), std::string::npos) << sent;
    state_set("proj", "third");
    EXPECT_EQ(state_get("ai.proj"), "hello");
}

TEST_F(ChatSend, AnAnswerToARequestLeftBehindByNewChatNeverStandsForTheNextOne) {
    tarq::keychain_set("claude_key", "sk-ant");
    fake().push_claude({.status = 200, .body = fake_ai::claude_text("old"), .delay = std::chrono::milliseconds(400)});
    fake().push_claude({.status = 200, .body = fake_ai::claude_text("new")});
    chat_send("first");
    ai_new_chat();
    // The second request must go out while the first still waits for its answer.
    for (int i = 0; i < 500 && fake().requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    chat_send("second");
    ASSERT_TRUE(wait_for_job("ai"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the old answer has come and gone
    EXPECT_EQ(tarq::json_text(tarq::job_result("ai"), "content[0].text"), "new");
    EXPECT_EQ(fake().requests().size(), 2u);
}

class DeveloperCommand : public ChatSend {
protected:
    void SetUp() override {
        ChatSend::SetUp();
        state_set("se.role", "developer");
        tarq::keychain_set("claude_key", "sk-ant");
    }
    // Nothing of a command reaches the transcript, the conversation or the model.
    void expect_nothing_sent() const {
        EXPECT_EQ(state_get("chat"), "");
        EXPECT_EQ(state_get("ai.msgs"), "");
        EXPECT_EQ(state_get("ai.phase"), "");
        EXPECT_EQ(state_get("ai.request"), kSentinel);
    }
};

constexpr const char* kCommandsLine = "\nCommands: /studio pull \u00B7 /studio submit <what changed> \u00B7 /studio history";

TEST_F(DeveloperCommand, EachCommandDoesItsOwnThingAndNothingIsSent) {
    struct Case {
        const char* message;
        const char* output;
        const char* dialog;
        const char* dialog_text;
        const char* histpop;
    } cases[] = {
        {"/studio", "status", "", "", ""},
        {"  /studio  ", "status", "", "", ""},
        {"/studios", "status", "", "", ""},
        {"/studio whatever", "status", "", "", ""},
        {"/studio pull", "pulling", "", "", ""},
        {"/studio pullnow", "pulling", "", "", ""},
        {"/studio submit   Fixed the tab order  ", "", "se-submit", "Fixed the tab order", ""},
        {"/studio submit", "", "se-submit", "", ""},
        {"/studio history", "", "", "", "1"},
    };
    const std::string status = std::string("Studio source: not pulled yet\nLast submission: none") + kCommandsLine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (const char* key : {"output", "dialog", "dialog.text", "se.histpop"})
            state_set(key, "");
        chat_send(c.message);
        const std::string_view output = c.output;
        EXPECT_EQ(state_get("output"), output == "status"    ? status
                                       : output == "pulling" ? "Getting Studio's source from the Tarq Core…"
                                                             : "");
        EXPECT_EQ(state_get("dialog"), c.dialog);
        EXPECT_EQ(state_get("dialog.text"), c.dialog_text);
        EXPECT_EQ(state_get("se.histpop"), c.histpop);
        expect_nothing_sent();
    }
    EXPECT_TRUE(fake().requests().empty());
}

TEST_F(DeveloperCommand, TheStatusNamesThePulledSourceAndTheLastSubmissionAndIsWrittenBeside) {
    workspace().write("Studio source/.tarq/studio_source.txt", "base=b1\nversion=0.4.39\n");
    state_set("se.state", "pending");
    chat_send("/studio");
    const std::string status =
        std::string("Studio source: Studio 0.4.39 in \u201CStudio source\u201D\nLast submission: pending") + kCommandsLine;
    EXPECT_EQ(state_get("output"), status);
    EXPECT_EQ(tarq::file_read_text(workspace().at("Studio source/.tarq/studio_status.md")),
              "# Studio submission status\n\n" + status + "\n");
    expect_nothing_sent();
}

TEST_F(DeveloperCommand, OutsideDeveloperModeACommandIsAnOrdinaryMessage) {
    for (const char* normal_view : {"1", ""}) {
        SCOPED_TRACE(normal_view);
        ASSERT_TRUE(wait_for_job("ai"));
        state_set("ai.phase", "");
        state_set("chat", "");
        state_set("se.role", *normal_view ? "developer" : "");
        state_set("se.normal", normal_view);
        fake().push_claude({.status = 200, .body = fake_ai::claude_text("ok")});
        chat_send("/studio pull");
        EXPECT_EQ(state_get("chat"), R"({"who":"you","text":"/studio pull"})");
        EXPECT_EQ(last_message(), "/studio pull");
        EXPECT_EQ(state_get("ai.phase"), "asking");
        EXPECT_EQ(state_get("output"), "");
    }
}

} // namespace
