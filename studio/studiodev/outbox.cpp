// The developer outbox: the plain files of the workspace folder "Developer outbox" sent to the
// owner one by one, each outcome a line of the report shown when all were handled.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "studio/account/core.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <charconv>
#include <string>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kFolder = "Developer outbox";
constexpr std::uint64_t kMostBytes = 7'000'000;

std::vector<Text> split_lines(std::string_view list) {
    std::vector<Text> names;
    Splitter parts(list, "\n");
    while (auto part = parts.next())
        names.emplace_back(*part);
    return names;
}

std::size_t read_index(std::string_view text) {
    std::size_t index = 0;
    std::from_chars(text.data(), text.data() + text.size(), index);
    return index;
}

// True when "same" stands in the text as a member name: the quoted word followed by a colon.
bool names_same(std::string_view reply) {
    for (auto at = reply.find("\"same\""); at != std::string_view::npos; at = reply.find("\"same\"", at + 1)) {
        const auto next = reply.find_first_not_of(" \t\r\n", at + 6);
        if (next != std::string_view::npos && reply[next] == ':')
            return true;
    }
    return false;
}

// The outcome of one upload answer.
Text upload_outcome(std::string_view reply, std::int64_t status, std::string_view name) {
    if (!json_valid(reply))
        return "not sent (" + std::to_string(status) + ")";
    if (status != 200) {
        if (json_kind(reply, "error") == "string")
            return "not sent — " + json_text(reply, "error");
        return "not sent (" + std::to_string(status) + ")";
    }
    // The member when there is one; else the word as a member name anywhere, so that a file named
    // same is not "already there".
    if (json_kind(reply, "same") != "missing" ? json_text(reply, "same") == "true" : names_same(reply))
        return "already there (same file)";
    if (json_kind(reply, "name") != "string" || json_text(reply, "name") == name)
        return "sent";
    return "sent as " + json_text(reply, "name");
}

void report(std::string_view name, std::string_view outcome, std::size_t index) {
    state_append("se.ob.res", {"  - ", name, ": ", outcome, "\n"});
    state_set("se.ob.i", std::to_string(index + 1));
}

} // namespace

void developer_outbox_start() {
    const auto made = dev_folder_make(kFolder, "sent", "Couldn't make the Developer outbox: ");
    if (!made)
        return;
    const Text& folder = *made;
    Text names;
    for (const Text& name : list_dir(folder))
        // A name that is not valid UTF-8 comes back replaced and names no plain file.
        if (dev_plain_name(name) && is_plain_file(folder + "/" + name))
            names += (names.empty() ? "" : "\n") + name;
    if (names.empty())
        return studio_status_set("Put the files you want to send in " + folder
                                 + ", then choose Developer ▸ Send Developer outbox again.");
    if (!state_get("se.ob").empty())
        return;
    state_set("se.ob", names);
    state_set("se.ob.i", "0");
    state_set("se.ob.res", "");
    state_set("se.ob.phase", "");
}

void outbox_section() {
    const Text list = state_get("se.ob");
    if (list.empty())
        return;
    const std::vector<Text> names = split_lines(list);
    const std::size_t index = read_index(state_get("se.ob.i"));
    if (state_get("se.ob.phase") == "sending") {
        if (!job_done("se-ob"))
            return;
        state_set("se.ob.phase", "");
        const Text name = index < names.size() ? names[index] : Text();
        report(name, upload_outcome(job_result("se-ob"), job_status("se-ob"), name), index);
        return;
    }
    if (dev_folder_refuse_shared(kFolder))
        return state_set("se.ob", "");
    if (index >= names.size()) {
        studio_status_set("Developer outbox → the owner:\n" + state_get("se.ob.res"));
        toast(icon("check") + "  Developer outbox sent — see the Output panel");
        return state_set("se.ob", "");
    }
    const Text& name = names[index];
    const Text path = path_resolve(Text(kFolder) + "/" + name);
    if (!path_free_of_links(kFolder) || !is_plain_file(path))
        return report(name, "skipped (not an ordinary file any more)", index);
    if (const auto size = entry_size(path); size && *size > kMostBytes)
        return report(name, "too big (7 MB at most per file)", index);
    studio_status_set("Sending " + name + " (" + std::to_string(index + 1) + " of " + std::to_string(names.size())
                      + ")…");
    core_request("se-ob", "/v1/studio/upload",
                 "{" + json_pair("name", name) + ",\"b64\":\"" + file_read_b64(path) + "\"}", CoreWork::Long);
    state_set("se.ob.phase", "sending");
}

} // namespace studio
