// The modal dialog's kinds, their titles and prompts, what OK and Cancel do, and the actions that
// work here: new folder, rename, delete and Submit to Studio. Every other kind hands its text to the
// area that owns the operation.
// Sections: kinds and texts · decisions · new folder, rename, delete · submit to Studio
#include "studio/shell/dialog.h"
#include "studio/shell/shell.h"

#include "studio/account/core.h"
#include "studio/coop/coop.h"
#include "studio/projects/projects.h"
#include "studio/publish/publish.h"
#include "studio/studiodev/studiodev.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <array>
#include <utility>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

// ---- kinds and texts ----

constexpr std::array<std::pair<std::string_view, DialogKind>, 13> kKinds{{
    {"project", DialogKind::Project}, {"file", DialogKind::File},       {"folder", DialogKind::Folder},
    {"rename", DialogKind::Rename},   {"page", DialogKind::Page},       {"space", DialogKind::Space},
    {"space2", DialogKind::Space2},   {"invite", DialogKind::Invite},   {"share", DialogKind::Share},
    {"trash", DialogKind::Trash},     {"se-pull", DialogKind::SePull},  {"se-submit", DialogKind::SeSubmit},
    {"restore", DialogKind::Restore},
}};

Text signup_prompt() {
    return "Email of who to work with (they need a Tarq account — anyone can sign up at " TARQ_SIGNUP_SITE
           "). Leave empty to invite later:";
}

// A file operation that failed is the user's to see, and the action stops there.
void tell_failure(const Text& failure) { toast(icon("warning") + "  " + failure); }

// The open tabs at the path or below it.
std::vector<Text> tabs_inside(std::string_view path) {
    std::vector<Text> inside;
    const Text prefix = Text(path) + "/";
    for (Text& tab : tabs_list())
        if (tab == path || tab.starts_with(prefix))
            inside.push_back(std::move(tab));
    return inside;
}

// True when save_all left one of them unsaved; that save has told the user why.
bool any_unsaved(const std::vector<Text>& tabs) {
    for (const Text& tab : tabs)
        if (is_unsaved(tab))
            return true;
    return false;
}

void restore_chosen() {
    // Only the version history writes "restore.v"; anything else there restores nothing rather than
    // ending Studio.
    version_restore(text_to_int_or(state_get("restore.v"), 0));
    state_set("view", "editor");
}

void page_create(std::string_view name) {
    const Text page = text_remove(name, ".tqp");
    // An empty name would make the hidden file ".tqp".
    if (safe_name(page).empty())
        return;
    create_file(page + ".tqp");
}

void dialog_act(DialogKind kind, const Text& text) {
    switch (kind) {
    case DialogKind::Project: new_project(text); break;
    case DialogKind::File: create_file(text); break;
    case DialogKind::Folder: folder_create(text); break;
    case DialogKind::Rename: selection_rename(text); break;
    case DialogKind::Trash: selection_delete(); break;
    case DialogKind::SePull: studio_source_pull_start(); break;
    case DialogKind::SeSubmit: studio_submit(text); break;
    case DialogKind::Restore: restore_chosen(); break;
    case DialogKind::Page: page_create(text); break;
    case DialogKind::Space: state_set("space.name", text); break;
    case DialogKind::Space2: space_create(state_get("space.name"), text); break;
    case DialogKind::Invite: space_invite(text); break;
    case DialogKind::Share: space_share_project(current_project(), text); break;
    }
}

} // namespace

std::optional<DialogKind> dialog_kind_named(std::string_view kind) {
    for (const auto& [name, value] : kKinds)
        if (name == kind)
            return value;
    return std::nullopt;
}

