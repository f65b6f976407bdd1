// The sync cycle: one shared project at a time, a pull, then the provides teammates asked for or
// one push, then 2 s of rest. One job "sync" carries every request; "sync.phase" says which.
#include "studio/sync/sync.h"

#include "studio/account/core.h"
#include "studio/coop/coop.h"
#include "studio/shell/shell.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <algorithm>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

// Sets the rest of the whole cycle, for all projects; the wait of a single project is "sp.wait:".
// A later call replaces an earlier one.
void next_cycle_in(double seconds) { state_set("sync.next", float_to_text(studio_now() + seconds, 1)); }

std::int64_t counter(std::string_view prefix, std::string_view project) {
    return text_to_int_or(text_trim(state_get(sync_project_key(prefix, project))), 0);
}

// The open project gets every second turn and the other shared ones take turns in between. With O
// open and A and B shared, the order is O, A, O, B, O, A. Projects that are off or still waiting
// are passed over; an empty result means that none may run.
Text choose_project() {
    const Text open = state_get("proj");
    const bool open_runs = project_is_shared(open) && sync_may_run(open);
    if (open_runs && state_get("sync.alt") != "1") {
        state_set("sync.alt", "1");
        return open;
    }
    state_set("sync.alt", "");
    std::vector<Text> candidates;
    const Text shared = shared_projects_local();
    for (std::string_view line : split_views(shared, '\n'))
        if (!line.empty() && line != open && sync_may_run(line))
            candidates.emplace_back(line);
    if (candidates.empty())
        return open_runs ? open : Text();
    const auto count = static_cast<std::int64_t>(candidates.size());
    std::int64_t index = text_to_int_or(state_get("sync.rr"), 0);
    // The list may have shrunk since the index was stored: 5 with three candidates becomes 2. The
    // added count keeps a negative index in range too, so -1 also becomes 2.
    if (index < 0 || index >= count)
        index = (index % count + count) % count;
    state_set("sync.rr", int_to_text(index + 1));
    return candidates[static_cast<std::size_t>(index)];
}

// Loads the project's sync state before "sp.seq:" is read for the request, and records the
// project, since the user may open another one before the answer comes.
void start_pull(const Text& project) {
    sync_state_load(project);
    state_set("sync.phase", "pull");
    state_set("sync.proj", project);
    // What the answer must still be for when it comes: a project renamed, deleted or unshared
    // meanwhile drops it rather than have it bring the folder back.
    const Text space = project_space_id(project);
    state_set("sync.space", space);
    state_set("sync.stamp", sync_space_stamp(project));
    // The open file's path inside this project; it stays empty when another project is being
    // pulled.
    Text file;
    if (project == state_get("proj")) {
        const Text open_file = state_get("file");
        const Text prefix = project + "/";
        if (open_file.starts_with(prefix))
            file = Text(std::string_view(open_file).substr(prefix.size()));
    }
    core_request("sync", "/v1/space/pull",
                 "{" + json_pair("space", space) + ",\"since\":" +
                     decimal_or_zero(state_get(sync_project_key("sp.seq:", project))) + "," + json_pair("file", file) + "}");
}

// Checked before any answer is applied, whichever phase it belongs to. An empty recorded space
// never fits.
bool answer_still_fits(const Text& project) {
    const Text space = state_get("sync.space");
    return !space.empty() && project_space_id(project) == space && sync_space_stamp(project) == state_get("sync.stamp");
}

void pull_finished(const Text& project, const Text& reply, int status) {
    const bool applied = sync_apply_pull(project, reply, status);
    // Cleared before the provide or push below is started; clearing it afterwards would wipe the
    // phase of a request just begun.
    state_set("sync.phase", "");
    if (status != 200 || !applied) {
        sync_note_failure(project, status, reply, "sp.fail:");
        return;
    }
    state_set(sync_project_key("sp.fail:", project), "0");
    // A good pull also clears the refusals, so only "not a member" answers without a good pull
    // between them add up.
    state_set(sync_project_key("sp.nm:", project), "0");
    if (!sync_provide_next(project))
        sync_push_next(project);
}

// Goes through the provides one after another, then makes the cycle's push. On 429 or 0 the
// remaining provides are dropped and the push is tried at once.
void provide_finished(const Text& project, int status) {
    state_set("sync.phase", "");
    if (status == 429 || status == 0) {
        state_set(sync_project_key("sp.provide:", project), "");
        sync_push_next(project);
    } else if (!sync_provide_next(project)) {
        sync_push_next(project);
    }
}

