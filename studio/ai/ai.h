#pragma once
// The assistant area's services. Main thread only.
#include "runtime/state.h"
#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace studio {

// ---- engines and conversation ----

// The chosen engine as the user sees it: "Claude" when none was chosen, "Terminal AI" for the older
// name "Claude Code", else what "ai.engine" holds.
tarq::Text ai_engine();
// Appends one entry {"who","text"} to the transcript "chat"; with a file, {"who","text","file"}: the
// workspace-relative path the entry's code or page is meant for.
void chat_add(std::string_view who, std::string_view text, std::string_view file = {});
// Marks the transcript's latest entry of `who` as an answer whose code failed Tarq's checks: it
// offers no "Use in editor" and says so.
void chat_mark_last_answer_failed(std::string_view who);
// One conversation message {"role","content"} with the content as a JSON string.
tarq::Text ai_message_json(std::string_view role, std::string_view content);
// Appends a text message to the conversation "ai.msgs".
void ai_msgs_add(std::string_view role, std::string_view content);
// Appends a message whose content is the "content" blocks of a Claude answer, byte for byte; the
// answer must be valid JSON.
void ai_msgs_add_reply(std::string_view role, std::string_view reply);
// Shows the engine's transcript and conversation, parking the current engine's. Refused while a
// request is under way: returns the toast it showed then, else "".
[[nodiscard]] tarq::Text ai_engine_switch(std::string_view chosen);
// Empties the transcript, the conversation and the phase; the other engines' copies stay.
void ai_new_chat();

// ---- system prompt and language guide ----

// The whole system prompt: instructions, page notes, the developer section, the guide.
tarq::Text ai_system_prompt();
// The developer section while developer mode is active, else "".
tarq::Text ai_dev_mode_instructions();
// The Core's language guide, kept in "guide" once fetched; "" until then. Never waits: the fetch
// runs as the background job "guide", started by the first call of the run and, after a fetch that
// gave no guide, by a call at least 60 s later.
tarq::Text language_guide_get();
// Takes a finished fetch of the guide and starts one when it is due; every frame, from the reply step.
void language_guide_step();
// The guide, asked for and waited for when there is none yet: for the files written for AI agents,
// which the user's tool reads at once.
tarq::Text language_guide_wait();

// ---- the model request ----

// One request to the chat model, as handed to job_start_http.
struct AiRequest {
    tarq::Text url;
    std::vector<tarq::Text> headers;
    tarq::Text body;
};
// The request for the current engine and conversation, built from the state, the secret store and
// the MCP server list. Asks the Core for the guide when it is not known yet.
AiRequest ai_request_build();
// Sets "ai.phase" to "asking" and starts job "ai" with ai_request_build().
void ai_request_start();
// The Anthropic and OpenAI base addresses: the build settings, or TARQ_ANTHROPIC_URL and
// TARQ_OPENAI_URL when they name a loopback address. Read once per process.
const tarq::Text& anthropic_base_url();
const tarq::Text& openai_base_url();

// ---- sending a message ----

// Takes a message from the chat box: a developer command, a refusal for a missing key or server,
// or the message with its project context into the conversation and a new request.
void chat_send(std::string_view message);

// ---- answers and the check-and-fix loop ----

// The content of the first fenced block whose opening fence line is exactly lang; "" when none.
// The block's text as it stands (the line feed before the closing fence ends its last line; a last
// line without one gets it).
tarq::Text code_blocks_extract(std::string_view text, std::string_view lang);
// Once per frame: takes the model's answer or the check of its code when the job of "ai.phase" has
// finished, and moves the phase on.
void ai_reply_step();

// ---- advances ----

// One advance item for the Core's advancer, "shared_context" decided by the workspace root (a real
// "Studio source" folder, or a shared project).
tarq::Text advance_item_json(std::string_view kind, std::string_view title, std::string_view text,
                             std::string_view code, std::string_view errors);
// "advance-" and 8 lower-case hex digits made from 4 random bytes: a fresh job name per item.
tarq::Text advance_job_name();
// Sends an item of the assistant to "/v1/advance" as a job of its own, whose answer nobody reads.
void advance_send(std::string_view kind, std::string_view title, std::string_view text, std::string_view code,
                  std::string_view errors);

// ---- lessons ----

// The workspace root + "/.tarq-learned", where AI agents leave lesson files.
tarq::Text lessons_folder_path();
// A lesson file's title: its first line that is not empty once every "#" is removed and it is
// trimmed, cut to 120 bytes on a character boundary; "Something the Terminal AI learned" when none.
tarq::Text lesson_title(std::string_view text);
// Once per frame: sends the fix lesson "lr.fixed" asks for (none for a shared project, at most one
// per project per 600 s; "ac.lasterr:" cleared either way), and every 5 s (studio_now) the first
// lesson file of lessons_folder_path() as job "learned", moved into "sent" once the Core took it.
void lessons_step();

// ---- MCP servers ----