DialogTexts dialog_texts(DialogKind kind) {
    switch (kind) {
    case DialogKind::Project: return {"New project", "Name of the new project:"};
    case DialogKind::File: return {"New file", "File name (in " + target_folder() + "). Tarq files end in .tq:"};
    case DialogKind::Folder: return {"New folder", "Folder name (in " + target_folder() + "):"};
    case DialogKind::Rename: return {"Rename", "New name for " + file_name(state_get("selected")) + ":"};
    case DialogKind::Page: return {"New page", "Page name (in " + target_folder() + "):"};
    case DialogKind::Space: return {"New shared space", "Name of the shared project:"};
    case DialogKind::Space2: return {"Invite someone", signup_prompt()};
    case DialogKind::Invite: return {"Invite to " + current_project(), "Their email (it must be invited to Tarq):"};
    case DialogKind::Share: return {"Share " + current_project() + " for Co-Op", signup_prompt()};
    case DialogKind::Trash:
        return {"Delete " + file_name(state_get("selected")) + "?",
                "This deletes it from Studio and from your Desktop folder for good. A project goes with its "
                "published versions, its installed app and its Desktop icon and menu entry. Press OK to delete "
                "(no need to type anything)."};
    case DialogKind::SePull:
        return {"Get a fresh copy of Studio's source?",
                "The .tq files in “" + Text(studio_source_folder)
                    + "” are replaced by the Studio that's live now. Changes you haven't submitted are lost. Press "
                      "OK to continue."};
    case DialogKind::SeSubmit:
        return {"Submit to Studio",
                "What did you change? One line — everyone sees it in Studio's history. The Tarq Core checks it "
                "(safety scan, a full Tarq check, Studio's self-test, every download builds); if it passes, it "
                "waits for the owner's approval and then becomes the next Studio for every user."};
    case DialogKind::Restore: {
        const Text version = state_get("restore.v");
        return {"Restore v" + version + "?",
                "The files in " + current_project() + " become exactly v" + version
                    + ". Changes you haven't published are replaced — publish first if you want to keep them. "
                      "Press OK to restore."};
    }
    }
    return {};
}

// ---- decisions ----

void dialog_decide(DialogKind kind, DialogChoice choice) {
    if (choice == DialogChoice::None)
        return;
    const bool ok = choice == DialogChoice::Ok;
    if (ok)
        dialog_act(kind, state_get("dialog.text"));
    // Also after an action that stopped early: the user opens the dialog again to retry.
    state_set("dialog", ok && kind == DialogKind::Space ? "space2" : "");
    state_set("dialog.text", "");
}

// ---- new folder, rename, delete ----

void folder_create(std::string_view name) {
    const Text folder = safe_name(name);
    if (folder.empty())
        return;
    const Text parent = target_folder();
    const Text full = parent + "/" + folder;
    if (!new_path_allowed(full))
        return;
    if (Text failure = try_make_dir(path_resolve(full)); !failure.empty())
        return tell_failure(failure);
    state_set("open:" + parent, "1");
    state_set("open:" + full, "1");
    state_set("selected", full);
}

namespace {

// A selection such as "proj/." names its folder under another name: acting on it would rename or
// delete the folder (a whole project) behind the user's back.
bool selection_is_plain(const Text& selected) {
    if (path_is_plain(selected))
        return true;
    toast(icon("warning") + "  Pick the item in the library first");
    return false;
}

} // namespace

void selection_rename(std::string_view name) {
    const Text selected = state_get("selected");
    const Text renamed = safe_name(name);
    if (selected.empty() || renamed.empty() || !selection_is_plain(selected))
        return;
    const Text parent = parent_path(selected);
    const bool project = parent.empty();
    const Text target = project ? renamed : parent + "/" + renamed;
    if (!new_path_allowed(target))
        return;
    // A dangling link is something there too: the move would replace it.
    const Text to = path_resolve(target);
    if (path_exists(to) || is_link(to))
        return toast("Something called " + renamed + " is already there");

    (void)save_all();
    if (Text failure = try_move_path(path_resolve(selected), to); !failure.empty())
        return tell_failure(failure);
    // Only now: a move that failed keeps the project's sync state with the project.
    if (project) {
        sync_forget_project(selected);
        sync_forget_project(target);
    }
    // The open tabs stay where they were, under the new path, with any edit a save could not write.
    retarget_tabs(selected, target);
    state_set("selected", target);
    if (project)
        state_set("proj", target);
    toast("Renamed to " + renamed);
}

