// Held versions: a teammate's version kept aside while the local file has unsaved edits, applied
// as soon as that is safe and dropped once something else recorded the path as synced.
#include "studio/sync/sync.h"

#include "studio/projects/projects.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

void sync_release_behind_file(std::string_view project, std::string_view text) {
    const Text list = state_get(sync_project_key("sp.behindlist:", project));
    for (std::string_view path : split_views(list, '\n')) {
        if (path.empty())
            continue;
        if (!state_get(sync_file_key("sp.behind:", project, path)).empty() &&
            state_get(sync_file_key("sp.behindtext:", project, path)) == text)
            return;
    }
    const Text behind = Text(project) + "/.tarq/behind";
    if (!path_free_of_links(behind))
        return;
    const Text full = path_resolve(behind + "/" + sha256_hex(text));
    if (is_plain_file(full))
        file_delete(full);
}

namespace {

// Tries to apply the held version of the path; true when it was applied.
bool apply_one(std::string_view project, std::string_view path) {
    const Text full_path = sync_file_key("", project, path);
    const bool loaded = state_get("loaded:" + full_path) == "1";
    if (loaded && is_unsaved(full_path))
        return false;
    const Text full = path_resolve(full_path);
    // Only over the copy that was last synced: a missing file, a folder, a link or anything the
    // user changed since keeps waiting.
    if (!is_plain_file(full) || !path_free_of_links(full_path))
        return false;
    FileText disk = file_read_utf8_checked(full);
    if (disk.outcome != FileRead::Ok || sha256_hex(disk.text) != state_get(sync_file_key("sp.sha:", project, path)))
        return false;
    const Text held = state_get(sync_file_key("sp.behindtext:", project, path));
    const Text revision = state_get(sync_file_key("sp.behind:", project, path));
    if (!sync_write_received(full_path, held))
        return false;
    if (loaded) {
        state_set(buf_key(full_path), held);
        state_set("saved:" + full_path, held);
    }
    sync_base_save(project, path, held);
    sync_record_file(project, path, revision, sha256_hex(held));
    return true;
}

} // namespace

void sync_apply_held(std::string_view project) {
    const Text list_key = sync_project_key("sp.behindlist:", project);
    const Text old_list = state_get(list_key);
    Text kept;
    for (std::string_view path : split_views(old_list, '\n')) {
        if (path.empty())
            continue;
        const Text behind_key = sync_file_key("sp.behind:", project, path);
        if (!state_get(behind_key).empty() && !apply_one(project, path))
            kept.append(path).append("\n");
        if (state_get(behind_key).empty()) {
            const Text text_key = sync_file_key("sp.behindtext:", project, path);
            const Text text = state_get(text_key);
            state_set(text_key, "");
            if (!text.empty())
                sync_release_behind_file(project, text);
        }
    }
    state_set(list_key, kept);
    if (kept != old_list)
        (void)sync_state_save(project);
}

} // namespace studio
