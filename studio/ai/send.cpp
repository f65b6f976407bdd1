// Sending a message from the chat box: developer commands, the engine's key and servers, the
// records of the request and the project context the model sees.
#include "studio/ai/ai.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kNoOpenAiKey =
    "To chat with GPT, add your OpenAI API key in Settings (gear icon, top right).";
constexpr std::string_view kNoClaudeKey =
    "To chat with Claude here, add your Claude API key in Settings (gear icon, top right) \u2014 or pick Terminal AI "
    "to use your Claude login in a terminal.";
constexpr std::string_view kNoMcpServer =
    "MCP chats use Claude with your MCP servers' tools. Add a server in Settings (gear icon, top right) under MCP "
    "servers.";

Text developer_status() {
    const Text folder(studio_source_folder);
    const Text source = path_exists(path_resolve(folder))
        ? "Studio " + studio_source_info_get("version") + " in \u201C" + folder + "\u201D"
        : Text("not pulled yet");
    Text submission = state_get("se.state");
    if (submission.empty())
        submission = "none";
    return "Studio source: " + source + "\nLast submission: " + submission
        + "\nCommands: /studio pull \u00B7 /studio submit <what changed> \u00B7 /studio history";
}

// rest: the trimmed text after "/studio"; each command word is matched as a prefix.
void developer_command(std::string_view rest) {
    if (rest.starts_with("pull")) {
        studio_source_pull_start();
    } else if (rest.starts_with("submit")) {
        studio_submit_dialog_open(text_trim(rest.substr(6)));
    } else if (rest.starts_with("history")) {
        studio_history_request();
        state_set("se.histpop", "1");
    } else {
        studio_status_set(developer_status());
    }
}

// Why the engine can't be used now, or "" when it can.
std::string_view engine_refusal() {
    const Text engine = ai_engine();
    if (engine == "GPT")
        return keychain_get("openai_key").empty() ? kNoOpenAiKey : "";
    if (keychain_get("claude_key").empty())
        return kNoClaudeKey;
    if (engine == "MCP" && mcp_servers_read().empty())
        return kNoMcpServer;
    return "";
}

// What the model sees besides the message: the open file whole, or the project's name.
Text project_context(std::string_view file, std::string_view project) {
    if (!file.empty()) {
        const char* tag = std::string_view(file).ends_with(".tqp") ? "tqp" : "tq";
        return "\n\n(Open file " + file_name(file) + " in project " + Text(project) + ":)\n```" + tag + "\n"
            + state_get(buf_key(file)) + "```";
    }
    if (!project.empty())
        return "\n\n(The user is working in project " + Text(project) + "; no file is open.)";
    return "";
}

} // namespace

void chat_send(std::string_view message) {
    const Text trimmed = text_trim(message);
    if (trimmed.empty())
        return;
    if (dev_mode_active() && trimmed.starts_with("/studio")) {
        developer_command(text_trim(std::string_view(trimmed).substr(7)));
        return;
    }
    chat_add("you", message);
    if (const std::string_view refusal = engine_refusal(); !refusal.empty()) {
        chat_add("system", refusal);
        return;
    }
    save_all();
    const Text file = state_get("file");
    // The project of the open file, whichever the library has selected: the context names the project
    // whose check runs, and the answer's code is checked there even when the user opens another meanwhile.
    const Text project = file.empty() ? state_get("proj") : path_head(file);
    state_set("ai.tries", "0");
    state_set("ai.pauses", "0");
    state_set("ai.errors", "");
    state_set("ai.request", message);
    state_set("ai.file", file);
    state_set("ai.proj", project);
    ai_msgs_add("user", Text(message) + project_context(file, project));
    ai_request_start();
}

} // namespace studio
