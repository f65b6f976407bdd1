// The desktop app's pipeline: one build of a published version at a time through the Core ("app.phase"
// "compiling", job "appbuild"), one queued request, placing ("placing", job "appplace"), and the
// record, report and opening once the entries are made.
// Sections: starting a build · the step
#include "studio/publish/publish.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

// Starts with a blank line because it is appended to whatever "output" already shows, and ends
// ready for the sentence giving the reason.
constexpr std::string_view kNotUpdated = "\n\nThe desktop app wasn't updated: ";
constexpr std::string_view kIncomplete = "Tarq's answer was incomplete — please try again.";

// Ends a failed build. Clearing the phase is what lets desktop_app_step start a queued request;
// left at "compiling", later requests would only be queued.
void not_updated(std::string_view sentence) {
    state_set("app.phase", "");
    state_append("output", {Text(kNotUpdated), Text(sentence)});
}

// ---- the step ----

void take_build_answer() {
    const Text answer = job_result("appbuild");
    const std::int64_t status = job_status("appbuild");
    if (status != 200 || !json_valid(answer))
        return not_updated(core_error_text(answer, status));
    // A missing "ok" means a broken answer, while one present but not true means the compile was
    // refused and its messages are worth showing.
    if (json_kind(answer, "ok") == "missing")
        return not_updated(kIncomplete);
    if (json_text(answer, "ok") != "true") {
        state_set("app.phase", "");
        const Text messages =
            json_kind(answer, "messages") == "missing" ? Text("(Tarq sent no details.)") : json_text(answer, "messages");
        state_append("output", {"\n\nThe desktop app wasn't updated:\n", messages});
        return;
    }
    Text program;
    try {
        program = program_from_reply(answer);
    } catch (const Failure&) {
        program.clear();   // an archive Studio cannot read is as incomplete as one without a program
    }
    // Nothing empty is ever installed.
    if (program.empty())
        return not_updated(kIncomplete);
    // On success desktop_app_install has already started "appplace" and moved the phase to
    // "placing". On failure the phase is still "compiling", so not_updated has to end it.
    if (Text sentence = desktop_app_install(program); !sentence.empty())
        not_updated(sentence);
}

// The record names the program while it is there; written only through a path free of links.
Text write_record(const Text& project, const Text& program) {
    // A project without this folder gets no record and no error; the folder is not made here.
    const Text meta = meta_dir_path(project);
    if (!path_is_folder(path_resolve(meta)))
        return Text();
    if (!path_free_of_links(meta + "/app.txt"))
        return installed_app_record_path(project) + " is reached through a link.";
    return try_file_write(installed_app_record_path(project), program + "\n");
}

// The phase is cleared first so that every way out leaves the pipeline idle. The other "app." keys
// still describe this build, since a queued one starts only at a later step.
void take_placing_answer() {
    state_set("app.phase", "");
    const Text name = app_display_name();
    // The job gives 0 once the entries are written and 1 with an error. A failure returns before
    // the record is written, so this build's program is not recorded.
    if (job_status("appplace") != 0) {
        state_append("output", {"\n\nThe app was built, but its Desktop icon couldn't be made:\n", job_result("appplace")});
        return;
    }
    // desktop_app_install set this before making the folder: "1" means there was no "Desktop app"
    // folder until now.
    const bool fresh = state_get("app.fresh") == "1";
    const Text project = state_get("app.proj");
    const Text version = state_get("app.v");
    const Text record_error = write_record(project, state_get("app.inst"));
    state_append("output", {"\n\n✓ Desktop app ", fresh ? "created" : "updated", ": double-click ", name,
                            " on your Desktop to start v", version, ". It lives in Tarq Studio/", project,
                            "/Desktop app and updates every time you publish."});
    if (!record_error.empty())
        state_append("output", {"\n\nThe desktop app is in place, but Studio couldn't record it: ", record_error});
    // Filled only for windowed apps, so a console app is placed without being started.
    const Text open = state_get("app.open");
    const bool opened = !open.empty() && open_program(open, path_resolve(project)) == 0;
    toast(icon("check") + "  Desktop app " + name + " " + (fresh ? Text("created") : "updated to v" + version) +
          (opened ? " — opening it" : ""));
}

} // namespace

// ---- starting a build ----

void desktop_app_build_start(std::string_view project, std::string_view version_folder, std::int64_t version) {
    // Checked before the queue, so a version that cannot be built never replaces a request already
    // waiting.
    if (!path_exists(path_resolve(Text(version_folder) + "/main.tq"))) {
        state_append("output", {Text(kNotUpdated), "v", int_to_text(version), " has no main.tq."});
        return;
    }
    // The "app." keys belong to the running build and must not change under it, so the request
    // waits as three lines: project, folder, version. There is one place, and a newer request
    // replaces the older.
    if (!state_get("app.phase").empty()) {
        state_set("app.queued", Text(project) + "\n" + Text(version_folder) + "\n" + int_to_text(version));
        return;
    }
    const Text files = "{" + collect_files(version_folder, "", "") + "}";
    state_set("app.proj", project);
    state_set("app.v", int_to_text(version));
    // A plain text search through all collected files. "1" makes desktop_app_install leave out the
    // wrapper that holds a terminal open, and has the app opened once placed.
    state_set("app.win", files.find("window(") != Text::npos ? "1" : "0");
    // A failure here returns with the phase still empty, so nothing is left waiting for a job that
    // was never started.
    const AppId id = app_id_for_install(project);
    if (!id.message.empty()) {
        state_append("output", {Text(kNotUpdated), "Studio couldn't store the app's id: ", id.message, "."});
        return;
    }
    const Text body = "{\"files\":" + files + "," + json_pair("main", "main.tq") + "," + json_pair("app", project) + "," +
                      json_pair("target", "linux") + ",\"pack\":\"zip\",\"stamp\":{" + json_pair("app_id", id.id) +
                      "},\"publish\":true}";
    core_request("appbuild", "/v1/compile", body, CoreWork::Long);
    // Only now: the step must never take an earlier build's finished job for this one.
    state_set("app.phase", "compiling");
}

// Makes at most one move per call: idle starts the queued request, "compiling" and "placing" wait
// for their jobs. Each taker either clears the phase or moves it on, so an answer is taken once.
void desktop_app_step() {
    const Text phase = state_get("app.phase");
    if (phase.empty()) {
        const Text queued = state_get("app.queued");
        if (queued.empty())
            return;
        // The parts are read in the order desktop_app_build_start joined them; the two must change
        // together.
        Splitter parts(queued, "\n");
        const auto project = parts.next(), folder = parts.next(), version = parts.next();
        // Emptied before the start, so a request that is turned down, say for lack of a main.tq,
        // is not tried again at every step.
        state_set("app.queued", "");
        if (project && folder && version)
            desktop_app_build_start(*project, *folder, text_to_int_or(*version, 0));
    } else if (phase == "compiling") {
        if (job_done("appbuild"))
            take_build_answer();
    } else if (phase == "placing") {
        if (job_done("appplace"))
            take_placing_answer();
    }
}

} // namespace studio
