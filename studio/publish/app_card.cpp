// The installed-app card: one published project as a desktop app on this computer, worked out
// afresh every frame from its records, its draft and the desktop app pipeline's keys.
#include "studio/publish/publish.h"

#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

// The program the project's record names, or "" when it is not installed here. Only a plain file
// directly in this project's "Desktop app" folder, reached without a link, counts: a record copied
// with the project, or written by hand, never makes Open start some other program.
Text installed_program(std::string_view project) {
    // The folder that holds the record is checked for links before anything in it is read, and a
    // project name with a refused byte ends here, so neither can steer the read elsewhere.
    const Text meta = meta_dir_path(project);
    if (holds_refused_byte(project) || !path_free_of_links(meta))
        return Text();
    const Text record = installed_app_record_path(project);
    if (!path_exists(record))
        return Text();
    // write_record ends the path with a line feed; left untrimmed, it would become part of the
    // file name checked below.
    const Text program = text_trim(file_read_text(record));
    // The closing slash keeps a sibling such as "Desktop app2/x" from passing as a match.
    // desktop_app_install builds the recorded path from the same resolved folder, so a genuine
    // record starts with exactly this text.
    const Text folder = path_resolve(Text(project) + "/Desktop app") + "/";
    if (!program.starts_with(folder))
        return Text();
    // For a record ending in "/Desktop app/Notes" the name is "Notes"; "bin/Notes" or "../Notes"
    // still holds a slash and is refused.
    const std::string_view name = std::string_view(program).substr(folder.size());
    if (name.empty() || name.find('/') != std::string_view::npos || holds_refused_byte(name))
        return Text();
    if (!path_free_of_links(Text(project) + "/Desktop app/" + Text(name)) || !is_plain_file(program))
        return Text();
    return program;
}

void make_current(std::string_view project) {
    state_set("selected", project);
    state_set("proj", project);
}

// Being installed means having a record: once it is deleted, installed_program returns "" and the
// next frame's card offers Install again.
void uninstall(std::string_view project, const Text& installed) {
    if (installed.empty()) {
        toast("This app isn't installed on this computer");
        return;
    }
    const Text record = installed_app_record_path(project);
    if (path_free_of_links(meta_dir_path(project)) && path_exists(record)) {
        // A failed delete returns before the success toast, and the card goes on showing the app
        // as installed because the record is still there.
        if (Text error = try_delete_path(record); !error.empty()) {
            toast(icon("warning") + "  Couldn't uninstall " + Text(project) + ": " + error);
            return;
        }
    }
    state_set("myapps:t", "");
    toast(icon("trash") + "  Uninstalled " + Text(project) + " — the project and its versions are still here; Install "
                                                            "puts it back");
}

void name_row_draw(std::string_view project, const Text& installed) {
    row_start();
    if (selectable(icon("cube") + "  " + Text(project), state_get("proj") == project))
        make_current(project);
    row_start_tall();
    const std::array<Text, 4> items = {icon("list") + "  Versions", icon("folder") + "  Show in folder", "-",
                                       icon("trash") + "  Uninstall app"};
    // The choice comes back as the item's whole text, icon included, so the branches below look
    // for words in it. Rewording an item means changing its branch too.
    const Text choice = menu_button(icon("dots"), items);
    if (!choice.empty()) {
        make_current(project);
        if (choice.find("Versions") != Text::npos)
            state_set("view", "publish");
        else if (choice.find("Show in") != Text::npos)
            installed_app_reveal(project, installed);
        else if (choice.find("Uninstall") != Text::npos)
            uninstall(project, installed);
    }
    row_end();
    row_end();
}

// The branches follow the same order as the status texts in app_card_state, so colour and wording
// agree: not installed comes before unpublished changes.
void status_draw(const AppCardState& card) {
    if (card.installed.empty())
        label_small(card.status);
    else if (card.changes > 0)
        label_accent(card.status);
    else
        label_dim(card.status);
}

void buttons_draw(std::string_view project, const AppCardState& card) {
    row_start();
    if (card.installed.empty()) {
        if (button_primary(icon("download") + "  Install")) {
            // Set before the build starts, because desktop_app_build_start appends its own
            // refusals to "output"; the other way round this line would wipe them.
            state_set("output", "Installing " + Text(project) + " v" + int_to_text(card.live) + " on this computer…");
            desktop_app_build_start(project, version_folder_path(project, card.live), card.live);
        }
    } else {
        if (button_primary(icon("play") + "  Open"))
            installed_app_open(project, card.installed);
        // Update is offered only while no publish is under way, and project and output are set
        // before the check starts.
        if (card.changes > 0 && state_get("pub.phase").empty() && button(icon("rocket") + "  Update")) {
            make_current(project);
            state_set("output", "Updating " + Text(project) + " — checking it with Tarq first…");
            publish_check_start("");
        }
    }
    row_end();
}

} // namespace

AppCardState app_card_state(std::string_view project) {
    AppCardState card;
    card.live = live_version_get(project);
    card.installed = installed_program(project);
    card.changes = draft_changes_get(project).size();
    // "app.proj" keeps its value after a build ends, so the phase must be checked as well. The
    // early return leaves the status empty; app_card_draw shows the spinner instead.
    if (!state_get("app.phase").empty() && state_get("app.proj") == project) {
        card.building = "Installing v" + state_get("app.v") + "…";
        return card;
    }
    // With version 3 live and one draft change the line ends "v3  ·  1 change not published"; with
    // two it says "2 changes".
    const Text live = "  v" + int_to_text(card.live) + "  ·  ";
    if (card.installed.empty())
        card.status = icon("warning") + live + "not installed on this computer";
    else if (card.changes > 0)
        card.status = icon("pencil") + live + int_to_text(static_cast<std::int64_t>(card.changes)) + " change" +
                      (card.changes == 1 ? "" : "s") + " not published";
    else
        card.status = icon("check-circle") + live + "up to date";
    return card;
}

// The state is worked out once and shared by all rows, so an uninstall from the menu shows in the
// next frame. While this project is building there are no buttons, only the menu.
void app_card_draw(std::string_view project) {
    const AppCardState card = app_card_state(project);
    name_row_draw(project, card.installed);
    if (!card.building.empty()) {
        row_start();
        spinner();
        label_small(card.building);
        row_end();
        return;
    }
    status_draw(card);
    buttons_draw(project, card);
}

void app_card_current_draw() { app_card_draw(state_get("proj")); }

} // namespace studio
