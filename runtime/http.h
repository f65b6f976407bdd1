#pragma once
// The HTTP engine: every request is a POST with a JSON body, sent on the calling thread.
#include "runtime/text.h"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarq {

// Status and body of one request. Error statuses keep their body; no whole answer is status 0 with
// the body "network error: " + what went wrong: a reason in a few words ("couldn't connect", "timed
// out", "the connection was cut", "the answer was too large", ...), then the client's description in
// brackets.
struct HttpReply {
    std::uint64_t status = 0;
    Text body;
};

// The bounds of one exchange. The defaults are what every request of the program gets.
struct HttpLimits {
    std::uint64_t max_body_bytes = std::uint64_t(512) << 20; // decoded; a longer body fails the request
    std::chrono::milliseconds connect{30'000};
    std::chrono::milliseconds total{300'000}; // connecting, redirects, sending and reading together
    // When set, fewer than low_speed_bytes a second for low_speed_time ends the exchange (waiting
    // for the answer's head included), however much of `total` is left.
    std::uint32_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
};

// How the body of a reply without an answer begins when a time limit ended the exchange.
inline constexpr std::string_view http_timed_out = "network error: timed out";

// Sends one POST with the given header lines ("Name: value"). Blocks; any thread. Asks for gzip; the
// size cap counts the decoded bytes. A body that ends before its length or its last chunk, a reset
// or a timeout while it arrives, or a body past the cap is a failed request (status 0).
// A header line without ":" is skipped; one with an invalid name or value fails the request before
// anything is sent. Redirects are followed (at most 5) only within the same scheme, host and port.
HttpReply http_send(std::string_view url, std::string_view body, const std::vector<Text>& headers);
// As http_send, within the given limits.
HttpReply http_send_limited(std::string_view url, std::string_view body, const std::vector<Text>& headers,
                            const HttpLimits& limits);

// The reason of a failed request's body ("the connection was cut"), without the client's description;
// empty for any other body.
std::string_view http_failure_reason(std::string_view body);

// The status of the latest http_post on this thread (0 at start and when no answer came), read by
// the caller right after the call; one per thread, so a post on another thread never changes what
// the caller reads. http_send alone never touches it.
extern thread_local std::uint64_t LastHttpStatus;

// Blocking request for the caller's own thread: sends with http_send, leaves the status in
// LastHttpStatus and returns the body.
Text http_post(std::string_view url, std::string_view body, const std::vector<Text>& headers);

} // namespace tarq
