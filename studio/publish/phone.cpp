// The phone build: the live version built by the Core as a Home Screen web app ("phoneweb") and then
// as an Android file ("phoneapk"), chained by the per-frame step, the Android file saved in the
// project's "Phone app" folder.
// Sections: the request · the answers · the step
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/projects/projects.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kNotHosted =
    "The Android app file is saved in the project's \"Phone app\" folder — send it to an Android phone and tap it "
    "to install.\n\nThe iPhone (Home Screen) version needs Tarq's app hosting, which is being switched on. Try Put "
    "on your phone again soon.";

// ---- the answers ----

// The "qr" rows joined by ","; "" unless "qr" is an array of strings. Quotes and commas inside a row
// are dropped, so the joined text always splits back into the rows.
Text joined_qr_rows(const Text& answer) {
    if (json_kind(answer, "qr") != "array")
        return Text();
    Text joined;
    bool first = true;
    for (const Text& item : json_texts(answer, "qr")) {
        if (item.empty() || item.front() != '"')
            return Text();
        Text row;
        for (char c : json_string_or("{\"r\":" + item + "}", "r", ""))
            if (c != '"' && c != ',')
                row += c;
        joined += (first ? "" : ",") + row;
        first = false;
    }
    return joined;
}

// Saves the Android file of the answer as "<project>/Phone app/<project>.apk": only through a path
// free of links, with the folder made when missing. "" when saved, else the reason.
Text save_android_file(const Text& answer, const Text& project) {
    const Text folder = project + "/Phone app";
    const Text file = folder + "/" + project + ".apk";
    if (project.empty() || !path_free_of_links(project) || !path_free_of_links(folder) || !path_free_of_links(file))
        return file + " is reached through a link.";
    if (json_kind(answer, "apk") != "string")
        return "Tarq sent no Android file.";
    if (!path_exists(path_resolve(folder)))
        if (Text error = try_make_dir(path_resolve(folder)); !error.empty())
            return error;
    if (Text error = try_save_b64(path_resolve(file), json_text(answer, "apk")); !error.empty())
        return error;
    state_set("phone.file", file);
    return Text();
}

void take_android_answer() {
    state_set("phone.phase", "");
    if (phone_build_result("phoneapk"))
        return;
    const Text answer = job_result("phoneapk");
    const Text project = state_get("phone.proj");
    const Text saved = save_android_file(answer, project);
    if (!saved.empty())
        state_set("phone.msg", "The Android app file couldn't be saved: " + saved);
    if (json_text_or(answer, "hosting", "") == "true") {
        state_set("phone.apk", json_string_or(answer, "apk_url", ""));
        toast(icon("share") + "  " + project + " v" + state_get("phone.v") + " is ready for phones");
    } else if (saved.empty()) {
        state_set("phone.msg", kNotHosted);
    } else {
        state_append("phone.msg", {"\n\n", Text(kNotHosted)});
    }
}

} // namespace

// ---- the request ----

void phone_build_start(std::string_view job, std::string_view target) {
    const Text project = state_get("phone.proj");
    const std::int64_t version = text_to_int_or(state_get("phone.v"), 0);
    const Text files = "{" + collect_files(version_folder_path(project, version), "", "") + "}";
    const Text body = "{\"files\":" + files + "," + json_pair("main", "main.tq") + "," + json_pair("app", project) + "," +
                      json_pair("target", target) + ",\"stamp\":{" + json_pair("app_id", app_id_get(project).id) +
                      "},\"publish\":true}";
    core_request(job, "/v1/compile", body, CoreWork::Long);
}

bool phone_build_result(std::string_view job) {
    const Text answer = job_result(job);
    const std::int64_t status = job_status(job);
    if (status != 200 || !json_valid(answer)) {
        state_set("phone.msg", "Not built for phones: " + core_error_text(answer, status));
        return true;
    }
    if (json_text_or(answer, "ok", "") == "true")
        return false;
    state_set("phone.msg", "Tarq found problems building it for phones:\n\n" + json_text_or(answer, "messages", ""));
    return true;
}

void phone_build_begin(std::string_view project, std::int64_t version) {
    state_set("phone.proj", project);
    state_set("phone.v", int_to_text(version));
    for (const char* key : {"phone.msg", "phone.url", "phone.qr", "phone.apk", "phone.file"})
        state_set(key, "");
    phone_build_start("phoneweb", "phone-web");
    // Only now: the step must never read an earlier chain's finished job as this one's.
    state_set("phone.phase", "web");
}

// ---- the step ----

void phone_build_step() {
    const Text phase = state_get("phone.phase");
    if (phase == "web" && job_done("phoneweb")) {
        if (phone_build_result("phoneweb")) {
            state_set("phone.phase", "");
            return;
        }
        const Text answer = job_result("phoneweb");
        if (json_text_or(answer, "hosting", "") == "true") {
            state_set("phone.url", json_string_or(answer, "url", ""));
            state_set("phone.qr", joined_qr_rows(answer));
        }
        phone_build_start("phoneapk", "android");
        state_set("phone.phase", "android");
    } else if (phase == "android" && job_done("phoneapk")) {
        take_android_answer();
    }
}

} // namespace studio
