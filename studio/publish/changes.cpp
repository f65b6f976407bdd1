// What changed in the draft since the live version: added, changed and removed files, kept for 2 s
// because the Publish and installed-app cards ask every frame.
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/state.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace studio {

using namespace tarq;

namespace {

constexpr double kReuseSeconds = 2.0;

// Relative paths with their full paths, in the listing's order.
struct Listed {
    std::vector<Text> relative, full;
};

Listed files_below(std::string_view folder) {
    Listed files;
    visit_files_below(folder, "", [&](const Text& relative, const Text& full) {
        files.relative.push_back(relative);
        files.full.push_back(full);
    });
    return files;
}

std::vector<Text> compare(std::string_view project) {
    const std::int64_t live = live_version_get(project);
    const Listed draft = files_below(project);
    const Listed kept = live >= 1 ? files_below(version_folder_path(project, live)) : Listed();
    const std::unordered_set<std::string_view> in_draft(draft.relative.begin(), draft.relative.end());
    std::unordered_map<std::string_view, std::size_t> in_kept;
    for (std::size_t i = 0; i < kept.relative.size(); ++i)
        in_kept.emplace(kept.relative[i], i);
    std::vector<Text> lines;
    for (std::size_t i = 0; i < draft.relative.size(); ++i) {
        const Text& file = draft.relative[i];
        if (is_studio_made_file(file))
            continue;
        const auto found = in_kept.find(file);
        if (found == in_kept.end())
            lines.push_back("+ " + file);
        else if (!files_same_bytes(draft.full[i], kept.full[found->second]))   // raw bytes: a changed picture counts
            lines.push_back("~ " + file);
    }
    for (const Text& file : kept.relative)
        if (!in_draft.contains(file))
            lines.push_back("- " + file);
    return lines;
}

} // namespace

std::vector<Text> draft_changes_get(std::string_view project) {
    const Text key = "chg:" + Text(project);
    const Text stamp = state_get(key + ":t");
    const double now = studio_now();
    if (stamp.empty() || now - time_or_zero(stamp) > kReuseSeconds) {
        state_set(key, text_join_lines(compare(project)));
        state_set(key + ":t", shortest_decimal(now));
    }
    // Always from the kept text, so an answer reads the same fresh or reused.
    std::vector<Text> lines;
    const Text kept = state_get(key);
    for (std::size_t start = 0; start < kept.size();) {
        const std::size_t end = std::min(kept.find('\n', start), kept.size());
        if (end > start)
            lines.push_back(kept.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace studio
