// The "Studio source" project: pulling the live source into it, its record of which source it
// holds, the developer status text, and the refusal of a developer folder that is a shared Co-Op
// project.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"
#include "studio/sync/sync.h"

#include "runtime/base64_decode.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

// Relative to the workspace: the link checks take it in this form, while file calls need it passed
// through path_resolve first.
Text source_meta_path() { return Text(studio_source_folder) + "/.tarq"; }

// Also the order of the lines in the record. Since info_write rebuilds the file from these keys
// alone, a line with another key is gone after the next write.
constexpr std::array<std::string_view, 3> kInfoKeys = {"base", "version", "submission"};

// "" once the record holds the key's new value, else the failed write's message.
Text info_write(std::string_view key, std::string_view value) {
    // The whole record is rebuilt from what is on disk. With base=a and version=2 stored, setting
    // submission to 7 gives three lines, and setting it to "" drops that line again. A value must
    // hold no "=" or line break, or studio_source_info_get won't read it back whole.
    Text content;
    for (std::string_view name : kInfoKeys) {
        const Text kept = name == key ? Text(value) : studio_source_info_get(name);
        if (!kept.empty())
            content += Text(name) + "=" + kept + "\n";
    }
    // A link on the way yields "" as well, so callers carry on without a message although nothing
    // was recorded.
    if (!path_free_of_links(source_meta_path()))
        return "";
    const Text meta = path_resolve(source_meta_path());
    if (Text why = try_make_dir(meta); !why.empty())
        return why;
    return try_file_write(meta + "/studio_source.txt", content);
}

// Every member the writing reads is there with its kind, so nothing of a bad answer is written.
bool source_answer_well_formed(std::string_view reply) {
    if (json_kind(reply, "files") != "array" || json_kind(reply, "assets") != "array"
        || json_kind(reply, "base") != "string" || json_kind(reply, "version") != "string")
        return false;
    // Text files carry their content as "text", pictures as "b64". Empty lists pass.
    for (const auto& [list, content] : {std::pair{"files", "text"}, std::pair{"assets", "b64"}}) {
        const std::int64_t count = json_len(reply, list);
        for (std::int64_t i = 0; i < count; ++i) {
            const Text item = Text(list) + "[" + std::to_string(i) + "].";
            if (json_kind(reply, item + "name") != "string" || json_kind(reply, item + content) != "string")
                return false;
        }
    }
    return true;
}

// Returns false so that studio_source_apply can set the status and stop in one statement.
bool source_write_failed(std::string_view why) {
    studio_status_set("Couldn't write Studio's source: " + Text(why));
    return false;
}

} // namespace

// Takes a workspace-relative name and returns the resolved path. Each refusal sets its own status,
// so callers just return on nothing. The checks come before try_make_dir, so a refused folder is
// not touched.
std::optional<Text> dev_folder_make(std::string_view folder, std::string_view done, std::string_view failure) {
    if (dev_folder_refuse_shared(folder))
        return std::nullopt;
    if (!path_free_of_links(folder)) {
        studio_status_set(Text(folder) + " is a link to another folder, so nothing was " + Text(done)
                          + ". Make it an ordinary folder.");
        return std::nullopt;
    }
    Text full = path_resolve(folder);
    if (Text why = try_make_dir(full); !why.empty()) {
        studio_status_set(Text(failure) + why);
        return std::nullopt;
    }
    return full;
}

bool dev_plain_name(std::string_view name) {
    // The length 6 is needed because the set contains a NUL: without it the view would end there,
    // and line breaks would pass. Refusing a leading dot also keeps out ".." and ".tarq".
    return !name.empty() && !name.starts_with('.') && !name.starts_with('~')
        && name.find_first_of(std::string_view("/\\:\0\n\r", 6)) == std::string_view::npos;
}

// "pulling" is what source_answer_section waits for, and it keeps the spinner in dev_menu_draw
// until the answer is taken.
void studio_source_pull_start() {
    studio_status_set("Getting Studio's source from the Tarq Core…");
    core_request("se-src", "/v1/studio/source", "{}");
    state_set("se.phase", "pulling");
}

