// The chat-model stand-in's answers have the shapes the reply step reads, and its queues and key
// check answer as scripted.
#include "tests/support/fake_ai.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace tarq::testing;
using tarq::json_kind;
using tarq::json_text;

namespace {

TEST(FakeAiAnswers, BuildTheMembersTheReplyStepReads) {
    const std::string code = fake_ai::fenced("tq", "fn main():\n    print(1)\n");
    EXPECT_EQ(code, "```tq\nfn main():\n    print(1)\n```");
    struct Case {
        std::string body, path, value;
    } cases[] = {
        {fake_ai::claude_text("see\n" + code), "content[0].text", "see\n" + code},
        {fake_ai::claude_texts({"a", "b"}), "content[1].text", "b"},
        {fake_ai::claude_text("x"), "stop_reason", "end_turn"},
        {fake_ai::claude_pause_turn({fake_ai::server_tool_use_block("srvtoolu_1", "tarq"),
                                     fake_ai::server_tool_result_block("srvtoolu_1")}),
         "content[1].tool_use_id", "srvtoolu_1"},
        {fake_ai::claude_pause_turn({}), "stop_reason", "pause_turn"},
        {fake_ai::claude_refusal(), "stop_reason", "refusal"},
        {fake_ai::claude_message({fake_ai::mcp_tool_use_block("m1", "github", "search"),
                                  fake_ai::mcp_tool_result_block("m1", "found", true)}),
         "content[0].server_name", "github"},
        {fake_ai::claude_message({fake_ai::mcp_tool_use_block("m1", "github", "search")}), "content[0].type",
         "mcp_tool_use"},
        {fake_ai::claude_message({fake_ai::mcp_tool_result_block("m1", "found")}), "content[0].content[0].text",
         "found"},
        {fake_ai::claude_error("overloaded_error", "Overloaded"), "error.message", "Overloaded"},
        {fake_ai::gpt_text("hi \"there\""), "choices[0].message.content", "hi \"there\""},
        {fake_ai::openai_error("Rate limit", "requests", "rate_limit_exceeded"), "error.message", "Rate limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(tarq::json_valid(c.body));
        EXPECT_EQ(json_text(c.body, c.path), c.value);
    }
    EXPECT_EQ(json_kind(fake_ai::gpt_text(std::nullopt), "choices[0].message.content"), "null");
    EXPECT_EQ(json_kind(fake_ai::gpt_text(std::nullopt), "stop_reason"), "missing");
}

TEST(FakeAiServer, AnswersEachPathFromItsQueueInOrderAndChecksKeysWhenTold) {
    FakeAi fake;
    fake.push_claude({.status = 200, .body = fake_ai::claude_text("one")});
    fake.push_claude({.status = 529, .body = fake_ai::claude_error("overloaded_error", "Overloaded")});
    fake.push_gpt({.status = 200, .body = fake_ai::gpt_text("gpt")});
    auto send = [&](std::string_view path, std::vector<tarq::Text> headers = {}) {
        return tarq::http_send(fake.url() + std::string(path), "{}", headers);
    };
    EXPECT_EQ(json_text(send(kGptPath).body, "choices[0].message.content"), "gpt");
    EXPECT_EQ(json_text(send(kClaudePath).body, "content[0].text"), "one");
    EXPECT_EQ(send(kClaudePath).status, 529u);
    const tarq::HttpReply empty = send(kClaudePath);
    EXPECT_EQ(empty.status, 500u);
    EXPECT_EQ(json_text(empty.body, "type"), "error");

    fake.require_openai_key("sk-right");
    fake.push_gpt({.status = 200, .body = fake_ai::gpt_text("kept for the right key")});
    const tarq::HttpReply wrong = send(kGptPath, {"Authorization: Bearer sk-wrong"});
    EXPECT_EQ(wrong.status, 401u);
    EXPECT_EQ(json_text(wrong.body, "error.code"), "invalid_api_key");
    EXPECT_EQ(json_text(send(kGptPath, {"Authorization: Bearer sk-right"}).body, "choices[0].message.content"),
              "kept for the right key");
    fake.push_gpt({.status = 200, .body = fake_ai::gpt_text("late"), .delay = std::chrono::milliseconds(300)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(kGptPath, {"Authorization: Bearer sk-right"}).status, 200u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(fake.requests().size(), 7u);
    fake.reset();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(send(kGptPath, {"Authorization: Bearer sk-wrong"}).status, 500u) << "any key again, empty queue";
}

} // namespace
