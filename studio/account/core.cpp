// Core requests, the session and request signatures.
// Sections: base address · signatures · session · requests
#include "studio/account/core.h"

#include "studio/account/answers.h"
#include "studio/account/device.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/url.h"
#include "runtime/window/shell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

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

// A Core that accepts and never answers must end a small request within seconds, not after the
// engine's five minutes: every blocking call gets this much in all, renewal and retry included.
constexpr auto small_budget = std::chrono::seconds(15);
constexpr auto connect_limit = std::chrono::seconds(10);

// A time-out that lands before the request is even sent reads like one the engine reports.
HttpReply timed_out() { return {0, Text(http_timed_out) + " (no time was left for the request)"}; }

// The limits of one exchange that must end by the deadline. Its answer is one of the Core's small
// JSON documents, and may be no larger than they can be.
HttpLimits limits_until(Clock::time_point deadline) {
    HttpLimits limits;
    limits.max_body_bytes = core_answer_cap;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    limits.total = left;
    limits.connect = std::min<std::chrono::milliseconds>(connect_limit, left);
    return limits;
}

// Long work (a compile, a phone build, an upload) may take minutes to answer; what ends it is a
// Core that goes quiet (under a byte a second for a minute) or ten minutes in all. Its answer may be
// as large as the path's kind of answer needs, and no larger.
HttpLimits long_work_limits(std::string_view path) {
    HttpLimits limits;
    limits.max_body_bytes = core_answer_cap_for(path);
    limits.connect = connect_limit;
    limits.total = std::chrono::minutes(10);
    limits.low_speed_bytes = 1;
    limits.low_speed_time = std::chrono::seconds(60);
    return limits;
}

HttpReply send_by(Clock::time_point deadline, std::string_view url, std::string_view body, const std::vector<Text>& headers) {
    if (Clock::now() >= deadline)
        return timed_out();
    return http_send_limited(url, body, headers, limits_until(deadline));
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

// One renewal at a time: background jobs renew on their own threads and a blocking call may come
// at the same moment; whoever waits for the lock finds the fresh session afterwards.
std::timed_mutex s_renewing;
// After a renewal fails, background requests go out without renewing for a while: a Core that
// doesn't answer must not hold every request up once per request.
constexpr auto background_renew_pause = std::chrono::seconds(15);
std::atomic<Clock::rep> s_background_renew_after{0};

enum class Caller { Background, Blocking };

// Who signs a request: the device record and the session as they stood when the request was asked
// for. A background request takes them on the window's thread, so a sign-out or another account's
// sign-in meanwhile never mixes one account's token with another's secret.
struct Signer {
    std::string id;
    std::string secret;
    std::string token; // empty: none good for more than 30 s
};

// The session token when it is good for more than 30 s, else empty.
Text valid_token() {
    Text token = state_get("core.token");
    Text expiry = state_get("core.token_exp");
    bool valid = !token.empty() && !expiry.empty() && text_to_float(expiry) > now_seconds() + 30;
    return valid ? token : Text();
}

Signer signer_now() { return {std::string(device_field("id")), std::string(device_field("secret")), std::string(valid_token())}; }

// Renews through "/v1/session" by the deadline; the new token, or empty when the renewal failed.
// The session is kept only while the device record is still the signer's.
Text renew_session(const Signer& signer, Clock::time_point deadline) {
    Text ts = timestamp_now(), nonce = fresh_nonce();
    Text sig = session_signature(signer.secret, signer.id, ts, nonce);
    Text body = "{" + json_pair("device_id", signer.id) + "," + json_pair("ts", ts) + "," + json_pair("nonce", nonce)
              + "," + json_pair("sig", sig) + "}";
    HttpReply reply = send_by(deadline, core_base_url() + "/v1/session", body, {});
    LastHttpStatus = reply.status;
    const Text& answer = reply.body;
    // A 200 without a token or a lifetime is a failed renewal like any other.
    if (reply.status != 200 || !json_valid(answer) || json_kind(answer, "token") != "string"
        || (json_kind(answer, "expires_in") != "int" && json_kind(answer, "expires_in") != "float"))
        return {};
    Text token = json_text(answer, "token");
    if (!fits_header_line(token))
        return {};
    if (device_field("id") == signer.id) {
        state_set("core.token", token);
        state_set("core.token_exp", float_to_text(now_seconds() + json_float(answer, "expires_in"), 3));
    }
    return token;
}

std::vector<Text> auth_headers(std::string_view path, std::string_view body, const Signer& signer, Caller caller,
                               Clock::time_point deadline) {
    auto may_renew = [caller] {
        return caller == Caller::Blocking || Clock::now().time_since_epoch().count() >= s_background_renew_after;
    };
    Text token = signer.token;
    if (token.empty() && !signer.id.empty() && may_renew()) {
        std::unique_lock renewing(s_renewing, std::defer_lock);
        // Another thread may have renewed for this device, or failed to, while this one waited.
        if (renewing.try_lock_until(deadline)) {
            if (device_field("id") == signer.id)
                token = valid_token();
            if (token.empty() && may_renew()) {
                token = renew_session(signer, deadline);
                if (token.empty())
                    s_background_renew_after = (Clock::now() + background_renew_pause).time_since_epoch().count();
            }
        }
    }
    Text ts = timestamp_now(), nonce = fresh_nonce();
    Text sig = request_signature(signer.secret, path, ts, nonce, body);
    return {"Authorization: Bearer " + token, "X-TS: " + ts, "X-Nonce: " + nonce, "X-Sig: " + sig};
}

} // namespace

