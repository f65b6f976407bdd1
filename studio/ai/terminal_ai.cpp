// What the Terminal AI card does besides drawing: its once-a-run set-up, the focus file that tells
// an agent what the user is looking at, and what the "Start an AI" menu's items mean.
#include "studio/ai/ai.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

// The vendors' pages for installing each tool.
constexpr std::string_view kClaudeCodePage = "https://www.anthropic.com/claude-code";
constexpr std::string_view kCodexPage = "https://developers.openai.com/codex/cli";
constexpr std::string_view kGeminiPage = "https://github.com/google-gemini/gemini-cli";

Text or_else(Text value, std::string_view fallback) { return value.empty() ? Text(fallback) : value; }

} // namespace

Text terminal_ai_setup_step() {
    if (!state_get("cc.ready").empty())
        return {};
    Text failure = ai_workspace_files_write();
    // Set also after a failure: the set-up is not tried again every frame.
    state_set("cc.ready", "1");
    return failure;
}

Text focus_text() {
    return "# What the user is looking at in Tarq Studio right now\n"
           "\n"
           "- Project: "
        + or_else(state_get("proj"), "(none selected)") + "\n- Selected in the library: "
        + or_else(state_get("selected"), "(nothing)") + "\n- Open file in the editor: "
        + or_else(state_get("file"), "(none)") + "\n";
}

Text focus_file_step() {
    const Text text = focus_text();
    if (text == state_get("focus.last"))
        return {};
    // Noted before writing: a file that cannot be written is tried again only after a change.
    state_set("focus.last", text);
    if (!path_free_of_links(".tarq"))
        return {}; // the set-up already said why nothing is written there
    Text failure = try_make_dir(path_resolve(".tarq"));
    if (failure.empty())
        failure = try_file_write(path_resolve(".tarq/focus.md"), text);
    return failure;
}

const std::vector<Text>& terminal_ai_menu_items() {
    static const std::vector<Text> s_items = {
        "Claude Code  (claude)",       "Codex  (codex)",       "Gemini  (gemini)",    "-",
        "Install help > Claude Code", "Install help > Codex", "Install help > Gemini",
    };
    return s_items;
}

TerminalAiAction terminal_ai_menu_action(std::string_view chosen) {
    // The start items come first: "Install help > Codex" also holds "Codex".
    if (chosen.starts_with("Claude"))
        return {.typed = "claude\r"};
    if (chosen.starts_with("Codex"))
        return {.typed = "codex\r"};
    if (chosen.starts_with("Gemini"))
        return {.typed = "gemini\r"};
    if (text_contains(chosen, "Claude Code"))
        return {.page = Text(kClaudeCodePage)};
    if (text_contains(chosen, "Codex"))
        return {.page = Text(kCodexPage)};
    if (text_contains(chosen, "Gemini"))
        return {.page = Text(kGeminiPage)};
    return {};
}

} // namespace studio
