#pragma once
// Projects, editor and build: the services other areas call. Paths are root-relative program paths
// (project folder, folders, file name, joined by "/"). Main thread, inside the frame.
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// ---- editor buffers and tabs ----

// "buf:" + path: the state key of the file's editor buffer.
tarq::Text buf_key(std::string_view path);
// True when the buffer differs from the text last read from or written to the file.
bool is_unsaved(std::string_view path);
// The project folder of a path: the part before the first "/", or the whole path.
tarq::Text path_head(std::string_view path);
// The open tabs in the order they were opened.
std::vector<tarq::Text> tabs_list();

// Opens the file in a tab (read from disk unless already loaded) and makes it the open file. A path
// that is no ordinary file, or a file that cannot be read as UTF-8, is refused with a toast and
// changes nothing; a missing path opens empty.
void open_file(std::string_view path);
// Saves the file when it has unsaved edits, then removes its tab; the rightmost tab left becomes the
// open file when it was the open one. False, with everything kept, when that save failed.
bool close_tab(std::string_view path);

// Who asks for a save: an explicit save always writes; autosave tries a file whose write failed
// again only once its buffer has changed.
enum class SaveMode { Explicit, Autosave };
// Writes the buffer of a loaded file and records it as saved; nothing for "" or a file not loaded.
// False when the write failed: one toast says why and the file stays unsaved.
bool save_file(std::string_view path, SaveMode mode = SaveMode::Explicit);
// save_file for every open tab with unsaved edits; false when any write failed.
bool save_all(SaveMode mode = SaveMode::Explicit);
// Re-reads every loaded tab without unsaved edits and takes the disk's text when it changed; a file
// gone, turned into something else, or unreadable leaves its tab as it is. Writes no file.
void reload_tabs();
// The "autosave" setting is anything but "off".
bool autosave_on();

// ---- files body, Check and the build step ----

// The members, joined by "," without braces, for the ".tq" sources below the folder (a program path),
// depth first in list_dir order: each key is prefix + the path below the folder, each value the
// file's text ("" when unreadable or not UTF-8). Dot names and links are left out; a folder whose
// path runs through a link gives "". The source whose key is "override.path" carries
// `override_text` instead, when that is not empty. Never fails.
tarq::Text collect_files(std::string_view folder, std::string_view prefix, std::string_view override_text);
// "{" + collect_files of the current project + "}"; "{}" when there is no current project.
tarq::Text files_body(std::string_view override_text);
// Saves the open files and sends the current project to the Core's check as job "check"; the answer
// is taken by build_step. Without a current project it only says so in "output".
void check_start();
// Once per frame: moves "phase" on when the job of the phase has finished, and reports into "output".
void build_step();
// Once per frame: every 8 s (studio_now) sends the current project to "/v1/autocheck" as job
// "autocheck" when its files body changed since the last answer it was sent for; each answer sets
// the "ac." keys, "lr.fixed", and the project's ".tarq/problems.md". Never waits.
void autocheck_step();

// ---- new projects and names ----

// The typed name as a file or folder name: "/", "\" and ".." become "-", then trimmed; may be empty.
tarq::Text safe_name(std::string_view name);
// Makes the project folder safe_name(name) with its "main.tq", unfolds it, opens "main.tq" and
// tells the user. Does nothing for an empty safe name or a name already taken. Raises the runtime
// failure of make_dir or file_write when the folder or file can't be made.
void new_project(std::string_view name);

// ---- drawing ----

// The output panel: the caption, a spinner while "phase" is set, Clear, and "output" in a scroll box.
void output_panel_draw();

// The tab strip and the open file: the code editor, or for a page the View / Edit card.
void editor_area_draw();
// The "Nothing open" note.
void editor_empty_draw();
// A page in View mode: its view in an 880-point centred column.
void page_panel_draw();
// The settings page's "Saving" card body: where projects live and the Auto-save / Manual choice.
void saving_card_draw();

// ---- pages ----

// The page view of the open page.
void page_view_draw();

// ---- not built yet: the preview build, the library and the preview card ----

inline void preview_build_start() {}
inline void library_panel_draw() {}
inline void preview_card_draw() {}

} // namespace studio
