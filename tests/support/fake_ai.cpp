// The chat models' stand-in: scripted queues per path, the key check, and the answer builders.
#include "tests/support/fake_ai.h"

#include "runtime/json.h"

#include <algorithm>
#include <thread>

namespace tarq::testing {

namespace {

// Answers chat model requests from scripted queues, one per vendor path, and builds the JSON
// bodies those answers carry. A test pushes replies; the server's handlers call answer(), which
// checks the key, takes the oldest reply and sends it after its delay. Queues, keys and the mark
// where the current request list starts are shared between test and handlers under m_lock. The
// builders join JSON by hand: plain text goes through quoted(), while blocks and tool input are
// inserted as they are and must already be valid JSON.
std::string quoted(std::string_view text) { return tarq::json_quote(text); }

std::string join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ",") + item;
    return joined;
}

// Picks the error shape by path and the error type by status: 401 becomes an authentication error,
// any other status a server error.
TestReply vendor_error(std::string_view path, int status, std::string_view message) {
    if (path == kGptPath)
        return {status, fake_ai::openai_error(message, "invalid_request_error",
                                              status == 401 ? "invalid_api_key" : "server_error")};
    return {status, fake_ai::claude_error(status == 401 ? "authentication_error" : "api_error", message)};
}

} // namespace

FakeAi::FakeAi() {
    for (std::string_view path : {kClaudePath, kGptPath}) {
        const std::string p(path);
        // The handler keeps its own copy of the path, which is also the key of its queue.
        m_server.on_post(p, [this, p](const TestRequest& request) { return answer(p, request); });
    }
}

void FakeAi::push(std::string_view path, FakeAiReply reply) {
    std::lock_guard lock(m_lock);
    // Only the two paths registered in the constructor are served, so a reply queued under another
    // path is never sent.
    m_queues[std::string(path)].push_back(std::move(reply));
}

void FakeAi::require_claude_key(std::string key) {
    std::lock_guard lock(m_lock);
    m_claude_key = std::move(key);
}

void FakeAi::require_openai_key(std::string key) {
    std::lock_guard lock(m_lock);
    m_openai_key = std::move(key);
}

std::vector<TestRequest> FakeAi::requests() const {
    std::vector<TestRequest> all = m_server.requests();
    std::lock_guard lock(m_lock);
    // The server's list is copied before the lock is taken, so a reset can come in between. If 3
    // requests were copied and the mark is now 5, min gives 3 and the result is empty instead of
    // erasing past the end.
    all.erase(all.begin(), all.begin() + std::min(m_first_request, all.size()));
    return all;
}

void FakeAi::reset() {
    // The server keeps its full list; a reset only moves the mark to the current count, so
    // requests() leaves out the older ones.
    const std::size_t received = m_server.requests().size();
    std::lock_guard lock(m_lock);
    m_queues.clear();
    m_claude_key.reset();
    m_openai_key.reset();
    m_first_request = received;
}

TestReply FakeAi::answer(const std::string& path, const TestRequest& request) {
    FakeAiReply reply;
    {
        std::lock_guard lock(m_lock);
        // An absent header counts as an empty key. The check comes before the queue is touched, so
        // a refused request leaves the next reply for a later one.
        if (path == kClaudePath && m_claude_key && request.header("x-api-key").value_or("") != *m_claude_key)
            return vendor_error(path, 401, "invalid x-api-key");
        if (path == kGptPath && m_openai_key
            && request.header("Authorization").value_or("") != "Bearer " + *m_openai_key)
            return vendor_error(path, 401, "Incorrect API key provided.");
        auto& queue = m_queues[path];
        if (queue.empty())
            return vendor_error(path, 500, "the fake AI has no scripted answer for this request");
        // The reply is taken out under the lock, so two requests at once cannot get the same one.
        reply = std::move(queue.front());
        queue.pop_front();
    }
    // The sleep is outside the lock; otherwise one slow reply would hold up the other path, push()
    // and requests().
    if (reply.delay.count() > 0)
        std::this_thread::sleep_for(reply.delay);
    TestReply sent{reply.status, std::move(reply.body)};
    sent.drop_after = reply.drop_after;
    return sent;
}

