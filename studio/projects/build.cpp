// The build machine's starts and its per-frame step: Check, and the preview's compile and run; the
// answer of each job moves "phase" on and becomes the text of "output".
#include "studio/projects/projects.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/zip_reader.h"
#include "studio/shell/shell.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/run_folder.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <thread>

namespace studio {

using namespace tarq;

namespace {

// The project the running Check or preview was started for: the user may pick another one before
// it answers. Empty for a compile started elsewhere (the versions page), which is the current one's.
Text s_checked_project;
Text s_built_project;

// The Core's "messages" as the output, each line cut to what a line of the output shows; a refusal
// without them still says something.
Text problems_text(std::string_view answer, std::string_view project, std::string_view again) {
    Text messages = answer_lines_cut(json_kind(answer, "messages") == "string" ? json_text(answer, "messages")
                                                                               : json_text_or(answer, "messages", ""),
                                     message_line_chars);
    if (text_trim(messages).empty())
        return "Tarq found problems in " + Text(project) + " but sent no details. Try " + Text(again) + " again.";
    return messages;
}


Text seconds_text(double seconds) { return float_to_text(seconds, 3); }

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
    if (core_answer_ok(answer)) {
        state_set("output", "✓ No problems in " + project + ".");
        toast("No problems found");
    } else {
        state_set("output", problems_text(answer, project, "Check"));
    }
}

// The compile answer as the job stores it: the Core's answer when it is no success, else what became
// of its program: {"ok":true,"exe":PATH} once written as a private runnable file in the run folder,
// or {"ok":true,"refused":SENTENCE}. On the job's thread: a large answer never holds up the window.
JobResult unpack_compile_answer(JobResult reply) {
    if (reply.status != 200 || !json_valid(reply.output) || !core_answer_ok(reply.output))
        return reply;
    ProgramBytes program = program_bytes_from_reply(reply.output);
    reply.output.clear();
    if (!program.refusal.empty())
        return {200, "{\"ok\":true," + json_pair("refused", program.refusal) + "}"};
    std::string error;
    Text path;
    try {
        // The run folder is private (0700), and the program is so from its creation on.
        path = temp_file("tarq-run-" + random_hex());
        error = write_new_file(path, program.bytes, 0700u);
    } catch (const Failure& failure) {
        error = failure.message();
    }
    if (!error.empty())
        return {200, "{\"ok\":true," + json_pair("refused", "Couldn't write the program to run: " + error) + "}"};
    return {200, "{\"ok\":true," + json_pair("exe", path) + "}"};
}

void take_compile_answer() {
    const std::int64_t status = job_status("compile");
    const Text answer = job_result("compile");
    state_set("core.status", int_to_text(status));
    const Text project = s_built_project.empty() ? state_get("proj") : s_built_project;
    s_built_project.clear();
    if (status != 200 || !json_valid(answer)) {
        state_set("phase", "");
        state_set("output", core_error_text(answer, status));
        return;
    }
    if (!core_answer_ok(answer)) {
        state_set("phase", "");
        state_set("output", problems_text(answer, project, "Preview"));
        return;
    }
    const Text program = json_kind(answer, "exe") == "string" ? json_text(answer, "exe") : Text();
    if (program.empty()) {
        state_set("phase", "");
        state_set("output", json_kind(answer, "refused") == "string"
                                ? json_text(answer, "refused")
                                : Text("Tarq's answer held no program to run. Try Preview again."));
        return;
    }
    state_set("exe", program);
    state_set("t1", seconds_text(studio_now()));
    state_set("output", "Running " + project + "…");
    state_set("phase", "running");
    job_start_run(program);
}

constexpr std::string_view kStartFailure = "couldn't start the program: ";

Text start_failure_text(std::string_view reason) {
    // ENOEXEC: not a program this system runs.
    if (reason.find("(os error 8)") != std::string_view::npos)
        return "The test copy couldn't start: Tarq sent a damaged program.";
    return "The test copy couldn't start: " + Text(reason);
}

void take_run_end() {
    state_set("phase", "");
    file_delete(state_get("exe"));
    // Only the build writes the two times, but an unreadable one must not end Studio.
    const double now = studio_now();
    const double started = text_to_float_or_none(state_get("t1")).value_or(now);
    const double sent = text_to_float_or_none(state_get("t0")).value_or(started);
    const std::int64_t code = job_status("run");
    Text closing;
    if (state_get("run.stopped") == "1")
        closing = "\n\n■ Stopped";
    else if (code != 0)
        closing = "\n\n✕ stopped with an error (code " + int_to_text(code) + ")";
    else
        closing = "\n\n✓ finished in " + seconds_text(now - started) + " s  ·  built in " +
                  float_to_text(started - sent, 1) + " s";
    state_set("run.stopped", "");
    Text output = job_result("run");
    // The system's words for a program it can't start mean nothing to the user.
    if (code == -1 && output.starts_with(kStartFailure))
        output = start_failure_text(output.substr(kStartFailure.size()));
    state_set("output", output + closing);
}

} // namespace