// The workspace's MCP server list: the root + "/.tarq/mcp.txt".
tarq::Text mcp_file_path();
// The lines of the server list that hold a tab, in file order, without their line feeds; empty for
// a missing or unreadable file.
std::vector<tarq::Text> mcp_servers_read();
// A server line's name: the text before its first tab (the whole line when it has none).
tarq::Text mcp_line_name(std::string_view line);
// The URL of the first listed server of that name (exact bytes); "" when none has it.
tarq::Text mcp_server_url(std::string_view name);
// mcp_server_url of each line's name, for lines already read with mcp_servers_read, in one pass.
std::vector<tarq::Text> mcp_server_urls(const std::vector<tarq::Text>& lines);
// The token in a server's secret value (URL, tab, token) while the value is bound to this URL;
// nothing for a value without a tab or saved for another URL.
std::optional<tarq::Text> mcp_token_from(std::string_view stored, std::string_view url);
enum class McpTokenState : std::uint8_t { None, Saved, NeedsReentering };
// What a server's secret value is worth for its listed URL: Saved while bound to it, NeedsReentering
// for any other value that is not empty.
McpTokenState mcp_token_state(std::string_view stored, std::string_view url);
// Replaces the server file with the lines, each followed by a line feed, making ".tarq" first.
// Returns the failure's message ("" when written); refuses to write through a linked ".tarq" or
// "mcp.txt".
[[nodiscard]] tarq::Text mcp_servers_write(const std::vector<tarq::Text>& lines);
// A typed server name as the list keeps it: trimmed, lower-cased, a blank made "-", every character
// outside a-z, 0-9, "-" and "_" dropped, cut to 40.
tarq::Text mcp_name_clean(std::string_view typed);

enum class McpAddOutcome : std::uint8_t { Added, NoName, BadUrl, NotSaved };
struct McpAdd {
    McpAddOutcome outcome = McpAddOutcome::NoName;
    tarq::Text name;  // the cleaned name
    tarq::Text error; // NotSaved: the failure's message
};
// Adds the server from the form's three texts: its line moves to the end of the list with the URL,
// its old token goes and a typed token is stored for that URL. Refuses an empty cleaned name, then a
// URL that is not "https://…" or holds a blank or a control character, and changes nothing then.
// A list that cannot be written leaves the token alone.
[[nodiscard]] McpAdd mcp_server_add(std::string_view name, std::string_view url, std::string_view token);
// Drops every line of the name and its token; returns the failure's message ("" when done), and
// keeps the token when the list could not be written.
[[nodiscard]] tarq::Text mcp_server_remove(std::string_view name);

// ---- AI keys ----

// Stores each of the two typed keys that is not blank, trimmed, as "claude_key" and "openai_key",
// and empties the fields "claude key" and "openai key" of every key stored or left blank. Returns
// the first failure's message ("" when nothing failed); a key that failed keeps its field.
[[nodiscard]] tarq::Text ai_keys_save(std::string_view claude, std::string_view openai);

// ---- settings cards ----

// The settings page's "keys" card: the two masked key fields, the GPT model field and Save keys.
void settings_ai_keys_draw();
// The settings page's "mcp" card: the listed servers with their token state and Remove, and the
// add form.
void settings_mcp_draw();

// ---- Terminal AI and the files for AI agents ----

// Writes the workspace's files for AI command-line tools: ".tarq/TARQ_FOR_AI.md" (the guide),
// ".claude/settings.json" (when missing or the older list), the instructions in ".claude/CLAUDE.md",
// "AGENTS.md" and "GEMINI.md" (when missing or Studio's own), and removes the root's "TARQ_FOR_AI.md"
// and a root "CLAUDE.md" that Studio wrote. Writes nothing through a linked ".tarq" or ".claude".
// May block on the Core for the guide. The first failure's message, "" when all went well.
[[nodiscard]] tarq::Text ai_workspace_files_write();
// The first frame of the card in a run, or after "cc.ready" was emptied: ai_workspace_files_write,
// then "cc.ready" is "1" whatever happened. Its failure message, else "".
[[nodiscard]] tarq::Text terminal_ai_setup_step();
// The five lines of ".tarq/focus.md" from "proj", "selected" and "file".
tarq::Text focus_text();
// Writes ".tarq/focus.md" when focus_text differs from "focus.last", which then holds it (also when
// the write failed, so it is tried again only after a change). The failure's message, else "".
[[nodiscard]] tarq::Text focus_file_step();
// The "Start an AI" menu's items, in order.
const std::vector<tarq::Text>& terminal_ai_menu_items();
// What a chosen item asks for: text to type into the terminal, or a page to open; both empty for "".
struct TerminalAiAction {
    tarq::Text typed{};
    tarq::Text page{};
    bool operator==(const TerminalAiAction&) const = default;
};
TerminalAiAction terminal_ai_menu_action(std::string_view chosen);
// The card of the engine "Terminal AI": the set-up, the focus file, the header with "Start an AI"
// and "Restart the terminal", the tip, and the login shell "terminal-ai" in the workspace root.
void terminal_ai_card_draw();

// ---- card, pop-out and steps ----

// True while the assistant is shown in its own window (state "ai.popped" is "1").
inline bool ai_is_popped() { return tarq::state_get("ai.popped") == "1"; }

// Moves the assistant into its own window; the preview card it leaves shows "Test copy" unless a tab
// was chosen before.
inline void ai_pop_out() {
    tarq::state_set("ai.popped", "1");
    if (tarq::state_get("preview.mode").empty())
        tarq::state_set("preview.mode", "Test copy");
}
// The assistant card: engine tabs, pop-out and "New chat", then the Terminal AI card or the chat
// ("Working on", the transcript and the chat box).
void ai_card_draw();
// The transcript in the scroll area "chat", which keeps the newest entries in view.
void chat_scroll_draw();
// One framed entry per transcript entry, and the thinking line while a request is under way.
void chat_transcript_draw();
// The chat box on "chat.box": Enter or the send button hands the trimmed text to chat_send when idle.
void chat_box_draw();
// The pop-out window's content: its note, "Put the assistant back in Studio", then the card.
void ai_popped_note_draw();

// "Use in editor" for one transcript entry: the entry's first "tq" block (else its first "tqp" block)
// into its target: `file` (the entry's own), else "ai.file", else "<proj>/main.tq". The file is opened,
// its buffer set and saved. Refuses with a toast and writes nothing when there is no target, no code,
// a page for a file that is no page or code for a page; a failed save keeps the buffer unsaved.
void chat_use_in_editor(std::string_view text, std::string_view file);

} // namespace studio
