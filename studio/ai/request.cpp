// The model request: the Anthropic Messages shape for "Claude" and "MCP", the OpenAI chat
// completions shape for "GPT", both sent as job "ai".
#include "studio/ai/ai.h"

#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/url.h"

namespace studio {

using namespace tarq;

const Text& anthropic_base_url() {
    static const Text s_url = url_setting_with_override("TARQ_ANTHROPIC_URL", TARQ_ANTHROPIC_URL);
    return s_url;
}

const Text& openai_base_url() {
    static const Text s_url = url_setting_with_override("TARQ_OPENAI_URL", TARQ_OPENAI_URL);
    return s_url;
}

namespace {

// The saved token of a server counts only for the URL it was entered for: a server whose address
// changed in the file must not hand its old token to the new address.
Text mcp_token_for(std::string_view name, std::string_view url) {
    return mcp_token_from(keychain_get("mcp_token_" + Text(name)), url).value_or("");
}

// The "mcp_servers" and "tools" members, each followed by a comma; "" without servers.
Text mcp_members() {
    Text servers, tools;
    const std::vector<Text> lines = mcp_servers_read();
    const std::vector<Text> urls = mcp_server_urls(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Text name = mcp_line_name(lines[i]);
        const Text& url = urls[i];
        const Text token = mcp_token_for(name, url);
        if (!servers.empty()) {
            servers += ",";
            tools += ",";
        }
        servers += "{" + json_pair("type", "url") + "," + json_pair("url", url) + "," + json_pair("name", name);
        if (!token.empty())
            servers += "," + json_pair("authorization_token", token);
        servers += "}";
        tools += "{" + json_pair("type", "mcp_toolset") + "," + json_pair("mcp_server_name", name) + "}";
    }
    if (servers.empty())
        return "";
    return "\"mcp_servers\":[" + servers + "],\"tools\":[" + tools + "],";
}

AiRequest anthropic_request(bool with_mcp) {
    const Text mcp = with_mcp ? mcp_members() : Text();
    Text beta = "anthropic-beta: server-side-fallback-2026-07-01";
    if (!mcp.empty())
        beta += ",mcp-client-2025-11-20";
    AiRequest request;
    request.url = anthropic_base_url() + "/v1/messages";
    request.headers = {"x-api-key: " + keychain_get("claude_key"), "anthropic-version: 2023-06-01", beta};
    request.body = "{" + json_pair("model", TARQ_CLAUDE_MODEL)
        + ",\"max_tokens\":16000,\"output_config\":{\"effort\":\"high\"},\"fallbacks\":\"default\"," + mcp
        + json_pair("system", ai_system_prompt()) + ",\"messages\":[" + state_get("ai.msgs") + "]}";
    return request;
}

AiRequest openai_request() {
    Text model = state_get("gpt.model");
    if (model.empty())
        model = "gpt-5";
    AiRequest request;
    request.url = openai_base_url() + "/v1/chat/completions";
    request.headers = {"Authorization: Bearer " + keychain_get("openai_key")};
    const Text messages = state_get("ai.msgs");
    request.body = "{" + json_pair("model", model) + ",\"messages\":[" + ai_message_json("system", ai_system_prompt())
        + (messages.empty() ? "" : ",") + messages + "]}";
    return request;
}

} // namespace

AiRequest ai_request_build() {
    const Text engine = ai_engine();
    if (engine == "GPT")
        return openai_request();
    return anthropic_request(engine == "MCP");
}

void ai_request_start() {
    state_set("ai.phase", "asking");
    AiRequest request = ai_request_build();
    // A chat answer is text and a few blocks: 8 MiB is far more than any real one.
    HttpLimits limits;
    limits.max_body_bytes = std::uint64_t(8) << 20;
    job_start_http_limited("ai", request.url, request.body, std::move(request.headers), limits);
}

} // namespace studio
