// My Apps: the user's published projects as installed-app cards, and for developers the official
// apps the Core lists, asked for in the background at most every 600 s.
#include "studio/publish/publish.h"

#include "studio/account/core.h"
#include "studio/shell/shell.h"
#include "studio/studiodev/studiodev.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

constexpr double kListReuse = 3;
constexpr double kDevAppsEvery = 600;

void gap(float points) { current_ui().add_space(points); }

std::vector<Text> lines_of(std::string_view text) {
    std::vector<Text> lines;
    Splitter parts(text, "\n");
    while (auto line = parts.next())
        if (!line->empty())
            lines.emplace_back(*line);
    return lines;
}

// A project folder of the workspace root, as the list takes them: a folder (a link to one
// counts), not hidden, and a name a program path can hold.
bool project_folder(std::string_view name) {
    return !name.empty() && name.front() != '.' && !holds_refused_byte(name) && path_is_folder(path_resolve(name));
}

// The "devapps" lines of an answer, or nothing when the answer is not a list of apps. Items
// without a string name and space are passed over, and so are those whose texts would break the
// line's form (a TAB or a line break).
std::optional<Text> devapps_lines(const Text& reply) {
    if (!json_valid(reply) || json_kind(reply, "apps") != "array")
        return std::nullopt;
    Text lines;
    const std::int64_t count = json_len(reply, "apps");
    for (std::int64_t i = 0; i < count; ++i) {
        const Text item = "apps[" + int_to_text(i) + "]";
        if (json_kind(reply, item + ".name") != "string" || json_kind(reply, item + ".space") != "string")
            continue;
        const Text name = json_text(reply, item + ".name");
        const Text space = json_text(reply, item + ".space");
        if (name.find_first_of("\t\n") != Text::npos || space.find_first_of("\t\n") != Text::npos)
            continue;
        lines += name + "\t" + space + "\n";
    }
    return lines;
}

// The developers' apps request: asked on the first draw, again once 600 s passed, never while one
// is in flight. A failed or unusable answer keeps the last list.
void devapps_step() {
    if (!is_developer())
        return;
    const double now = studio_now();
    const Text asked = state_get("devapps.asked");
    if (asked != "1" && (asked.empty() || now > time_or_zero(state_get("devapps.next")))) {
        state_set("devapps.asked", "1");
        state_set("devapps.next", shortest_decimal(now + kDevAppsEvery));
        core_request("devapps", "/v1/studio/apps", "{}");
    }
    if (state_get("devapps.asked") != "1" || !job_done("devapps"))
        return;
    state_set("devapps.asked", "2");
    if (job_status("devapps") == 200)
        if (auto lines = devapps_lines(job_result("devapps")))
            state_set("devapps", *lines);
    state_set("myapps:t", "");
}

// The first project folder of the workspace root shared through that space; "" for none, and for
// an empty space id, which no local copy can be told by.
Text local_copy(std::string_view space) {
    if (space.empty())
        return Text();
    for (const Text& name : list_dir(workspace_root()))
        if (project_folder(name) && project_space_id(name) == space)
            return name;
    return Text();
}

void devapp_draw(const DevAppEntry& entry) {
    if (entry.folder.empty()) {
        row_start();
        label(icon("cube") + "  " + entry.name);
        row_end();
        label_small(icon("lock") +
                    "  Ask the owner for an invitation to its Co-Op project — it appears here once you accept.");
    } else if (entry.published) {
        card([&] { app_card_draw(entry.folder); });
    } else {
        row_start();
        if (selectable(icon("cube") + "  " + entry.name, state_get("proj") == entry.folder)) {
            state_set("selected", entry.folder);
            state_set("proj", entry.folder);
        }
        row_end();
        label_small("Not published yet — Publish installs it on this computer.");
    }
    gap(4);
}

void devapps_draw() {
    gap(8);
    caption("Tarq Apps · Developers");
    const std::vector<DevAppEntry> entries = my_apps_dev_entries();
    for (const DevAppEntry& entry : entries)
        devapp_draw(entry);
    if (entries.empty())
        label_dim("No official apps are listed for developers yet.");
}

} // namespace

std::vector<Text> my_apps_list_build() {
    const double now = studio_now();
    const Text built = state_get("myapps:t");
    // A clock set back is no reason to keep a list for ever.
    const double age = now - time_or_zero(built);
    if (!built.empty() && age >= 0 && age <= kListReuse)
        return lines_of(state_get("myapps"));
    const Text devapps = state_get("devapps");
    Text list;
    for (const Text& name : list_dir(workspace_root())) {
        if (!project_folder(name) || live_version_get(name) < 1)
            continue;
        const Text space = project_space_id(name);
        if (!space.empty() && devapps.find("\t" + space + "\n") != Text::npos)
            continue;
        list += name + "\n";
    }
    state_set("myapps", list);
    state_set("myapps:t", shortest_decimal(now));
    return lines_of(list);
}

std::vector<DevAppEntry> my_apps_dev_entries() {
    std::vector<DevAppEntry> entries;
    const Text devapps = state_get("devapps");
    Splitter lines(devapps, "\n");
    while (auto line = lines.next()) {
        Splitter parts(*line, "\t");
        const auto name = parts.next(), space = parts.next();
        if (!name || !space || parts.next())
            continue;
        DevAppEntry entry{.name = Text(*name), .folder = local_copy(*space)};
        entry.published = !entry.folder.empty() && live_version_get(entry.folder) != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void my_apps_list_draw() {
    const std::vector<Text> list = my_apps_list_build();
    for (const Text& name : list) {
        card([&] { app_card_draw(name); });
        gap(4);
    }
    if (list.empty())
        card(my_apps_empty_draw);
    if (dev_mode_active())
        devapps_draw();
}

void my_apps_empty_draw() {
    label(icon("rocket") + "  No apps yet");
    label_small("Press Publish on a project: it's installed on this computer as a real app, with an icon on your "
                "Desktop, and listed here.");
}

void my_apps_panel_draw() {
    devapps_step();
    const std::vector<Text> list = my_apps_list_build();
    row_start();
    caption("My Apps");
    if (!list.empty())
        badge(int_to_text(static_cast<std::int64_t>(list.size())));
    row_end();
    scroll("myapps-list", my_apps_list_draw);
}

} // namespace studio
