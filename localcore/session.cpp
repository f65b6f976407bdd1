// "/v1/session": a device proves itself with an HMAC over its id, a time stamp and a nonce,
// and gets a bearer token for a limited time. /test/ makes devices and sets the sessions' lifetime.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

namespace localcore {
namespace {

// The body is the client's exact member set: "device_id", "ts", "nonce" and "sig", all strings.
std::optional<Reply> check_session(Core& core, const Request& request) {
    const std::string& body = request.body;
    if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
        return error_reply(400, "the session request is not a JSON object");
    if (tarq::json_len(body, "") != 4)
        return error_reply(400, "the session request takes exactly device_id, ts, nonce and sig");
    for (const char* name : {"device_id", "ts", "nonce", "sig"})
        if (tarq::json_kind(body, name) != "string")
            return error_reply(400, std::string("the session request's ") + name + " is not a string");
    std::string id = string_member(body, "device_id"), ts = string_member(body, "ts");
    std::string nonce = string_member(body, "nonce"), sig = string_member(body, "sig");
    auto device = core.device(id);
    if (!device)
        return error_reply(403, "this device is not known");
    std::string expected = tarq::hmac_sha256_hex(device->secret, "session|" + id + "|" + ts + "|" + nonce);
    if (!constant_time_equal(sig, expected))
        return error_reply(403, "the session request's signature does not match");
    return core.take_nonce(ts, nonce);
}

Reply session(Core& core, const Request& request) {
    std::string error;
    auto token = core.new_session(string_member(request.body, "device_id"), error);
    if (!token)
        return error_reply(500, "the local Core could not keep the session: " + error);
    return {200, "{" + tarq::json_pair("token", *token) + ",\"expires_in\":"
                     + tarq::int_to_text(static_cast<std::int64_t>(core.session_lifetime())) + "}"};
}

// {"email":"..."} -> {"device_id","device_secret","email"}: a device as sign-in would make it.
Reply test_device(Core& core, const Request& request) {
    std::string error;
    auto device = core.make_device(string_member(request.body, "email"), error);
    if (!device)
        return error_reply(500, "the local Core could not keep the device: " + error);
    return {200, "{" + tarq::json_pair("device_id", device->id) + "," + tarq::json_pair("device_secret", device->secret)
                     + "," + tarq::json_pair("email", device->email) + "}"};
}

// {"seconds":"60"}: the lifetime of sessions made from now on (3600 when unreadable).
Reply test_session_lifetime(Core& core, const Request& request) {
    core.set_session_lifetime(static_cast<double>(tarq::text_to_int_or(tarq::json_text_or(request.body, "seconds", ""), 3600)));
    return {};
}

} // namespace

void add_session_endpoints(Core& core) {
    core.add_unsigned("/v1/session", session, check_session);
    core.add_test("/test/device", test_device);
    core.add_test("/test/session_lifetime", test_session_lifetime);
}

} // namespace localcore
