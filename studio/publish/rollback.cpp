// A kept version made live again, and a kept version built and run as the preview.
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

void version_rollback(std::string_view project, std::int64_t version) {
    if (!versions_path_free_of_links(project))
        return;
    // A broken record is kept aside and rebuilt first, so the history written back is a real one.
    if (Text error = live_record_repair(project); !error.empty()) {
        toast(icon("warning") + "  " + error);
        return;
    }
    const Text number = int_to_text(version);
    const Text folder = version_folder_path(project, version);
    if (!version_folder_holds_files(folder)) {
        toast(icon("warning") + "  v" + number + " can't be made live here (its files aren't available), so nothing was changed");
        return;
    }
    const Text live = live_record_read(project);
    Text items;
    const std::int64_t count = json_kind(live, "history") == "array" ? json_len(live, "history") : 0;
    for (std::int64_t k = 0; k < count; ++k)
        items += (k == 0 ? "" : ",") + history_entry_json(live, k);
    if (Text error = live_record_write(project, version, items); !error.empty()) {
        toast(icon("warning") + "  " + error);
        return;
    }
    toast(icon("rocket") + "  v" + number + " of " + Text(project) + " is live again");
    state_set("output", "v" + number + " of " + Text(project) + " is live again. Updating the desktop app to v" + number + "…");
    desktop_app_build_start(project, folder, version);
}

void version_preview(std::string_view project, std::int64_t version) {
    // A build started now would take over the job of the check or the run under way.
    if (!state_get("phase").empty()) {
        toast("Wait for the current check or run to finish");
        return;
    }
    state_set("output", "Building live version v" + int_to_text(version) + " of " + Text(project) + "…");
    state_set("override.path", "");
    // Linux builds here, as the draft's Preview does; no "preview" or "publish": a kept version as it was.
    const Text body = "{\"files\":{" + collect_files(version_folder_path(project, version), "", "") + "}," +
                      json_pair("main", "main.tq") + "," + json_pair("app", project) + "," +
                      json_pair("target", "linux") + "," + json_pair("pack", "zip") + "}";
    state_set("t0", float_to_text(studio_now(), 3));
    compile_request_start(body);
    state_set("phase", "compiling");
    state_set("view", "editor");
}

} // namespace studio
