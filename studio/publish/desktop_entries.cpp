// The desktop app's entries by the freedesktop rules: a Desktop launcher and a menu entry per app
// id, each naming its project folder in Path=, which is how Studio tells its own entries apart.
#include "studio/publish/desktop_entries.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/platform/desktop_entry.h"
#include "runtime/platform/process.h"
#include "runtime/text.h"

#include <cstdlib>

namespace studio {

using namespace tarq;

namespace {

bool holds_control_character(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A string value of an entry read back: "\\s", "\\n", "\\t", "\\r" and "\\\\" as they stand for.
Text unescaped_value(std::string_view value) {
    Text out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// XDG_DESKTOP_DIR as user-dirs.dirs gives it: "$HOME/..." or an absolute path in double quotes.
Text desktop_folder() {
    const Text home = home_dir();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const Text config_home = config && config[0] == '/' ? Text(config) : home + "/.config";
    for (const Text& line : text_lines(file_read_utf8(config_home + "/user-dirs.dirs"))) {
        const std::string_view trimmed = text_trim(line);
        if (!trimmed.starts_with("XDG_DESKTOP_DIR="))
            continue;
        std::string_view value = trimmed.substr(16);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME/"))
            return home + Text(value.substr(5));
        if (value.starts_with('/'))
            return Text(value);
    }
    return home + "/Desktop";
}

// Marks a Desktop launcher trusted, as file managers ask before they start an untrusted one; a
// desktop without gio has no such question.
void trust_on_desktop(const Text& entry) {
    ChildProgram gio(ProgramLaunch{.argv = {"gio", "set", "-t", "string", entry, "metadata::trusted", "true"},
                                   .folder = std::nullopt, .own_group = false});
    if (gio.start_error() != 0)
        return;
    std::string out, err;
    gio.drain(out, err);
    std::int64_t code = 0;
    gio.reap(code);
}

} // namespace

Text system_reason(const Text& message, std::string_view prefix) {
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

std::vector<Text> app_entry_folders() { return {desktop_folder(), data_home() + "/applications"}; }

Text app_entry_file_name(std::string_view app_id) {
    Text name = "tarq-";
    for (char c : app_id) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        name += kept ? c : '_';
    }
    return name + ".desktop";
}

Text app_entry_text(const AppEntries& entries) {
    const bool console = !entries.hold_open.empty();
    const Text exec = console ? exec_quoted(entries.hold_open) + " " + exec_quoted(entries.program)
                              : exec_quoted(entries.program);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + string_value(entries.name) + "\n"
           "Comment=A Tarq app, made with Tarq Studio\n"
           "Exec=" + exec + "\n"
           "Path=" + string_value(entries.project_folder) + "\n"
           "Icon=" + string_value(entries.icon) + "\n"
           "Terminal=" + (console ? "true" : "false") + "\n";
}

Text app_entry_owner(std::string_view entry_path) {
    for (const Text& line : text_lines(file_read_text(entry_path)))
        if (line.starts_with("Path="))
            return unescaped_value(std::string_view(line).substr(5));
    return Text();
}

Text app_entries_write(const AppEntries& entries, const std::vector<Text>& folders) {
    for (const Text& path : {entries.program, entries.project_folder, entries.icon, entries.hold_open})
        if (holds_control_character(path))
            return quote_text(path) + ": the path holds a control character";
    const Text base64 = base64_encode(Base64::Standard, app_entry_text(entries));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const Text& folder = folders[i];
        if (holds_control_character(folder))
            return quote_text(folder) + ": the path holds a control character";
        if (Text error = try_make_dir(folder); !error.empty())
            return folder + ": " + system_reason(error, "make_dir " + folder + ": ");
        const Text entry = folder + "/" + app_entry_file_name(entries.app_id);
        const Text owner = app_entry_owner(entry);
        if (!owner.empty() && owner != entries.project_folder)
            return entry + ": it is the entry of another project's app (" + owner + ")";
        // The Desktop's launcher must be runnable to start from a file manager; the menu's need not.
        const bool on_desktop = i == 0;
        if (Text error = try_save_b64(entry, base64, on_desktop ? 0755u : 0644u); !error.empty())
            return entry + ": " + system_reason(error, "save_b64 " + entry + ": ");
        if (on_desktop)
            trust_on_desktop(entry);
    }
    return Text();
}

} // namespace studio