// Cores have sent both forms.
bool core_answer_ok(std::string_view answer) { return json_text_or(answer, "ok", "") == "true"; }

void check_start() {
    const Text project = state_get("proj");
    if (project.empty()) {
        state_set("output", "Pick a project on the left first.");
        return;
    }
    // The Core reads the files from disk: what the editor shows must be there first. A save that
    // failed has said why; checking the older disk text would report on code the editor no longer shows.
    if (!save_project_tabs(project))
        return;
    s_checked_project = project;
    state_set("output", "Checking " + project + "…");
    const Text body = "{\"files\":" + files_body("") + "," + json_pair("main", "main.tq") + "}";
    core_request("check", "/v1/check", body);
    state_set("phase", "checking");
}

void preview_build_start() {
    const Text project = state_get("proj");
    if (project.empty()) {
        (void)save_all();
        state_set("output", "Pick a project on the left first.");
        return;
    }
    // As for Check: the Core would build the disk's older text.
    if (!save_project_tabs(project))
        return;
    if (!path_exists(path_resolve(project + "/main.tq"))) {
        state_set("output", "This project has no main.tq — that's where a program starts.");
        return;
    }
    s_built_project = project;
    state_set("output", "Building " + project + " with Tarq…");
    state_set("phase", "compiling");
    state_set("t0", seconds_text(studio_now()));
    // Linux builds here: the Core makes a program for this system.
    const Text body = "{\"files\":" + files_body("") + "," + json_pair("main", "main.tq") + "," +
                      json_pair("app", project) + "," + json_pair("target", "linux") + "," + json_pair("pack", "zip") +
                      ",\"preview\":true}";
    compile_request_start(body);
}

void compile_request_start(std::string_view body) {
    core_request("compile", "/v1/compile", body, CoreWork::Long, unpack_compile_answer);
}

void preview_restart() {
    const Text phase = state_get("phase");
    if (phase == "running") {
        state_set("preview.restart", "1");
        state_set("run.stopped", "1");
        // A program that already ended by itself was not stopped: its closing line says how it ended.
        if (!job_stop_run())
            state_set("run.stopped", "");
    } else if (phase.empty()) {
        preview_build_start();
    }
}

void preview_stop() {
    state_set("run.stopped", "1");
    state_set("preview.restart", "");
    // Not stopped (the program had ended, or its process was not known yet): the closing line must
    // then say how it really ended.
    if (!job_stop_run())
        state_set("run.stopped", "");
}

void run_stop_for_exit() {
    if (!job_stop_run())
        return;
    // Once its job has taken the end in, no program of this Studio's is left behind.
    for (int waited = 0; waited < 200 && !job_done("run"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void build_step() {
    const Text phase = state_get("phase");
    if (phase == "checking" && job_done("check"))
        take_check_answer();
    else if (phase == "compiling" && job_done("compile"))
        take_compile_answer();
    else if (phase == "running" && job_done("run"))
        take_run_end();
}

} // namespace studio
