// The MCP server list: one line per server in the workspace's ".tarq/mcp.txt", name TAB URL.
#include "studio/ai/ai.h"

#include "runtime/files.h"
#include "runtime/paths.h"

namespace studio {

using namespace tarq;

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
    for (const Text& line : mcp_servers_read()) {
        if (mcp_line_name(line) != name)
            continue;
        const std::string_view rest = std::string_view(line).substr(line.find('\t') + 1);
        return Text(text_first_part(rest, '\t'));
    }
    return "";
}

} // namespace studio
