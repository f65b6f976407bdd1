// The sentences for Core answers that were not accepted: every Core failure gets its words here.
#include "studio/account/account.h"
#include "studio/account/answers.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

// The Core's "error" member, cut to a sentence's length, when the body is JSON and it is a string;
// nothing otherwise.
bool error_string(std::string_view body, Text& out) {
    if (!json_valid(body) || json_kind(body, "error") != "string")
        return false;
    out = answer_text_cut(json_text(body, "error"), sentence_chars);
    return true;
}

} // namespace

Text core_error_text(std::string_view body, std::int64_t status) {
    if (status == 0 && body.starts_with(http_timed_out))
        return "Tarq didn't answer in time — try again.";
    if (status == 0)
        return "Can't reach Tarq right now — check the internet connection. (" + Text(body) + ")";
    if (status == 403)
        return "Tarq didn't accept this device's key. Try again; if it keeps happening, sign out and back in.";
    Text error;
    if (status == 429 || status == 503)
        return error_string(body, error) ? error : Text("Tarq is busy right now — try again in a moment.");
    if (status == 451 && json_valid(body) && json_has(body, "terms_required")) {
        state_set("terms.ok", "");
        state_set("boot", "");
        return "Please accept the Tarq License & Royalties to keep building.";
    }
    if (status == 423 || status == 451) {
        if (error_string(body, error))
            return error;
        return "Tarq can't build for this account right now (" + int_to_text(status) + ").";
    }
    // A success whose body is no JSON was cut short or garbled on the way: no "error 200" riddle.
    if (status >= 200 && status < 300 && !json_valid(body))
        return "Tarq's answer was incomplete — please try again.";
    // Here any "error" member counts, whatever its kind.
    if (json_valid(body) && json_has(body, "error"))
        return answer_text_cut(json_text(body, "error"), sentence_chars);
    return "Tarq Core error " + int_to_text(status);
}

Text signin_error_text(std::string_view body, std::int64_t status) {
    Text error;
    if (status != 0 && error_string(body, error))
        return error;
    return core_error_text(body, status);
}

} // namespace studio
