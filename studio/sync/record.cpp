// The state keys every sync step shares, and the two operations that keep them consistent.
#include "studio/sync/sync.h"

#include "runtime/state.h"

#include <array>
#include <vector>

namespace studio {

using namespace tarq;

Text sync_project_key(std::string_view prefix, std::string_view project) { return Text(prefix) + Text(project); }

Text sync_file_key(std::string_view prefix, std::string_view project, std::string_view path) {
    Text key(prefix);
    key.append(project).append("/").append(path);
    return key;
}

bool list_has_line(std::string_view list, std::string_view item) {
    if (list.starts_with(item) && list.substr(item.size()).starts_with('\n'))
        return true;
    Text line = "\n" + Text(item) + "\n";
    return list.find(line) != std::string_view::npos;
}

void list_append_line(std::string_view key, std::string_view item) { state_append(key, {item, "\n"}); }

void sync_record_file(std::string_view project, std::string_view path, std::string_view revision,
                      std::string_view sha) {
    Text known_key = sync_project_key("sp.known:", project);
    if (!list_has_line(state_get(known_key), path))
        list_append_line(known_key, path);
    state_set(sync_file_key("sp.rev:", project, path), revision);
    state_set(sync_file_key("sp.sha:", project, path), sha);
    state_set(sync_file_key("sp.hold:", project, path), "");
    state_set(sync_file_key("sp.behind:", project, path), "");
}

namespace {

using namespace std::string_view_literals;

constexpr std::array s_path_prefixes = {"sp.rev:"sv,  "sp.sha:"sv,  "sp.hold:"sv,    "sp.behind:"sv,
                                        "sp.behindtext:"sv, "sp.copy:"sv, "sp.copysha:"sv, "sp.copywho:"sv};

constexpr std::array s_project_prefixes = {
    "sp.loaded:"sv, "sp.known:"sv, "sp.seq:"sv,  "sp.stamp:"sv, "sp.behindlist:"sv,
    "sp.behindok:"sv, "sp.repull:"sv, "sp.off:"sv, "sp.nm:"sv, "sp.wait:"sv,
    "sp.fail:"sv,   "sp.pfail:"sv, "space.here:"sv, "space.list:"sv, "space.members:"sv};

} // namespace

void sync_forget_project(std::string_view project) {
    Text paths = state_get(sync_project_key("sp.known:", project)) + "\n" +
                 state_get(sync_project_key("sp.behindlist:", project));
    for (std::string_view path : split_views(paths, '\n'))
        if (!path.empty())
            for (auto prefix : s_path_prefixes)
                state_set(sync_file_key(prefix, project, path), "");
    for (auto prefix : s_project_prefixes)
        state_set(sync_project_key(prefix, project), "");
    state_set("isp:" + Text(project) + ":t", "");
    state_set("spl.local.t", "");
}

} // namespace studio
