// The assistant's state: the engine, the transcript and conversation appends, the engine switch
// and "New chat".
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"
#include "tests/support/fake_ai.h"

#include "runtime/json.h"
#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

using Conversation = AiTest;

TEST_F(Conversation, EngineNamesAsTheUserSeesThem) {
    struct Case {
        const char* stored;
        const char* engine;
    } cases[] = {
        {"", "Claude"}, {"Claude", "Claude"}, {"MCP", "MCP"}, {"GPT", "GPT"},
        {"Terminal AI", "Terminal AI"}, {"Claude Code", "Terminal AI"}, {"gpt", "gpt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        state_set("ai.engine", c.stored);
        EXPECT_EQ(ai_engine(), c.engine);
    }
}

TEST_F(Conversation, TranscriptEntriesAreJoinedWithoutBracketsAndGiveTheirTextBack) {
    chat_add("you", "hi");
    EXPECT_EQ(state_get("chat"), R"({"who":"you","text":"hi"})");
    const std::string awkward = "say \"x\"\\ then\nbreak\ttab";
    chat_add("system", awkward);
    EXPECT_EQ(state_get("chat"), R"({"who":"you","text":"hi"},{"who":"system","text":"say \"x\"\\ then\nbreak\ttab"})");
    const std::string array = "[" + state_get("chat") + "]";
    ASSERT_TRUE(tarq::json_valid(array));
    EXPECT_EQ(tarq::json_text(array, "[1].text"), awkward);
    EXPECT_EQ(tarq::json_text(array, "[1].who"), "system");
}

TEST_F(Conversation, MessagesKeepTheirContentAsAStringOrTheAnswersBlocksByteForByte) {
    EXPECT_EQ(ai_message_json("user", "a\"b"), R"({"role":"user","content":"a\"b"})");
    ai_msgs_add("user", "hello");
    const std::string text = fake_ai::text_block("Let me look.");
    const std::string tool = fake_ai::mcp_tool_use_block("mcptoolu_1", "github", "search", R"({"q": "tarq"})");
    ai_msgs_add_reply("assistant", fake_ai::claude_pause_turn({text, tool}));
    ai_msgs_add_reply("assistant", fake_ai::claude_message({}));
    EXPECT_EQ(state_get("ai.msgs"), R"({"role":"user","content":"hello"},{"role":"assistant","content":[)" + text
                                        + "," + tool + R"(]},{"role":"assistant","content":[]})");
    EXPECT_TRUE(tarq::json_valid("[" + state_get("ai.msgs") + "]"));
}

TEST_F(Conversation, SwitchingParksTheEngineAndRestoresItExactly) {
    chat_add("you", "claude question");
    ai_msgs_add("user", "claude question + context");
    const std::string claude_chat = state_get("chat");
    const std::string claude_msgs = state_get("ai.msgs");

    EXPECT_EQ(ai_engine_switch("GPT"), "");
    EXPECT_EQ(ai_engine(), "GPT");
    EXPECT_EQ(state_get("chat"), "") << "an engine never used starts empty";
    EXPECT_EQ(state_get("ai.msgs"), "");
    EXPECT_EQ(state_get("chat@Claude"), claude_chat);
    EXPECT_EQ(state_get("msgs@Claude"), claude_msgs);

    chat_add("you", "gpt question");
    const std::string gpt_chat = state_get("chat");
    EXPECT_EQ(ai_engine_switch("Claude"), "");
    EXPECT_EQ(state_get("chat"), claude_chat);
    EXPECT_EQ(state_get("ai.msgs"), claude_msgs);
    EXPECT_EQ(ai_engine_switch("GPT"), "");
    EXPECT_EQ(state_get("chat"), gpt_chat);
    EXPECT_EQ(state_get("ai.msgs"), "");
}

TEST_F(Conversation, SwitchingIsRefusedWhileARequestIsUnderWay) {
    for (const char* phase : {"asking", "checking"}) {
        SCOPED_TRACE(phase);
        state_set("ai.engine", "");
        state_set("chat", R"({"who":"you","text":"x"})");
        state_set("ai.phase", phase);
        EXPECT_EQ(ai_engine_switch("GPT"), "Wait for Claude to finish, then switch.");
        EXPECT_EQ(state_get("ai.engine"), "");
        EXPECT_EQ(state_get("chat"), R"({"who":"you","text":"x"})");
        EXPECT_EQ(state_get("chat@Claude"), "");
        EXPECT_EQ(ai_engine_switch("Claude"), "") << "the engine already shown is no switch";
    }
}

TEST_F(Conversation, NewChatEmptiesTheShownEngineOnly) {
    state_set("ai.engine", "MCP");
    state_set("chat@Claude", R"({"who":"you","text":"parked"})");
    state_set("msgs@GPT", R"({"role":"user","content":"parked"})");
    chat_add("you", "q");
    ai_msgs_add("user", "q");
    state_set("ai.phase", "asking");
    state_set("ai.pauses", "3");
    ai_new_chat();
    for (const char* key : {"chat", "ai.msgs", "ai.phase"})
        EXPECT_EQ(state_get(key), "") << key;
    EXPECT_EQ(state_get("ai.pauses"), "0");
    EXPECT_EQ(ai_engine(), "MCP");
    EXPECT_EQ(state_get("chat@Claude"), R"({"who":"you","text":"parked"})");
    EXPECT_EQ(state_get("msgs@GPT"), R"({"role":"user","content":"parked"})");
}

} // namespace
