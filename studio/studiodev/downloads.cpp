// Developer downloads: the files the Core holds for a developer, saved into the workspace folder
// "Developer downloads" with a report of what was saved.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "studio/account/core.h"

#include "runtime/base64_decode.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <string>

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kFolder = "Developer downloads";

// The report line of one item, "" for one skipped without a word (its path meets a link).
Text save_item(std::string_view reply, std::int64_t i) {
    const Text item = "files[" + std::to_string(i) + "].";
    const Text name = json_text_or(reply, item + "name", "");
    if (json_kind(reply, item + "name") != "string" || json_kind(reply, item + "b64") != "string")
        return "\n  - skipped (damaged data): " + name;
    // Also what path_resolve would send elsewhere: it would land in ".tarq-refused" otherwise.
    if (!dev_plain_name(name))
        return "\n  - skipped an odd name";
    const Text path = Text(kFolder) + "/" + name;
    if (!path_free_of_links(path))
        return "";
    const Text b64 = json_text(reply, item + "b64");
    if (!base64_decode_strict(text_trim(b64)).error.empty())
        return "\n  - skipped (damaged data): " + name;
    if (Text why = try_save_b64(path_resolve(path), b64); !why.empty())
        return "\n  - " + name + ": not saved (" + why + ")";
    return "\n  - " + name;
}

} // namespace

void developer_downloads_start() {
    studio_status_set("Getting developer downloads from the Tarq Core…");
    core_request("se-dl", "/v1/studio/downloads", "{}", CoreWork::Long);
    state_set("se.dl", "1");
}

void downloads_section() {
    if (state_get("se.dl") != "1" || !job_done("se-dl"))
        return;
    state_set("se.dl", "");
    const Text reply = job_result("se-dl");
    const std::int64_t status = job_status("se-dl");
    if (status != 200 || !json_valid(reply) || json_kind(reply, "files") != "array")
        return studio_status_set("Couldn't get developer downloads (" + std::to_string(status) + ").");
    const std::int64_t count = json_len(reply, "files");
    if (count == 0)
        return studio_status_set("No developer downloads right now.");
    const auto made = dev_folder_make(kFolder, "saved", "Couldn't save developer downloads: ");
    if (!made)
        return;
    const Text& folder = *made;
    Text report;
    for (std::int64_t i = 0; i < count; ++i)
        report += save_item(reply, i);
    studio_status_set("Saved " + std::to_string(count) + " developer download" + (count == 1 ? "" : "s") + " in "
                      + folder + ":" + report);
    toast(icon("check") + "  Developer downloads saved — see the Output panel for where");
}

} // namespace studio
