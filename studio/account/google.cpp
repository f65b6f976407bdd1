// Google sign-in: the authorization-code flow for installed applications with a proof key (S256),
// the browser sent back to a one-shot listener on 127.0.0.1, and the code handed to the Core.
// Sections: proof key and address · start · the browser's return
#include "studio/account/account.h"

#include "studio/account/core.h"
#include "studio/account/loopback.h"

#include "runtime/failure.h"
#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/listen.h"
#include "runtime/numbers.h"
#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/url.h"

namespace studio {

using namespace tarq;

// ---- proof key and address ----

Text google_verifier(std::string_view random_48) { return base64_encode(Base64::UrlSafe, random_48); }

Text google_challenge(std::string_view verifier) { return base64_encode(Base64::UrlSafe, sha256(verifier)); }

Text google_auth_url(std::string_view endpoint, std::string_view client_id, std::string_view redirect,
                     std::string_view challenge, std::string_view state) {
    return Text(endpoint) + "?client_id=" + url_encode(client_id) + "&redirect_uri=" + url_encode(redirect)
         + "&response_type=code&scope=openid%20email&code_challenge=" + Text(challenge)
         + "&code_challenge_method=S256&state=" + Text(state) + "&prompt=select_account";
}

Text google_auth_endpoint() { return url_setting_with_override("TARQ_GOOGLE_AUTH_URL", TARQ_GOOGLE_AUTH_URL); }

Text google_answer_page(std::string_view sentence) {
    return "<html><body style='font-family:-apple-system,Segoe UI,sans-serif;background:#1b1b1b;color:#eee;"
           "display:flex;align-items:center;justify-content:center;height:100vh'><div style='text-align:center'>"
           "<h2>Tarq Studio</h2><p>"
         + Text(sentence) + "</p></div></body></html>";
}

namespace {

const char* const s_client_id = TARQ_GOOGLE_CLIENT_ID;
const char* const s_waiting = "Finish signing in with Google in your browser…";
const char* const s_cancelled = "Google sign-in was cancelled.";
const char* const s_all_set_page = "All set — you can close this tab and go back to Tarq Studio.";
const char* const s_cancelled_page = "Sign-in was cancelled — go back to Tarq Studio.";

} // namespace

// ---- start ----

void signin_google_begin() {
    Text verifier = google_verifier(random_bytes(48));
    Text state = random_hex();
    // Connections still being read belong to an earlier start.
    listen_stop();
    std::uint16_t port = 0;
    try {
        port = listen_once();
    } catch (const Failure&) {
        state_set("signin.msg", "Studio couldn't open a local port for Google sign-in — use the e-mail code instead.");
        return;
    }
    Text redirect = "http://127.0.0.1:" + int_to_text(port);
    state_set("g.verifier", verifier);
    state_set("g.state", state);
    state_set("g.redirect", redirect);
    Text challenge = google_challenge(verifier);
    // Whether a browser opens is not known; the wait card's Cancel is the way out.
    (void)open_url(google_auth_url(google_auth_endpoint(), s_client_id, redirect, challenge, state));
    state_set("signin.step", "google");
    state_set("signin.msg", s_waiting);
}

void signin_google_cancel() {
    listen_stop();
    state_set("signin.step", "");
    state_set("signin.msg", "");
}

// ---- the browser's return ----

void signin_google_receive() {
    // A flood of strangers' requests gets a few answers a frame; the rest wait for the next one.
    for (int handled = 0; handled < 16; ++handled) {
        std::optional<LoopbackRequest> request = listen_poll();
        if (!request)
            return;
        // Another start's browser, or any other local client: it learns nothing and ends nothing.
        const Text stored = state_get("g.state");
        if (stored.empty() || url_query_param(request->target(), "state") != stored) {
            request->answer(google_answer_page(s_cancelled_page));
            continue;
        }
        listen_stop();
        state_set("signin.step", "");
        Text code = url_query_param(request->target(), "code");
        if (code.empty()) {
            // Google sends an error member instead, for one when the user declined.
            request->answer(google_answer_page(s_cancelled_page));
            state_set("signin.msg", s_cancelled);
            return;
        }
        request->answer(google_answer_page(s_all_set_page));
        Text body = "{" + json_pair("code", code) + "," + json_pair("code_verifier", state_get("g.verifier")) + ","
                  + json_pair("redirect_uri", state_get("g.redirect")) + ","
                  + json_pair("device_name", signin_device_name) + "}";
        Text reply = core_post_unsigned("/v1/auth/google", body);
        signin_finish(reply, static_cast<std::int64_t>(LastHttpStatus));
        return;
    }
}

} // namespace studio
