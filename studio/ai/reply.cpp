// The assistant's per-frame step: the model's answer into the transcript and the conversation, its
// fenced blocks acted on, and its code checked by the Core, sent back for at most three fix rounds.
// Sections: fenced blocks · targets · starting the check · the answer · the check's answer · the step
#include "studio/ai/ai.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/icons.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kFence = "```";
constexpr int kMaxPauses = 5;
constexpr int kMaxRounds = 3;

constexpr std::string_view kProposalSent =
    "Sent the AI's idea for a new Tarq feature to Tarq's advancer. If it passes every test, Tarq gets it \u2014 and "
    "you'll get the credit.";
constexpr std::string_view kLessonText =
    "Compiler errors an AI hit and then fixed. Use them to make the guide or the error messages clearer.";
constexpr std::string_view kBugText =
    "An AI failed 3 rounds on this. Either the guide is unclear or Tarq lacks something.";

} // namespace

// ---- fenced blocks ----

Text code_blocks_extract(std::string_view text, std::string_view lang) {
    // Pieces between fences alternate outside, inside, outside…; an unclosed last fence still
    // gives its piece.
    std::size_t start = text.find(kFence);
    while (start != std::string_view::npos) {
        const std::size_t content = start + kFence.size();
        const std::size_t end = text.find(kFence, content);
        const std::string_view piece = text.substr(content, end == std::string_view::npos ? end : end - content);
        if (piece.size() > lang.size() && piece.starts_with(lang) && piece[lang.size()] == '\n') {
            // The block's text as it stands; a last line that runs into the fence gets its line feed.
            Text code(piece.substr(lang.size() + 1));
            if (!code.ends_with('\n'))
                code += '\n';
            return code;
        }
        if (end == std::string_view::npos)
            break;
        start = text.find(kFence, end + kFence.size());
    }
    return {};
}

