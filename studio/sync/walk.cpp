// The project walk: which files on disk take part in Co-Op sync, in the order push looks at them.
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/unicode.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <set>
#include <unordered_map>

namespace studio {

using namespace tarq;

namespace {

// Case twins already told about in this run, as project + "/" + path.
std::set<Text>& twins_told() {
    static std::set<Text> s_told;
    return s_told;
}

void tell_twin(std::string_view project, const Text& path, const Text& other) {
    if (!twins_told().insert(sync_file_key("", project, path)).second)
        return;
    toast(icon("warning") + "  " + path + " wasn't synced: its name differs from " + other +
          " only in letter case, which Windows teammates can't keep apart");
}

} // namespace

Text sync_list_files(std::string_view project) {
    // Lower-cased path -> the path that holds that spelling: known paths whose last synced version
    // is not a deletion, then each path as it is listed.
    std::unordered_map<Text, Text> taken;
    for (const Text& known : text_lines(state_get(sync_project_key("sp.known:", project))))
        if (!known.empty() && !state_get(sync_file_key("sp.sha:", project, known)).empty())
            taken.emplace(text_lower(known), known);
    Text list;
    visit_files_below(project, "", [&](const Text& path, const Text&) {
        // The walk skips "CLAUDE.md" and "TARQ_FOR_AI.md" too; the filter refuses them in any case.
        if (!sync_path_allowed(path))
            return;
        auto [at, fresh] = taken.emplace(text_lower(path), path);
        if (!fresh && at->second != path) {
            tell_twin(project, path, at->second);
            return;
        }
        list.append(path).append("\n");
    });
    return list;
}

} // namespace studio
