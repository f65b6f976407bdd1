#pragma once
// The assistant area's services. Main thread only.
#include "runtime/state.h"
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

// True while the assistant is shown in its own window (state "ai.popped" is "1").
inline bool ai_is_popped() { return tarq::state_get("ai.popped") == "1"; }

// Not built yet: the engine's name as the user sees it; "Claude" until an engine can be chosen.
inline tarq::Text ai_engine() { return "Claude"; }
// Not built yet: the assistant card, and the pop-out window's content around it.
inline void ai_card_draw() {}
inline void ai_popped_note_draw() {}
// Not built yet: the per-frame steps that take in assistant answers and send agents' lessons.
inline void ai_reply_step() {}
inline void lessons_step() {}

} // namespace studio
