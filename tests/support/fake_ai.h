#pragma once
// The chat models' stand-in for tests: the Anthropic Messages path and the OpenAI chat completions
// path on the loopback test server, each answering from its own queue of scripted replies, plus
// builders of the answer shapes the assistant reads. Studio reaches it through TARQ_ANTHROPIC_URL
// and TARQ_OPENAI_URL (in-process, or from a Studio child under Xvfb).
#include "tests/support/test_server.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::testing {

inline constexpr std::string_view kClaudePath = "/v1/messages";
inline constexpr std::string_view kGptPath = "/v1/chat/completions";

// One scripted answer: sent after the delay.
struct FakeAiReply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // Announces the whole body, sends only this many bytes of it, then drops the connection.
    std::optional<std::size_t> drop_after = std::nullopt;
};

class FakeAi {
public:
    FakeAi();
    FakeAi(const FakeAi&) = delete;
    FakeAi& operator=(const FakeAi&) = delete;

    // "http://127.0.0.1:<port>": the base address both URL overrides name.
    std::string url() const { return m_server.url(""); }
    // Queues the answer to a later request on the path, after those queued before it. A request
    // that finds its queue empty gets 500 in that vendor's error shape.
    void push(std::string_view path, FakeAiReply reply);
    void push_claude(FakeAiReply reply) { push(kClaudePath, std::move(reply)); }
    void push_gpt(FakeAiReply reply) { push(kGptPath, std::move(reply)); }
    // From now on only this key is accepted ("x-api-key" for Claude, "Authorization: Bearer" for
    // GPT); any other gets 401 in the vendor's error shape and takes no queued answer.
    void require_claude_key(std::string key);
    void require_openai_key(std::string key);
    // Every request received since the start or the last reset, in arrival order (headers grouped
    // by name).
    std::vector<TestRequest> requests() const;
    // Empties the queues, accepts any key again and starts a new request list: one stand-in can
    // serve a whole test binary, whose Studio reads its address once.
    void reset();

private:
    TestReply answer(const std::string& path, const TestRequest& request);

    mutable std::mutex m_lock;
    std::map<std::string, std::deque<FakeAiReply>, std::less<>> m_queues; // by path
    std::optional<std::string> m_claude_key;
    std::optional<std::string> m_openai_key;
    std::size_t m_first_request = 0; // requests before it belong to earlier tests
    TestServer m_server; // last: it stops, with its handlers, before what they use goes
};

// Builders of what the services send. Blocks and bodies are JSON texts.
namespace fake_ai {

// "```" + tag + "\n" + code + "```": pass code ending in "\n" for the usual closing line.
std::string fenced(std::string_view tag, std::string_view code);

// ---- Claude ----
std::string text_block(std::string_view text);
// A server tool's call and its result (web search), as a paused turn carries them.
std::string server_tool_use_block(std::string_view id, std::string_view query);
std::string server_tool_result_block(std::string_view tool_use_id);
std::string mcp_tool_use_block(std::string_view id, std::string_view server, std::string_view tool,
                               std::string_view input_json = "{}");
std::string mcp_tool_result_block(std::string_view tool_use_id, std::string_view text, bool is_error = false);
// A whole message with these content blocks and stop reason.
std::string claude_message(const std::vector<std::string>& blocks, std::string_view stop_reason = "end_turn");
// An answer of one text block; of several text blocks.
std::string claude_text(std::string_view text);
std::string claude_texts(const std::vector<std::string>& texts);
std::string claude_pause_turn(const std::vector<std::string>& blocks);
std::string claude_refusal();
// {"type":"error","error":{"type":...,"message":...}}
std::string claude_error(std::string_view type, std::string_view message);

// ---- GPT ----
// A completion whose message content is the text; with nothing, content null.
std::string gpt_text(std::optional<std::string_view> content);
// {"error":{"message":...,"type":...,"param":null,"code":...}}
std::string openai_error(std::string_view message, std::string_view type, std::string_view code);

} // namespace fake_ai

} // namespace tarq::testing
