// The project's sources as one JSON object, the body of every request that asks the Core to look
// at a project's code.
#include "studio/projects/projects.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

// Appends the members of collect_files to `out`; whether it appended any.
bool append_members(Text& out, std::string_view folder, std::string_view prefix, std::string_view override_text) {
    // A folder path_resolve refuses would be read from ".tarq-refused" instead.
    if (folder.empty() || path_resolve(folder) != workspace_root() + "/" + Text(folder))
        return false;
    const Text override_path = state_get("override.path");
    bool any = false;
    visit_files_below(folder, prefix, [&](const Text& relative, const Text& full) {
        if (!relative.ends_with(".tq"))
            return;
        if (any)
            out += ',';
        any = true;
        const bool replaced = !override_text.empty() && relative == override_path;
        json_pair_append(out, relative, replaced ? Text(override_text) : file_read_text(full));
    });
    return any;
}

} // namespace

Text collect_files(std::string_view folder, std::string_view prefix, std::string_view override_text) {
    Text members;
    append_members(members, folder, prefix, override_text);
    return members;
}

Text files_body(std::string_view override_text) {
    Text body = "{";
    append_members(body, state_get("proj"), "", override_text);
    return body += '}';
}

} // namespace studio
