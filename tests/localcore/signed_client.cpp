// Requests signed by hand, and raw HTTP, for the local Core's tests.
#include "tests/localcore/signed_client.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarq;

namespace localcore_test {

// Plays a device towards the local Core, and offers a plain socket for requests that must go out
// byte for byte. The device's id and secret come from /test/device or from the caller;
// open_session signs a session body with the secret and keeps the token from the answer. After
// that, headers combines the token with a fresh signature for each request, and post and send
// carry those lines to the Core. A client built from an id and secret therefore needs open_session
// before its headers hold a token.
std::string timestamp(double seconds) { return float_to_text(seconds, 6); }
std::string timestamp_now() { return timestamp(now_seconds()); }
std::string fresh_nonce() { return hex_lower(random_bytes(12)); }

std::string session_body(const std::string& device_id, const std::string& secret, const std::string& ts,
                         const std::string& nonce) {
    // The signature covers the exact text of `ts` and `nonce` that also goes into the body. Both
    // are passed in as finished strings, so the signed and the sent form cannot differ.
    std::string sig = hmac_sha256_hex(secret, "session|" + device_id + "|" + ts + "|" + nonce);
    return "{" + json_pair("device_id", device_id) + "," + json_pair("ts", ts) + "," + json_pair("nonce", nonce) + ","
         + json_pair("sig", sig) + "}";
}

SignedClient::SignedClient(const tarq::testing::LocalCore& core, const std::string& email) : m_core(core) {
    std::string device = core.post("/test/device", "{" + json_pair("email", email) + "}");
    device_id = json_string_or(device, "device_id", "");
    secret = json_string_or(device, "device_secret", "");
    // GoogleTest's ASSERT_ macros cannot be used in a constructor, so a refusal is recorded as a
    // failure and construction carries on.
    EXPECT_FALSE(device_id.empty()) << device;
    HttpReply session = open_session();
    EXPECT_EQ(session.status, 200u) << session.body;
}

// The Core is held by reference and must outlive the client.
SignedClient::SignedClient(const tarq::testing::LocalCore& core, std::string id, std::string key)
    : device_id(std::move(id)), secret(std::move(key)), m_core(core) {}

HttpReply SignedClient::open_session() {
    HttpReply reply = http_send(m_core.url() + "/v1/session", session_body(device_id, secret, timestamp_now(), fresh_nonce()), {});
    // Any other status leaves an earlier token in place.
    if (reply.status == 200)
        token = json_string_or(reply.body, "token", "");
    return reply;
}

std::vector<Text> SignedClient::headers(const std::string& target, const std::string& body, const std::string& ts,
                                        const std::string& nonce) const {
    // For "/v1/probe" and "{}" the signed text is "/v1/probe|ts|nonce|" and the SHA-256 of "{}" in
    // hexadecimal. The body sent must match the one hashed here byte for byte.
    std::string message = target + "|" + ts + "|" + nonce + "|" + sha256_hex(body);
    return {"Authorization: Bearer " + token, "X-TS: " + ts, "X-Nonce: " + nonce,
            "X-Sig: " + hmac_sha256_hex(secret, message)};
}

std::vector<Text> SignedClient::headers(const std::string& target, const std::string& body) const {
    return headers(target, body, timestamp_now(), fresh_nonce());
}

HttpReply SignedClient::post(const std::string& target, const std::string& body, const std::string& signed_target) const {
    return send(target, body, headers(signed_target.empty() ? target : signed_target, body));
}

HttpReply SignedClient::send(const std::string& target, const std::string& body, const std::vector<Text>& lines) const {
    return http_send(m_core.url() + target, body, lines);
}

std::string raw_exchange(int port, const std::string& request, double timeout_s, const std::string& later) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end the
    // test process. A failed connect or a short send skips the reading and gives "".
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        if (!later.empty()) {
            // The pause keeps the later bytes from arriving together with the request. It comes
            // before the deadline is set, so it does not use up `timeout_s`.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::send(fd, later.data(), later.size(), MSG_NOSIGNAL);
        }
        // One deadline covers the whole read, so a peer that trickles bytes cannot extend it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            // The count is tested first because poll() takes a negative timeout as "wait for
            // ever".
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

int raw_status(const std::string& answer) {
    // "HTTP/1.1 " is 9 characters and the status takes the next three, hence at least 12:
    // "HTTP/1.1 413" gives 413.
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return static_cast<int>(text_to_int_or(answer.substr(9, 3), 0));
}

} // namespace localcore_test
