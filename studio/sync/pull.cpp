// Applying the relay's answer to a pull: presence, every teammate change settled (written, deleted,
// merged, copied, held, or left alone where a link or special file stands), the sequence reached,
// the provide list, the sync file and the base tidy.
#include "studio/sync/sync.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/unicode.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

// Takes a pull answer through three stages: the whole reply is checked, each changed file is
// settled against the local copy, and the sequence, waiting and provide values are stored.
// Settling looks at the disk and the open tab once, then picks one outcome from that snapshot. The
// recorded rev and hash of a path link this code to push, which sends a file whose hash differs
// from the recorded one, so every outcome has to choose carefully what it records. The sequence
// moves on only after the changes are settled, and the state is saved after that.
Text at(std::string_view array, std::size_t index, std::string_view member) {
    return Text(array) + "[" + std::to_string(index) + "]." + Text(member);
}

bool kind_is(std::string_view reply, const Text& path, std::string_view kind) { return json_kind(reply, path) == kind; }

bool whole_at_least_zero(std::string_view reply, const Text& path) {
    return kind_is(reply, path, "int") && json_int(reply, path) >= 0;
}

// The whole answer, checked before anything of it is applied: an answer that would make a
// reader fail is no answer.
bool answer_well_formed(std::string_view reply) {
    if (!json_valid(reply))
        return false;
    // These three must be present even when empty, while "provide" may be left out but, if there,
    // must also be an array.
    for (const char* array : {"here", "members", "changed"})
        if (!kind_is(reply, array, "array"))
            return false;
    const Text provide_kind = json_kind(reply, "provide");
    if (provide_kind != "missing" && provide_kind != "array")
        return false;
    if (!kind_is(reply, "seq", "int") || (json_has(reply, "waiting") && !kind_is(reply, "waiting", "int")))
        return false;
    for (std::int64_t i = 0, n = json_len(reply, "here"); i < n; ++i) {
        const auto item = static_cast<std::size_t>(i);
        if (!json_has(reply, at("here", item, "online")))
            return false;
        // Email and file are read only for entries that are online, so an offline entry may lack
        // them.
        if (json_text(reply, at("here", item, "online")) == "true" &&
            (!kind_is(reply, at("here", item, "email"), "string") || !kind_is(reply, at("here", item, "file"), "string")))
            return false;
    }
    for (std::int64_t i = 0, n = json_len(reply, "changed"); i < n; ++i) {
        const auto item = static_cast<std::size_t>(i);
        if (!kind_is(reply, at("changed", item, "path"), "string") || !kind_is(reply, at("changed", item, "by"), "string") ||
            !whole_at_least_zero(reply, at("changed", item, "rev")))
            return false;
        const Text deleted = json_kind(reply, at("changed", item, "deleted"));
        if (deleted != "bool" && deleted != "missing")
            return false;
        // A deletion carries no text, so content is required only for the other changes. Null
        // content fails here, and with it the whole answer.
        const bool is_deletion = deleted == "bool" && json_text(reply, at("changed", item, "deleted")) == "true";
        if (!is_deletion && !kind_is(reply, at("changed", item, "content"), "string"))
            return false;
    }
    if (provide_kind == "array")
        for (std::int64_t i = 0, n = json_len(reply, "provide"); i < n; ++i) {
            const auto item = static_cast<std::size_t>(i);
            if (!kind_is(reply, at("provide", item, "path"), "string"))
                return false;
            // An entry whose path the filter refuses is skipped when the list is built, so its rev
            // and sha need no check and can't spoil the answer.
            if (sync_path_allowed(json_text(reply, at("provide", item, "path"))) &&
                (!whole_at_least_zero(reply, at("provide", item, "rev")) || !kind_is(reply, at("provide", item, "sha"), "string")))
                return false;
        }
    return true;
}

void warn(const Text& text) { toast(icon("warning") + "  " + text); }


// True when a part of the path differs only in letter case from an entry on disk beside it:
// writing it would make a second file that Windows teammates see as one.
bool has_case_twin_on_disk(std::string_view project, std::string_view path) {
    // Walks down from the project folder, comparing each part with the names beside it. For
    // "Docs/a.md" with a folder "docs" on disk, the first step finds a different name with the
    // same lower-case form and returns true.
    Text folder(project);
    for (std::string_view part : split_views(path, '/')) {
        const std::string lower = text_lower(part);
        for (const Text& name : list_dir(path_resolve(folder)))
            if (name != part && text_lower(name) == lower)
                return true;
        folder.append("/").append(part);
    }
    return false;
}

// A snapshot of one path, taken before anything is written. When special is set the other fields
// don't describe a usable text, so settle tests it first.
struct Local {
    bool exists = false;  // something is there, links followed
    bool special = false; // not an ordinary file we can read as text
    Text mine;
    bool unsaved = false;
    bool changed = false;
};

