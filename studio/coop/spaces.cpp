// The rescan of the workspace's shared projects and the space list poller. The main screen asks
// both every frame: the rescan's answer is kept in the state store and the root listed again only
// every 10 s; the poller asks the Core in the background every 30 s and takes its answer when the
// job has finished: the invitations, paused projects resumed, and folders for joined spaces.
// Sections: the rescan · the space list poller
#include "studio/coop/coop.h"
#include "studio/coop/space_files.h"

#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace studio {

using namespace tarq;

// ---- the rescan ----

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

// ---- the space list poller ----

namespace {

// A field of an Invitation line: the member as text, with TAB, CR and LF as spaces, so that the
// line keeps its four fields.
Text invitation_field(std::string_view reply, const Text& path) {
    Text value = json_text_or(reply, path, "");
    for (char& c : value)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return value;
}

// The string "space" of each item of the array member, in order; items without one are left out.
std::vector<std::pair<Text, Text>> listed_items(std::string_view reply, std::string_view member) {
    std::vector<std::pair<Text, Text>> items;
    const std::int64_t count = json_len(reply, member);
    for (std::int64_t i = 0; i < count; ++i) {
        const Text item = Text(member) + "[" + int_to_text(i) + "]";
        if (json_kind(reply, item + ".space") == "string")
            items.emplace_back(item, json_text(reply, item + ".space"));
    }
    return items;
}

void invitations_take(std::string_view reply) {
    Text list;
    for (const auto& [item, id] : listed_items(reply, "invitations"))
        list += invitation_field(reply, item + ".space") + "\t" + safe_name(invitation_field(reply, item + ".name"))
                + "\t" + invitation_field(reply, item + ".owner") + "\t" + invitation_field(reply, item + ".invited_by")
                + "\n";
    if (list.empty() || list == state_get("spl.inv") || list == state_get("spl.inv.seen")) {
        state_set("spl.inv", list);
        return;
    }
    state_set("spl.inv.seen", list);
    toast(icon("users") + "  You have an invitation to a shared project — see Co-Op");
    state_set("spl.inv", list);
}

// A paused project whose space is listed again syncs again, its failures forgotten.
void paused_projects_resume(const Text& listed) {
    for (const Text& project : text_lines(shared_projects_local())) {
        if (project.empty() || state_get("sp.off:" + project) != "1")
            continue;
        const Text id = project_space_id(project);
        if (id.empty() || !text_contains(listed, "\n" + id + "\n"))
            continue;
        state_set("sp.off:" + project, "");
        state_set("sp.nm:" + project, "0");
        state_set("sp.wait:" + project, "");
        state_set("sp.fail:" + project, "0");
        state_set("sp.pfail:" + project, "0");
    }
}

bool has_local_folder(const Text& id) {
    for (const Text& name : list_dir(workspace_root()))
        if (!name.starts_with(".") && project_space_id(name) == id)
            return true;
    return false;
}

// A listed space without a local folder gets one holding only its record; the sync brings the rest.
void joined_folder_make(std::string_view reply, const Text& item, const Text& id) {
    if (id.empty() || has_local_folder(id) || text_contains("\n" + state_get("sp.gone"), "\n" + id + "\n"))
        return;
    const Text folder = space_folder_name(json_text_or(reply, item + ".name", ""));
    if (folder.empty())
        return;
    sync_forget_project(folder);
    if (Text failure = coop_make_folder(folder + "/.tarq"); !failure.empty())
        return coop_tell_failure(failure);
    if (Text failure = coop_write_file(folder + "/.tarq/space.txt", id); !failure.empty())
        return coop_tell_failure(failure);
    state_set("spl.local.t", "");
    toast(icon("users") + "  " + folder + " is in your projects now");
}

void answer_take(const Text& reply, std::int64_t status, double now) {
    state_set("spl.phase", "");
    state_set("spl.next", shortest_decimal(now + 30));
    if (status == 403) {
        state_set("core.token", "");
        state_set("spl.next", shortest_decimal(now + 60));
        state_set("sync.next", shortest_decimal(now + 60));
    }
    // Only a whole answer is used: a part of one would drop invitations or folders it left out.
    if (status != 200 || !json_valid(reply) || json_kind(reply, "invitations") != "array"
        || json_kind(reply, "spaces") != "array")
        return;
    invitations_take(reply);
    const auto spaces = listed_items(reply, "spaces");
    Text listed = "\n";
    for (const auto& [item, id] : spaces)
        listed += id + "\n";
    paused_projects_resume(listed);
    for (const auto& [item, id] : spaces)
        joined_folder_make(reply, item, id);
}

} // namespace

void space_list_step() {
    const double now = studio_now();
    if (state_get("spl.phase").empty() && now > time_or_zero(state_get("spl.next"))) {
        core_request("spl", "/v1/space/list", "{}");
        state_set("spl.phase", "asking");
    }
    if (state_get("spl.phase") == "asking" && job_done("spl"))
        answer_take(job_result("spl"), job_status("spl"), now);
}

} // namespace studio