void push_finished(const Text& project, const Text& reply, int status) {
    const bool applied = sync_apply_push_answer(project, reply, status);
    state_set("sync.phase", "");
    // Ends the cycle with the normal rest and leaves the failure count as it is, neither raised
    // nor reset.
    if (state_get("sync.waitfile") == "1") {
        next_cycle_in(2);
        return;
    }
    // These statuses, or an answer that could not be applied, make the project back off. Other
    // statuses just get the normal rest, and only a 200 clears the count.
    if (!applied || status == 0 || status == 403 || status == 408 || status == 429 || status == 503) {
        sync_note_failure(project, status, reply, "sp.pfail:");
        return;
    }
    if (status == 200)
        state_set(sync_project_key("sp.pfail:", project), "0");
    next_cycle_in(2);
}

} // namespace

bool sync_may_run(std::string_view project) {
    if (state_get(sync_project_key("sp.off:", project)) == "1")
        return false;
    return time_or_zero(state_get(sync_project_key("sp.wait:", project))) <= studio_now();
}

// Counts the failure under the given prefix, so pulls and pushes are counted apart, and makes this
// project wait. The wait doubles each time: 4 s after the first failure, 16 s after the third, 256
// s from the seventh on, where the count stops.
void sync_note_failure(std::string_view project, std::int64_t status, std::string_view reply, std::string_view prefix) {
    const std::int64_t failures = std::min<std::int64_t>(counter(prefix, project) + 1, 7);
    state_set(sync_project_key(prefix, project), int_to_text(failures));
    // Takes the larger of the two counts, so a failed push never waits less than the failed pulls
    // call for.
    const std::int64_t n = std::max(failures, counter("sp.fail:", project));
    const double back_off = n <= 0 ? 2.0 : std::min(300.0, static_cast<double>(std::int64_t{1} << (n + 1)));
    const double now = studio_now();
    state_set(sync_project_key("sp.wait:", project), float_to_text(now + back_off, 1));
    // Only the failed project backs off; the cycle itself rests 2 s so that others get their turn.
    next_cycle_in(2);
    if (status != 403)
        return;
    if (json_valid(reply) && json_string_or(reply, "error", "") == "not a member") {
        const std::int64_t refusals = counter("sp.nm:", project) + 1;
        state_set(sync_project_key("sp.nm:", project), int_to_text(refusals));
        const Text off_key = sync_project_key("sp.off:", project);
        // One refusal only backs off; the second turns the project off, and sync_may_run then
        // keeps it out of the cycle. The check of the key shows the message once.
        if (refusals >= 2 && state_get(off_key) != "1") {
            state_set(off_key, "1");
            toast(icon("warning") + "  " + Text(project) +
                  " isn't in your Co-Op spaces any more, so syncing it is paused. It starts again if you're added back.");
        }
        return;
    }
    // Any other 403 is taken as a matter of the token, not of this project: the token is dropped
    // and the whole cycle rests 60 s, replacing the 2 s set above.
    state_set("core.token", "");
    next_cycle_in(60);
}

// Never waits: each call either starts a pull when the rest is over, handles an answer that has
// come, or returns at once.
void sync_step() {
    const Text phase = state_get("sync.phase");
    if (phase.empty()) {
        if (studio_now() <= time_strict(state_get("sync.next")))
            return;
        const Text project = choose_project();
        if (project.empty())
            next_cycle_in(2);
        else
            start_pull(project);
        return;
    }
    if ((phase != "pull" && phase != "provide" && phase != "push") || !job_done("sync"))
        return;
    const Text project = state_get("sync.proj");
    const int status = static_cast<int>(job_status("sync"));
    const Text reply = job_result("sync");
    // A dropped answer is not a failure of the project, so it adds no back-off.
    if (!answer_still_fits(project)) {
        state_set("sync.phase", "");
        next_cycle_in(2);
        return;
    }
    if (phase == "pull")
        pull_finished(project, reply, status);
    else if (phase == "provide")
        provide_finished(project, status);
    else
        push_finished(project, reply, status);
}

double sync_repaint_within(double interval) {
    if (!state_get("sync.phase").empty())
        return interval;
    // The extra 0.05 s puts the repaint just past the due time, as sync_step does nothing until
    // that time has passed. With 1.2 s left and an interval of 5 this gives 1.25; when overdue it
    // gives 0.05. The interval must be at least 0.05 for the clamp to be valid.
    const double until = time_strict(state_get("sync.next")) + 0.05 - studio_now();
    return std::clamp(until, 0.05, interval);
}

} // namespace studio
