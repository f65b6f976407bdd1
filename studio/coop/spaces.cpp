// The rescan of the workspace's shared projects. The main screen asks every frame, so the answer is
// kept in the state store and the root is listed again only every 10 s.
#include "studio/coop/coop.h"

#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"

#include <filesystem>

namespace studio {

using namespace tarq;

Text shared_projects_local() {
    const double now = studio_now();
    // Only this function and the poller write the time, always as a number; others only empty it.
    if (now > time_strict(state_get("spl.local.t"))) {
        Text shared;
        for (const Text& name : list_dir(workspace_root())) {
            if (name.starts_with("."))
                continue;
            // A link to a folder counts as a folder here; project_is_shared refuses linked projects.
            std::error_code error;
            if (std::filesystem::is_directory(path_resolve(name).c_str(), error) && project_is_shared(name))
                shared += name + "\n";
        }
        state_set("spl.local", shared);
        state_set("spl.local.t", shortest_decimal(now + 10));
    }
    return state_get("spl.local");
}

} // namespace studio
