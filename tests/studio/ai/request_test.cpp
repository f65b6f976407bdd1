// The model requests, byte for byte: both API shapes, the MCP servers with their tokens, and what
// arrives at the chat-model stand-in.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::json_quote;
using tarq::state_get;
using tarq::state_set;

namespace {

constexpr const char* kMessages = R"({"role":"user","content":"write \"hi\""})";

class AiRequestTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        state_set("guide", "G");
        state_set("ai.msgs", kMessages);
        tarq::keychain_set("claude_key", "sk-ant-1");
        tarq::keychain_set("openai_key", "sk-oa-1");
    }
    // The Anthropic body with the MCP members given (each ending in ",").
    static std::string claude_body(const std::string& mcp = "") {
        return "{\"model\":\"" TARQ_CLAUDE_MODEL "\",\"max_tokens\":16000,\"output_config\":{\"effort\":\"high\"},"
               "\"fallbacks\":\"default\","
            + mcp + "\"system\":" + json_quote(ai_system_prompt()) + ",\"messages\":[" + kMessages + "]}";
    }
};

const std::vector<tarq::Text> kClaudeHeaders = {
    "x-api-key: sk-ant-1", "anthropic-version: 2023-06-01", "anthropic-beta: server-side-fallback-2026-07-01"};

TEST_F(AiRequestTest, ClaudeSendsThreeHeaderLinesAndNoMcpMembers) {
    for (const char* engine : {"", "Claude", "something else"}) {
        SCOPED_TRACE(engine);
        state_set("ai.engine", engine);
        const AiRequest request = ai_request_build();
        EXPECT_EQ(request.url, fake().url() + "/v1/messages");
        EXPECT_EQ(request.headers, kClaudeHeaders);
        EXPECT_EQ(request.body, claude_body());
    }
}

TEST_F(AiRequestTest, McpSendsEachListedServerWithItsToolSetAndOnlyTokensBoundToItsUrl) {
    state_set("ai.engine", "MCP");
    workspace().write(".tarq/mcp.txt", "github\thttps://gh.example/mcp\nnot a server line\n"
                                       "docs\thttps://docs.example/mcp\n");
    tarq::keychain_set("mcp_token_github", "https://gh.example/mcp\ttok\twith tab");
    tarq::keychain_set("mcp_token_docs", "https://old-docs.example/mcp\tstale");
    const AiRequest request = ai_request_build();
    EXPECT_EQ(request.headers[2], "anthropic-beta: server-side-fallback-2026-07-01,mcp-client-2025-11-20");
    EXPECT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.body,
              claude_body(R"("mcp_servers":[{"type":"url","url":"https://gh.example/mcp","name":"github",)"
                          R"("authorization_token":"tok\twith tab"},)"
                          R"({"type":"url","url":"https://docs.example/mcp","name":"docs"}],)"
                          R"("tools":[{"type":"mcp_toolset","mcp_server_name":"github"},)"
                          R"({"type":"mcp_toolset","mcp_server_name":"docs"}],)"));
}

TEST_F(AiRequestTest, McpWithoutServersSendsThePlainClaudeRequest) {
    state_set("ai.engine", "MCP");
    tarq::keychain_set("mcp_token_github", "no tab at all");
    for (const char* file : {static_cast<const char*>(nullptr), "", "\n\njust words\n"}) {
        SCOPED_TRACE(file ? file : "(missing)");
        if (file)
            workspace().write(".tarq/mcp.txt", file);
        const AiRequest request = ai_request_build();
        EXPECT_EQ(request.headers, kClaudeHeaders);
        EXPECT_EQ(request.body, claude_body());
    }
}

TEST_F(AiRequestTest, GptSendsTheSystemMessageFirstAndTheTypedModel) {
    state_set("ai.engine", "GPT");
    for (const auto& [typed, sent] : {std::pair{"", "gpt-5"}, std::pair{"gpt-4.1-mini", "gpt-4.1-mini"}}) {
        SCOPED_TRACE(typed);
        state_set("gpt.model", typed);
        const AiRequest request = ai_request_build();
        EXPECT_EQ(request.url, fake().url() + "/v1/chat/completions");
        EXPECT_EQ(request.headers, std::vector<tarq::Text>{"Authorization: Bearer sk-oa-1"});
        EXPECT_EQ(request.body, std::string("{\"model\":\"") + sent + "\",\"messages\":[{\"role\":\"system\",\"content\":"
                                    + json_quote(ai_system_prompt()) + "}," + kMessages + "]}");
    }
}

TEST_F(AiRequestTest, ThePromptTravelsAsAValidJsonString) {
    state_set("guide", "Quote \" backslash \\ tab \t line\nend \u25B8 `x`");
    for (const char* engine : {"Claude", "GPT"}) {
        SCOPED_TRACE(engine);
        state_set("ai.engine", engine);
        const AiRequest request = ai_request_build();
        ASSERT_TRUE(tarq::json_valid(request.body));
        const char* path = std::string_view(engine) == "GPT" ? "messages[0].content" : "system";
        EXPECT_EQ(tarq::json_text(request.body, path), ai_system_prompt());
        EXPECT_TRUE(std::string(ai_system_prompt()).ends_with("\n\nQuote \" backslash \\ tab \t line\nend \u25B8 `x`"));
    }
}

TEST_F(AiRequestTest, TheRequestArrivesAtTheServiceAsBuilt) {
    struct Case {
        const char* engine;
        std::string_view path;
    } cases[] = {{"Claude", kClaudePath}, {"GPT", kGptPath}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        fake().reset();
        fake().push(c.path, {.status = 200, .body = fake_ai::claude_text("ok")});
        state_set("ai.engine", c.engine);
        state_set("ai.phase", "");
        const AiRequest built = ai_request_build();
        ai_request_start();
        EXPECT_EQ(state_get("ai.phase"), "asking");
        ASSERT_TRUE(wait_for_job("ai"));
        EXPECT_EQ(tarq::job_status("ai"), 200);
        const auto requests = fake().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, c.path);
        EXPECT_EQ(requests[0].body, built.body);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        for (const tarq::Text& line : built.headers) {
            const auto colon = line.find(": ");
            EXPECT_EQ(requests[0].values(line.substr(0, colon)), std::vector<std::string>{line.substr(colon + 2)})
                << line;
        }
    }
}

TEST_F(AiRequestTest, AWrongKeyIsRefusedByTheServiceAndTheJobKeepsItsAnswer) {
    fake().require_claude_key("sk-ant-right");
    fake().push_claude({.status = 200, .body = fake_ai::claude_text("never sent")});
    ai_request_start();
    EXPECT_EQ(state_get("ai.phase"), "asking");
    ASSERT_TRUE(wait_for_job("ai"));
    EXPECT_EQ(tarq::job_status("ai"), 401);
    EXPECT_EQ(tarq::json_text(tarq::job_result("ai"), "error.type"), "authentication_error");
}

} // namespace
