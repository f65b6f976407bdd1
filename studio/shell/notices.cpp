// Two of the main screen's background steps: the user's advances ("/v1/advances", job "adv") and the
// version check ("/v1/version", job "ver"), which keeps the Tarq version, the offer of a newer Studio
// and the What's-new notice.
// Sections: advances · version check
#include "studio/shell/shell.h"

#include "studio/account/core.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <cstdint>

namespace studio {

using namespace tarq;

// ---- advances ----

namespace {

Text advances_message(std::string_view reply) {
    // Outside input: an item without a string title and version is left out, not read as "null".
    // Titles and versions are cut to a line's worth, and the items stop once the box is full.
    // The list is walked once, each item looked into on its own.
    Text lines;
    for (const Text& item : json_texts(reply, "new")) {
        if (lines.size() >= paragraph_chars)
            break;
        if (json_kind(item, "title") != "string" || json_kind(item, "version") != "string")
            continue;
        lines += "\n" + icon("star") + "  " + answer_text_cut(json_text(item, "title"), title_chars) + "   (Tarq "
                 + answer_text_cut(json_text(item, "version"), title_chars) + ")";
    }
    if (lines.empty())
        return {};
    return "You advanced Tarq — thank you!\n" + answer_text_cut(lines, paragraph_chars);
}

} // namespace

void advances_step() {
    const Text next = state_get("adv.next");
    if (state_get("adv.phase").empty() && !next.empty() && studio_now() > time_strict(next)) {
        core_request("adv", "/v1/advances", "{}");
        state_set("adv.phase", "asking");
    }
    if (state_get("adv.phase") != "asking" || !job_done("adv"))
        return;
    state_set("adv.phase", "");
    state_set("adv.next", float_to_text(studio_now() + 60, 1));
    const Text reply = job_result("adv");
    if (job_status("adv") != 200 || !json_valid(reply))
        return;
    if (json_kind(reply, "total") == "int")
        state_set("adv.total", int_to_text(json_int(reply, "total")));
    if (Text message = advances_message(reply); !message.empty())
        state_set("popup", message);
}

// ---- version check ----

namespace {

// A notice counts only with its four members as strings; anything less is ignored whole.
void take_notice(std::string_view reply) {
    for (const char* member : {"notice.version", "notice.title", "notice.text", "notice.prompt"})
        if (json_kind(reply, member) != "string")
            return;
    const Text version = answer_text_cut(json_text(reply, "notice.version"), title_chars);
    if (version.empty() || version == setting_get("notice.seen"))
        return;
    if (state_get("notice.ver") != version)
        toast(icon("star") + "  Tarq " + version + " is here — press What's new (top bar)");
    state_set("notice.ver", version);
    state_set("notice.title", answer_text_cut(json_text(reply, "notice.title"), title_chars));
    state_set("notice.text", answer_text_cut(json_text(reply, "notice.text"), paragraph_chars));
    state_set("notice.prompt", answer_text_cut(json_text(reply, "notice.prompt"), paragraph_chars));
}

void take_studio_version(std::string_view reply) {
    const Text offered = answer_text_cut(json_text_or(reply, "studio", ""), title_chars);
    if (offered.empty() || !version_newer(offered, studio_version()))
        return;
    if (state_get("update") != offered)
        toast(icon("arrow-right") + "  Tarq Studio " + offered + " is ready — press Update (top bar) to install it");
    state_set("update", offered);
}

} // namespace

void version_check_step() {
    if (state_get("ver.seen") == "yes") {
        const Text next = state_get("ver.next");
        if (!next.empty() && studio_now() > time_or_zero(next)) {
            state_set("ver.seen", "");
            state_set("ver.next", "");
            core_request("ver", "/v1/version", "{}");
        }
        return;
    }
    if (!job_done("ver"))
        return;
    state_set("ver.seen", "yes");
    const Text reply = job_result("ver");
    const std::int64_t status = job_status("ver");
    state_set("core.status", int_to_text(status));
    state_set("ver.next", float_to_text(studio_now() + (status == 200 ? 900 : 600), 0));
    if (status != 200 || !json_valid(reply))
        return;
    // Only a version: any other JSON there would show as raw text on the status line.
    if (json_kind(reply, "tarq") == "string")
        state_set("tarq.version", answer_text_cut(json_text(reply, "tarq"), title_chars));
    if (json_has(reply, "notice"))
        take_notice(reply);
    else if (state_get("notice.open").empty())
        state_set("notice.ver", "");
    take_studio_version(reply);
}

} // namespace studio
