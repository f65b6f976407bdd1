// Submitting a change of Studio: the dialog that asks the developer to confirm it, the marker file
// through which an AI tool asks for it, the Core's answer, and following it until it is decided.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

void set_due_in(const char* key, double seconds) { state_set(key, shortest_decimal(dev_now() + seconds)); }

// The answer's member when it is a string, else nothing: a status answer of the wrong shape is
// taken as no answer.
std::optional<Text> string_member(std::string_view reply, std::string_view path) {
    if (json_kind(reply, path) != "string")
        return std::nullopt;
    return json_text(reply, path);
}

void follow_decided(std::string_view reply, const Text& state) {
    studio_source_info_set("submission", "");
    if (state == "accepted") {
        const Text version = json_text(reply, "version");
        Text text;
        if (version_newer(version, studio_version())) {
            state_set("update", version);
            text = "✓ Accepted — the owner approved it and Tarq Studio " + version
                + " is live for everyone. Press Update (top bar) to get it, and get a fresh copy of the source "
                  "before the next change.";
        } else {
            text = "✓ Accepted — Tarq Studio " + version
                + " is live for everyone. Get a fresh copy of the source before the next change.";
        }
        studio_status_set(text);
        toast(icon("check") + "  Studio " + version + " is live");
        return;
    }
    studio_status_set("✕ Not adopted by the Tarq Core:\n" + json_text(reply, "reason"));
    toast("Studio submission not adopted — see Output");
}

// A 200 JSON status answer: its state, and what each state needs besides, are there as strings.
bool status_answer_well_formed(std::string_view reply) {
    const auto state = string_member(reply, "state");
    if (!state)
        return false;
    const char* needed = *state == "accepted" ? "version" : *state == "rejected" ? "reason" : "note";
    return string_member(reply, needed).has_value();
}

void status_answer(std::string_view reply) {
    const Text state = json_text(reply, "state");
    state_set("se.state", state);
    if (state == "accepted" || state == "rejected")
        return follow_decided(reply, state);
    if (state == "pending")
        set_due_in("se.next", 60);
    const Text note = json_text(reply, "note");
    if (note == state_get("se.lastnote"))
        return;
    state_set("se.lastnote", note);
    studio_status_set(state == "pending"
                          ? Text("Your Studio change passed every check and is waiting for the owner's approval. You "
                                 "can keep working (and submit again).")
                          : "The Tarq Core is checking your Studio: " + note + "…");
}

} // namespace

void studio_submit_dialog_open(std::string_view description) {
    state_set("dialog", "se-submit");
    state_set("dialog.text", text_trim(description));
}

void submit_marker_section() {
    if (!(time_or_zero(state_get("se.req.next")) < dev_now()))
        return;
    set_due_in("se.req.next", 2);
    const Text marker = path_resolve(Text(studio_source_folder) + "/.tarq-studio-submit.txt");
    if (!path_exists(marker) || !state_get("dialog").empty())
        return;
    const Text description = text_trim(file_read_text(marker));
    if (description.empty())
        return;
    // Left full, the file would open the dialog again every 2 s: said once, until it changes.
    if (Text why = try_file_write(marker, ""); !why.empty()) {
        if (state_get("se.req.fail") != why) {
            state_set("se.req.fail", why);
            studio_status_set("The submit marker file couldn't be emptied, so no submission was opened: " + why);
        }
        return;
    }
    state_set("se.req.fail", "");
    studio_submit_dialog_open(description);
}

void submission_answer_section() {
    if (state_get("se.phase") != "submitting" || !job_done("se-submit"))
        return;
    state_set("se.phase", "");
    const Text reply = job_result("se-submit");
    const std::int64_t status = job_status("se-submit");
    const auto id = status == 200 && json_valid(reply) ? string_member(reply, "id") : std::nullopt;
    const auto message = id ? string_member(reply, "message") : std::nullopt;
    if (!id || !message)
        return studio_status_set("Not submitted: " + core_error_text(reply, status));
    studio_source_info_set("submission", *id);
    state_set("se.state", "queued");
    studio_status_set(*message);
    set_due_in("se.next", 3);
}

void submission_follow_section() {
    const Text state = state_get("se.state");
    if (state == "accepted" || state == "rejected")
        return;
    if (state_get("se.st.phase") != "asking") {
        if (!(time_or_zero(state_get("se.next")) < dev_now()))
            return;
        // The record is a file: with nothing to follow it is looked at again in 2 s, not every frame.
        const Text id = studio_source_info_get("submission");
        if (id.empty())
            return set_due_in("se.next", 2);
        core_request("se-status", "/v1/studio/status", "{" + json_pair("id", id) + "}");
        state_set("se.st.phase", "asking");
        return;
    }
    if (!job_done("se-status"))
        return;
    state_set("se.st.phase", "");
    // A pull meanwhile ended the following: its answer is no longer wanted.
    if (studio_source_info_get("submission").empty())
        return;
    set_due_in("se.next", 5);
    const Text reply = job_result("se-status");
    const std::int64_t status = job_status("se-status");
    if (status == 200 && json_valid(reply) && status_answer_well_formed(reply))
        return status_answer(reply);
    if (status == 403)
        state_set("core.token", "");
    if (status >= 400 && status <= 499 && status != 403 && status != 429) {
        studio_source_info_set("submission", "");
        state_set("se.state", "");
        studio_status_set("Stopped following your last Studio submission: " + core_error_text(reply, status));
        return;
    }
    set_due_in("se.next", 60);
}

} // namespace studio
