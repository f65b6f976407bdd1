#pragma once
// Projects, editor and build: the services other areas call. Paths are root-relative program paths
// (project folder, folders, file name, joined by "/"). Main thread, inside the frame.
#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// ---- editor buffers ----

// The part of the path before its first "/" (the project folder), or the whole path; empty for empty.
tarq::Text path_head(std::string_view path);
// Not built yet: "buf:" + path, the state key of the file's editor buffer.
inline tarq::Text buf_key(std::string_view path) { return "buf:" + tarq::Text(path); }
// Opens the file in a tab and makes it the open file, reading it when not loaded yet. A path that
// exists but is not an ordinary file is refused with a toast and changes nothing.
void open_file(std::string_view path);

// ---- new projects and names ----

// The typed name as a file or folder name: "/", "\" and ".." become "-", then trimmed; may be empty.
tarq::Text safe_name(std::string_view name);
// Makes the project folder safe_name(name) with its "main.tq", unfolds it, opens "main.tq" and
// tells the user. Does nothing for an empty safe name or a name already taken. Raises the runtime
// failure of make_dir or file_write when the folder or file can't be made.
void new_project(std::string_view name);

// ---- saving (stand-ins until the editor's buffers are built) ----

// True when the buffer differs from the text last read from or written to the file.
inline bool is_unsaved(std::string_view path) {
    return tarq::state_get("buf:" + tarq::Text(path)) != tarq::state_get("saved:" + tarq::Text(path));
}
// Who asks for a save: an explicit save always writes; autosave tries a file whose write failed
// again only once its buffer has changed.
enum class SaveMode { Explicit, Autosave };
// Not built yet: writes every open tab with unsaved edits; false when any write failed.
inline bool save_all(SaveMode mode = SaveMode::Explicit) { (void)mode; return true; }
// Not built yet: the open tabs in the order they were opened (the lines of "tabs").
inline std::vector<tarq::Text> tabs_list() {
    std::vector<tarq::Text> tabs;
    for (tarq::Text& line : tarq::text_lines(tarq::state_get("tabs")))
        if (!line.empty())
            tabs.push_back(std::move(line));
    return tabs;
}
// Not built yet: re-reads the open tabs without unsaved edits that changed on disk.
inline void reload_tabs() {}
// The "autosave" setting is anything but "off".
inline bool autosave_on() { return setting_get("autosave") != "off"; }

// ---- not built yet: the build, the library, the preview card, the output panel, the editor ----

inline void autocheck_step() {}
inline void build_step() {}
inline void check_start() {}
inline void preview_build_start() {}
inline void library_panel_draw() {}
inline void preview_card_draw() {}
inline void output_panel_draw() {}
inline void editor_area_draw() {}

} // namespace studio
