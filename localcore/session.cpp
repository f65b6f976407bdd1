// "/v1/session": a device proves itself with an HMAC over its id, a time stamp and a nonce,
// and gets a bearer token for a limited time.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

namespace localcore {
namespace {

std::string string_member(const std::string& json, const char* name) {
    return tarq::json_kind(json, name) == "string" ? tarq::json_text(json, name) : std::string();
}

Reply session(Core& core, const Request& request) {
    const std::string& body = request.body;
    if (!tarq::json_valid(body))
        return error_reply(400, "the session request is not JSON");
    std::string id = string_member(body, "device_id"), ts = string_member(body, "ts");
    std::string nonce = string_member(body, "nonce"), sig = string_member(body, "sig");
    auto device = core.devices().find(id);
    if (id.empty() || device == core.devices().end())
        return error_reply(403, "this device is not known");
    std::string expected = tarq::hmac_sha256_hex(device->second.secret, "session|" + id + "|" + ts + "|" + nonce);
    if (!constant_time_equal(sig, expected))
        return error_reply(403, "the session request's signature does not match");
    if (auto why = core.take_nonce(ts, nonce); !why.empty())
        return error_reply(403, why);
    std::string token = core.new_session(id);
    return {200, "{" + tarq::json_pair("token", token) + ",\"expires_in\":"
                     + tarq::int_to_text(static_cast<std::int64_t>(core.session_lifetime())) + "}"};
}

} // namespace

void add_session_endpoints(Core& core) { core.add_unsigned("/v1/session", session); }

} // namespace localcore
