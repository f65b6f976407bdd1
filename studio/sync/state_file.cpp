// The durable part of a project's sync state: ".tarq/sync.txt" and the held texts in
// ".tarq/behind", moved between disk and the state store.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <set>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

constexpr std::size_t s_hash_length = 64;

Text meta(std::string_view project) { return Text(project) + "/.tarq"; }

// Sequence numbers and revisions go unquoted into request bodies: only plain digits are kept.
Text digits_or_empty(std::string_view value) {
    for (char c : value)
        if (c < '0' || c > '9')
            return {};
    return Text(value);
}

// A sync file written for another space (the project was shared anew) says nothing about this one.
bool names_another_space(const std::vector<Text>& lines, std::string_view space) {
    for (const Text& line : lines) {
        auto fields = split_views(line, '\t');
        if (fields.size() == 2 && fields[0] == "#space" && fields[1] != space)
            return true;
    }
    return false;
}

void load_held(std::string_view project, std::string_view path, std::string_view revision, std::string_view hash) {
    if (!sync_path_allowed(path))
        return;
    const Text behind = meta(project) + "/behind";
    Text held;
    if (hash.size() == s_hash_length && path_free_of_links(behind))
        held = file_read_text(path_resolve(behind + "/" + Text(hash)));
    if (sha256_hex(held) != hash || digits_or_empty(revision).empty()) {
        state_set(sync_project_key("sp.repull:", project), "1");
        return;
    }
    state_set(sync_file_key("sp.behind:", project, path), revision);
    state_set(sync_file_key("sp.behindtext:", project, path), held);
    list_append_line(sync_project_key("sp.behindlist:", project), path);
    list_append_line(sync_project_key("sp.behindok:", project), hash);
}

// Deletes the held-text files no loaded "#behind" line names; sub-folders and links stay.
void tidy_behind(std::string_view project) {
    const Text behind = meta(project) + "/behind";
    const Text full = path_resolve(behind);
    if (!is_folder(full) || !path_free_of_links(behind))
        return;
    const Text kept = "\n" + state_get(sync_project_key("sp.behindok:", project));
    for (const Text& name : list_dir(full)) {
        const Text entry = full + "/" + name;
        if (is_plain_file(entry) && kept.find("\n" + name + "\n") == Text::npos)
            file_delete(entry);
    }
}

std::set<Text>& save_failures_told() {
    static std::set<Text> s_told;
    return s_told;
}

bool save_failed(std::string_view project, std::string_view reason) {
    if (save_failures_told().insert(Text(project)).second)
        toast(icon("warning") + "  Co-Op sync couldn't save its state for " + Text(project) + ": " + Text(reason));
    return false;
}

} // namespace

Text sync_space_stamp(std::string_view project) {
    FileStatus status = file_status(path_resolve(meta(project) + "/space.txt"), true);
    if (status.kind == EntryKind::Missing || status.mtime_seconds < 0)
        return float_to_text(0.0, 6);
    return float_to_text(unix_seconds(status.mtime_seconds, status.mtime_nanoseconds), 6);
}

void sync_state_load(std::string_view project) {
    const Text stamp = sync_space_stamp(project);
    const Text loaded_key = sync_project_key("sp.loaded:", project);
    const Text stamp_key = sync_project_key("sp.stamp:", project);
    if (state_get(loaded_key) == "1") {
        if (state_get(stamp_key) == stamp)
            return;
        sync_forget_project(project);
    }
    state_set(loaded_key, "1");
    state_set(stamp_key, stamp);
    const Text known_key = sync_project_key("sp.known:", project);
    state_set(known_key, "");

    Text text;
    if (path_free_of_links(meta(project)))
        text = file_read_text(path_resolve(meta(project) + "/sync.txt"));
    std::vector<Text> lines = text_lines(text);
    if (names_another_space(lines, project_space_id(project))) {
        lines.clear();
        state_set(sync_project_key("sp.seq:", project), "0");
    }
    for (const Text& line : lines) {
        auto f = split_views(line, '\t');
        if (f.size() == 3) {
            state_set(sync_file_key("sp.rev:", project, f[0]), digits_or_empty(f[1]));
            state_set(sync_file_key("sp.sha:", project, f[0]), f[2]);
            list_append_line(known_key, f[0]);
        } else if (f.size() == 2 && f[0] == "#seq") {
            state_set(sync_project_key("sp.seq:", project), digits_or_empty(f[1]));
        } else if (f.size() == 4 && f[0] == "#behind") {
            load_held(project, f[1], f[2], f[3]);
        }
    }

    tidy_behind(project);
    state_set(sync_project_key("sp.behindok:", project), "");
    sync_base_prune(project);
    state_set(sync_project_key("sp.tidy:", project), float_to_text(studio_now() + 600, 1));
    const Text repull_key = sync_project_key("sp.repull:", project);
    if (state_get(repull_key) == "1") {
        state_set(repull_key, "");
        state_set(sync_project_key("sp.seq:", project), "0");
    }
}

bool sync_state_save(std::string_view project) {
    Text out = "#seq\t" + state_get(sync_project_key("sp.seq:", project)) + "\n";
    out += "#space\t" + project_space_id(project) + "\n";
    for (const Text& path : text_lines(state_get(sync_project_key("sp.known:", project)))) {
        if (path.empty())
            continue;
        out += path + "\t" + state_get(sync_file_key("sp.rev:", project, path)) + "\t" +
               state_get(sync_file_key("sp.sha:", project, path)) + "\n";
    }
    for (const Text& path : text_lines(state_get(sync_project_key("sp.behindlist:", project)))) {
        if (path.empty())
            continue;
        Text revision = state_get(sync_file_key("sp.behind:", project, path));
        if (!revision.empty())
            out += "#behind\t" + path + "\t" + revision + "\t" +
                   sha256_hex(state_get(sync_file_key("sp.behindtext:", project, path))) + "\n";
    }
    // Written through a linked ".tarq" the file would land outside the project.
    if (!path_free_of_links(meta(project)))
        return save_failed(project, "its .tarq folder is a link");
    if (Text error = try_file_write_synced(path_resolve(meta(project) + "/sync.txt"), out); !error.empty())
        return save_failed(project, error);
    return true;
}

} // namespace studio