void selection_delete() {
    const Text selected = state_get("selected");
    if (selected.empty() || !selection_is_plain(selected))
        return;
    const bool project = parent_path(selected).empty();
    // Read while the project's ".tarq" is still there.
    const Text space_id = project ? project_space_id(selected) : Text();
    const Text app_id = project ? app_id_stored(selected) : Text();
    if (Text failure = try_delete_path(path_resolve(selected)); !failure.empty())
        return tell_failure(failure);
    // Its entries would start a program that is gone; only those naming this folder go.
    if (Text failure = desktop_app_entries_remove(selected, app_id); !failure.empty())
        tell_failure(failure);
    // The space list step then brings the space back as no new local folder.
    if (!space_id.empty())
        state_append("sp.gone", {space_id, "\n"});
    if (project)
        sync_forget_project(selected);
    tabs_drop(selected);
    state_set("selected", parent_path(selected));
    if (project) {
        state_set("proj", "");
        state_set("file", "");
    }
    toast(icon("trash") + "  Deleted " + file_name(selected));
}

// ---- submit to Studio ----

namespace {

// One member per entry of the folder (a program path) that `wanted` takes and that is a file of its
// own (no folder, no link), named prefix + name, with `read` of its full path; in list order.
template <typename Wanted, typename Read>
Text folder_object(const Text& folder, std::string_view prefix, Wanted wanted, Read read) {
    Text object = "{";
    for (const Text& name : list_dir(path_resolve(folder))) {
        if (!wanted(name))
            continue;
        const Text full = path_resolve(folder + "/" + name);
        if (!is_plain_file(full))
            continue;
        if (object.size() > 1)
            object += ",";
        object += json_pair(Text(prefix) + name, read(full));
    }
    return object + "}";
}

} // namespace

namespace {

// The developer folder's sources: only its top level, since they are flat and subfolders are never
// entered.
bool is_submitted_source(const Text& name) { return name.size() >= 3 && name.ends_with(".tq") && !name.starts_with('.'); }

// The first source of the folder that is not UTF-8 text, or "": sent, it would arrive as empty text.
Text source_not_utf8(const Text& folder) {
    if (!path_free_of_links(folder))
        return {};
    for (const Text& name : list_dir(path_resolve(folder))) {
        const Text full = path_resolve(folder + "/" + name);
        if (is_submitted_source(name) && is_plain_file(full) && file_read_utf8_checked(full).outcome == FileRead::NotUtf8)
            return name;
    }
    return {};
}

} // namespace

Text studio_submit_body(std::string_view description) {
    const Text folder(studio_source_folder);
    const auto source = [](const Text& name) { return is_submitted_source(name); };
    const Text files = !path_free_of_links(folder)
        ? Text("{}")
        : folder_object(folder, "", source, [](const Text& full) { return file_read_text(full); });
    const Text assets_folder = folder + "/assets";
    const Text assets = !is_folder(path_resolve(assets_folder)) || !path_free_of_links(assets_folder)
        ? Text("{}")
        : folder_object(assets_folder, "assets/", [](const Text& name) { return !name.starts_with('.'); },
                        [](const Text& full) { return file_read_b64(full); });
    return "{" + json_quote("files") + ":" + files + "," + json_quote("assets") + ":" + assets + ","
           + json_pair("base", studio_source_info_get("base")) + "," + json_pair("description", description) + "}";
}

void studio_submit(std::string_view description) {
    const Text folder(studio_source_folder);
    if (dev_folder_refuse_shared(folder))
        return;
    if (!path_exists(path_resolve(folder + "/main.tq")))
        return studio_status_set("There's no Studio source yet — Developer ▸ Get Studio's source first.");
    const Text trimmed = text_trim(description);
    if (trimmed.empty())
        return toast("Add a short description of what you changed.");
    (void)save_all();
    // The Core would get the disk's older text while the editor shows another.
    if (any_unsaved(tabs_inside(folder)))
        return;
    if (const Text name = source_not_utf8(folder); !name.empty())
        return studio_status_set(name + " isn't UTF-8 text, so Studio can't send it. Save it as UTF-8 and submit "
                                        "again.");
    core_request("se-submit", "/v1/studio/submit", studio_submit_body(trimmed));
    state_set("se.phase", "submitting");
    studio_status_set("Sending your Studio to the Tarq Core…");
}

} // namespace studio
