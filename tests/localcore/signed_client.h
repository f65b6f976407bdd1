#pragma once
// What the local Core's tests send it: requests signed by hand as Studio signs them (a device made
// through /test/device, its session, the four signature lines), and raw HTTP for what libcurl
// would not send.
#include "tests/support/local_core.h"

#include "runtime/http.h"

#include <string>
#include <vector>

namespace localcore_test {

// "1700000000.123456": the client's time stamp form, for `seconds` since the epoch.
std::string timestamp(double seconds);
std::string timestamp_now();
// 24 lower-case hexadecimal digits.
std::string fresh_nonce();
// The "/v1/session" body the client sends.
std::string session_body(const std::string& device_id, const std::string& secret, const std::string& ts,
                         const std::string& nonce);

class SignedClient {
public:
    // A new device of the Core for the account, with a session (the test fails when either is refused).
    explicit SignedClient(const tarq::testing::LocalCore& core, const std::string& email = "ada@example.com");
    // The same device on another (or restarted) Core, with no session yet.
    SignedClient(const tarq::testing::LocalCore& core, std::string device_id, std::string secret);

    // Posts a fresh "/v1/session" body; keeps the token on 200.
    tarq::HttpReply open_session();
    // The four header lines for this target (path and query as sent) and body.
    std::vector<tarq::Text> headers(const std::string& target, const std::string& body, const std::string& ts,
                                    const std::string& nonce) const;
    std::vector<tarq::Text> headers(const std::string& target, const std::string& body) const;
    // Posts to the target, signed for `signed_target` (the target itself when empty).
    tarq::HttpReply post(const std::string& target, const std::string& body = "{}",
                         const std::string& signed_target = "") const;
    tarq::HttpReply send(const std::string& target, const std::string& body,
                         const std::vector<tarq::Text>& headers) const;

    std::string device_id, secret, token;

private:
    const tarq::testing::LocalCore& m_core;
};

// Writes `request` to the port (and `later` a moment after) and reads until the peer closes or
// `timeout_s` passes; "" when nothing came back.
std::string raw_exchange(int port, const std::string& request, double timeout_s = 10, const std::string& later = "");
// The status of the first answer in a raw exchange's text, or 0.
int raw_status(const std::string& answer);

} // namespace localcore_test
