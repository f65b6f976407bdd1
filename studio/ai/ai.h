#pragma once
// The assistant area's services. Main thread only.
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// The workspace's MCP server list: the root + "/.tarq/mcp.txt".
tarq::Text mcp_file_path();
// The lines of the server list that hold a tab, in file order, without their line feeds; empty for
// a missing or unreadable file.
std::vector<tarq::Text> mcp_servers_read();
// A server line's name: the text before its first tab (the whole line when it has none).
tarq::Text mcp_line_name(std::string_view line);

} // namespace studio
