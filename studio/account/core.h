#pragma once
// Requests to the Tarq Core: signed in the background as a named job, signed and blocking with one
// retry after a refused session, or unsigned and blocking. Main thread only.
#include "runtime/jobs.h"
#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// The Core's base address: the build setting, or TARQ_CORE_URL when it names a loopback address
// (any other value is ignored with one line on standard error). Read once per process.
const tarq::Text& core_base_url();

// Starts job `job` posting `body` to the Core path; poll it with job_done/job_status/job_result.
// A Core that does not answer within 15 s ends the job with status 0.
void core_request(std::string_view job, std::string_view path, std::string_view body);
// As core_request, storing what `after` makes of the answer on the job's thread.
void core_request_after(std::string_view job, std::string_view path, std::string_view body, tarq::JobAfter after);
// Posts and waits, 15 s at most per request; the status is in LastHttpStatus. A 403 drops the
// session and retries once.
tarq::Text core_post(std::string_view path, std::string_view body);
// Posts without signature lines and waits, 15 s at most; the status is in LastHttpStatus.
tarq::Text core_post_unsigned(std::string_view path, std::string_view body);

// The four signature header lines for one request, renewing the session first when it is due (a
// renewal waits at most 15 s; a token holding bytes a header line cannot carry is no renewal).
std::vector<tarq::Text> core_auth_headers(std::string_view path, std::string_view body);

// The signature of a request: HMAC-SHA256 over "path|ts|nonce|sha256(body)" with the hex secret.
tarq::Text request_signature(std::string_view secret, std::string_view path, std::string_view ts,
                             std::string_view nonce, std::string_view body);
// The signature of a session request: HMAC-SHA256 over "session|id|ts|nonce".
tarq::Text session_signature(std::string_view secret, std::string_view device_id, std::string_view ts,
                             std::string_view nonce);

} // namespace studio
