// The background check: about every 8 s the current project's sources are fingerprinted, and when
// they changed since the Core last saw them they go to "/v1/autocheck". Each answer becomes the
// project's status for the status line and its ".tarq/problems.md", which AI agents read.
// Sections: the answer · problems.md · the step
#include "studio/projects/projects.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <map>

namespace studio {

using namespace tarq;

namespace {

constexpr double kInterval_s = 8;

// The last failure to write each project's problems.md that was shown, so a project that cannot
// take the file says so once and not after every answer.
std::map<Text, Text, std::less<>> s_told_write_failures;

// ---- the answer ----

// The problems.md text for the finished job; sets the project's status keys on the way.
Text take_answer(const Text& project, double now) {
    const Text reply = job_result("autocheck");
    const std::int64_t status = job_status("autocheck");
    const Text head = "# Problems in " + project + "\n\n";
    if (status != 200 || !json_valid(reply)) {
        state_set("ac.status:" + project, "offline");
        // Forgotten, so the next due test sends the same files again.
        state_set("ac.fp:" + project, "");
        return head + "Couldn't check right now (" + core_error_text(reply, status) + "). Studio tries again shortly.\n";
    }
    const Text checked = float_to_text(now, 0);
    if (!core_answer_ok(reply)) {
        const Text messages = answer_lines_cut(json_text_or(reply, "messages", ""), message_line_chars);
        state_set("ac.status:" + project, "problems");
        state_set("ac.lasterr:" + project, messages);
        return head + "Tarq found problems (checked " + checked + "):\n\n" + messages + "\n";
    }
    if (state_get("ac.status:" + project) == "problems" && !state_get("ac.lasterr:" + project).empty())
        state_set("lr.fixed", project);
    state_set("ac.status:" + project, "ok");
    return head + "None — Tarq accepts every file (checked " + checked + ").\n";
}

// ---- problems.md ----

// Only into a real project folder: never through a link at the project or at its ".tarq", and never
// into the folder path_resolve sends a refused name to.
bool may_write_into(const Text& project) {
    const Text folder = path_resolve(project);
    return folder == workspace_root() + "/" + project && is_folder(folder)
        && path_free_of_links(meta_dir_path(project));
}

void write_problems(const Text& project, const Text& text) {
    if (!may_write_into(project))
        return;
    const Text meta = path_resolve(meta_dir_path(project));
    Text failure = try_make_dir(meta);
    if (failure.empty())
        failure = try_file_write(meta + "/problems.md", text);
    if (failure.empty()) {
        s_told_write_failures.erase(project);
        return;
    }
    auto told = s_told_write_failures.find(project);
    if (told != s_told_write_failures.end() && told->second == failure)
        return;
    s_told_write_failures.insert_or_assign(project, failure);
    toast(icon("warning") + "  Couldn't write " + project + "/.tarq/problems.md: " + failure);
}

} // namespace

// ---- the step ----

void autocheck_step() {
    if (state_get("ac.phase") == "asking") {
        if (!job_done("autocheck"))
            return;
        state_set("ac.phase", "");
        // The project asked about, which need not be the current one any more.
        const Text project = state_get("ac.proj");
        write_problems(project, take_answer(project, studio_now()));
        return;
    }

    const Text project = state_get("proj");
    if (project.empty() || !path_exists(path_resolve(project + "/main.tq")))
        return;
    const double now = studio_now();
    if (time_strict(state_get("ac.next")) > now)
        return;
    state_set("ac.next", float_to_text(now + kInterval_s, 1));

    const Text files = files_body("");
    const Text fingerprint = sha256_hex(files);
    if (fingerprint == state_get("ac.fp:" + project))
        return;
    state_set("ac.fp:" + project, fingerprint);
    core_request("autocheck", "/v1/autocheck", "{\"files\":" + files + "," + json_pair("main", "main.tq") + "}");
    state_set("ac.phase", "asking");
    state_set("ac.proj", project);
}

} // namespace studio
