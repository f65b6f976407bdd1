// Studio's history: the releases the Core keeps, asked for by the Dev menu and "/studio history",
// and the text of the frame's "Studio's history" box.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "studio/account/core.h"
#include "studio/publish/publish.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

#include <string>

namespace studio {

using namespace tarq;

namespace {

bool is_number(std::string_view kind) { return kind == "int" || kind == "float"; }

// Every member the text reads is there with its kind ("summary" may be missing or of any kind), so
// an answer the Core got wrong is ignored like a failed one.
bool history_well_formed(std::string_view h) {
    if (!json_valid(h) || json_kind(h, "keep") != "int" || json_kind(h, "locked") == "missing"
        || json_kind(h, "history") != "array")
        return false;
    const std::int64_t count = json_len(h, "history");
    for (std::int64_t i = 0; i < count; ++i) {
        const Text item = "history[" + std::to_string(i) + "].";
        if (json_kind(h, item + "n") != "int" || json_kind(h, item + "version") != "string"
            || json_kind(h, item + "live") == "missing" || json_kind(h, item + "description") != "string"
            || json_kind(h, item + "who") != "string" || !is_number(json_kind(h, item + "when")))
            return false;
    }
    return true;
}

} // namespace

void studio_history_request() {
    core_request("se-hist", "/v1/studio/history", "{}");
    state_set("se.hist.phase", "asking");
}

void history_answer_section() {
    if (state_get("se.hist.phase") != "asking" || !job_done("se-hist"))
        return;
    state_set("se.hist.phase", "");
    const Text reply = job_result("se-hist");
    if (job_status("se-hist") == 200 && history_well_formed(reply))
        state_set("se.hist", reply);
}

Text studio_history_text() {
    const Text h = state_get("se.hist");
    if (h.empty() || !history_well_formed(h))
        return "Loading…";
    Text text = "The Tarq Core keeps the last " + std::to_string(json_int(h, "keep")) + " versions";
    if (json_text(h, "locked") == "true")
        text += "  ·  submissions are LOCKED by the owner";
    text += ".\n";
    for (std::int64_t i = json_len(h, "history") - 1; i >= 0; --i) {
        const Text item = "history[" + std::to_string(i) + "].";
        text += "\n" + std::to_string(json_int(h, item + "n")) + ".  v" + json_text(h, item + "version");
        if (json_text(h, item + "live") == "true")
            text += "   ● live";
        text += "\n     " + json_text(h, item + "description");
        text += "\n     " + json_text(h, item + "who") + "  ·  " + date_time_text(json_text(h, item + "when"));
        if (json_kind(h, item + "summary") == "string")
            if (const Text summary = json_text(h, item + "summary"); !summary.empty())
                text += "\n     " + summary;
    }
    return text + "\n\nOnly the owner can roll back a Studio release, from the owner's console.";
}

} // namespace studio