// Gathers what settle needs to know about the disk file and its open tab. A link on the way or a
// case twin marks the path special before any reading is tried.
Local look_at(std::string_view project, std::string_view path, const Text& full_path) {
    Local local;
    const Text full = path_resolve(full_path);
    local.exists = path_exists(full);
    if (!path_free_of_links(full_path) || has_case_twin_on_disk(project, path)) {
        local.special = true;
    } else if (local.exists || file_status(full, false).kind != EntryKind::Missing) {
        // A plain file that can't be read or isn't UTF-8 is special too: read as "" and merged, a
        // teammate's unchanged base would put "" over it.
        FileText read = is_plain_file(full) ? file_read_utf8_checked(full) : FileText{FileRead::Unreadable, {}};
        local.special = read.outcome != FileRead::Ok;
        local.mine = std::move(read.text);
    }
    local.unsaved = state_get("loaded:" + full_path) == "1" && is_unsaved(full_path);
    // Changed means the disk text no longer has the recorded hash, or a tab holds unsaved edits. A
    // file with no recorded hash therefore counts as changed and is not overwritten. A file
    // missing from disk without unsaved edits counts as unchanged, so a teammate's newer version
    // is written back.
    local.changed = local.exists ? sha256_hex(local.mine) != state_get("sp.sha:" + full_path) || local.unsaved
                                 : local.unsaved;
    return local;
}

// Keeps a teammate's version aside without touching the local file. The old rev stays recorded
// together with the hash of the disk text, so push finds no change to send, and its first step,
// sync_apply_held, can deal with the held version later.
void hold(std::string_view project, std::string_view path, const Text& full_path, const Text& rev,
          const Text& theirs, const Text& mine) {
    sync_record_file(project, path, state_get("sp.rev:" + full_path), sha256_hex(mine));
    const Text previous = state_get("sp.behindtext:" + full_path);
    state_set("sp.behind:" + full_path, rev);
    state_set("sp.behindtext:" + full_path, theirs);
    // A newer held version replaces the earlier one, whose stored file is released unless both
    // texts are the same.
    if (!previous.empty() && previous != theirs)
        sync_release_behind_file(project, previous);
    const Text meta = Text(project) + "/.tarq";
    // With a link in the way, or a disk that takes nothing, the version is held in the store only.
    if (path_free_of_links(meta) && try_make_dir(path_resolve(meta + "/behind")).empty() &&
        path_free_of_links(meta + "/behind"))
        (void)try_file_write_synced(path_resolve(meta + "/behind/" + sha256_hex(theirs)), theirs);
    const Text list_key = sync_project_key("sp.behindlist:", project);
    // The path is listed once, however many versions are held in turn.
    if (!list_has_line(state_get(list_key), path))
        list_append_line(list_key, path);
}

void write_theirs(std::string_view project, std::string_view path, const Text& full_path, const Text& rev,
                  const Text& theirs) {
    // On a failed write neither rev nor hash is recorded, so the path isn't marked as holding a
    // version that never reached the disk.
    if (!sync_write_received(full_path, theirs)) {
        sync_special_toast(path);
        return;
    }
    // Buffer and saved text are replaced together so that they agree with the new file. A tab with
    // unsaved edits is left alone.
    if (state_get("loaded:" + full_path) == "1" && !is_unsaved(full_path)) {
        state_set(buf_key(full_path), theirs);
        state_set("saved:" + full_path, theirs);
    }
    sync_base_save(project, path, theirs);
    sync_record_file(project, path, rev, sha256_hex(theirs));
}

// Used when the two versions can't be combined: theirs goes into a file of its own beside the
// local one, which stays as it is.
void save_copy(std::string_view project, std::string_view path, const Text& full_path, const Text& rev,
               const Text& by, const Text& theirs, const Local& local) {
    const Text who = email_short_name(by);
    if (!sync_save_their_copy(project, path, by, theirs)) {
        warn(who + " also changed " + Text(path) + ", but there's no free name for their copy \u2014 tidy up the \"(from \u2026)\" copies of " +
             Text(path) + " and it syncs again");
        return;
    }
    warn(who + " also changed " + Text(path) + " \u2014 their version is saved next to yours");
    // Here only the tab has edits and the disk still holds the old synced text. Recording the hash
    // of theirs would make that old text look like a local change, and push would send it over the
    // teammate's version, so theirs is held instead.
    if (local.unsaved && sha256_hex(local.mine) == state_get("sp.sha:" + full_path))
        hold(project, path, full_path, rev, theirs, local.mine);
    else
        sync_record_file(project, path, rev, sha256_hex(theirs));
}

