// Placing the desktop app: the program in the project's "Desktop app" folder under its display
// name, its icon and console wrapper beside it, and the job "appplace" that writes its entries.
#include "studio/publish/publish.h"

#include "studio/publish/desktop_entries.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/paths.h"
#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

// Keeps a console program's terminal open once it ends, as a command prompt's "/k" would; the
// program and its arguments arrive as argv items, so nothing in them is read as shell code.
constexpr std::string_view kHoldOpen =
    "#!/bin/sh\n"
    "# Runs a Tarq console app, then keeps its terminal open until Enter is pressed.\n"
    "\"$@\"\n"
    "printf '\\nPress Enter to close this window.\\n'\n"
    "read -r _\n";

// Beside the program of a console app; its stamp tells whether the last placing was a console one.
constexpr std::string_view kHoldOpenName = ".tarq-hold-open";

Text couldnt_place(const Text& error) { return "Studio couldn't place it: " + error + "."; }

} // namespace

Text app_display_name() {
    Text name;
    for (char c : state_get("app.proj")) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          Text(" ._()-").find(c) != Text::npos;
        if (kept)
            name += c;
    }
    const std::size_t first = name.find_first_not_of(' ');
    name = first == Text::npos ? Text() : name.substr(first, name.find_last_not_of(' ') - first + 1);
    // Only full stops would name the folder itself or its parent.
    return name.find_first_not_of('.') == Text::npos ? Text("Tarq app") : name;
}

Text installed_app_record_path(std::string_view project) { return path_resolve(meta_dir_path(project) + "/app.txt"); }

Text desktop_app_install(std::string_view program_base64) {
    const Text project = state_get("app.proj");
    // Such a name resolves to the refusal folder, never to the project: nothing is placed for it.
    if (holds_refused_byte(project))
        return "Studio won't place it: the project's name holds a character no path may hold.";
    const Text name = app_display_name();
    const Text folder_path = project + "/Desktop app";
    const Text folder = path_resolve(folder_path);
    const bool windowed = state_get("app.win") == "1";
    state_set("app.fresh", path_exists(folder) ? "0" : "1");
    state_set("app.open", "");
    if (!path_free_of_links(folder_path + "/" + name))
        return "Studio won't place it through a link: " + folder + " or the program in it is a symbolic link.";
    const AppId id = app_id_for_install(project);
    if (!id.message.empty())
        return "Studio couldn't store the app's id: " + id.message + ".";
    if (Text error = try_make_dir(folder); !error.empty())
        return couldnt_place(error);
    // Its own temporary file renamed over the program: a copy still running keeps the old file.
    const Text program = folder + "/" + name;
    if (Text error = try_save_b64(program, program_base64, 0755); !error.empty())
        return couldnt_place(error);
    const Text icon = folder + "/.tarq-icon.png";
    if (Text error = try_file_write(icon, builtin_window_icon()); !error.empty())
        return couldnt_place(error);
    Text hold_open;
    if (!windowed) {
        hold_open = folder + "/" + Text(kHoldOpenName);
        if (Text error = try_save_b64(hold_open, base64_encode(Base64::Standard, kHoldOpen), 0755); !error.empty())
            return couldnt_place(error);
    }
    const AppEntries entries{.name = name, .program = program, .project_folder = path_resolve(project),
                             .icon = icon, .hold_open = hold_open, .app_id = id.id};
    const std::vector<Text> folders = app_entry_folders();
    job_start_task("appplace", "placing the desktop app", [entries, folders]() {
        if (Text error = app_entries_write(entries, folders); !error.empty())
            return JobResult{1, error};
        return JobResult{0, "Desktop icon and Start menu: " + entries.name};
    });
    state_set("app.phase", "placing");
    if (windowed)
        state_set("app.open", program);
    state_set("app.inst", program);
    return Text();
}

void installed_app_reveal(std::string_view project, std::string_view path) {
    (void)project;
    // The file manager opens folders; the one holding the program is where the user looks.
    const std::size_t slash = path.rfind('/');
    const Text folder = path.empty() ? workspace_root() : slash == 0 ? Text("/") : Text(path.substr(0, slash));
    (void)open_url(folder);
}

void installed_app_open(std::string_view project, std::string_view program) {
    const std::size_t slash = program.rfind('/');
    const Text hold_open = Text(program.substr(0, slash == std::string_view::npos ? 0 : slash)) + "/" + Text(kHoldOpenName);
    // A windowed app placed over a console one leaves the older wrapper behind: only one written
    // with or after the program counts.
    const auto program_stamp = file_stamp(program);
    const auto hold_stamp = is_plain_file(hold_open) ? file_stamp(hold_open) : std::nullopt;
    const bool console = program_stamp && hold_stamp && hold_stamp->modified_ns >= program_stamp->modified_ns;
    (void)open_program(program, path_resolve(project), console ? std::string_view(hold_open) : std::string_view());
}

Text desktop_app_entries_remove(std::string_view project, std::string_view app_id) {
    if (app_id.empty())
        return Text();
    const Text folder = path_resolve(project);
    for (const Text& entries : app_entry_folders()) {
        const Text entry = entries + "/" + app_entry_file_name(app_id);
        if (app_entry_owner(entry) != folder)
            continue;
        if (Text error = try_delete_path(entry); !error.empty())
            return error;
    }
    return Text();
}

} // namespace studio
