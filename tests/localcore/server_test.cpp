// The HTTP side of the local Core: bounded bodies, compressed bodies, idle connections.
#include "localcore/server.h"

#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/test_server.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::gzip_compress;
using tarq::testing::LocalCore;

namespace {

// Drives the local Core over loopback sockets and checks what a client sees: the status a body
// gets for its size, encoding and framing, what reaches the Core's log, and how connections are
// served. The body tests build requests as raw text, since they need lengths and framing an
// ordinary client would not send, pass them to raw_exchange and read the status with raw_status.
// The connection tests open sockets themselves, one to crowd the Core with idle peers, the other
// to inspect a socket option. The blank line that ends a head is added here, so each header in
// `extra` must bring its own CRLF.
std::string post_head(int port, const std::string& extra) {
    return "POST /v1/probe HTTP/1.1\r\nHost: 127.0.0.1:" + int_to_text(port)
         + "\r\nContent-Type: application/json\r\nConnection: close\r\n" + extra + "\r\n";
}

// Frames the bytes as one chunk followed by the zero chunk that ends the body. The size is in
// hexadecimal and counts the data alone: the 7 bytes of {"y":2} are announced as "7". Empty input
// would make the first chunk the ending one, so callers pass at least one byte.
std::string chunked(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n0\r\n\r\n";
}

TEST(CoreBodies, LargeOrOddBodiesAreRefusedUnread) {
    LocalCore core;
    // One byte over the limit once inflated, yet a run of equal letters compresses to a small
    // fraction of that. Its Content-Length is therefore well within bounds, and only the inflated
    // size can bring the 413.
    std::string huge = gzip_compress(std::string(localcore::max_body_bytes + 1, 'a'));
    std::string small = gzip_compress("{\"x\":1}");
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string logged_body; // the body the Core saw, for requests it took
    } cases[] = {
        {"a length over 64 MiB, nothing sent",
         post_head(core.port(), "Content-Length: " + int_to_text(localcore::max_body_bytes + 1) + "\r\n"), 413, ""},
        {"gzip that inflates past 64 MiB",
         post_head(core.port(), "Content-Encoding: gzip\r\nContent-Length: " + int_to_text(huge.size()) + "\r\n") + huge,
         413, ""},
        {"gzip sent in chunks", post_head(core.port(), "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n")
                                    + chunked(small), 411, ""},
        {"a length that is no number", post_head(core.port(), "Content-Length: 1e3\r\n"), 400, ""},
        {"small gzip, inflated",
         post_head(core.port(), "Content-Encoding: gzip\r\nContent-Length: " + int_to_text(small.size()) + "\r\n") + small,
         403, "{\"x\":1}"},
        {"small chunks", post_head(core.port(), "Transfer-Encoding: chunked\r\n") + chunked("{\"y\":2}"), 403,
         "{\"y\":2}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the log checks below see this request alone.
        core.clear_log();
        std::string answer = raw_exchange(core.port(), c.request);
        EXPECT_EQ(raw_status(answer), c.status) << answer;
        auto log = core.received();
        // An empty logged_body means the request must not appear in the log at all. The two bodies
        // that are taken carry no signature lines and end in 403, but they are logged in decoded
        // form, without gzip or chunk framing.
        if (c.logged_body.empty()) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].body, c.logged_body);
        }
    }
}

TEST(CoreBodies, WhatFollowsARefusedBodyIsNeverTakenForARequest) {
    LocalCore core;
    // Written out instead of using post_head, which adds "Connection: close". Without that line
    // HTTP/1.1 keeps the connection open, so a second request on it would be legitimate.
    std::string head = "POST /v1/probe HTTP/1.1\r\nHost: 127.0.0.1:" + int_to_text(core.port())
                     + "\r\nContent-Type: application/json\r\nContent-Length: "
                     + int_to_text(localcore::max_body_bytes + 1) + "\r\n\r\n";
    // A complete request in itself, sent where the refused body would be. A Core that went on
    // parsing after the 413 would find it and answer it.
    std::string inner = "POST /v1/inner HTTP/1.1\r\nHost: 127.0.0.1:" + int_to_text(core.port())
                      + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    std::string answer = raw_exchange(core.port(), head, 10, inner);
    EXPECT_EQ(raw_status(answer), 413) << answer;
    // The search starts at offset 1 to pass over the status line that opens the answer; a hit
    // further on would be a second answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    EXPECT_EQ(core.received_paths(), "");
}

// More idle connections than the Core has threads for: the ones idle longest are closed, and a
// signed request is still answered at once.
TEST(CoreConnections, IdleConnectionsDoNotStallASignedRequest) {
    LocalCore core;
    SignedClient client(core);
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(core.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    // connect() can return before the Core has accepted the connection, so the pause gives it time
    // to take up the idle ones first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HttpLimits limits;
    limits.total = std::chrono::milliseconds(1000);
    HttpReply reply = http_send_limited(core.url() + "/v1/probe", "{}", client.headers("/v1/probe", "{}"), limits);
    // The unsigned probes above get 403 for this same path, so 404 shows that the signature was
    // accepted and only the path is unknown.
    EXPECT_EQ(reply.status, 404u) << reply.body;
    for (int fd : idle)
        ::close(fd);
}

// Connections are answered without the Nagle delay, which made a keep-alive client wait about
// 40 ms for every answer.
TEST(CoreConnections, AnswersGoOutWithoutTheNagleDelay) {
    // Run inside the test process, not through LocalCore, because the option has to be read from
    // the server's own socket.
    localcore::Server server(localcore::Options{});
    int port = server.start();
    ASSERT_GT(port, 0);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
    char answer[256];
    // Once an answer has arrived the Core has surely accepted the connection, so its descriptor
    // exists before the search begins.
    ASSERT_GT(::read(fd, answer, sizeof answer), 0);
    // The Core's end of the connection is in this process: find it by its local port.
    int found = 0;
    // Descriptors 0 to 2 are the standard streams. Numbers that are closed or are no socket make
    // getsockname fail and are passed over.
    for (int other = 3; other < 1024; ++other) {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (other == fd || ::getsockname(other, reinterpret_cast<sockaddr*>(&local), &size) != 0
            || local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        sockaddr_in peer{};
        size = sizeof peer;
        if (::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
            continue;   // the listening socket
        int on = 0;
        socklen_t length = sizeof on;
        ASSERT_EQ(::getsockopt(other, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
        EXPECT_EQ(on, 1);
        ++found;
    }
    // Without this count the test would also pass when the loop matched no socket and checked
    // nothing.
    EXPECT_EQ(found, 1);
    ::close(fd);
    server.stop();
}

} // namespace
