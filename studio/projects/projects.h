#pragma once
// Projects, editor and build: the services other areas call. Paths are root-relative program paths
// (project folder, folders, file name, joined by "/"). Main thread, inside the frame. Our zip reader
// (zip_reader.h), which the updater unpacks releases with too, comes with it.
#include "studio/projects/zip_reader.h"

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
// Closes the tabs at the path and below it without writing them (their edits are dropped) and
// forgets their buffers: for files that are gone or no longer this account's.
void tabs_drop(std::string_view path);

// Who asks for a save: an explicit save always writes; autosave tries a file whose write failed
// again only once its buffer has changed; Overwrite writes even over another program's change.
enum class SaveMode { Explicit, Autosave, Overwrite };
// Writes the buffer of a loaded file and records it as saved; nothing for "" or a file not loaded.
// False when the write failed (one toast says why) or when another program changed the file since
// Studio last read or wrote it while the tab has edits of its own: an explicit save then asks
// which to keep (the box of save_prompts_draw), autosave leaves the disk alone and tells so once.
// The file stays unsaved either way.
bool save_file(std::string_view path, SaveMode mode = SaveMode::Explicit);
// save_file for every open tab with unsaved edits; false when any was not written.
bool save_all(SaveMode mode = SaveMode::Explicit);
// save_all, then true when no open tab of the project is left unsaved: what a request to the Core
// about the project needs, since the Core reads its files from disk.
bool save_project_tabs(std::string_view project);
// How many open tabs have unsaved edits.
std::int64_t unsaved_count();
// Re-reads every loaded tab without unsaved edits and takes the disk's text when it changed; a file
// gone, turned into something else, or unreadable leaves its tab as it is. Writes no file.
void reload_tabs();
// Takes the disk's text into the loaded tab, unsaved edits included; false (nothing changed) when the
// file is gone, no ordinary file or unreadable.
bool reload_file(std::string_view path);
// After the entry at `from` was moved to `to`: its open tabs and those below it keep their place,
// buffers and saved copies under the new paths, and "file" and "selected" follow.
void retarget_tabs(std::string_view from, std::string_view to);
// The user asked to close the window: true when it may close now. With autosave on everything is
// saved first; unsaved tabs left open the box of save_prompts_draw that asks what to do with them.
bool quit_allowed();
// The boxes that ask about saving: another program's change to a tab with edits ("save.conflict":
// Overwrite, Reload, Cancel) and unsaved tabs at quitting ("quit.ask": Save all, Discard, Cancel).
void save_prompts_draw();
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
// True when a Check, compile or autocheck answer says "ok": the boolean true or the text "true".
bool core_answer_ok(std::string_view answer);
// Saves the open files and sends the current project to the Core's check as job "check"; the answer
// is taken by build_step. Without a current project it only says so in "output".
void check_start();
// Once per frame: moves "phase" on when the job of the phase has finished, and reports into "output":
// a Check's verdict; a compile's program written and started as job "run"; a run's output and its
// closing line. Takes job "compile" whoever started it.
void build_step();
// Saves the open files and sends the current project to the Core's compile as job "compile"
// ("phase" "compiling"); says so in "output" when there is no main.tq. Callers test "phase".
void preview_build_start();
// Sends a compile body to the Core as job "compile", whose answer build_step takes: every compile
// whose program runs as the test copy starts here, so that the program is unpacked on the job's
// thread. Callers set "phase" to "compiling".
void compile_request_start(std::string_view body);
// Stops the running test copy for good (no new preview follows); its closing line says so.
void preview_stop();
// Running: stops the test copy so that a new preview follows it; idle: builds; else nothing.
void preview_restart();
// Ends a running test copy and waits (2 s at most) until its job has seen it end: before Studio
// quits or replaces itself with a new version, so that no program of it is left running.
void run_stop_for_exit();
// The program of a compile answer as base64: its "zip" archive's entry "program", else its
// "program"; "" when it holds no usable program.
tarq::Text program_from_reply(std::string_view answer);
// Once per frame: every 8 s (studio_now) sends the current project to "/v1/autocheck" as job
// "autocheck" when its files body changed since the last answer it was sent for; each answer sets
// the "ac." keys, "lr.fixed", and the project's ".tarq/problems.md". Never waits.
void autocheck_step();

// ---- new projects, files and names ----

// The typed name as a file or folder name: "/", "\" and ".." become "-", then trimmed; may be empty.
tarq::Text safe_name(std::string_view name);
// True when every "/" part of the program path is a name of its own: not empty, "." or "..", so the
// path names no folder it runs through nor one above it.
bool path_is_plain(std::string_view program_path);
// True when a new entry at the program path would land where the path says: path_resolve keeps the
// path and its last part as they are (no ":" or "\", no leading "~", no leading "/" from an empty
// folder). Otherwise shows the toast "That name can't be used for a file or folder." and answers
// false. Every operation that makes or renames an entry from a typed name asks this first.
bool new_path_allowed(std::string_view program_path);
// The test of new_path_allowed, without its toast.
bool new_path_fits(std::string_view program_path);
// The starter program of a new project's "main.tq".
std::string_view starter_program_text();
// Makes the project folder safe_name(name) with its "main.tq", unfolds it, opens "main.tq" and
// tells the user. Does nothing for an empty safe name or a name already taken; refuses a name that
// new_path_allowed refuses. A folder or file that can't be made is told in a toast.
void new_project(std::string_view name);
// Makes the file safe_name(name) (".tq" added when it holds no ".") in target_folder() unless
// something of that name is there, a page's template for a name ending ".tqp", else one heading
// line; then unfolds the folder and opens the file. Nothing for an empty safe name; refusals and a
// file that can't be written are told in a toast.
void create_file(std::string_view name);

// ---- the project library ----

// The left panel's body: the "Projects" header with its two menus, the tree, My Apps, the footer.
void library_panel_draw();
// One row per project folder of the workspace root, each expanded project's tree below its row.
void library_root_draw();
// The footer: the selection's name and the delete button.
void delete_row_draw();
// The rows of the folder's entries (a program path) at that depth, and of its expanded subfolders.
void library_tree_draw(std::string_view folder, int depth);

// What happened to a library row in this frame.
enum class RowClick { None = 0, Click = 1, DoubleClick = 2, Secondary = 3 };
// Draws one library row of that kind ("project", "space", "folder" or "file") in the current Ui and
// registers it for UI scripts under its label; the menu that library_menu_draw attaches next belongs
// to this row.
RowClick tree_row_draw(std::string_view label, int depth, std::string_view kind, bool open, bool selected);
// The right-click menu of the row drawn last, for the entry at `path` of that kind; acts on the
// chosen entry by opening its dialog.
void library_menu_draw(std::string_view path, std::string_view kind);
// Where new files, pages and folders go: the selection when it is a folder (links followed), else
// the selection's folder, else the current project; empty with neither.
tarq::Text target_folder();

// ---- drawing ----

// The output panel: the caption, a spinner while "phase" is set, Clear, and "output" in a scroll box.
void output_panel_draw();
// The preview card in the right panel while the assistant is popped out: the test copy with Run,
// Restart and Stop and the Auto-preview switch, or the installed app.
void preview_card_draw();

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

} // namespace studio
