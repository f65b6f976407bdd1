#pragma once
// Requests to the Tarq Core: signed in the background as a named job, signed and blocking with one
// retry after a refused session, or unsigned and blocking. Main thread only. An answer past the cap
// of its kind (answers.h), or cut on its way, comes back as status 0 like no answer at all. Other
// areas take the caps and the cutting of answers' texts through this header.
#include "studio/account/answers.h"

#include "runtime/jobs.h"
#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// The Core's base address: the build setting, or TARQ_CORE_URL when it names a loopback address
// (any other value is ignored with one line on standard error). Read once per process.
const tarq::Text& core_base_url();

// How long a background request may take.
enum class CoreWork {
    Small, // 15 s in all, a session renewal included
    Long,  // a compile, a phone build, an upload: ended by a minute under a byte a second, or 10 minutes
};

// Starts job `job` posting `body` to the Core path; poll it with job_done/job_status/job_result.
// The job's own thread renews the session when it is due, so the window never waits on the Core.
// A request ended by its time limits has status 0 and a body starting with http_timed_out. With
// `after`, the job stores what that makes of the answer, on the job's thread too.
void core_request(std::string_view job, std::string_view path, std::string_view body,
                  CoreWork work = CoreWork::Small, tarq::JobAfter after = nullptr);
// Posts and waits, 15 s at most for the whole call (renewal and the retry included), with the wait
// cursor showing; the status is in LastHttpStatus. A 403 drops the session and retries once.
tarq::Text core_post(std::string_view path, std::string_view body);
// Posts without signature lines and waits, 15 s at most, with the wait cursor showing; the status
// is in LastHttpStatus.
tarq::Text core_post_unsigned(std::string_view path, std::string_view body);

// The four signature header lines for one request, renewing the session first when it is due (a
// renewal waits at most 15 s; a token holding bytes a header line cannot carry is no renewal).
// Any thread: one renewal runs at a time.
std::vector<tarq::Text> core_auth_headers(std::string_view path, std::string_view body);

// The signature of a request: HMAC-SHA256 over "path|ts|nonce|sha256(body)" with the hex secret.
tarq::Text request_signature(std::string_view secret, std::string_view path, std::string_view ts,
                             std::string_view nonce, std::string_view body);
// The signature of a session request: HMAC-SHA256 over "session|id|ts|nonce".
tarq::Text session_signature(std::string_view secret, std::string_view device_id, std::string_view ts,
                             std::string_view nonce);

} // namespace studio