std::vector<Text> core_auth_headers(std::string_view path, std::string_view body) {
    return auth_headers(path, body, signer_now(), Caller::Blocking, Clock::now() + small_budget);
}

// ---- requests ----

void core_request(std::string_view job, std::string_view path, std::string_view body, CoreWork work,
                  JobAfter after) {
    // Renewing may wait for the Core: that happens on the job's own thread, never the window's.
    // Plain strings go over to it: a Text shares its storage within one thread only.
    job_start_task(job, "a Core request",
                   [url = std::string(core_base_url()) + std::string(path), path = std::string(path),
                    body = std::string(body), work, signer = signer_now(), after = std::move(after)] {
                       auto deadline = Clock::now() + small_budget;
                       auto headers = auth_headers(path, body, signer, Caller::Background, deadline);
                       HttpReply reply = work == CoreWork::Long ? http_send_limited(url, body, headers, long_work_limits(path))
                                                                : send_by(deadline, url, body, headers);
                       JobResult result{std::int64_t(reply.status), std::move(reply.body)};
                       return after ? after(std::move(result)) : result;
                   });
}

namespace {

// The window waits on these: the wait cursor shows, and the whole call ends by the deadline.
Text post_by(Clock::time_point deadline, const Text& url, std::string_view body, const std::vector<Text>& headers) {
    HttpReply reply = send_by(deadline, url, body, headers);
    LastHttpStatus = reply.status;
    return reply.body;
}

} // namespace

Text core_post(std::string_view path, std::string_view body) {
    WaitCursor waiting;
    auto deadline = Clock::now() + small_budget;
    Text url = core_base_url() + Text(path);
    Text answer = post_by(deadline, url, body, auth_headers(path, body, signer_now(), Caller::Blocking, deadline));
    if (LastHttpStatus != 403)
        return answer;
    state_set("core.token", "");
    return post_by(deadline, url, body, auth_headers(path, body, signer_now(), Caller::Blocking, deadline));
}

Text core_post_unsigned(std::string_view path, std::string_view body) {
    WaitCursor waiting;
    return post_by(Clock::now() + small_budget, core_base_url() + Text(path), body, {});
}

} // namespace studio
