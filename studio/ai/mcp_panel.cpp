// The settings page's "mcp" card: the workspace's MCP servers with their token state, Remove, and
// the form that adds one.
#include "studio/ai/ai.h"

#include "runtime/secrets.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/inputs.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

std::string_view token_suffix(McpTokenState state) {
    switch (state) {
    case McpTokenState::Saved:
        return "   ·  token saved";
    case McpTokenState::NeedsReentering:
        return "   ·  token needs re-entering (remove and add this server again)";
    case McpTokenState::None:
        break;
    }
    return "";
}

// One listed server; true when its trash was clicked. The trash is placed first, at the right, so
// that a long address wraps before it instead of pushing it off the card.
bool server_row_draw(std::string_view name, std::string_view url) {
    const Text stored = keychain_get("mcp_token_" + Text(name));
    row_start_right();
    const bool remove = icon_button(icon("trash"), "Remove " + Text(name) + " (and its token)");
    row_start_tall();
    badge(name);
    TextLook dim;
    dim.colour = theme_u32(palette::kTextDim);
    dim.wrap = LabelWrap::Always;
    label_styled(Text(url).append(token_suffix(mcp_token_state(stored, url))), dim);
    row_end();
    row_end();
    return remove;
}

void add_form_result_show(const McpAdd& added) {
    switch (added.outcome) {
    case McpAddOutcome::Added:
        state_set("mcp.name", "");
        state_set("mcp.url", "");
        state_set("mcp.token", "");
        toast(icon("check") + "  MCP server added — Claude can use its tools in the next message");
        return;
    case McpAddOutcome::NoName:
        toast("Give the server a name (letters, digits, - or _).");
        return;
    case McpAddOutcome::BadUrl:
        toast("The URL must start with https:// (Anthropic's servers connect to it, so it must be reachable from "
              "the internet).");
        return;
    case McpAddOutcome::NotSaved:
        toast(icon("warning") + "  " + added.error);
        return;
    }
}

} // namespace

void settings_mcp_draw() {
    label(icon("plug") + "  MCP servers (for the MCP chat tab)");
    label_small("Tools from these servers are available to Claude in the MCP tab of the chat panel (Claude API); "
                "the Claude tab never uses them. Anthropic connects to them, so each URL must be reachable from "
                "the internet. Tokens are stored privately on this device and go only to Anthropic with your "
                "request.");
    current_ui().add_space(4);

    // Read every frame, so an edit of the file outside Studio shows at once.
    const std::vector<Text> lines = mcp_servers_read();
    const std::vector<Text> urls = mcp_server_urls(lines);
    std::optional<Text> remove;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Text name = mcp_line_name(lines[i]);
        if (server_row_draw(name, urls[i]))
            remove = name;
    }
    current_ui().add_space(4);

    label_small("Name");
    const Text name = input_hint("mcp.name", "e.g. github");
    label_small("URL (https://…)");
    const Text url = input_hint("mcp.url", "https://mcp.example.com/mcp");
    label_small("Token (optional)");
    const Text token = input_secret("mcp.token", "only if the server needs one");
    const bool add = button(icon("plus") + "  Add MCP server");

    if (remove) {
        if (const Text error = mcp_server_remove(*remove); !error.empty())
            toast(icon("warning") + "  " + error);
        else
            toast("Removed MCP server " + *remove);
    }
    if (add)
        add_form_result_show(mcp_server_add(name, url, token));
}

} // namespace studio
