// Editor buffers and tabs in the state store: opening, closing, saving, reloading, autosave.
// Per file: "buf:" the edited text, "saved:" the text last read or written, "loaded:" "1" while the
// buffer holds what open_file read. "tabs" lists the open paths, each followed by "\n".
// Sections: keys · opening and closing · saving · reloading
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <map>

namespace studio {
using namespace tarq;

namespace {

// ---- keys ----

Text saved_key(std::string_view path) { return "saved:" + Text(path); }
Text loaded_key(std::string_view path) { return "loaded:" + Text(path); }

bool is_loaded(std::string_view path) { return state_get(loaded_key(path)) == "1"; }

void refuse(std::string_view path, std::string_view why) {
    toast(icon("warning") + "  " + file_name(path) + Text(why));
}

// ---- saving ----

struct FailedWrite {
    Text buffer;  // the text that could not be written
    Text message; // what the write said
};
// Files whose last write failed. Autosave runs every frame: without this it would try (and toast)
// again every frame until the user changes something.
std::map<Text, FailedWrite, std::less<>> s_failed_writes;

} // namespace

// ---- keys ----

Text buf_key(std::string_view path) { return "buf:" + Text(path); }

// Compared in the store: a large buffer is not copied twice for every tab in every frame.
bool is_unsaved(std::string_view path) { return !state_same(buf_key(path), saved_key(path)); }

Text path_head(std::string_view path) { return Text(path.substr(0, path.find('/'))); }

std::vector<Text> tabs_list() {
    std::vector<Text> tabs;
    Text all = state_get("tabs");
    Splitter lines(all, "\n");
    while (auto line = lines.next())
        if (!line->empty())
            tabs.emplace_back(*line);
    return tabs;
}

// ---- opening and closing ----

void open_file(std::string_view path) {
    if (!is_loaded(path)) {
        const Text full = path_resolve(path);
        // Decided before anything opens the path: a FIFO without a writer would block the frame.
        if (path_exists(full) && !is_ordinary_file(path))
            return refuse(path, " isn't an ordinary file (a pipe, device or hard link), so Studio won't open it");
        FileText read = file_read_utf8_checked(full);
        // Opened empty, autosave would write the empty buffer over the file.
        if (read.outcome == FileRead::Unreadable || read.outcome == FileRead::NotUtf8)
            return refuse(path, " isn't a UTF-8 text file, so Studio won't open it");
        state_set(buf_key(path), read.text);
        state_set(saved_key(path), read.text);
        state_set(loaded_key(path), "1");
    }
    // Newlines on both sides keep "a/b.tq" from matching inside "a/b.tq.bak".
    if (!text_contains("\n" + state_get("tabs") + "\n", "\n" + Text(path) + "\n"))
        state_append("tabs", {path, "\n"});
    state_set("file", path);
    state_set("proj", path_head(path));
    state_set("selected", path);
    state_set("view", "editor");
}

bool close_tab(std::string_view path) {
    if (is_unsaved(path) && !save_file(path))
        return false;
    Text kept, last;
    for (const auto& tab : tabs_list()) {
        if (tab == path)
            continue;
        kept.append(tab).append("\n");
        last = tab;
    }
    state_set("tabs", kept);
    state_set(loaded_key(path), "");
    if (state_get("file") == path)
        state_set("file", last);
    return true;
}

void tabs_drop(std::string_view path) {
    const Text prefix = Text(path) + "/";
    for (const Text& tab : tabs_list()) {
        if (tab != path && !tab.starts_with(prefix))
            continue;
        // Marked saved, the tab closes without writing its file (and its edits) back.
        state_set(saved_key(tab), state_get(buf_key(tab)));
        (void)close_tab(tab);
        state_set(buf_key(tab), "");
        state_set(saved_key(tab), "");
        s_failed_writes.erase(tab);
    }
}

// ---- saving ----

bool save_file(std::string_view path, SaveMode mode) {
    if (path.empty() || !is_loaded(path))
        return true;
    const Text buffer = state_get(buf_key(path));
    auto failed = s_failed_writes.find(path);
    if (mode == SaveMode::Autosave && failed != s_failed_writes.end() && failed->second.buffer == buffer)
        return false;
    if (Text error = try_file_write(path_resolve(path), buffer); !error.empty()) {
        // An autosave retry that fails the same way has been told already.
        bool told = mode == SaveMode::Autosave && failed != s_failed_writes.end() && failed->second.message == error;
        if (!told)
            toast(icon("warning") + "  " + error);
        s_failed_writes.insert_or_assign(Text(path), FailedWrite{buffer, error});
        return false;
    }
    if (failed != s_failed_writes.end())
        s_failed_writes.erase(failed);
    state_set(saved_key(path), state_get(buf_key(path)));
    return true;
}

bool save_all(SaveMode mode) {
    bool all_written = true;
    for (const auto& tab : tabs_list())
        if (is_unsaved(tab) && !save_file(tab, mode))
            all_written = false;
    return all_written;
}

// ---- reloading ----

void reload_tabs() {
    for (const auto& tab : tabs_list()) {
        // Edits made in Studio are never replaced by the disk.
        if (!is_loaded(tab) || is_unsaved(tab))
            continue;
        if (!path_exists(path_resolve(tab)) || !is_ordinary_file(tab))
            continue;
        FileText read = file_read_utf8_checked(path_resolve(tab));
        if (read.outcome != FileRead::Ok || read.text == state_get(saved_key(tab)))
            continue;
        state_set(buf_key(tab), read.text);
        state_set(saved_key(tab), read.text);
    }
}

bool autosave_on() { return setting_get("autosave") != "off"; }

} // namespace studio
