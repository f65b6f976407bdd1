// The owner's alerts: asked for once a minute, every answer with alerts made into one text for the
// frame's "Tarq Studio changed" box.
#include "studio/studiodev/sections.h"

#include "studio/account/core.h"
#include "studio/shell/shell.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

#include <optional>
#include <string>

namespace studio {

using namespace tarq;

namespace {

// The box's text, or nothing when the answer is not a list of titled alerts (taken as no answer).
std::optional<Text> alert_text(std::string_view reply) {
    if (json_kind(reply, "alerts") != "array")
        return std::nullopt;
    const std::int64_t count = json_len(reply, "alerts");
    Text text;
    for (std::int64_t i = 0; i < count; ++i) {
        const Text item = "alerts[" + std::to_string(i) + "].";
        if (json_kind(reply, item + "title") != "string" || json_kind(reply, item + "text") != "string")
            return std::nullopt;
        if (i > 0)
            text += "\n\n";
        text += json_text(reply, item + "title") + "\n" + json_text(reply, item + "text");
    }
    if (count == 0)
        return Text();
    return text + "\n\nSee Developer ▸ Studio's history. Only the owner can roll back a release, from the owner's "
                  "console.";
}

} // namespace

void alerts_section() {
    if (state_get("se.al.phase") == "asking") {
        if (!job_done("se-alerts"))
            return;
        state_set("se.al.phase", "");
        const Text reply = job_result("se-alerts");
        if (job_status("se-alerts") != 200 || !json_valid(reply))
            return;
        // An answer without alerts leaves a waiting one alone.
        if (const auto text = alert_text(reply); text && !text->empty())
            state_set("se.alert", *text);
        return;
    }
    const double now = dev_now();
    if (!(now > time_or_zero(state_get("se.al.next"))))
        return;
    state_set("se.al.next", shortest_decimal(now + 60));
    core_request("se-alerts", "/v1/studio/alerts", "{}");
    state_set("se.al.phase", "asking");
}

} // namespace studio
