#pragma once
// Which project files take part in Co-Op sync. Shared by Studio and the local Core's relay, so it
// holds to runtime headers only. Any thread; keeps no state.
#include <string_view>

namespace studio {

// True when the project-relative path ("/" between parts, no leading "/") names a file that syncs:
// a Tarq source, page, Markdown, plain-text, CSV or ".gridline.json" file outside dot folders and
// the desktop-app folder, not written for AI agents, and with no part a Windows computer of a
// teammate could not store (reserved device names, control characters, < > " | ? *, a part
// ending in "." or " ", bytes that are not UTF-8).
bool sync_path_allowed(std::string_view path);

} // namespace studio
