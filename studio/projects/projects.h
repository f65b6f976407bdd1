#pragma once
// Projects, editor and build: the services other areas call. Paths are root-relative program paths
// (project folder, folders, file name, joined by "/"). Main thread, inside the frame.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// ---- editor buffers ----

// The part of the path before its first "/" (the project folder), or the whole path; empty for empty.
tarq::Text path_head(std::string_view path);
// Opens the file in a tab and makes it the open file, reading it when not loaded yet. A path that
// exists but is not an ordinary file is refused with a toast and changes nothing.
void open_file(std::string_view path);

// ---- new projects and names ----

// The typed name as a file or folder name: "/", "\" and ".." become "-", then trimmed; may be empty.
tarq::Text safe_name(std::string_view name);
// Makes the project folder safe_name(name) with its "main.tq", unfolds it, opens "main.tq" and
// tells the user. Does nothing for an empty safe name or a name already taken. Raises the runtime
// failure of make_dir or file_write when the folder or file can't be made.
void new_project(std::string_view name);

} // namespace studio
