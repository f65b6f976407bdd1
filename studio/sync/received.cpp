// The one way a teammate's text reaches the disk. It refuses rather than guess: a folder in the
// file's place, a link or a plain file on the way, a name no teammate's system can hold, or a
// write that fails all leave what is there untouched.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/utf8.h"

#include <cerrno>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

constexpr std::size_t s_max_name_characters = 200;
// Linux's own limit on one name.
constexpr std::size_t s_max_name_bytes = 255;

bool names_storable(const std::vector<std::string_view>& parts) {
    for (auto part : parts) {
        // "." would put the file under another path than the one recorded.
        if (part == "." || part.size() > s_max_name_bytes || utf8_char_count(part) > s_max_name_characters)
            return false;
    }
    return true;
}

// Every ancestor that exists is a folder (looked at without following links): a teammate's
// "a.md/b.md" must not meet this copy's file "a.md".
bool ancestors_are_folders(const std::vector<std::string_view>& parts) {
    Text prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            prefix += "/";
        prefix.append(parts[i]);
        if (parts[i].empty())
            continue;
        FileStatus status = file_status(path_resolve(prefix), false);
        if (status.kind == EntryKind::Missing)
            return status.error == ENOENT;
        if (status.kind != EntryKind::Folder)
            return false;
    }
    return true;
}

} // namespace

bool sync_write_received(std::string_view program_path, std::string_view text) {
    const Text full = path_resolve(program_path);
    // A program path the workspace refuses (a ".." or a leading "/") never names the file it says.
    if (full == path_resolve(".."))
        return false;
    if (path_is_folder(full))
        return false;
    if (!path_free_of_links(program_path))
        return false;
    const auto parts = split_views(program_path, '/');
    if (!names_storable(parts))
        return false;
    const Text parent = parent_path(program_path);
    if (!parent.empty()) {
        if (!ancestors_are_folders(parts))
            return false;
        if (!try_make_dir(path_resolve(parent)).empty())
            return false;
        if (!path_free_of_links(parent))
            return false;
    }
    if (!try_file_write_synced(full, text).empty())
        return false;
    state_set("preview.peer:" + Text(parts.front()), "1");
    return true;
}

} // namespace studio
