// Restoring a kept version into the draft: the project's own files replaced by the version's,
// emptied folders pruned, main.tq reopened. Nothing is deleted before the version's files have all
// been read and every open file of the project saved.
#include "studio/publish/publish.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <vector>

namespace studio {

using namespace tarq;

namespace {

// The version's files, each read once: one that cannot be read would come back empty, so it
// refuses the restore instead.
bool version_readable(std::string_view folder) {
    bool any = false, readable = true;
    visit_files_below(folder, "", [&](const Text& relative, const Text& full) {
        if (!readable || is_studio_made_file(relative))
            return;
        any = true;
        readable = file_read_bytes(full).outcome == FileRead::Ok;
    });
    return any && readable;
}

// From the folder of each removed file upward, every folder left empty, never the project itself.
void prune_emptied(std::string_view project, const std::vector<Text>& removed) {
    const Text inside = Text(project) + "/";
    for (const Text& relative : removed)
        for (Text dir = parent_path(inside + relative); !dir.empty() && dir != project && dir.starts_with(inside);
             dir = parent_path(dir)) {
            const Text full = path_resolve(dir);
            if (!path_is_folder(full) || is_link(full) || !list_dir(full).empty() || !try_delete_path(full).empty())
                break;
        }
}

} // namespace

void version_restore(std::int64_t version) {
    const Text project = current_project();
    const Text folder = version_folder_path(project, version);
    const Text number = int_to_text(version);
    if (project.empty() || !versions_path_free_of_links(project) || !path_free_of_links(folder) ||
        !version_readable(folder)) {
        toast(icon("warning") + "  v" + number + " can't be restored here (its files aren't available), so nothing was changed");
        return;
    }
    // A save that failed has told why; the draft must not lose edits it could not keep.
    if (!save_all())
        return;
    for (const Text& tab : tabs_list())
        if (tab.starts_with(project + "/") && !close_tab(tab))
            return;

    std::vector<Text> removed;
    visit_files_below(project, "", [&](const Text& relative, const Text&) {
        if (!is_studio_made_file(relative))
            removed.push_back(relative);
    });
    // One that won't go is replaced by the copy where it can be.
    for (const Text& relative : removed)
        (void)try_delete_path(path_resolve(project + "/" + relative));
    prune_emptied(project, removed);

    if (const CopyOutcome copy = version_copy_files(folder, project); !copy.done()) {
        toast(icon("warning") + "  v" + number + " was only partly restored: " + copy_failure_text(copy) +
              ". Restore it again to finish.");
        return;
    }
    if (is_ordinary_file(project + "/main.tq"))
        open_file(project + "/main.tq");
    toast(icon("refresh") + "  " + project + " now has the files of v" + number);
}

} // namespace studio
