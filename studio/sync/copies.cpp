// Conflict copies: a teammate's version that could not be merged, saved beside the file under a
// name that says whose it is, and refreshed in place while the same teammate keeps extending it.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/unicode.h"
#include "runtime/utf8.h"

#include <cerrno>
#include <optional>

namespace studio {

using namespace tarq;

namespace {

// Must stay lower case: sync_copy_path lowers the end of a name before comparing it with this.
constexpr std::string_view s_board_suffix = ".gridline.json";
constexpr std::size_t s_max_stem_bytes = 150;
constexpr std::size_t s_max_tag_bytes = 24;
constexpr int s_max_attempts = 99;

// The file's text when it is a plain file holding valid UTF-8; nothing otherwise (a file that
// can't be read must never count as an empty copy).
std::optional<Text> plain_text(const Text& full) {
    // An empty file that reads well gives an empty text, not nothing, so callers can tell the two
    // apart.
    if (!is_plain_file(full))
        return std::nullopt;
    FileText read = file_read_utf8_checked(full);
    if (read.outcome != FileRead::Ok)
        return std::nullopt;
    return std::move(read.text);
}

} // namespace

// Keeps only ASCII letters, digits, "-", "." and "_" of the short name, so nothing in it can add a
// folder to the copy's path. What is left is one byte per character, which lets the cut at 24
// bytes fall anywhere.
Text sync_copy_tag(std::string_view who) {
    Text tag;
    for (char c : email_short_name(who)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (keep)
            tag += c;
    }
    if (tag.empty())
        tag = "teammate";
    return tag.substr(0, s_max_tag_bytes);
}

// With the tag "ana", "notes/plan.md" becomes "notes/plan (from ana).md" for n = 1 and "notes/plan
// (from ana 2).md" for n = 2. The extension stays last, so the copy keeps its file type.
Text sync_copy_path(std::string_view path, std::string_view who, int n) {
    const std::size_t slash = path.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The board suffix in any letter case, kept in the file's own spelling.
    std::string_view ext;
    // "Main.Gridline.JSON" gives the extension "Gridline.JSON", where the last dot alone would
    // give "JSON".
    if (name.size() > s_board_suffix.size() && text_lower(name.substr(name.size() - s_board_suffix.size())) == s_board_suffix)
        ext = name.substr(name.size() - s_board_suffix.size() + 1);
    else
        ext = name.rfind('.') == std::string_view::npos ? name : name.substr(name.rfind('.') + 1);
    std::string_view stem;
    // For a name without a dot, ext is the whole name; the subtraction below would then wrap
    // around, so the stem stays empty.
    if (name.size() > ext.size()) {
        std::size_t length = std::min(name.size() - ext.size() - 1, s_max_stem_bytes);
        // name[length] is the first byte left out. If it continues a character, the cut is inside
        // that character and moves back to its start.
        while (length > 0 && utf8_is_continuation(static_cast<unsigned char>(name[length])))
            --length;
        stem = name.substr(0, length);
    }
    Text copy = Text(stem) + " (from " + sync_copy_tag(who) + (n == 1 ? Text() : " " + std::to_string(n)) + ")." +
                Text(ext);
    return dir.empty() ? copy : Text(dir) + "/" + copy;
}

// First tries to refresh the copy booked for this file and teammate, then looks for a free
// numbered name. True means the content stands in a copy on disk; false means that none of the 99
// names worked.
bool sync_save_their_copy(std::string_view project, std::string_view path, std::string_view who,
                          std::string_view content) {
    const Text key = sync_file_key("", project, path);
    const Text booked = state_get("sp.copy:" + key);
    if (!booked.empty() && state_get("sp.copywho:" + key) == who) {
        const Text program_path = Text(project) + "/" + booked;
        auto text = plain_text(path_resolve(program_path));
        // Overwrites only a copy that still has the hash booked for it and whose whole text occurs
        // in the new content, so neither the user's edits nor earlier lines of the teammate are
        // lost.
        if (text && sha256_hex(*text) == state_get("sp.copysha:" + key) && content.find(*text) != std::string_view::npos &&
            sync_write_received(program_path, content)) {
            state_set("sp.copysha:" + key, sha256_hex(content));
            return true;
        }
    }
    for (int n = 1; n <= s_max_attempts; ++n) {
        const Text copy = sync_copy_path(path, who, n);
        if (!sync_path_allowed(copy))
            continue;
        const Text program_path = Text(project) + "/" + copy;
        const Text full = path_resolve(program_path);
        if (file_status(full, false).kind == EntryKind::Missing && file_status(full, false).error == ENOENT) {
            // A failed write moves on to the next number; the booking below is made only for a
            // copy that was written.
            if (!sync_write_received(program_path, content))
                continue;
            state_set("sp.copy:" + key, copy);
            state_set("sp.copywho:" + key, who);
            state_set("sp.copysha:" + key, sha256_hex(content));
            return true;
        }
        // The same content under this name already counts as saved. Different or unreadable
        // content is left alone and the next number is tried.
        if (auto text = plain_text(full); text && *text == content)
            return true;
    }
    return false;
}

} // namespace studio
