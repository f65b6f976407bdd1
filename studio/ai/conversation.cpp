// The assistant's state for one run: the engine, the transcript "chat" and the conversation
// "ai.msgs", both JSON objects joined by "," and appended to without parsing.
#include "studio/ai/ai.h"

#include "runtime/json.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

namespace studio {

using namespace tarq;

namespace {

// The list is kept without its brackets, so the first item goes in bare and each later one brings
// its own comma; parse_entries adds the brackets when it reads "chat".
void list_append(std::string_view key, std::string_view item) {
    if (state_get(key).empty())
        state_set(key, item);
    else
        state_append(key, {",", item});
}

} // namespace

Text ai_engine() {
    Text value = state_get("ai.engine");
    if (value == "Claude Code")
        return "Terminal AI";
    return value.empty() ? Text("Claude") : value;
}

void chat_add(std::string_view who, std::string_view text, std::string_view file) {
    Text entry = "{" + json_pair("who", who) + "," + json_pair("text", text);
    if (!file.empty())
        entry += "," + json_pair("file", file);
    list_append("chat", entry + "}");
}

void chat_mark_last_answer_failed(std::string_view who) {
    // Quotes inside texts are escaped, so an entry's own opening and the next one's are found as
    // they stand.
    Text chat = state_get("chat");
    const std::size_t start = chat.rfind("{" + json_pair("who", who) + ",");
    if (start == Text::npos)
        return;
    // The insert lands just before the entry's closing brace: a lone 24-byte entry has no next
    // one, so close is 23, the index of its "}".
    const std::size_t next = chat.find(",{\"who\":", start);
    const std::size_t close = (next == Text::npos ? chat.size() : next) - 1;
    chat.insert(close, ",\"failed\":\"1\"");
    state_set("chat", chat);
}

Text ai_message_json(std::string_view role, std::string_view content) {
    return "{" + json_pair("role", role) + "," + json_pair("content", content) + "}";
}

void ai_msgs_add(std::string_view role, std::string_view content) {
    list_append("ai.msgs", ai_message_json(role, content));
}

void ai_msgs_add_reply(std::string_view role, std::string_view reply) {
    Text joined;
    for (const Text& block : json_texts(reply, "content")) {
        if (!joined.empty())
            joined += ",";
        joined += block;
    }
    // Built by hand because json_pair would turn the blocks into one quoted string, while content
    // must stay an array here.
    list_append("ai.msgs", "{" + json_pair("role", role) + ",\"content\":[" + joined + "]}");
}

Text ai_engine_switch(std::string_view chosen) {
    const Text current = ai_engine();
    if (chosen == current)
        return "";
    if (!state_get("ai.phase").empty()) {
        Text refusal = "Wait for " + current + " to finish, then switch.";
        toast(refusal);
        return refusal;
    }
    // Park before loading, since both engines use the same live keys. Going from Claude to GPT,
    // "chat" is saved as "chat@Claude" and then replaced by "chat@GPT". That parked copy goes
    // stale while GPT is active, until switching away overwrites it.
    state_set("chat@" + current, state_get("chat"));
    state_set("msgs@" + current, state_get("ai.msgs"));
    state_set("chat", state_get("chat@" + Text(chosen)));
    state_set("ai.msgs", state_get("msgs@" + Text(chosen)));
    state_set("ai.engine", chosen);
    return "";
}

void ai_new_chat() {
    state_set("chat", "");
    state_set("ai.msgs", "");
    // An empty phase also makes the chat box idle again and lets ai_engine_switch through.
    state_set("ai.phase", "");
    state_set("ai.pauses", "0");
}

} // namespace studio
