// The publishing terms: the gate every publish passes, the page's opening and closing, its two
// answers, and the publish taken up again once the terms are accepted.
#include "studio/publish/publish.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/shell/shell.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

namespace studio {

using namespace tarq;

LicenseCheck publish_license_check() {
    if (state_get("pl.ok") == "1")
        return {};
    const Text answer = core_post("/v1/publish_license", "{}");
    const auto status = static_cast<std::int64_t>(LastHttpStatus);
    // Only an answer opens the gate: a network failure must not count as terms that need no accepting.
    if (status != 200 || !json_valid(answer))
        return {LicenseGate::Failed, core_error_text(answer, status)};
    if (json_string_or(answer, "accepted", "") == "yes" || json_kind(answer, "license") != "object") {
        state_set("pl.ok", "1");
        return {};
    }
    state_set("pl.doc", answer);
    state_set("pl.msg", "");
    return {LicenseGate::Show, {}};
}

Text publish_license_doc(std::string_view path) { return json_string_or(state_get("pl.doc"), path, ""); }

void publish_license_page_open(std::string_view note, std::string_view project, std::string_view from) {
    state_set("pl.note", note);
    state_set("pl.proj", project);
    state_set("pl.from", from);
    state_set("pl.back", state_get("view"));
    state_set("view", "plicense");
}

void publish_license_page_close() {
    const Text back = state_get("pl.back");
    state_set("view", back == "plicense" ? Text("editor") : back);
}

void publish_license_accept() {
    const Text body = "{" + json_pair("version", publish_license_doc("license.version")) + "," +
                      json_pair("text_hash", publish_license_doc("text_hash")) + "}";
    const Text answer = core_post("/v1/publish_license/accept", body);
    const auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status == 200) {
        state_set("pl.ok", "1");
        state_set("pl.full", "");
        state_set("pl.go", "1");
        publish_license_page_close();
    } else if (status == 409) {
        // The terms changed since they were fetched: the new ones are shown for another look.
        state_set("pl.ok", "");
        (void)publish_license_check();
        state_set("pl.msg", "The Publishing License was just updated. Please look over the new version.");
    } else {
        state_set("pl.msg", core_error_text(answer, status));
    }
}

void publish_license_not_now() {
    publish_license_page_close();
    toast("Not published — publishing needs the Tarq Publishing License");
}

void publish_terms_resume() {
    if (state_get("pl.go") != "1")
        return;
    state_set("pl.go", "");
    // An acceptance from the phone page publishes nothing; one for another project or while a
    // publish runs neither.
    if (state_get("pl.from") == "publish" && state_get("pl.proj") == current_project() && state_get("pub.phase").empty())
        publish_check_start(state_get("pl.note"));
}

} // namespace studio