// Checks the answer and the folders first, then writes files, pictures and finally the record. Odd
// names, links and damaged pictures only add a line to `skipped`, while a failed write ends the
// run and leaves what was already written. Files in the folder that the answer doesn't name stay
// as they are.
bool studio_source_apply(std::string_view reply, Text& skipped) {
    const Text folder(studio_source_folder);
    // The status isn't passed in; 200 fits because source_answer_section calls this only after a
    // 200.
    if (!json_valid(reply) || !source_answer_well_formed(reply)) {
        studio_status_set(core_error_text(reply, 200));
        return false;
    }
    if (dev_folder_refuse_shared(folder))
        return false;
    const Text assets = folder + "/assets";
    // Both folders are checked here because the loops below test only the final target of each
    // write with is_link.
    if (!path_free_of_links(folder) || !path_free_of_links(assets)) {
        studio_status_set("Studio source is a link to another folder, so nothing was written. Make it an ordinary "
                          "folder.");
        return false;
    }
    // The parent comes first, so that "assets" has a folder to be made in.
    for (const Text& dir : {folder, assets})
        if (Text why = try_make_dir(path_resolve(dir)); !why.empty())
            return source_write_failed(why);

    const std::int64_t files = json_len(reply, "files");
    for (std::int64_t i = 0; i < files; ++i) {
        const Text item = "files[" + std::to_string(i) + "].";
        const Text name = json_text(reply, item + "name");
        // A name like ".tarq/space.txt" would make the folder a shared project.
        if (!dev_plain_name(name)) {
            skipped += "\n  - skipped an odd name: " + name;
            continue;
        }
        const Text path = folder + "/" + name;
        state_set("loaded:" + path, "");
        const Text full = path_resolve(path);
        if (is_link(full)) {
            skipped += "\n  - skipped a link: " + name;
            continue;
        }
        if (Text why = try_file_write(full, json_text(reply, item + "text")); !why.empty())
            return source_write_failed(why);
    }
    const std::int64_t pictures = json_len(reply, "assets");
    for (std::int64_t i = 0; i < pictures; ++i) {
        const Text item = "assets[" + std::to_string(i) + "].";
        const Text name = json_text(reply, item + "name");
        // "assets/" is 7 characters long, so "assets/logo.png" is judged as "logo.png", while
        // "assets/a/b.png" leaves "a/b.png" and is refused for its slash.
        if (!name.starts_with("assets/") || !dev_plain_name(std::string_view(name).substr(7))) {
            skipped += "\n  - skipped an odd name: " + name;
            continue;
        }
        const Text full = path_resolve(folder + "/" + name);
        if (is_link(full)) {
            skipped += "\n  - skipped a link: " + name;
            continue;
        }
        const Text b64 = json_text(reply, item + "b64");
        // Decoding is tried first so that a damaged picture costs only itself; an error from
        // try_save_b64 below ends the whole run.
        if (!base64_decode_strict(text_trim(b64)).error.empty()) {
            skipped += "\n  - skipped (damaged data): " + name;
            continue;
        }
        if (Text why = try_save_b64(full, b64); !why.empty())
            return source_write_failed(why);
    }

    // Written last, so a failed file or picture leaves the earlier record in place. The empty
    // submission removes that line, so the new source isn't tied to an earlier submission.
    for (const auto& [key, value] : {std::pair{"base", json_text(reply, "base")},
                                     std::pair{"version", json_text(reply, "version")}, std::pair{"submission", Text()}})
        if (Text why = info_write(key, value); !why.empty())
            return source_write_failed(why);
    // Drops a "queued" or "checking" left from before, which would keep the spinner in
    // dev_menu_draw.
    state_set("se.state", "");
    state_set("open:" + folder, "1");
    // The answer may have held no main.tq, or it was skipped as a link, so only an ordinary file
    // is opened.
    if (is_plain_file(path_resolve(folder + "/main.tq")))
        open_file(folder + "/main.tq");
    return true;
}

void source_answer_section() {
    if (state_get("se.phase") != "pulling" || !job_done("se-src"))
        return;
    // Cleared before the answer is judged, so it is taken once and a failed pull also ends the
    // spinner.
    state_set("se.phase", "");
    const Text reply = job_result("se-src");
    const std::int64_t status = job_status("se-src");
    if (status != 200 || !json_valid(reply))
        return studio_status_set(core_error_text(reply, status));
    Text skipped;
    // On false the reason is already the status, so nothing is set here and the skipped lines are
    // not shown.
    if (studio_source_apply(reply, skipped))
        studio_status_set("✓ Studio " + json_text(reply, "version") + "'s source is in “" + Text(studio_source_folder)
                          + "”. Ask the AI for a change, press Preview to try it, then Submit to Studio." + skipped);
}

// A key outside kInfoKeys changes no value; the record is just rewritten with what it held.
void studio_source_info_set(std::string_view key, std::string_view value) {
    if (Text why = info_write(key, value); !why.empty())
        studio_status_set("Couldn't record which Studio source “" + Text(studio_source_folder) + "” holds: " + why);
}

// Returns the first line whose key matches exactly: "version=1.4" gives "1.4" for "version", but a
// space before the key makes it another key.
Text studio_source_info_get(std::string_view key) {
    if (!path_free_of_links(source_meta_path()))
        return "";
    const Text text = file_read_text(path_resolve(source_meta_path() + "/studio_source.txt"));
    Splitter lines(text, "\n");
    while (auto line = lines.next()) {
        // A line with a second "=" is no key=value line at all, so it matches no key.
        const auto equals = line->find('=');
        if (equals == std::string_view::npos || line->find('=', equals + 1) != std::string_view::npos)
            continue;
        if (line->substr(0, equals) == key)
            return Text(line->substr(equals + 1));
    }
    return "";
}

void studio_status_set(std::string_view text) {
    // Set before any file work, so the text is kept even when the folder is missing or the file
    // can't be written. This function makes ".tarq" but never the project folder itself.
    state_set("output", text);
    if (!path_exists(path_resolve(studio_source_folder)) || !path_free_of_links(source_meta_path()))
        return;
    const Text meta = path_resolve(source_meta_path());
    Text failure = try_make_dir(meta);
    if (failure.empty())
        failure = try_file_write(meta + "/studio_status.md", "# Studio submission status\n\n" + Text(text) + "\n");
    // A toast, not another studio_status_set, which would replace the text just set and try the
    // same failing write again.
    if (!failure.empty())
        toast("Couldn't write the developer status file: " + failure);
}

// Sets a status only when it refuses, so callers stop without a message of their own.
// outbox_section asks again before each file, since a folder can become shared during a send.
bool dev_folder_refuse_shared(std::string_view folder) {
    if (!project_is_shared(folder))
        return false;
    studio_status_set("“" + Text(folder) + "” in your projects is a shared Co-Op project, so Studio won't use it as a "
                      "developer folder. Rename or move that folder, then try again.");
    return true;
}

} // namespace studio
