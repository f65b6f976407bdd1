#pragma once
// The workspace root, program paths and the entry tests that keep file operations off links.
// A program path is relative to the workspace root with "/" between its parts; a full path is
// what path_resolve makes of it. None of these calls fails; any thread may call them.
#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarq {

// HOME when set to valid UTF-8 (empty counts as set), else USERPROFILE likewise, else nothing.
// Read anew on every call.
std::optional<Text> home_from_env();
// home_from_env(), else ".".
Text home_dir();
// home_dir() + "/Desktop/Tarq Studio".
Text workspace_root();
// Whether the text holds "\", ":" or a control character (any byte below 0x20, NUL included, or
// DEL): no program path, and no name a listing shows, may hold one.
bool holds_refused_byte(std::string_view name);
// The root, "/" and the program path unchanged; or the root + "/.tarq-refused" for a path that
// could name something outside the root or that no listing could show: a leading "/" or "~", a
// part that is exactly "..", or a byte holds_refused_byte names.
Text path_resolve(std::string_view program_path);
// The folder + "/.tarq", the folder of a project's own records.
Text meta_dir_path(std::string_view folder);

// True when no leading part of the program path (the whole path last), resolved, is a symbolic
// link; parts that cannot be read are passed over. The root and the folders above it are not tested.
bool path_free_of_links(std::string_view program_path);
// True when the program path, with every link followed, ends at a regular file; false for
// folders, pipes, devices, missing paths and any error.
bool is_ordinary_file(std::string_view program_path);

// Entry tests on a full path, reading the entry itself without following it; false on any error.
bool is_link(std::string_view path);
// A regular file that is not a link.
bool is_plain_file(std::string_view path);
// A folder that is not a link.
bool is_folder(std::string_view path);
// The entry's own size in bytes (a link's own, never its target's); nothing on any error.
std::optional<std::uint64_t> entry_size(std::string_view path);
// A folder, links followed to their end (a link to a folder counts, a broken link does not).
bool path_is_folder(std::string_view path);

} // namespace tarq
