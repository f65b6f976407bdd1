// Merge bases: the last synced text of each mergeable file, kept in ".tarq/base" under its hash.
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/unicode.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

using namespace std::string_view_literals;

constexpr std::array s_mergeable = {".tq"sv, ".tqp"sv, ".md"sv, ".txt"sv, ".csv"sv};
constexpr std::size_t s_hash_length = 64;

Text base_folder(std::string_view project) { return Text(project) + "/.tarq/base"; }

} // namespace

bool is_mergeable_text(std::string_view path) {
    const std::string lower = text_lower(path);
    for (auto suffix : s_mergeable)
        if (lower.ends_with(suffix))
            return true;
    return false;
}

void sync_base_save(std::string_view project, std::string_view path, std::string_view text) {
    if (!is_mergeable_text(path) || !path_free_of_links(Text(project) + "/.tarq"))
        return;
    const Text folder = base_folder(project);
    if (!try_make_dir(path_resolve(folder)).empty() || !path_free_of_links(folder))
        return;
    const Text target = path_resolve(folder + "/" + sha256_hex(text));
    // Named by its content: whatever stands there already is that base (or not ours to replace).
    if (file_status(target, false).kind != EntryKind::Missing)
        return;
    // A base that can't be written is only a merge that later falls back to a copy.
    (void)try_file_write_synced(target, text);
}

Text sync_base_read(std::string_view project, std::string_view hash) {
    if (hash.size() != s_hash_length)
        return {};
    const Text folder = base_folder(project);
    if (!path_free_of_links(folder))
        return {};
    Text text = file_read_text(path_resolve(folder + "/" + Text(hash)));
    return sha256_hex(text) == hash ? text : Text();
}

void sync_base_prune(std::string_view project) {
    const Text folder = base_folder(project);
    const Text full = path_resolve(folder);
    if (!is_folder(full) || !path_free_of_links(folder))
        return;
    Text keep = "\n";
    for (const Text& path : text_lines(state_get(sync_project_key("sp.known:", project))))
        if (!path.empty())
            keep += state_get(sync_file_key("sp.sha:", project, path)) + "\n";
    for (const Text& name : list_dir(full)) {
        const Text entry = full + "/" + name;
        if (is_plain_file(entry) && keep.find("\n" + name + "\n") == Text::npos)
            file_delete(entry);
    }
}

} // namespace studio
