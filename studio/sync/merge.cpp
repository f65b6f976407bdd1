// Merging a teammate's text into a local file over the file's merge base.
#include "studio/sync/sync.h"

#include "studio/projects/projects.h"

#include "runtime/hash.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

// Merges mine and theirs over the text whose hash was last recorded for the path, writes the
// result to disk and refreshes a clean open tab. On false the callers keep their version as a
// separate copy.
bool sync_merge(std::string_view project, std::string_view path, std::string_view mine, std::string_view theirs,
                std::string_view who) {
    if (!is_mergeable_text(path))
        return false;
    const Text key = sync_file_key("", project, path);
    const Text sha = state_get("sp.sha:" + key);
    const Text base = sync_base_read(project, sha);
    // An empty base counts only when the recorded hash is that of the empty text; otherwise the
    // base is missing.
    if (base.empty() && sha != sha256_hex(""))
        return false;
    state_set("merge.ok", "0");
    Text merged;
    if (!sync_merge_texts(base, mine, theirs, merged))
        return false;
    state_set("merge.ok", "1");
    if (!sync_write_received(key, merged))
        return false;
    if (state_get("loaded:" + key) == "1" && !is_unsaved(key)) {
        state_set(buf_key(key), merged);
        state_set("saved:" + key, merged);
    }
    // The base becomes theirs, not the merged text, matching the hash the callers record.
    sync_base_save(project, path, theirs);
    toast(icon("users") + "  Combined your changes to " + Text(path) + " with " + email_short_name(who) + "'s");
    return true;
}

} // namespace studio
