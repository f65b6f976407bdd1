// Core requests, the session and request signatures.
// Sections: base address · signatures · session · requests
#include "studio/account/core.h"

#include "studio/account/device.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/url.h"

#include <chrono>

namespace studio {

using namespace tarq;

// ---- base address ----

const Text& core_base_url() {
    static const Text s_url = url_setting_with_override("TARQ_CORE_URL", TARQ_CORE_URL);
    return s_url;
}

// ---- signatures ----

namespace {

Text timestamp_now() {
    double now = now_seconds();
    return float_to_text(now < 0 ? 0 : now, 6);
}

Text fresh_nonce() { return hex_lower(random_bytes(12)); }

} // namespace

Text request_signature(std::string_view secret, std::string_view path, std::string_view ts, std::string_view nonce,
                       std::string_view body) {
    Text message = Text(path) + "|" + Text(ts) + "|" + Text(nonce) + "|" + hex_lower(sha256(body));
    return hmac_sha256_hex(secret, message);
}

Text session_signature(std::string_view secret, std::string_view device_id, std::string_view ts,
                       std::string_view nonce) {
    return hmac_sha256_hex(secret, "session|" + Text(device_id) + "|" + Text(ts) + "|" + Text(nonce));
}

// ---- session ----

namespace {

using Clock = std::chrono::steady_clock;

// A Core that accepts and never answers must end a background request, and give the window back
// from a renewal, within seconds, not after the engine's five minutes.
HttpLimits core_limits() {
    HttpLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.total = std::chrono::seconds(15);
    return limits;
}

// The token goes into a header line as it is: bytes a line cannot carry (CR, LF, NUL, other
// controls) or that our engine refuses would split or break every request.
bool fits_header_line(std::string_view token) {
    for (char c : token) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    return !token.empty();
}

// After a renewal fails, background requests go out without renewing for a while: a Core that
// doesn't answer must not freeze the window once per request.
constexpr auto background_renew_pause = std::chrono::seconds(15);
Clock::time_point s_background_renew_after{};

enum class Caller { Background, Blocking };

// Renews through "/v1/session"; the new token, or empty when the renewal failed.
Text renew_session(const Text& device_id) {
    Text ts = timestamp_now(), nonce = fresh_nonce();
    Text sig = session_signature(device_field("secret"), device_id, ts, nonce);
    Text body = "{" + json_pair("device_id", device_id) + "," + json_pair("ts", ts) + "," + json_pair("nonce", nonce)
              + "," + json_pair("sig", sig) + "}";
    HttpReply reply = http_send_limited(core_base_url() + "/v1/session", body, {}, core_limits());
    LastHttpStatus = reply.status;
    const Text& answer = reply.body;
    // A 200 without a token or a lifetime is a failed renewal like any other.
    if (reply.status != 200 || !json_valid(answer) || json_kind(answer, "token") != "string"
        || (json_kind(answer, "expires_in") != "int" && json_kind(answer, "expires_in") != "float"))
        return {};
    Text token = json_text(answer, "token");
    if (!fits_header_line(token))
        return {};
    state_set("core.token", token);
    state_set("core.token_exp", float_to_text(now_seconds() + json_float(answer, "expires_in"), 3));
    return token;
}

std::vector<Text> auth_headers(std::string_view path, std::string_view body, Caller caller) {
    Text token = state_get("core.token");
    Text expiry = state_get("core.token_exp");
    bool valid = !token.empty() && !expiry.empty() && text_to_float(expiry) > now_seconds() + 30;
    if (!valid) {
        token.clear();
        Text id = device_field("id");
        bool may_renew = caller == Caller::Blocking || Clock::now() >= s_background_renew_after;
        if (!id.empty() && may_renew) {
            token = renew_session(id);
            if (token.empty())
                s_background_renew_after = Clock::now() + background_renew_pause;
        }
    }
    Text ts = timestamp_now(), nonce = fresh_nonce();
    Text sig = request_signature(device_field("secret"), path, ts, nonce, body);
    return {"Authorization: Bearer " + token, "X-TS: " + ts, "X-Nonce: " + nonce, "X-Sig: " + sig};
}

} // namespace

std::vector<Text> core_auth_headers(std::string_view path, std::string_view body) {
    return auth_headers(path, body, Caller::Blocking);
}

// ---- requests ----

void core_request(std::string_view job, std::string_view path, std::string_view body) {
    core_request_after(job, path, body, nullptr);
}

void core_request_after(std::string_view job, std::string_view path, std::string_view body, JobAfter after) {
    auto headers = auth_headers(path, body, Caller::Background);
    job_start_http_after(job, core_base_url() + Text(path), body, std::move(headers), core_limits(),
                         std::move(after));
}

namespace {

// The blocking requests wait on the window: a silent Core gives it back within the Core's limits.
Text post_limited(const Text& url, std::string_view body, const std::vector<Text>& headers) {
    HttpReply reply = http_send_limited(url, body, headers, core_limits());
    LastHttpStatus = reply.status;
    return reply.body;
}

} // namespace

Text core_post(std::string_view path, std::string_view body) {
    Text url = core_base_url() + Text(path);
    Text answer = post_limited(url, body, auth_headers(path, body, Caller::Blocking));
    if (LastHttpStatus != 403)
        return answer;
    state_set("core.token", "");
    return post_limited(url, body, auth_headers(path, body, Caller::Blocking));
}

Text core_post_unsigned(std::string_view path, std::string_view body) {
    return post_limited(core_base_url() + Text(path), body, {});
}

} // namespace studio
