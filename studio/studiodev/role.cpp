// The developer role: asked of the Core once per signed-in run, again 60 s after a failed answer.
#include "studio/studiodev/studiodev.h"
#include "studio/studiodev/sections.h"

#include "studio/account/account.h"
#include "studio/shell/shell.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

#include <algorithm>

namespace studio {

using namespace tarq;

bool is_developer() {
    const Text role = state_get("se.role");
    return role == "developer" || role == "owner";
}

bool dev_mode_active() { return is_developer() && state_get("se.normal") != "1"; }

double dev_now() { return std::max(studio_now(), 0.0); }

namespace {

void role_retry() {
    const Text retry = state_get("se.role.retry");
    if (retry.empty() || !(dev_now() > time_or_zero(retry)))
        return;
    for (const char* key : {"se.role.retry", "se.role.asked", "se.role.seen"})
        state_set(key, "");
}

void role_request() {
    if (!state_get("se.role.asked").empty() || !is_signed_in())
        return;
    core_request("se-role", "/v1/studio/role", "{}");
    state_set("se.role.asked", "1");
}

void role_answer() {
    if (!job_done("se-role") || !state_get("se.role.seen").empty())
        return;
    state_set("se.role.seen", "1");
    const std::int64_t status = job_status("se-role");
    const Text reply = job_result("se-role");
    // A 200 that names no role is no answer either: asked again in a minute.
    if (status == 200 && json_valid(reply) && json_kind(reply, "role") != "missing") {
        state_set("se.role", json_text(reply, "role"));
        state_set("cc.ready", "");
        return;
    }
    if (status == 403)
        state_set("core.token", "");
    state_set("se.role.retry", shortest_decimal(dev_now() + 60));
}

} // namespace

void role_step() {
    role_retry();
    role_request();
    role_answer();
}

} // namespace studio
