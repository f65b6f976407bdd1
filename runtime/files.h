#pragma once
// The file built-ins: whole-file reads that never fail, atomic writes, decoded saves, moves, the
// guarded delete, folders and listings, the temp folder and the clock.
// Paths are full paths as path_resolve gives them, except where a call says program path.
// A path holding a NUL byte names no file: reads give empty; writes, moves, new folders and deletes
// fail with "path contains a NUL byte" after the path written as quote_text writes it.
// Any thread may call these; failures are raised at the caller's position.
#include "runtime/paths.h"
#include "runtime/text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

namespace tarq {

// The text of a regular file that is not itself a link; "" for anything else, unreadable files and
// bytes that are not UTF-8.
Text file_read_text(std::string_view path);
// As file_read_text, but a link is followed to its target.
Text file_read_utf8(std::string_view path);
// What file_read_utf8_checked found at a path.
enum class FileRead { Ok, Missing, Unreadable, NotUtf8 };
struct FileText {
    FileRead outcome = FileRead::Ok;
    Text text; // the content when Ok, else ""
};
// As file_read_utf8, but telling apart a path with nothing there (a dangling link included), one
// that is not a regular file or cannot be read, and bytes that are not UTF-8.
FileText file_read_utf8_checked(std::string_view path);
// The bytes of the file (links followed) in standard base64 with the "=" fill; "" on any error.
Text file_read_b64(std::string_view path);
// What file_read_bytes found: the bytes of a regular file, or why there are none.
struct FileBytes {
    FileRead outcome = FileRead::Ok; // Ok, Missing or Unreadable
    Text bytes;                      // the content when Ok, else ""
    Text error;                      // the system's reason when not Ok, else ""
};
// Any regular file's bytes, whatever they hold; a link at the end is not followed (Unreadable).
FileBytes file_read_bytes(std::string_view path);
// Whether two regular files (neither a link at its end) hold the same bytes: the sizes first, so
// files of different sizes are not read. Two that cannot be read for the same reason (both missing,
// or both unreadable) count as the same; a file changed while it is read gives either answer.
bool files_same_bytes(std::string_view a, std::string_view b);

// Writes the text to a temporary file of its own beside the target (".NAME.tarq-PID-N.tmp"), then
// renames it over the target, so a reader sees the old or the new text whole. A failed write
// leaves the file as it was: only a folder where no new file may be made (no write right) makes it
// rewrite the target in place, and only once the new size is reserved. Never writes through a
// link; a regular file that is replaced keeps its mode. Parent folders are not made.
// Fails with: can't write file "PATH": ERROR.
void file_write(std::string_view path, std::string_view text,
                std::source_location loc = std::source_location::current());
// Decodes the trimmed base64 text and writes the bytes through a temporary file of its own that
// replaces the target (keeping its mode; `mode`, when given, is the file's mode from its creation
// on, as for a program that must be private and runnable). Fails with "save_b64: not base64:
// DETAIL" or "save_b64 PATH: ERROR".
void save_b64(std::string_view path, std::string_view base64, std::optional<unsigned> mode = std::nullopt,
              std::source_location loc = std::source_location::current());
// Makes the parent folders of `to`, then renames `from` to `to`, replacing a file there.
// Fails with: move_path FROM -> TO: ERROR.
void move_path(std::string_view from, std::string_view to,
               std::source_location loc = std::source_location::current());
// Deletes a file, a link (never its target) or a folder with everything in it, links inside
// removed as links. Trailing "/" and "/." are dropped first and the last name is then removed
// from its parent folder, so a link at the end is never followed. Something already gone is no
// error; a removal that fails (also part-way through a folder) fails with "delete_path PATH:
// ERROR". Refuses, with "delete_path: refusing to delete PATH", the workspace root, the home
// folder, anything directly in it, paths of fewer than three components, blank paths and paths
// with a "." or ".." at the end or a ".." segment anywhere.
void delete_path(std::string_view path, std::source_location loc = std::source_location::current());
// Makes the folder and every missing parent; an existing folder is fine. Fails with: make_dir PATH: ERROR.
void make_dir(std::string_view path, std::source_location loc = std::source_location::current());

// The same five operations without raising: each returns the failure's message (exactly what the
// form above raises), "" on success. For code that shows the message instead of ending the thread.
[[nodiscard]] Text try_file_write(std::string_view path, std::string_view text);
[[nodiscard]] Text try_save_b64(std::string_view path, std::string_view base64,
                                std::optional<unsigned> mode = std::nullopt);
[[nodiscard]] Text try_move_path(std::string_view from, std::string_view to);
[[nodiscard]] Text try_delete_path(std::string_view path);
[[nodiscard]] Text try_make_dir(std::string_view path);

// As try_file_write, for texts that must never be cut: the temporary file is synced to disk before
// it replaces the target, and there is no fallback to writing the target in place (on a full disk
// that would leave it cut). The old file stays whole on any failure and no temporary is left.
[[nodiscard]] Text try_file_write_synced(std::string_view path, std::string_view text);

// What one look at an entry found.
enum class EntryKind { Missing, File, Folder, Link, Other };
struct FileStatus {
    EntryKind kind = EntryKind::Missing;   // also when the look failed (see error); Other: pipes, devices...
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;        // last modification, since 1970 (negative before)
    std::int64_t mtime_nanoseconds = 0;    // 0..999999999
    int error = 0;                         // the errno of a failed look, else 0
};
// One look at the entry, following links to their end or not (then a link is Link).
FileStatus file_status(std::string_view path, bool follow_links);

// Removes one file or link; every error is ignored.
void file_delete(std::string_view path);
// The size and modification time of what is at the path, links followed; nothing when nothing is.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0; // since the Unix epoch
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(std::string_view path);
// True when something is at the path, links followed (a dangling link does not exist).
bool path_exists(std::string_view path);
// The names in the folder (links followed to it), "." and ".." left out, invalid UTF-8 replaced,
// sorted by bytes; empty when the folder cannot be read.
std::vector<Text> list_dir(std::string_view folder);
// Calls visit(prefix + relative path, full path) for every regular file below the folder (a program
// path), depth first in list_dir order; names beginning with "." and links are passed over, and so
// are names path_resolve would refuse (holding ":", "\\" or a control character); a folder whose path
// runs through a link visits nothing, and a name that is not valid UTF-8 is passed over (list_dir's
// replaced form of it could name another entry). Each folder is opened from its parent without
// following a link, so a link put in place of a folder while the walk runs leads nowhere.
void visit_files_below(std::string_view folder, std::string_view prefix,
                       const std::function<void(const Text& relative, const Text& full)>& visit);
// The listing followed by one line (prefix + relative path + "\n") for every file visit_files_below
// visits.
Text list_files_recursive(std::string_view folder, std::string_view prefix, Text listing);

// TMPDIR when set and not empty, else "/tmp"; no trailing "/" is added.
Text temp_dir();
// Wall-clock seconds since 1970-01-01 UTC, to 100 ns; 0.0 before 1970.
double now_seconds();
// The same conversion for a given instant of the system clock (nanoseconds in 0..999999999).
double unix_seconds(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace tarq
