// Push: one local change of a shared project sent to the relay (the first changed file in walk
// order, else the first known file gone from disk), and the relay's answer settled: accepted,
// refused, waiting, or a teammate's newer version taken over, merged, copied or held.
#include "studio/sync/sync.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <cerrno>
#include <optional>
#include <set>

namespace studio {

using namespace tarq;

Text decimal_or_zero(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return "0";
    for (char c : text)
        if (c < '0' || c > '9')
            return "0";
    return Text(text);
}

namespace {

void warn(const Text& text) { toast(icon("warning") + "  " + text); }

// Files told about as unreadable in this run, as project + "/" + path.
std::set<Text>& unreadable_told() {
    static std::set<Text> s_told;
    return s_told;
}

bool same_look(const FileStatus& a, const FileStatus& b) {
    return a.kind == b.kind && a.size == b.size && a.mtime_seconds == b.mtime_seconds &&
           a.mtime_nanoseconds == b.mtime_nanoseconds;
}

// The text of a synced file as push may send it. Nothing for a file that is not a plain file
// free of links, is not UTF-8 (told once per run; sent as "" it would wipe the teammates' copy),
// or changed while it was read (another program is writing it; the next cycle sees it whole).
std::optional<Text> read_to_push(std::string_view project, std::string_view path) {
    const Text full_path = sync_file_key("", project, path);
    const Text full = path_resolve(full_path);
    if (!path_free_of_links(full_path) || !is_plain_file(full))
        return std::nullopt;
    const FileStatus before = file_status(full, false);
    FileText read = file_read_utf8_checked(full);
    const FileStatus after = file_status(full, false);
    if (read.outcome == FileRead::NotUtf8 || (read.outcome == FileRead::Unreadable && same_look(before, after))) {
        if (unreadable_told().insert(full_path).second)
            sync_special_toast(path);
        return std::nullopt;
    }
    if (read.outcome != FileRead::Ok || !same_look(before, after))
        return std::nullopt;
    return std::move(read.text);
}

Text body_head(std::string_view project, std::string_view path) {
    return "{" + json_pair("space", project_space_id(project)) + "," + json_pair("path", path);
}

Text base_rev(std::string_view project, std::string_view path) {
    return decimal_or_zero(state_get(sync_file_key("sp.rev:", project, path)));
}

bool push_changed_file(std::string_view project) {
    const Text files = sync_list_files(project);
    for (std::string_view path : split_views(files, '\n')) {
        if (path.empty())
            continue;
        std::optional<Text> text = read_to_push(project, path);
        if (!text)
            continue;
        const Text hash = sha256_hex(*text);
        if (hash == state_get(sync_file_key("sp.sha:", project, path))) {
            sync_base_save(project, path, *text);
            continue;
        }
        if (hash == state_get(sync_file_key("sp.hold:", project, path)))
            continue;
        state_set("sync.phase", "push");
        state_set("sync.path", path);
        state_set("sync.sha", hash);
        state_set("sync.content", *text);
        core_request("sync", "/v1/space/push",
                     body_head(project, path) + "," + json_pair("content", *text) + ",\"base_rev\":" +
                         base_rev(project, path) + "}");
        return true;
    }
    return false;
}

void push_deleted_file(std::string_view project) {
    if (file_status(path_resolve(project), true).kind != EntryKind::Folder ||
        state_get(sync_project_key("sp.stamp:", project)) != sync_space_stamp(project))
        return;
    const Text known = state_get(sync_project_key("sp.known:", project));
    for (std::string_view path : split_views(known, '\n')) {
        if (path.empty() || state_get(sync_file_key("sp.sha:", project, path)).empty())
            continue;
        const FileStatus look = file_status(path_resolve(sync_file_key("", project, path)), true);
        if (look.kind != EntryKind::Missing)
            continue;
        // Only "not there" is gone (a dangling link too). A file we may not look at, or a link
        // loop, is no deletion to send to the whole team: skip the pass this cycle.
        if (look.error != ENOENT && look.error != ENOTDIR)
            return;
        state_set("sync.phase", "push");
        state_set("sync.path", path);
        state_set("sync.sha", "");
        core_request("sync", "/v1/space/push", body_head(project, path) + ",\"deleted\":true,\"base_rev\":" +
                                                   base_rev(project, path) + "}");
        return;
    }
}

} // namespace

void sync_push_next(std::string_view project) {
    sync_apply_held(project);
    if (!state_get("sync.phase").empty())
        return;
    if (!push_changed_file(project))
        push_deleted_file(project);
    if (state_get("sync.phase").empty()) {
        state_set(sync_project_key("sp.pfail:", project), "0");
        state_set("sync.next", float_to_text(studio_now() + 2, 1));
    }
}

// ---- the answer ----

namespace {

bool whole(std::string_view reply, std::string_view path) {
    return json_kind(reply, path) == "int" && json_int(reply, path) >= 0;
}

bool is_true(std::string_view reply, std::string_view path) { return json_text_or(reply, path, "") == "true"; }

// A 200 answer the steps below can read without failing: "ok" true with a whole "rev", or a
// conflict with a whole "rev", a string "by" and, unless it is a deletion, a string or null content.
bool answer_readable(std::string_view reply) {
    if (is_true(reply, "ok"))
        return whole(reply, "rev");
    if (!json_has(reply, "conflict"))
        return true;
    if (!whole(reply, "rev") || json_kind(reply, "by") != "string")
        return false;
    const Text content = json_kind(reply, "content");
    return is_true(reply, "deleted") || content == "string" || content == "null";
}

struct InFlight {
    Text project, path, full_path, sha;
};

void hold_pushed(const InFlight& push) { state_set("sp.hold:" + push.full_path, push.sha); }

// The teammate's version came back in the answer: take it over, merge it, restore it, copy it
// beside ours, or hold ours.
void settle_conflict(const InFlight& push, std::string_view reply) {
    const Text rev = int_to_text(json_int(reply, "rev"));
    const Text by = json_text(reply, "by");
    const Text who = email_short_name(by);
    if (is_true(reply, "deleted")) {
        sync_record_file(push.project, push.path, rev, "");
        return;
    }
    const Text theirs = json_text(reply, "content");
    const Text local = path_resolve(push.full_path);
    if (push.sha.empty() && !path_exists(local)) {
        if (sync_write_received(push.full_path, theirs)) {
            warn(who + " changed " + push.path + " after you deleted it \u2014 their version is back");
            sync_record_file(push.project, push.path, rev, sha256_hex(theirs));
        } else {
            sync_record_file(push.project, push.path, rev, "");
        }
        return;
    }
    // A tab with unsaved edits keeps its old buffer: a merge on disk would be lost at its next save.
    const bool unsaved = state_get("loaded:" + push.full_path) == "1" && is_unsaved(push.full_path);
    if (is_plain_file(local) && path_free_of_links(push.full_path)) {
        const FileText mine = file_read_utf8_checked(local);
        if (mine.outcome == FileRead::Ok && mine.text == theirs) {
            sync_record_file(push.project, push.path, rev, sha256_hex(theirs));
            return;
        }
        if (mine.outcome == FileRead::Ok && !unsaved && sync_merge(push.project, push.path, mine.text, theirs, by)) {
            sync_record_file(push.project, push.path, rev, sha256_hex(theirs));
            return;
        }
    }
    if (sync_save_their_copy(push.project, push.path, by, theirs)) {
        warn(who + " changed " + push.path + " at the same time \u2014 their version is saved next to yours");
        sync_record_file(push.project, push.path, rev, sha256_hex(theirs));
        return;
    }
    hold_pushed(push);
    warn(who + " changed " + push.path +
         " at the same time \u2014 yours is kept but not sent; Studio will retry when either of you changes it");
}

} // namespace

bool sync_apply_push_answer(std::string_view project, std::string_view reply, int status) {
    const InFlight push{Text(project), state_get("sync.path"), sync_file_key("", project, state_get("sync.path")),
                        state_get("sync.sha")};
    state_set("sync.waitfile", "");
    auto offline = [] {
        state_set("sync.state", "offline");
        return false;
    };
    if (status == 0 || status == 403 || status == 408 || status == 429)
        return offline();
    if (status == 503) {
        if (!json_valid(reply) || !json_has(reply, "waiting"))
            return offline();
        state_set("sync.waitfile", "1");
        hold_pushed(push);
        return true;
    }
    if (!json_valid(reply) || (status == 200 && !answer_readable(reply)))
        return offline();
    state_set("sync.state", "live");
    if (status == 200) {
        if (is_true(reply, "ok")) {
            if (!push.sha.empty())
                sync_base_save(project, push.path, state_get("sync.content"));
            sync_record_file(project, push.path, int_to_text(json_int(reply, "rev")), push.sha);
        } else if (json_has(reply, "conflict")) {
            // Null content without "deleted": the relay has no text of that version yet; it comes
            // with a later pull, so ours waits as for a waiting answer.
            if (!is_true(reply, "deleted") && json_kind(reply, "content") == "null") {
                state_set("sync.waitfile", "1");
                hold_pushed(push);
                return true;
            }
            settle_conflict(push, reply);
        }
    } else {
        if (!push.sha.empty())
            hold_pushed(push);
        else
            sync_record_file(project, push.path, state_get("sp.rev:" + push.full_path), "");
        warn(push.path + " can't be shared: " + core_error_text(reply, status));
    }
    return sync_state_save(project);
}

} // namespace studio
