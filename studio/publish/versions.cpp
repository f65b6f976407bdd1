// Version folders: where a version lies, which project files it holds, and the byte-for-byte copy
// between a project and a version folder that never writes through a link or over a folder.
#include "studio/publish/publish.h"

#include "studio/publish/desktop_entries.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/unicode.h"

#include <vector>

namespace studio {

using namespace tarq;

Text version_folder_path(std::string_view project, std::int64_t n) {
    return meta_dir_path(project) + "/versions/v" + int_to_text(n);
}

bool versions_path_free_of_links(std::string_view project) {
    const Text meta = meta_dir_path(project);
    return path_free_of_links(project) && path_free_of_links(meta) && path_free_of_links(meta + "/versions");
}

bool folders_along_path_ok(std::string_view path) {
    for (std::size_t slash = path.find('/');; slash = path.find('/', slash + 1)) {
        const Text leading = path_resolve(slash == std::string_view::npos ? path : path.substr(0, slash));
        // One look for the usual case, a folder; a second only to tell a missing part from a file.
        if (!path_is_folder(leading) && path_exists(leading))
            return false;
        if (slash == std::string_view::npos)
            return true;
    }
}

bool is_studio_made_file(std::string_view relative) {
    const Text lower = text_lower(relative);
    return lower.empty() || lower == "tarq_for_ai.md" || lower == "claude.md" || lower.starts_with("desktop app/") ||
           lower.starts_with("phone app/");
}

Text copy_failure_text(const CopyOutcome& copy) {
    if (copy.done())
        return Text();
    return Text("couldn't ") + (copy.stop == CopyStop::Read ? "read " : "write ") + copy.file + " (" + copy.reason + ")";
}

bool version_folder_holds_files(std::string_view folder) {
    bool any = false;
    visit_files_below(folder, "", [&](const Text& relative, const Text&) { any = any || !is_studio_made_file(relative); });
    return any;
}

CopyOutcome version_copy_files(std::string_view from, std::string_view to) {
    if (!path_free_of_links(from))
        return {};
    // The whole list first: the copy must not see files it makes itself.
    std::vector<Text> files;
    visit_files_below(from, "", [&](const Text& relative, const Text&) { files.push_back(relative); });
    // Files of one folder come together: its folder tests are made once for the run of them, which
    // keeps a copy within reach of a plain one (publishing holds the frame meanwhile).
    Text tested_parent;
    bool parent_usable = false;
    for (const Text& relative : files) {
        if (is_studio_made_file(relative))
            continue;
        const Text target = Text(to) + "/" + relative;
        const Text parent = parent_path(target);
        if (parent.empty() || parent != tested_parent) {
            tested_parent = parent;
            // A parent under a link is never written into; one where a file stands is never made.
            parent_usable = parent.empty() || (path_free_of_links(parent) && folders_along_path_ok(parent));
            if (parent_usable && !parent.empty())
                if (Text error = try_make_dir(path_resolve(parent)); !error.empty())
                    return {CopyStop::Write, relative, system_reason(error, "make_dir " + path_resolve(parent) + ": ")};
        }
        const Text target_full = path_resolve(target);
        const Text source = path_resolve(Text(from) + "/" + relative);
        // The source may have turned into a link or folder since the listing; a folder may stand
        // where the file goes. Both are passed over, and a link at the target is replaced, not followed.
        if (!parent_usable || is_link(target_full) || !is_plain_file(source) || path_is_folder(target_full))
            continue;
        FileBytes bytes = file_read_bytes(source);
        if (bytes.outcome != FileRead::Ok)
            return {CopyStop::Read, relative, bytes.error};
        if (Text error = try_file_write(target_full, bytes.bytes); !error.empty())
            return {CopyStop::Write, relative, system_reason(error, "can't write file " + quote_text(target_full) + ": ")};
    }
    return {};
}

} // namespace studio
