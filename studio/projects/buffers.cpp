// Editor buffers and tabs in the state store: opening, closing, saving, reloading, autosave.
// Per file: "buf:" the edited text, "saved:" the text last read or written, "loaded:" "1" while the
// buffer holds what open_file read. "tabs" lists the open paths, each followed by "\n".
// Sections: keys · opening and closing · saving · reloading
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <map>
#include <set>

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

// What the file held when Studio last read or wrote it, to tell another program's change from ours.
struct DiskRecord {
    std::optional<FileStamp> stamp; // nothing: the file was not there
    Text hash;                      // of the bytes read or written
};
std::map<Text, DiskRecord, std::less<>> s_disk;
// Tabs whose autosave was held back by a change on disk, told once until the user chooses.
std::set<Text, std::less<>> s_conflicts_told;

void remember_disk(std::string_view path, std::string_view bytes) {
    s_disk.insert_or_assign(Text(path), DiskRecord{file_stamp(path_resolve(path)), sha256_hex(bytes)});
}

enum class DiskState { AsRead, Changed };

// Whether the file changed on disk since Studio last read or wrote it; a change to exactly the text
// of "saved:" (a teammate's version that the sync wrote) or the buffer's is none.
DiskState disk_state(std::string_view path) {
    auto record = s_disk.find(path);
    if (record == s_disk.end())
        return DiskState::AsRead;
    const Text full = path_resolve(path);
    const std::optional<FileStamp> now = file_stamp(full);
    // Gone: writing brings it back, nothing is lost.
    if (!now || now == record->second.stamp)
        return DiskState::AsRead;
    // Something that is no file now, or that can't be read: the write itself tells what it finds.
    if (!is_ordinary_file(path))
        return DiskState::AsRead;
    FileText read = file_read_utf8_checked(full);
    if (read.outcome == FileRead::Missing || read.outcome == FileRead::Unreadable)
        return DiskState::AsRead;
    if (read.outcome == FileRead::NotUtf8)
        return DiskState::Changed;
    if (sha256_hex(read.text) == record->second.hash || read.text == state_get(saved_key(path))) {
        remember_disk(path, read.text);
        return DiskState::AsRead;
    }
    if (read.text == state_get(buf_key(path))) {
        // Someone wrote exactly what the editor holds: that is saved now.
        state_set(saved_key(path), read.text);
        remember_disk(path, read.text);
        return DiskState::AsRead;
    }
    return DiskState::Changed;
}

void conflict_resolved(std::string_view path) {
    if (auto told = s_conflicts_told.find(path); told != s_conflicts_told.end())
        s_conflicts_told.erase(told);
    if (state_get("save.conflict") == path)
        state_set("save.conflict", "");
}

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
        remember_disk(path, read.text);
        conflict_resolved(path);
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
    if (mode != SaveMode::Overwrite && disk_state(path) == DiskState::Changed) {
        if (!is_unsaved(path))
            return true;
        // Written now, the other program's change would be gone without anyone having seen it.
        if (mode == SaveMode::Explicit) {
            state_set("save.conflict", path);
        } else if (s_conflicts_told.insert(Text(path)).second) {
            toast(icon("warning") + "  " + file_name(path) +
                  " changed on disk, so Studio didn't save over it. Press Cmd+S to choose which to keep.");
        }
        return false;
    }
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
    remember_disk(path, buffer);
    conflict_resolved(path);
    state_set(saved_key(path), buffer);
    return true;
}

bool save_all(SaveMode mode) {
    bool all_written = true;
    for (const auto& tab : tabs_list())
        if (is_unsaved(tab) && !save_file(tab, mode))
            all_written = false;
    return all_written;
}

bool save_project_tabs(std::string_view project) {
    (void)save_all();
    for (const auto& tab : tabs_list())
        if (path_head(tab) == project && is_unsaved(tab))
            return false;
    return true;
}

std::int64_t unsaved_count() {
    std::int64_t count = 0;
    for (const auto& tab : tabs_list())
        count += is_unsaved(tab) ? 1 : 0;
    return count;
}

// ---- reloading ----

bool reload_file(std::string_view path) {
    if (!is_loaded(path) || !path_exists(path_resolve(path)) || !is_ordinary_file(path))
        return false;
    FileText read = file_read_utf8_checked(path_resolve(path));
    if (read.outcome != FileRead::Ok)
        return false;
    remember_disk(path, read.text);
    conflict_resolved(path);
    if (read.text != state_get(saved_key(path)) || is_unsaved(path)) {
        state_set(buf_key(path), read.text);
        state_set(saved_key(path), read.text);
    }
    return true;
}

void reload_tabs() {
    for (const auto& tab : tabs_list()) {
        // Edits made in Studio are never replaced by the disk.
        if (!is_loaded(tab) || is_unsaved(tab))
            continue;
        // Unchanged since Studio last read or wrote it: nothing to read.
        if (auto record = s_disk.find(tab);
            record != s_disk.end() && record->second.stamp && file_stamp(path_resolve(tab)) == record->second.stamp)
            continue;
        (void)reload_file(tab);
    }
}

// ---- renaming ----

void retarget_tabs(std::string_view from, std::string_view to) {
    const Text prefix = Text(from) + "/";
    Text tabs;
    for (const auto& tab : tabs_list()) {
        if (tab != from && !tab.starts_with(prefix)) {
            tabs.append(tab).append("\n");
            continue;
        }
        const Text moved = Text(to) + tab.substr(from.size());
        // The buffer, its saved copy and what the disk held move with the file.
        state_set(buf_key(moved), state_get(buf_key(tab)));
        state_set(saved_key(moved), state_get(saved_key(tab)));
        state_set(loaded_key(moved), state_get(loaded_key(tab)));
        state_set(loaded_key(tab), "");
        if (auto record = s_disk.find(tab); record != s_disk.end()) {
            DiskRecord kept = record->second;
            s_disk.erase(record);
            s_disk.insert_or_assign(moved, std::move(kept));
        }
        conflict_resolved(tab);
        for (const char* key : {"file", "selected"})
            if (state_get(key) == tab)
                state_set(key, moved);
        tabs.append(moved).append("\n");
    }
    state_set("tabs", tabs);
}

bool autosave_on() { return setting_get("autosave") != "off"; }

} // namespace studio
