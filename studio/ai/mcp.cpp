// The MCP server list: one line per server in the workspace's ".tarq/mcp.txt", name TAB URL, and each
// server's optional token in the secret store, bound to the URL it was entered for.
// Sections: reading · writing · adding and removing
#include "studio/ai/ai.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/secrets.h"
#include "runtime/unicode.h"

#include <unordered_map>

namespace studio {

using namespace tarq;

namespace {
constexpr std::size_t kNameMax = 40;
constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789-_";

Text token_secret_name(std::string_view name) { return "mcp_token_" + Text(name); }

// The list without any line of that name, in file order.
std::vector<Text> lines_without(const std::vector<Text>& lines, std::string_view name) {
    std::vector<Text> kept;
    for (const Text& line : lines)
        if (mcp_line_name(line) != name)
            kept.push_back(line);
    return kept;
}

// A server line's second tab-separated field: the text after the first tab, up to the next one.
std::string_view line_url(std::string_view line) {
    const auto tab = line.find('\t');
    return tab == std::string_view::npos ? std::string_view() : text_first_part(line.substr(tab + 1), '\t');
}

// A control character would split the line or the file; https:// and no blank is the vendor's rule.
bool url_acceptable(std::string_view url) {
    if (url.size() < 8 || !url.starts_with("https://"))
        return false;
    for (unsigned char c : url)
        if (c == ' ' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}
} // namespace

// ---- reading ----

Text mcp_file_path() { return workspace_root() + "/.tarq/mcp.txt"; }

std::vector<Text> mcp_servers_read() {
    std::vector<Text> servers;
    const Text text = file_read_text(mcp_file_path()); // the splitter only views it
    Splitter lines(text, "\n");
    while (auto line = lines.next())
        if (line->find('\t') != std::string_view::npos)
            servers.emplace_back(*line);
    return servers;
}

Text mcp_line_name(std::string_view line) { return Text(text_first_part(line, '\t')); }

Text mcp_server_url(std::string_view name) {
    for (const Text& line : mcp_servers_read())
        if (mcp_line_name(line) == name)
            return Text(line_url(line));
    return "";
}

std::vector<Text> mcp_server_urls(const std::vector<Text>& lines) {
    // A name listed twice sends and shows its first line's URL on both.
    std::unordered_map<std::string_view, std::string_view> first;
    std::vector<Text> urls;
    urls.reserve(lines.size());
    for (const Text& line : lines) {
        const auto at = first.try_emplace(text_first_part(line, '\t'), line_url(line)).first;
        urls.emplace_back(at->second);
    }
    return urls;
}

std::optional<Text> mcp_token_from(std::string_view stored, std::string_view url) {
    const auto tab = stored.find('\t');
    if (tab == std::string_view::npos || stored.substr(0, tab) != url)
        return std::nullopt;
    return Text(stored.substr(tab + 1));
}

McpTokenState mcp_token_state(std::string_view stored, std::string_view url) {
    if (mcp_token_from(stored, url))
        return McpTokenState::Saved;
    return stored.empty() ? McpTokenState::None : McpTokenState::NeedsReentering;
}

// ---- writing ----

Text mcp_servers_write(const std::vector<Text>& lines) {
    // A linked ".tarq" would put the list, and what reads it next, somewhere outside the workspace.
    if (!path_free_of_links(".tarq/mcp.txt"))
        return "The workspace's .tarq folder or its mcp.txt is a link, so Studio won't write the MCP server list through it.";
    Text text;
    for (const Text& line : lines)
        text.append(line).append("\n");
    if (Text error = try_make_dir(workspace_root() + "/.tarq"); !error.empty())
        return error;
    return try_file_write(mcp_file_path(), text);
}

// ---- adding and removing ----

Text mcp_name_clean(std::string_view typed) {
    const Text lowered = text_lower(text_trim(typed));
    Text clean;
    // Letters outside a to z are several bytes, all of them at 0x80 or above, so none of them stays.
    for (char c : lowered) {
        if (clean.size() == kNameMax)
            break;
        if (c == ' ')
            clean += '-';
        else if (kNameChars.find(c) != std::string_view::npos)
            clean += c;
    }
    return clean;
}

McpAdd mcp_server_add(std::string_view typed_name, std::string_view typed_url, std::string_view typed_token) {
    McpAdd result;
    result.name = mcp_name_clean(typed_name);
    const Text url = text_trim(typed_url);
    // The name is judged first: a form failing both hears only about the name.
    if (result.name.empty()) {
        result.outcome = McpAddOutcome::NoName;
        return result;
    }
    if (!url_acceptable(url)) {
        result.outcome = McpAddOutcome::BadUrl;
        return result;
    }
    std::vector<Text> lines = lines_without(mcp_servers_read(), result.name);
    lines.push_back(result.name + "\t" + url);
    // The line first: a token is never kept for a server the list does not hold.
    result.error = mcp_servers_write(lines);
    if (!result.error.empty()) {
        result.outcome = McpAddOutcome::NotSaved;
        return result;
    }
    keychain_delete(token_secret_name(result.name));
    if (const Text token = text_trim(typed_token); !token.empty()) {
        try {
            keychain_set(token_secret_name(result.name), url + "\t" + token);
        } catch (const Failure& failure) {
            result.outcome = McpAddOutcome::NotSaved;
            result.error = failure.message();
            return result;
        }
    }
    result.outcome = McpAddOutcome::Added;
    return result;
}

Text mcp_server_remove(std::string_view name) {
    if (Text error = mcp_servers_write(lines_without(mcp_servers_read(), name)); !error.empty())
        return error;
    keychain_delete(token_secret_name(name));
    return "";
}

} // namespace studio
