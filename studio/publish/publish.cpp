// Publishing a version: the pre-check of a snapshot taken when the user asks, then that snapshot
// made the next numbered version, the record rewritten with the nine newest, and the desktop app
// built from it.
// Sections: helpers · the pre-check · the answer · the version
#include "studio/publish/publish.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

// ---- helpers ----

constexpr std::int64_t kKept = 9;
constexpr std::int64_t kNumberLimit = 100000;
constexpr std::string_view kNoteField = "What changed in this version?";

// What is checked is what gets published: the project's version files as they stood when the
// user asked, kept here (hidden, so no copy or listing takes it for a version) until the answer.
Text staging_path(std::string_view project) { return meta_dir_path(project) + "/versions/.staging"; }

void drop_staging(std::string_view project) {
    if (versions_path_free_of_links(project))
        (void)try_delete_path(path_resolve(staging_path(project)));
}

void link_refused(std::string_view project) {
    toast(icon("warning") + "  " + Text(project) +
          " is a link to another folder, so Studio can't keep its versions. Move the project into the Tarq Studio folder.");
}

// "pub.msg" and "output" both tell why nothing was published; the message is returned too.
Text not_published(std::string_view project, const Text& reason, const Text& output) {
    drop_staging(project);
    state_set("pub.msg", reason);
    state_set("output", output);
    return reason;
}

// A history entry's number; one that does not read as a number, or that leaves no room for a
// number after it, counts as 0.
std::int64_t entry_number(std::string_view live, std::int64_t index) {
    const std::int64_t v = text_to_int_or(json_text_or(live, "history[" + int_to_text(index) + "].v", ""), 0);
    return v == std::numeric_limits<std::int64_t>::max() ? 0 : v;
}

std::int64_t history_count(std::string_view live) {
    return json_kind(live, "history") == "array" ? json_len(live, "history") : 0;
}

// ---- the version ----

// Makes the checked snapshot the next version. The sentence of a failure (already in "pub.msg" and
// "output"), else "" (also when a link refused it, told by a toast).
Text publish_version() {
    const Text project = state_get("pub.proj");
    if (!versions_path_free_of_links(project)) {
        state_set("pub.phase", "");
        link_refused(project);
        return Text();
    }
    const auto fail = [&](const Text& reason) { return not_published(project, reason, "Not published: " + reason); };
    // A record that is not one is kept aside and its history rebuilt, never overwritten.
    if (Text error = live_record_repair(project); !error.empty())
        return fail(error);
    const std::int64_t n = publish_next_version(project);
    const Text folder = path_resolve(version_folder_path(project, n));
    if (path_exists(folder))   // only once the number limit is reached
        if (Text error = try_delete_path(folder); !error.empty())
            return fail(error);
    if (Text error = try_move_path(path_resolve(staging_path(project)), folder); !error.empty())
        return fail("couldn't write " + version_folder_path(project, n) + " (" + error + ")");

    const Text live = live_record_read(project);
    Text items;
    std::vector<Text> dropped;
    for (std::int64_t k = 0, count = history_count(live); k < count; ++k) {
        const std::int64_t v = entry_number(live, k);
        if (v > n - kKept)
            items += history_entry_json(live, k) + ",";
        else
            dropped.push_back(path_resolve(version_folder_path(project, v)));
    }
    items += "{" + json_pair("v", int_to_text(n)) + "," + json_pair("note", state_get("pub.note")) + "," +
             json_pair("when", float_to_text(studio_now(), 0)) + "}";
    if (Text error = live_record_write(project, n, items); !error.empty()) {
        // The record still names the old versions: their folders stay, and so must the new one not.
        (void)try_delete_path(folder);
        return fail(error);
    }
    // Only once the record no longer names them; a folder that won't go is simply left.
    for (const Text& old : dropped)
        if (path_is_folder(old))
            (void)try_delete_path(old);
    const Text number = int_to_text(n);
    toast(icon("rocket") + "  " + project + " v" + number + " is live");
    state_set("output", "Published " + project + " v" + number +
                            " — the live version is now exactly what's in your project folder. The 9 newest versions "
                            "are kept under Versions (list icon, top bar): preview any of them, make one live again, "
                            "or restore its files.\n\nBuilding the desktop app of v" + number + " for this computer…");
    desktop_app_build_start(project, version_folder_path(project, n), n);
    return Text();
}

} // namespace

std::int64_t publish_next_version(std::string_view project) {
    const Text live = live_record_read(project);
    std::int64_t n = 1;
    for (std::int64_t i = 0, count = history_count(live); i < count; ++i)
        n = std::max(n - 1, entry_number(live, i)) + 1;
    const std::int64_t limit = std::max(n, kNumberLimit);
    while (n != limit && path_exists(path_resolve(version_folder_path(project, n))))
        ++n;
    return n;
}

// ---- the pre-check ----

void publish_check_start(std::string_view note) {
    if (publish_license_check() != LicenseGate::Go)
        return;
    const Text project = current_project();
    save_all();
    // A numbered version must be what the user sees: a tab of this project that stayed unsaved (its
    // save has told why) stops the publish.
    for (const Text& tab : tabs_list())
        if (tab.starts_with(project + "/") && is_unsaved(tab)) {
            state_set("output", "Not published: " + tab + " couldn't be saved.");
            return;
        }
    state_set("pub.note", note);
    state_set("pub.proj", project);
    state_set("override.path", "");
    if (!versions_path_free_of_links(project))
        return link_refused(project);
    const Text staging = path_resolve(staging_path(project));
    const auto fail = [&](const Text& reason) { (void)not_published(project, reason, "Not published: " + reason); };
    // A staging folder left by an earlier run is stale: this check takes its own snapshot.
    if (Text error = try_delete_path(staging); !error.empty())
        return fail(error);
    if (Text error = try_make_dir(staging); !error.empty())
        return fail(error);
    if (CopyOutcome copy = version_copy_files(project, staging_path(project)); !copy.done())
        return fail(copy_failure_text(copy));
    const Text body = "{\"files\":{" + collect_files(staging_path(project), "", "") + "}," + json_pair("main", "main.tq") + "}";
    core_request("pubcheck", "/v1/check", body);
    state_set("pub.phase", "checking");
}

// ---- the answer ----

void publish_step() {
    if (state_get("pub.phase") != "checking" || !job_done("pubcheck"))
        return;
    state_set("pub.phase", "");
    const Text project = state_get("pub.proj");
    const Text reply = job_result("pubcheck");
    const std::int64_t status = job_status("pubcheck");
    if (status != 200 || !json_valid(reply)) {
        const Text reason = core_error_text(reply, status);
        (void)not_published(project, reason, "Not published: " + reason);
        return;
    }
    if (json_kind(reply, "ok") == "missing") {
        const Text reason = "Tarq's answer was incomplete — please try again.";
        (void)not_published(project, reason, "Not published: " + reason);
        return;
    }
    if (json_text(reply, "ok") == "true") {
        if (publish_version().empty()) {
            state_set("pub.msg", "");
            state_set(kNoteField, "");
        }
        return;
    }
    const Text messages = json_kind(reply, "messages") == "missing" ? Text("(Tarq sent no details.)") : json_text(reply, "messages");
    const Text problems = "Not published — Tarq found problems. Fix them first:\n\n" + messages;
    (void)not_published(project, problems, problems);
    toast(icon("warning") + "  Not published — see the problems below");
}

} // namespace studio