namespace fake_ai {

std::string fenced(std::string_view tag, std::string_view code) {
    return "```" + std::string(tag) + "\n" + std::string(code) + "```";
}

std::string text_block(std::string_view text) { return "{\"type\":\"text\",\"text\":" + quoted(text) + "}"; }

std::string server_tool_use_block(std::string_view id, std::string_view query) {
    return "{\"type\":\"server_tool_use\",\"id\":" + quoted(id) + ",\"name\":\"web_search\",\"input\":{\"query\":"
        + quoted(query) + "}}";
}

// The id must be the one given to the matching server_tool_use block, since that is what pairs a
// result with its call. The single search hit is fixed.
std::string server_tool_result_block(std::string_view tool_use_id) {
    return "{\"type\":\"web_search_tool_result\",\"tool_use_id\":" + quoted(tool_use_id)
        + ",\"content\":[{\"type\":\"web_search_result\",\"title\":\"Tarq\",\"url\":\"https://tarq.example/\"}]}";
}

std::string mcp_tool_use_block(std::string_view id, std::string_view server, std::string_view tool,
                               std::string_view input_json) {
    // The input is not quoted: passing {"a":1} gives an object, while bare text would break the
    // whole body.
    return "{\"type\":\"mcp_tool_use\",\"id\":" + quoted(id) + ",\"name\":" + quoted(tool)
        + ",\"server_name\":" + quoted(server) + ",\"input\":" + std::string(input_json) + "}";
}

std::string mcp_tool_result_block(std::string_view tool_use_id, std::string_view text, bool is_error) {
    return "{\"type\":\"mcp_tool_result\",\"tool_use_id\":" + quoted(tool_use_id)
        + ",\"is_error\":" + (is_error ? "true" : "false") + ",\"content\":[" + text_block(text) + "]}";
}

// With no blocks the content is an empty array, as claude_refusal() uses it.
std::string claude_message(const std::vector<std::string>& blocks, std::string_view stop_reason) {
    return "{\"id\":\"msg_fake\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"fake\",\"content\":["
        + join(blocks) + "],\"stop_reason\":" + quoted(stop_reason)
        + ",\"stop_sequence\":null,\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}";
}

std::string claude_text(std::string_view text) { return claude_message({text_block(text)}); }

// Each text stays a block of its own, so a reader has to join them itself; an empty list gives a
// message without content.
std::string claude_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> blocks;
    for (const std::string& text : texts)
        blocks.push_back(text_block(text));
    return claude_message(blocks);
}

std::string claude_pause_turn(const std::vector<std::string>& blocks) { return claude_message(blocks, "pause_turn"); }

std::string claude_refusal() { return claude_message({}, "refusal"); }

std::string claude_error(std::string_view type, std::string_view message) {
    return "{\"type\":\"error\",\"error\":{\"type\":" + quoted(type) + ",\"message\":" + quoted(message) + "}}";
}

// An empty text and no text differ: "" is sent as an empty JSON string, nothing as null.
std::string gpt_text(std::optional<std::string_view> content) {
    return "{\"id\":\"chatcmpl-fake\",\"object\":\"chat.completion\",\"model\":\"fake\",\"choices\":[{\"index\":0,"
           "\"message\":{\"role\":\"assistant\",\"content\":"
        + (content ? quoted(*content) : std::string("null"))
        + ",\"refusal\":null},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":1}}";
}

// The code is quoted like the rest, so an empty one is sent as "" and not as null.
std::string openai_error(std::string_view message, std::string_view type, std::string_view code) {
    return "{\"error\":{\"message\":" + quoted(message) + ",\"type\":" + quoted(type) + ",\"param\":null,\"code\":"
        + quoted(code) + "}}";
}

} // namespace fake_ai

} // namespace tarq::testing
