// Which projects are shared in Co-Op: those whose ".tarq/space.txt" holds a space id. Asked by many
// panels every frame, so the answer is kept for a few seconds in the state store.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

Text project_space_id(std::string_view project) {
    Text meta = Text(project) + "/.tarq";
    // A linked project or ".tarq" could make a folder outside the workspace look like a shared one.
    if (!path_free_of_links(meta))
        return {};
    return text_trim(file_read_text(path_resolve(meta + "/space.txt")));
}

bool project_is_shared(std::string_view project) {
    if (project.empty())
        return false;
    Text key = "isp:" + Text(project);
    Text checked = state_get(key + ":t");
    double now = studio_now();
    // Only this function writes the time, always as a number; others only empty it.
    if (checked.empty() || now - text_to_float(text_trim(checked)) > 3.0) {
        state_set(key, project_space_id(project).empty() ? "0" : "1");
        state_set(key + ":t", float_to_text(now, 1));
    }
    return state_get(key) == "1";
}

} // namespace studio