namespace {

// ---- targets ----

// Where an answer's blocks belong, from the records of the request: the file open when it was sent
// ("ai.file") and its project ("ai.proj"), whatever the user opened since.
struct Targets {
    Text code;     // workspace-relative file for a "tq" block; "" without a project
    Text page;     // the open page for a "tqp" block; "" when no page was open
    Text override; // the code's path inside the project, as the check carries it
};

Targets answer_targets() {
    const Text file = state_get("ai.file");
    const Text project = state_get("ai.proj");
    Targets targets;
    if (file.ends_with(".tq"))
        targets.code = file;
    else if (!project.empty())
        targets.code = project + "/main.tq";
    if (file.ends_with(".tqp"))
        targets.page = file;
    // One leading project folder only: a/lib/a/x.tq in project a is lib/a/x.tq.
    const Text head = project + "/";
    if (targets.code.empty())
        targets.override = "main.tq";
    else if (!project.empty() && targets.code.starts_with(head))
        targets.override = targets.code.substr(head.size());
    else
        targets.override = targets.code;
    return targets;
}

// "put it in main.tq." and the like, for the entries that offer "Use in editor".
Text put_it_in(std::string_view path) {
    return ". Press \u201CUse in editor\u201D to put it in " + file_name(path) + ".";
}

// ---- starting the check ----

// The check body: the request's project with the code as the target's member, which is added when
// the walk found no such source, so the code checked is always the code reported on.
Text check_body(std::string_view code, std::string_view override) {
    Text files = "{" + collect_files(state_get("ai.proj"), "", code) + "}";
    JsonDoc doc = json_open(files);
    if (!doc.valid() || !json_index_member(doc, files, 0, override)) {
        files.pop_back();
        if (files.size() > 1)
            files += ",";
        json_pair_append(files, override, code);
        files += "}";
    }
    return "{\"files\":" + files + "," + json_pair("main", "main.tq") + "}";
}

void answer_check_start(std::string_view code) {
    const Targets targets = answer_targets();
    state_set("override.path", targets.override);
    core_request("aicheck", "/v1/check", check_body(code, targets.override));
    state_set("ai.phase", "checking");
}

// ---- the answer ----

// What a Claude answer's content blocks hold: the text of its text blocks, and "server/tool" for each
// MCP tool it called, joined by ", ". The blocks are walked once over one index of the answer, each
// looked into on its own: an answer of tens of thousands of blocks costs one pass.
struct ClaudeBlocks {
    Text text;
    Text tools;
};

ClaudeBlocks claude_blocks(std::string_view reply) {
    ClaudeBlocks out;
    JsonDoc doc = json_open(reply);
    if (!doc.valid())
        return out;
    const std::optional<std::uint32_t> content = json_index_lookup(doc, reply, "content");
    if (!content || doc.nodes[*content].code() != JsonCode::Array)
        return out;
    const auto member = [&](std::uint32_t block, std::string_view name) {
        return json_index_member_string(doc, reply, block, name);
    };
    std::uint32_t block = *content + 1;
    for (std::uint32_t i = 0; i < doc.nodes[*content].count; ++i, block = doc.nodes[block].next) {
        if (doc.nodes[block].code() != JsonCode::Object)
            continue;
        const std::optional<Text> type = member(block, "type");
        if (type == "text") {
            out.text += member(block, "text").value_or("");
        } else if (type == "mcp_tool_use") {
            if (!out.tools.empty())
                out.tools += ", ";
            out.tools += member(block, "server_name").value_or("mcp") + "/" + member(block, "name").value_or("tool");
        }
    }
    return out;
}

void take_answer() {
    const std::int64_t status = job_status("ai");
    const Text reply = job_result("ai");
    if (status != 200) {
        state_set("ai.phase", "");
        state_set("ai.pauses", "0");
        Text text = "The AI service answered " + int_to_text(status);
        if (const std::string_view reason = http_failure_reason(reply); status == 0 && !reason.empty())
            text += " (" + Text(reason) + ")";
        else if (json_valid(reply) && json_kind(reply, "error.message") == "string")
            text += ": " + answer_text_cut(json_text(reply, "error.message"), sentence_chars);
        chat_add("error", text);
        return;
    }
    const Text stop = json_string_or(reply, "stop_reason", "");
    if (stop == "refusal") {
        state_set("ai.phase", "");
        chat_add("error", "Claude declined this request.");
        return;
    }
    if (stop == "pause_turn") {
        const std::int64_t pauses = text_to_int_or(state_get("ai.pauses"), 0);
        if (pauses < kMaxPauses) {
            state_set("ai.pauses", int_to_text(pauses + 1));
            ai_msgs_add_reply("assistant", reply);
            ai_request_start();
            return;
        }
    }
    state_set("ai.pauses", "0");
    const Text engine = ai_engine();
    const ClaudeBlocks blocks = engine == "GPT" ? ClaudeBlocks{} : claude_blocks(reply);
    const Text answer = engine == "GPT" ? json_string_or(reply, "choices[0].message.content", "") : blocks.text;
    // An answer without text is no message: stored, it would make the vendor refuse every later
    // request of the conversation.
    if (text_trim(answer).empty()) {
        state_set("ai.phase", "");
        chat_add("error", !json_valid(reply)   ? "The AI service sent an answer Studio can't read."
                          : stop == "pause_turn" ? "The AI service paused too often without finishing its answer."
                                                 : "The AI service sent an answer without any text.");
        return;
    }
    const Text code = code_blocks_extract(answer, "tq");
    const Text page = code_blocks_extract(answer, "tqp");
    const Text proposal = code_blocks_extract(answer, "proposal");
    const Text submit = code_blocks_extract(answer, "studio-submit");
    const Targets targets = answer_targets();

    ai_msgs_add("assistant", answer);
    chat_add(engine, answer, !code.empty() ? targets.code : !page.empty() ? targets.page : Text());
    if (!blocks.tools.empty())
        chat_add("system", icon("plug") + "  Claude used MCP tools: " + blocks.tools);
    if (!submit.empty() && dev_mode_active()) {
        const Text trimmed = text_trim(submit);
        studio_submit_dialog_open(text_first_part(trimmed, '\n'));
    }
    if (!proposal.empty()) {
        advance_send("proposal", state_get("ai.request"), proposal, code, "");
        chat_add("system", kProposalSent);
    }
    if (code.empty()) {
        state_set("ai.phase", "");
        if (page.empty())
            return;
        state_set("ai.code", page);
        // A page put into a source file would break the project: it goes only into an open page.
        if (targets.page.empty())
            chat_add("system", "\u2713 Page ready, but no page is open to take it. Open the page it is for and ask "
                               "again.");
        else
            chat_add("system", "\u2713 Page ready" + put_it_in(targets.page));
        return;
    }
    state_set("ai.code", code);
    answer_check_start(code);
}

// ---- the check's answer ----

// The problems of a check answer: the "messages" string when the check ran and did not pass.
std::optional<Text> check_problems(std::string_view reply) {
    if (json_kind(reply, "ok") == "bool" && !json_bool(reply, "ok") && json_kind(reply, "messages") == "string")
        return json_text(reply, "messages");
    return std::nullopt;
}

void take_check() {
    const std::int64_t status = job_status("aicheck");
    const Text reply = job_result("aicheck");
    const bool passed = status == 200 && json_valid(reply) && json_kind(reply, "ok") == "bool" && json_bool(reply, "ok");
    const std::optional<Text> problems = status == 200 && json_valid(reply) ? check_problems(reply) : std::nullopt;
    if (!passed && !problems) {
        // Nothing was learnt about the code: no round is used and the model is not asked again.
        state_set("ai.phase", "");
        chat_add("error", core_error_text(reply, status));
        return;
    }
    const std::int64_t rounds = text_to_int_or(state_get("ai.tries"), 0);
    const Targets targets = answer_targets();
    if (passed) {
        state_set("ai.phase", "");
        Text text = "\u2713 This code passes Tarq's checks";
        if (rounds >= 1)
            text += " (fixed in " + int_to_text(rounds) + (rounds == 1 ? " round)" : " rounds)");
        chat_add("system", text + put_it_in(targets.override));
        if (rounds >= 1)
            advance_send("lesson", state_get("ai.request"), kLessonText, state_get("ai.code"), state_get("ai.errors"));
        return;
    }
    const Text round = int_to_text(rounds + 1);
    chat_mark_last_answer_failed(ai_engine());
    state_append("ai.errors", {"\n--- round ", round, "\n", *problems});
    if (rounds < kMaxRounds) {
        state_set("ai.tries", round);
        chat_add("system", "Tarq found a problem \u2014 " + ai_engine() + " is fixing it (round " + round + " of 3)\u2026");
        ai_msgs_add("user", "Tarq reported:\n" + *problems + "\nFix it and send the complete file again in one "
                                + Text(kFence) + "tq block.");
        ai_request_start();
        return;
    }
    state_set("ai.phase", "");
    chat_add("error", "Tarq still finds problems after 3 rounds:\n" + *problems);
    advance_send("bug", state_get("ai.request"), kBugText, state_get("ai.code"), state_get("ai.errors"));
}

} // namespace

// ---- the step ----

void ai_reply_step() {
    language_guide_step();
    const Text phase = state_get("ai.phase");
    if (phase == "asking" && job_done("ai"))
        take_answer();
    else if (phase == "checking" && job_done("aicheck"))
        take_check();
}

} // namespace studio
