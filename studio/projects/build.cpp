// The build machine's starts and its per-frame step: Check now; the answer of each job moves
// "phase" on and becomes the text of "output".
#include "studio/projects/projects.h"

#include "studio/account/account.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

namespace studio {

using namespace tarq;

namespace {

// The project the running Check was started for: the user may pick another one before it answers.
Text s_checked_project;

// The Core's "messages" as the output; a refusal without them still says something.
Text problems_text(std::string_view answer, std::string_view project) {
    Text messages = json_kind(answer, "messages") == "string" ? json_text(answer, "messages")
                                                              : json_text_or(answer, "messages", "");
    if (text_trim(messages).empty())
        return "Tarq found problems in " + Text(project) + " but sent no details. Try Check again.";
    return messages;
}

void take_check_answer() {
    state_set("phase", "");
    const std::int64_t status = job_status("check");
    const Text answer = job_result("check");
    state_set("core.status", int_to_text(status));
    if (status != 200 || !json_valid(answer)) {
        state_set("output", core_error_text(answer, status));
        return;
    }
    const Text project = s_checked_project.empty() ? state_get("proj") : s_checked_project;
    // Only a real true is a pass: a missing or odd "ok" is not.
    if (json_kind(answer, "ok") == "bool" && json_bool(answer, "ok")) {
        state_set("output", "✓ No problems in " + project + ".");
        toast("No problems found");
    } else {
        state_set("output", problems_text(answer, project));
    }
}

} // namespace

void check_start() {
    const Text project = state_get("proj");
    if (project.empty()) {
        state_set("output", "Pick a project on the left first.");
        return;
    }
    // The Core reads the files from disk: what the editor shows must be there first. A save that
    // fails has said so in its own toast; the check goes on with what the disk holds.
    (void)save_all();
    s_checked_project = project;
    state_set("output", "Checking " + project + "…");
    const Text body = "{\"files\":" + files_body("") + "," + json_pair("main", "main.tq") + "}";
    core_request("check", "/v1/check", body);
    state_set("phase", "checking");
}

void build_step() {
    const Text phase = state_get("phase");
    if (phase == "checking" && job_done("check"))
        take_check_answer();
}

} // namespace studio
