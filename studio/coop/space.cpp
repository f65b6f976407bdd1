// Making spaces and answering invitations: a new shared project, sharing the open one, inviting a
// teammate, joining or declining. Each is one blocking Core request started by the user's click;
// the outcome is a toast.
// Sections: link-free writes · names · the shared pages · creating and sharing · invitations
#include "studio/coop/coop.h"
#include "studio/coop/space_files.h"

#include "studio/account/account.h"
#include "studio/projects/projects.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/unicode.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <array>

namespace studio {

using namespace tarq;

// ---- link-free writes ----

bool coop_path_taken(std::string_view program_path) {
    const Text full = path_resolve(program_path);
    return path_exists(full) || is_link(full);
}

Text coop_make_folder(std::string_view program_path) {
    if (!path_free_of_links(program_path))
        return "\"" + Text(program_path) + "\" passes through a link; Studio writes nothing through it";
    return try_make_dir(path_resolve(program_path));
}

Text coop_write_file(std::string_view program_path, std::string_view text) {
    if (!path_free_of_links(program_path))
        return "\"" + Text(program_path) + "\" passes through a link; Studio writes nothing through it";
    return try_file_write(path_resolve(program_path), text);
}

void coop_tell_failure(std::string_view failure) {
    toast(icon("warning") + "  " + Text(failure));
}

namespace {

// ---- names ----

// The folder names developer mode keeps in the workspace root, trimmed and lower-cased.
constexpr std::array<std::string_view, 3> kReservedFolders = {"studio source", "developer downloads",
                                                              "developer outbox"};
// The last numbered candidate tried; a workspace that full gets no new folder.
constexpr int kLastFolderNumber = 1000;

// A space's name comes from other people: nothing in it may make path_resolve turn the folder
// into its refusal folder, or hide it.
Text folder_base(std::string_view name) {
    Text base;
    for (char c : safe_name(name))
        base += (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '-' : c;
    std::size_t start = 0;
    while (start < base.size() && (base[start] == '~' || base[start] == ' '))
        ++start;
    base = text_trim(std::string_view(base).substr(start));
    if (base.empty() || base.starts_with(".") || !new_path_fits(base))
        return "Shared project";
    return base;
}

bool reserved_folder(std::string_view name) {
    const Text folded = text_lower(text_trim(name));
    for (std::string_view reserved : kReservedFolders)
        if (folded == reserved)
            return true;
    return false;
}

// The one "members" array of a create request: the typed text as one address, or none.
Text members_array(std::string_view members) {
    if (members.find('@') == std::string_view::npos)
        return "[]";
    return "[" + json_quote(text_lower(text_trim(members))) + "]";
}

// The number of items of an array member of the answer; 0 for anything else.
std::int64_t array_count(std::string_view reply, std::string_view member) {
    return json_kind(reply, member) == "array" ? json_len(reply, member) : 0;
}

// ---- the shared pages ----

struct PageWords {
    std::string_view first_task;
    std::string_view done_task;
};

// A heading holds one line: a line break in the name would add lines to the page.
Text page_text(std::string_view heading, std::int64_t members, PageWords words) {
    const Text one_line = text_replace(text_replace(text_replace(heading, "\r\n", " "), "\n", " "), "\r", " ");
    const Text lines[] = {
        "# " + one_line,
        "> Your shared page — everyone in this space sees it update live.",
        "",
        "metric: Members | " + int_to_text(members),
        "metric: Tasks done | auto",
        "progress: Progress | auto",
        "",
        ":: board",
        "## To do",
        "- [ ] " + Text(words.first_task),
        "## Doing",
        "## Done",
        "- [x] " + Text(words.done_task),
        ":: end",
    };
    Text page;
    for (const Text& line : lines)
        page += line + "\n";
    return page;
}

// ---- creating and sharing ----

// Asks the Core for a new space; the id, or "" after the toast that says why not.
struct Created {
    Text reply;
    Text id;
};
Created space_request(std::string_view name, std::string_view members) {
    const Text body = "{" + json_pair("name", name) + ",\"members\":" + members_array(members) + "}";
    Text reply = core_post("/v1/space/create", body);
    const auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status != 200 || !json_valid(reply)) {
        toast(core_error_text(reply, status));
        return {};
    }
    // Without an id nothing could be shared: no folder is made for such an answer.
    if (json_kind(reply, "space") != "string" || text_trim(json_text(reply, "space")).empty()) {
        toast("Tarq's answer was incomplete — please try again.");
        return {};
    }
    Text id = json_text(reply, "space");
    return {std::move(reply), std::move(id)};
}

// Makes the project's ".tarq" and writes the space record into it; false after the toast.
bool record_written(const Text& project, std::string_view id) {
    if (Text failure = coop_make_folder(project + "/.tarq"); !failure.empty())
        return coop_tell_failure(failure), false;
    if (Text failure = coop_write_file(project + "/.tarq/space.txt", id); !failure.empty())
        return coop_tell_failure(failure), false;
    return true;
}

} // namespace

Text space_folder_name(std::string_view name) {
    const Text base = folder_base(name);
    if (!coop_path_taken(base) && !reserved_folder(base))
        return base;
    if (!coop_path_taken(base + " (shared)"))
        return base + " (shared)";
    for (int k = 2; k <= kLastFolderNumber; ++k)
        if (Text candidate = base + " (shared " + int_to_text(k) + ")"; !coop_path_taken(candidate))
            return candidate;
    toast("Couldn't find a free folder name for " + Text(name));
    return {};
}

Text space_invite_result_text(std::string_view reply, std::string_view members) {
    if (members.find('@') == std::string_view::npos)
        return {};
    const Text who = email_short_name(members);
    if (array_count(reply, "pending") >= 1)
        return " — " + who + " is invited and joins after accepting";
    return " — " + who + " couldn't be invited";
}

void space_create(std::string_view name, std::string_view members) {
    const Text safe = safe_name(name);
    // Asked first too, so that no space is made that could get no folder.
    if (safe.empty() || space_folder_name(safe).empty())
        return;
    const Created created = space_request(safe, members);
    if (created.id.empty())
        return;
    // Asked again: the answer took a while, and something may have taken the name meanwhile.
    const Text folder = space_folder_name(safe);
    if (folder.empty() || !record_written(folder, created.id))
        return;
    const Text page = page_text(safe, array_count(created.reply, "members"), {"Decide what to build", "Made a space"});
    for (const auto& [file, text] : {std::pair<Text, Text>{folder + "/main.tq", Text(starter_program_text())},
                                     std::pair<Text, Text>{folder + "/plan.tqp", page}})
        if (Text failure = coop_write_file(file, text); !failure.empty())
            return coop_tell_failure(failure);
    state_set("open:" + folder, "1");
    open_file(folder + "/plan.tqp");
    toast(icon("users") + "  Space " + safe + " is ready" + space_invite_result_text(created.reply, members));
}

void space_share_project(std::string_view project, std::string_view members) {
    const Text folder(project);
    if (folder.empty() || project_is_shared(folder))
        return;
    // Asked before the Core makes a space that no local record could then hold.
    if (!path_free_of_links(folder + "/.tarq/space.txt"))
        return coop_tell_failure("\"" + folder + "\" passes through a link; Studio writes nothing through it");
    const Created created = space_request(safe_name(folder), members);
    if (created.id.empty() || !record_written(folder, created.id))
        return;
    state_set("isp:" + folder + ":t", "");
    if (!coop_path_taken(folder + "/plan.tqp")) {
        const Text page =
            page_text(folder, array_count(created.reply, "members"), {"Decide what to build next", "Started Co-Op"});
        if (Text failure = coop_write_file(folder + "/plan.tqp", page); !failure.empty())
            coop_tell_failure(failure);
    }
    state_set("sync.next", "0");
    toast(icon("users") + "  " + folder + " is shared" + space_invite_result_text(created.reply, members));
}

// ---- invitations ----

void space_invite(std::string_view email) {
    const Text project = state_get("proj");
    const Text body = "{" + json_pair("space", project_space_id(project)) + ","
                      + json_pair("email", text_lower(text_trim(email))) + "}";
    const Text reply = core_post("/v1/space/invite", body);
    const auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status != 200)
        return toast(core_error_text(reply, status));
    toast(icon("users") + "  " + email_short_name(email) + " is invited to " + project
          + " — they join when they accept");
}

void space_invitation_answer(std::string_view space, bool accept) {
    const Text reply =
        core_post(accept ? "/v1/space/accept" : "/v1/space/decline", "{" + json_pair("space", space) + "}");
    const auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status != 200)
        return toast(core_error_text(reply, status));
    toast(icon("users")
          + (accept ? "  Joined — the shared project appears in your projects in a moment" : "  Invitation declined"));
    Text kept;
    for (const Text& line : text_lines(state_get("spl.inv")))
        if (!line.empty() && text_first_part(line, '\t') != space)
            kept += line + "\n";
    state_set("spl.inv", kept);
    state_set("spl.next", "0");
}

} // namespace studio
