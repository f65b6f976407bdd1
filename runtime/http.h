#pragma once
// The HTTP engine: every request is a POST with a JSON body, sent on the calling thread.
#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarq {

// Status and body of one request. Error statuses keep their body; no answer is status 0 with the
// body "network error: " + what went wrong.
struct HttpReply {
    std::uint64_t status = 0;
    Text body;
};

// Sends one POST with the given header lines ("Name: value"). Blocks; any thread.
HttpReply http_send(std::string_view url, std::string_view body, const std::vector<Text>& headers);

} // namespace tarq