// Brings one changed entry to exactly one outcome. The order of the tests matters: special files
// first, then versions already recorded, then deletions, and only then the cases that write text.
void settle(std::string_view project, std::string_view reply, std::size_t index) {
    const Text raw = json_text(reply, at("changed", index, "path"));
    if (!sync_path_allowed(raw))
        return;
    const Text& path = raw;
    const Text rev = json_text(reply, at("changed", index, "rev"));
    const Text by = json_text(reply, at("changed", index, "by"));
    const Text full_path = sync_file_key("", project, path);
    const Local local = look_at(project, path, full_path);

    if (local.special) {
        sync_special_toast(path);
        // The old rev and hash are recorded again, so the teammate's version isn't counted as
        // received.
        sync_record_file(project, path, state_get("sp.rev:" + full_path), state_get("sp.sha:" + full_path));
        return;
    }
    // This version is already recorded, so nothing is written, and any local edits since then stay
    // for push to find.
    if (rev == state_get("sp.rev:" + full_path)) {
        sync_record_file(project, path, rev, state_get("sp.sha:" + full_path));
        return;
    }
    if (json_kind(reply, at("changed", index, "deleted")) == "bool" && json_text(reply, at("changed", index, "deleted")) == "true") {
        // Only an unchanged file is deleted. A locally changed one stays, and since the hash is
        // recorded as empty below, push sees it as a change and can send it again.
        if (local.exists && !local.changed) {
            if (!try_delete_path(path_resolve(full_path)).empty()) {
                sync_special_toast(path);
                return;
            }
            close_tab(full_path);
            state_set("preview.peer:" + Text(project), "1");
        }
        sync_record_file(project, path, rev, "");
        return;
    }
    const Text theirs = json_text(reply, at("changed", index, "content"));
    // Text equal to theirs also takes this way, although its hash differs from the recorded one,
    // so that base, rev and hash catch up without a merge or a copy.
    if (!local.changed || (!local.unsaved && local.mine == theirs)) {
        write_theirs(project, path, full_path, rev, theirs);
        return;
    }
    // Unsaved edits rule out a merge, because the tab's older buffer would replace the merged file
    // at its next save.
    if (!local.unsaved && sync_merge(project, path, local.mine, theirs, by)) {
        sync_record_file(project, path, rev, sha256_hex(theirs));
        return;
    }
    save_copy(project, path, full_path, rev, by, theirs, local);
}

} // namespace

// Push shows this message too, for files it can't read as text.
void sync_special_toast(std::string_view path) {
    warn(Text(path) + " wasn't synced: in your copy it's a link or special file, not an ordinary file");
}

bool sync_apply_pull(std::string_view project, std::string_view reply, int status) {
    // A bad status or a malformed reply changes nothing but the sync state, so the lists and the
    // sequence from the last good answer stay.
    if (status != 200 || !answer_well_formed(reply)) {
        state_set("sync.state", "offline");
        return false;
    }
    state_set("sync.state", "live");
    Text here;
    for (std::int64_t i = 0, n = json_len(reply, "here"); i < n; ++i) {
        const auto item = static_cast<std::size_t>(i);
        if (json_text(reply, at("here", item, "online")) == "true")
            here += json_text(reply, at("here", item, "email")) + "\t" + json_text(reply, at("here", item, "file")) + "\n";
    }
    // Replaces the former list as a whole, so a teammate who went offline drops out.
    state_set(sync_project_key("space.here:", project), here);
    const std::int64_t members = json_len(reply, "members");
    state_set(sync_project_key("space.members:", project), int_to_text(members));
    Text list;
    for (std::int64_t i = 0; i < members; ++i)
        list += json_text(reply, "members[" + std::to_string(i) + "]") + "\n";
    state_set(sync_project_key("space.list:", project), list);

    for (std::int64_t i = 0, n = json_len(reply, "changed"); i < n; ++i)
        settle(project, reply, static_cast<std::size_t>(i));

    // Stored after the loop, so a run that stops halfway doesn't pass over changes it hasn't
    // settled.
    state_set(sync_project_key("sp.seq:", project), int_to_text(json_int(reply, "seq")));
    state_set(sync_project_key("sp.waiting:", project), json_has(reply, "waiting") ? int_to_text(json_int(reply, "waiting")) : "0");
    state_set(sync_project_key("sp.waitonline:", project),
              json_has(reply, "waiting_online") && json_text(reply, "waiting_online") == "true" ? "1" : "");
    Text provide;
    if (json_has(reply, "provide"))
        for (std::int64_t i = 0, n = json_len(reply, "provide"); i < n; ++i) {
            const auto item = static_cast<std::size_t>(i);
            const Text path = json_text(reply, at("provide", item, "path"));
            // The filter also refuses control characters, so a path can't contain the tab or line
            // break that separates fields and entries here.
            if (sync_path_allowed(path))
                provide += path + "\t" + int_to_text(json_int(reply, at("provide", item, "rev"))) + "\t" +
                           json_text(reply, at("provide", item, "sha")) + "\n";
        }
    // Written even when empty, which clears requests left over from an earlier answer.
    state_set(sync_project_key("sp.provide:", project), provide);
    const bool saved = sync_state_save(project);

    const double now = studio_now();
    const Text tidy_key = sync_project_key("sp.tidy:", project);
    // Prunes the bases at most about every 600 seconds per project: a run at 1000 stores 1600, and
    // pulls up to that time skip it.
    if (now > time_or_zero(state_get(tidy_key))) {
        state_set(tidy_key, float_to_text(now + 600, 1));
        sync_base_prune(project);
    }
    return saved;
}

} // namespace studio
