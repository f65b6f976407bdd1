#pragma once
// Co-Op file sync's services. Main thread.
#include "studio/sync/path_filter.h"

#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// ---- state keys ----

// A project key: prefix + project ("sp.seq:" + "Garden").
tarq::Text sync_project_key(std::string_view prefix, std::string_view project);
// A file key: prefix + project + "/" + path ("sp.rev:" + "Garden/notes/plan.tqp").
tarq::Text sync_file_key(std::string_view prefix, std::string_view project, std::string_view path);
// True when the "\n"-ended list holds the item as a whole line.
bool list_has_line(std::string_view list, std::string_view item);
// Appends item + "\n" to the list under the key.
void list_append_line(std::string_view key, std::string_view item);
// The pieces of the text between separators, empty ones included (one piece for the empty text);
// they point into the text, so it must outlive them (name it; a temporary dies before a loop's body).
inline std::vector<std::string_view> split_views(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// ---- which files sync ----

// The project's syncable plain files, one project-relative path + "\n" each, depth first in byte
// order. A path equal, ignoring letter case, to one listed before it or to another known path whose
// last synced version is no deletion is left out and toasted once per run, since Windows teammates
// would see one file.
tarq::Text sync_list_files(std::string_view project);

// ---- recording and forgetting ----

// The path is in step with the space at this revision and text hash ("" after a deletion).
void sync_record_file(std::string_view project, std::string_view path, std::string_view revision,
                      std::string_view sha);
// Clears the project's sync state keys so that the next sync step loads it afresh from disk.
void sync_forget_project(std::string_view project);

// ---- files on disk ----

// Writes a teammate's text over the file at the program path (project + "/" + path), making
// missing parent folders; false, with nothing written, when a folder stands there, a link or a
// plain file lies on the way, a name is over 200 characters or 255 bytes, or the write fails
// (the old file then stays whole). Sets "preview.peer:" + project to "1" after a write.
bool sync_write_received(std::string_view program_path, std::string_view text);

// True when the project-relative path is a text the sync merges line by line (and keeps a base of).
bool is_mergeable_text(std::string_view path);
// Keeps the text as a merge base in ".tarq/base", named by its hash, when the path is mergeable. A
// base is never rewritten; a write that fails is skipped.
void sync_base_save(std::string_view project, std::string_view path, std::string_view text);
// The base of that hash when the file still holds exactly that text; "" otherwise.
tarq::Text sync_base_read(std::string_view project, std::string_view hash);
// Deletes the plain files of ".tarq/base" that no known path's last synced hash names.
void sync_base_prune(std::string_view project);

// The modification time of the project's ".tarq/space.txt" (links followed) with 6 decimals;
// "0.000000" when it can't be looked at or lies before 1970.
tarq::Text sync_space_stamp(std::string_view project);
// Loads the project's sync file and held texts into the state store, once per run and stamp.
void sync_state_load(std::string_view project);
// Rewrites the project's sync file from the state store. False when it could not be written; the
// first failure of a run for the project is toasted with the reason.
bool sync_state_save(std::string_view project);

// ---- merging ----

// The line differ: hunks (base start, base end, other start, other end), four numbers each, in
// order; empty for equal lists; {-1} when the lists differ too much to be compared.
std::vector<std::int64_t> line_diff(const std::vector<std::string_view>& base,
                                    const std::vector<std::string_view>& other);
// The three-way line merge of mine and theirs over base; false on a conflict or a difference too
// large to compare.
bool sync_merge_texts(std::string_view base, std::string_view mine, std::string_view theirs, tarq::Text& merged);
// Merges the teammate's text into the local file over its merge base and writes the result; an open
// tab without unsaved edits shows it, theirs becomes the base, and a toast names the teammate.
// False, with nothing written, when the file is not mergeable, has no base, or the two conflict.
bool sync_merge(std::string_view project, std::string_view path, std::string_view mine, std::string_view theirs,
                std::string_view who);

// ---- conflict copies ----

// The teammate's tag in a copy's name: the short name's ASCII letters, digits, "-", "." and "_",
// at most 24 bytes; "teammate" when none are left.
tarq::Text sync_copy_tag(std::string_view who);
// The path of conflict copy n (1 to 99) of the file for that teammate: "notes (from bob 2).md".
tarq::Text sync_copy_path(std::string_view path, std::string_view who, int n);
// Saves the teammate's text beside the file: over the copy booked for them when they only extended
// it, else under the first free name. False when none of the 99 names could be used.
bool sync_save_their_copy(std::string_view project, std::string_view path, std::string_view who,
                          std::string_view content);

// ---- pull answers and held versions ----

// Applies the relay's answer to a pull of the project (status 0: no answer). An answer that is not a
// well-formed 200 only sets "sync.state" to "offline"; false then, and when the sync file could not
// be saved, so the driver backs off.
bool sync_apply_pull(std::string_view project, std::string_view reply, int status);
// Applies every held version of the project that can be applied now, drops dead ones, and saves the
// sync file when the list changed.
void sync_apply_held(std::string_view project);
// Deletes the ".tarq/behind" file of the text unless a live held version of the project still holds it.
void sync_release_behind_file(std::string_view project, std::string_view text);

// ---- shared projects ----

// The project's Co-Op space id: its ".tarq/space.txt" trimmed; empty when it has none, and when the
// project folder or its ".tarq" is a link (such a project is never trusted as shared). Reads the disk.
tarq::Text project_space_id(std::string_view project);
// True when the project has a space id. The answer is kept in "isp:" + project for 3 s; emptying
// "isp:" + project + ":t" makes the next call read the file again. False for an empty name, which
// touches no state.
bool project_is_shared(std::string_view project);

// The part of an e-mail address before its first "@"; the whole text when it has none.
tarq::Text email_short_name(std::string_view email);

// ---- push and provide ----

// The text when it is decimal digits (at most 18), else "0": what a request body may carry as a number.
tarq::Text decimal_or_zero(std::string_view text);
// Tells that the path wasn't synced because a link or special file stands in its place.
void sync_special_toast(std::string_view path);
// Applies held versions, then pushes the project's first changed file in walk order, else (with
// the space file as loaded) its first known file gone from disk, on job "sync" ("sync.phase"
// "push"). With nothing to send: "sp.pfail:" + project "0" and "sync.next" 2 s ahead.
void sync_push_next(std::string_view project);
// Settles the answer to the push in flight ("sync.path", "sync.sha", "sync.content"). False when
// the answer was no usable answer (offline) or the sync file could not be saved: a failed push.
bool sync_apply_push_answer(std::string_view project, std::string_view reply, int status);
// Sends the first version of the project's provide list that a local copy has, on job "sync"
// ("sync.phase" "provide"); the lines it can't answer before it are dropped, later ones kept.
bool sync_provide_next(std::string_view project);

// ---- the cycle ----

// Once a frame: starts the next cycle when "sync.next" has passed, or handles the answer of the
// request in flight. Never waits on the Core.
void sync_step();
// False while the project is paused ("sp.off:") or backing off ("sp.wait:" still ahead).
bool sync_may_run(std::string_view project);
// Counts a failed request under prefix + project ("sp.fail:" or "sp.pfail:", at most 7) and backs
// the project off; a 403 "not a member" twice in a row pauses it, any other 403 drops the session.
void sync_note_failure(std::string_view project, std::int64_t status, std::string_view reply, std::string_view prefix);
// The repaint interval, shortened so that an idle window wakes just after the next cycle is due.
double sync_repaint_within(double interval);

} // namespace studio
