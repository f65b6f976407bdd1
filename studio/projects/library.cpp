// The project library's rules: what it lists, where new things go, and what its rows' clicks and
// its menus' items do. The library changes no file: it writes the selection, the expansion and the
// dialog keys, and the shell's dialog does the work.
// Sections: listing · target folder · menus · row clicks
#include "studio/projects/library.h"

#include "studio/shell/shell.h"

#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <array>
#include <vector>

namespace studio {
using namespace tarq;

namespace {

void open_dialog(std::string_view kind, std::string_view text) {
    state_set("dialog.text", text);
    state_set("dialog", kind);
}

// A row's menu: new entries inside it unless it is a file, then rename and a delete entry that
// names the kind.
std::vector<Text> row_menu_for(std::string_view kind) {
    std::vector<Text> items;
    if (kind != "file")
        items = {icon("file-plus") + "  New file here", icon("folder-plus") + "  New folder here",
                 icon("layout") + "  New page here", "-"};
    items.push_back(icon("pencil") + "  Rename");
    items.push_back(icon("trash") + "  Delete " + Text(kind));
    return items;
}

} // namespace

// ---- listing ----

bool library_hides(std::string_view name) {
    return name.starts_with('.') || name == "CLAUDE.md" || name == "AGENTS.md" || name == "GEMINI.md"
           || name == "TARQ_FOR_AI.md";
}

bool path_resolves_as_is(std::string_view program_path) {
    return path_resolve(program_path) == workspace_root() + "/" + Text(program_path);
}

// ---- target folder ----

Text target_folder() {
    const Text selected = state_get("selected");
    if (selected.empty())
        return state_get("proj");
    if (path_is_folder(path_resolve(selected)))
        return selected;
    return parent_path(selected);
}

// ---- menus ----

std::span<const Text> dots_menu_items() {
    static const std::array<Text, 2> items = {icon("pencil") + "  Rename", icon("trash") + "  Delete"};
    return items;
}

std::span<const Text> plus_menu_items() {
    static const std::array<Text, 6> items = {
        icon("cube") + "  New project",   icon("users") + "  New shared space",   "-",
        icon("layout") + "  New page",    icon("file-plus") + "  New file",       icon("folder-plus") + "  New folder",
    };
    return items;
}

std::span<const Text> row_menu_items(std::string_view kind) {
    static const std::vector<Text> project = row_menu_for("project"), space = row_menu_for("space"),
                                   folder = row_menu_for("folder"), file = row_menu_for("file");
    if (kind == "project")
        return project;
    if (kind == "space")
        return space;
    return kind == "file" ? file : folder;
}

void dots_menu_chosen(std::string_view item) {
    const Text selected = state_get("selected");
    if (item.empty() || selected.empty())
        return;
    if (text_contains(item, "Rename"))
        open_dialog("rename", file_name(selected));
    else
        open_dialog("trash", "");
}

void plus_menu_chosen(std::string_view item) {
    if (item.empty())
        return;
    // Tested in this order: "  New file" must not read as a folder, nor "  New project" as a page.
    state_set("dialog.text", "");
    if (text_contains(item, "project"))
        state_set("dialog", "project");
    else if (text_contains(item, "space"))
        state_set("dialog", "space");
    else if (text_contains(item, "page"))
        state_set("dialog", "page");
    else if (text_contains(item, "file"))
        state_set("dialog", "file");
    else
        state_set("dialog", "folder");
}

void row_menu_chosen(std::string_view path, std::string_view item) {
    if (item.empty())
        return;
    // The dialogs make new entries in target_folder() and rename or delete "selected": this row.
    state_set("selected", path);
    state_set("proj", path_head(path));
    state_set("dialog.text", "");
    if (text_contains(item, "New file"))
        state_set("dialog", "file");
    else if (text_contains(item, "New folder"))
        state_set("dialog", "folder");
    else if (text_contains(item, "New page"))
        state_set("dialog", "page");
    else if (text_contains(item, "Rename"))
        open_dialog("rename", file_name(path));
    else
        state_set("dialog", "trash");
}

void delete_pressed() {
    if (state_get("selected").empty())
        toast("Select a project, folder or file first");
    else
        open_dialog("trash", "");
}

// ---- row clicks ----

void folder_row_clicked(std::string_view path, RowClick click, bool open) {
    if (click == RowClick::None)
        return;
    const Text key = "open:" + Text(path);
    // Each click of a double click toggles, so a double click leaves the row as it was.
    if (click != RowClick::Secondary)
        state_set(key, open ? "" : "1");
    state_set("selected", path);
    state_set("proj", path_head(path));
}

void file_row_clicked(std::string_view path, RowClick click) {
    if (click == RowClick::Click || click == RowClick::DoubleClick) {
        open_file(path); // sets "selected" and "proj" itself, or refuses with a toast
    } else if (click == RowClick::Secondary) {
        state_set("selected", path);
        state_set("proj", path_head(path));
    }
}

} // namespace studio
