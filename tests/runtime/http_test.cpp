/*
 * Drives the HTTP client against servers on the loopback address: TestServer for scripted replies
 * and recorded requests, RawListener where the exact bytes matter. A request that gets no
 * complete, acceptable answer comes back as status 0 with a body that starts with "network error:
 * ", and http_failure_reason takes the short reason out of that text. http_send uses the default
 * limits, http_send_limited takes them from the caller, and http_post also leaves the status in
 * the per-thread LastHttpStatus. Handlers often capture locals by reference, so those locals must
 * stay alive and unchanged while a request runs.
 */
#include "runtime/http.h"

#include "tests/support/support.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using tarq::testing::run_child;
using tarq::testing::ScopedEnv;
using tarq::testing::TestReply;
using tarq::testing::TestRequest;
using tarq::testing::TestServer;
using tarq::testing::TestTls;

namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of a long body
// is not scanned.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// An address where nothing listens: a server's port, taken and given back.
std::string closed_url() {
    TestServer server;
    return server.url("/gone");
}

// The path is compared without the query, so a request for "/to?x=1" is found under "/to".
std::vector<TestRequest> requests_to(const TestServer& server, std::string_view path) {
    std::vector<TestRequest> out;
    for (auto& request : server.requests())
        if (request.path == path)
            out.push_back(request);
    return out;
}

// A body that shows where it was cut: every position holds a different-looking byte.
std::string patterned(std::size_t n) {
    std::string out;
    out.reserve(n);
    // Steps of 7 visit all 26 letters before one repeats, and i / 26 shifts each following row by
    // one: position 0 gives 'a', position 26 gives (182 + 1) % 26 = 1, 'b'. The whole pattern
    // repeats only after 676 bytes, so a lost or doubled piece shows up.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(char('a' + (i * 7 + i / 26) % 26));
    return out;
}

// Sends the request body back, so a test can tell from the reply that its body arrived.
TestReply echo(const TestRequest& request) { return {200, request.body}; }

// Takes one connection on a free loopback port and keeps the request head byte for byte, for what
// the test server's parser does not show (header order across names, empty values).
class RawListener {
public:
    // `answer` is sent as it stands after the request head; with `reset`, the connection then ends
    // with a reset instead of an orderly close.
    explicit RawListener(std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
                         bool reset = false)
        : m_answer(std::move(answer)), m_reset(reset) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
        // Since listen has succeeded before the constructor returns, a client can connect even if
        // the thread has not reached accept yet.
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, 1) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("can't open the raw listener");
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and all members, m_head included, are
        // constructed, because serve() uses them at once.
        m_thread = std::thread([this] { serve(); });
    }
    // Also works when no client ever came: the shutdown makes accept fail and serve() returns. The
    // socket is closed only after the join, so the thread can't be left using a descriptor number
    // that has been given out again.
    ~RawListener() {
        shutdown(m_socket, SHUT_RDWR); // ends a pending accept
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/raw"; }
    // The head, once the request has been answered.
    std::string head() {
        // Waiting for the thread also makes its writes to m_head visible here without a lock. It
        // blocks until a client has connected and been served, so call it after the request; a
        // second call finds nothing to join and returns the same head.
        if (m_thread.joinable())
            m_thread.join();
        return m_head;
    }

private:
    void serve() {
        int connection = accept(m_socket, nullptr, nullptr);
        if (connection < 0)
            return;
        char buffer[65536];
        // One recv may bring only part of the head, or the head with some of the body, so pieces
        // are gathered until the blank line appears.
        while (m_head.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            m_head.append(buffer, std::size_t(got));
        }
        // Cuts off any body bytes but keeps the line end of the last header, so a search for
        // "\r\nName: value\r\n" finds that header too.
        m_head = m_head.substr(0, m_head.find("\r\n\r\n") + 2);
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could
        // end the whole test program.
        send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        if (m_reset) {
            // Lingering switched on with a time of zero makes close() drop the connection with a
            // reset.
            linger abort{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(connection);
    }

    std::string m_answer;
    bool m_reset = false;
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    // Written by the serving thread and read only after it has been joined.
    std::string m_head;
};

} // namespace

TEST(HttpSend, SendsHeaderLinesAsTheServerReceivesThem) {
    using Values = std::vector<std::string>;
    // `sent` lists each header name with all the values the server must have received, in order;
    // `absent` lists names that must not arrive at all.
    struct Case {
        std::string what;
        std::vector<Text> lines;
        std::vector<std::pair<std::string, Values>> sent;
        std::vector<std::string> absent;
    } cases[] = {
        {"no lines", {},
         {{"Content-Type", {"application/json"}}, {"Accept-Encoding", {"gzip"}},
          {"User-Agent", {"Tarq/0.1.0 (linux; x86_64)"}}},
         {"Expect"}},
        {"no blank after the colon", {"X-TS:1700000000"}, {{"X-TS", {"1700000000"}}}, {}},
        {"blanks around name and value", {"  X-Nonce \t:  ab cd \t "}, {{"X-Nonce", {"ab cd"}}}, {}},
        {"a colon in the value", {"Authorization: Bearer a:b:c"}, {{"Authorization", {"Bearer a:b:c"}}}, {}},
        {"a line without a colon is skipped", {"NoColonHere", "X-After: 1"}, {{"X-After", {"1"}}}, {"NoColonHere"}},
        {"a lower-case content type replaces the default", {"content-type: text/plain; charset=utf-8"},
         {{"Content-Type", {"text/plain; charset=utf-8"}}}, {}},
        {"one name twice keeps both in order", {"X-A: 1", "X-A: 2"}, {{"X-A", {"1", "2"}}}, {}},
        {"Unicode white space is trimmed", {"X-A: v\xc2\xa0"}, {{"X-A", {"v"}}}, {}},
        {"a range asks for no compression", {"Range: bytes=0-9"}, {{"Range", {"bytes=0-9"}}}, {"Accept-Encoding"}},
        {"the caller's own accept-encoding", {"Accept-Encoding: identity"}, {{"Accept-Encoding", {"identity"}}}, {}},
        {"the caller's own user agent", {"User-Agent: probe/1"}, {{"User-Agent", {"probe/1"}}}, {}},
    };
    TestServer server;
    server.on_post("/h", echo);
    // Large enough that a client asking for "100 Continue" would do so.
    const std::string body = "{\"files\":\"" + patterned(2 << 20) + "\"}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One server takes all the cases, so the count before the call shows that exactly one
        // request was added and that the last one is this case's.
        std::size_t before = server.requests().size();
        HttpReply reply = http_send(server.url("/h"), body, c.lines);
        EXPECT_EQ(reply.status, 200u) << reply.body.substr(0, 200);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const TestRequest& got = requests.back();
        EXPECT_EQ(got.method, "POST");
        // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 2 MiB.
        EXPECT_TRUE(got.body == body);
        // Holds for every case: a caller's content type replaces the default, in whatever letter
        // case it is written, and never joins it.
        EXPECT_EQ(got.values("Content-Type").size(), 1u);
        for (const auto& [name, values] : c.sent)
            EXPECT_EQ(got.values(name), values) << name;
        for (const auto& name : c.absent)
            EXPECT_FALSE(got.header(name)) << name;
    }
}

// Order across different names and an empty value can be seen only in the raw head, so this uses
// RawListener.
TEST(HttpSend, PutsTheCallersLinesOnTheWireInOrder) {
    RawListener listener;
    HttpReply reply = http_send(listener.url(), "{}", {"X-B: 2", "X-Empty:", "NoColon", "X-A: 1"});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::string head = listener.head();
    auto b = head.find("\r\nX-B: 2\r\n");
    // libcurl takes a header line with nothing after the colon as an order to leave that header
    // out, so an empty value needs its own handling to reach the wire.
    auto empty = head.find("\r\nX-Empty:\r\n");
    auto a = head.find("\r\nX-A: 1\r\n");
    // npos is the largest value, so a missing header could satisfy the order checks below;
    // presence is settled first.
    ASSERT_NE(b, std::string::npos) << head;
    ASSERT_NE(empty, std::string::npos) << head;
    ASSERT_NE(a, std::string::npos) << head;
    EXPECT_LT(b, empty);
    EXPECT_LT(empty, a);
    EXPECT_TRUE(head.starts_with("POST /raw HTTP/1.1\r\n")) << head;
    EXPECT_EQ(head.find("NoColon"), std::string::npos) << head;
    // The first and last match being the same place means the default content type is not
    // repeated.
    EXPECT_EQ(head.find("Content-Type: application/json\r\n"), head.rfind("Content-Type: application/json\r\n"));
}

// A line break inside a value would start a header of its own, so such a line fails the whole
// request instead of being trimmed or skipped. This differs from a line without a colon, which is
// left out while the request goes on.
TEST(HttpSend, RefusesBadHeaderLinesBeforeSendingAnything) {
    struct Case {
        std::string what;
        std::vector<Text> lines;
    } cases[] = {
        {"empty name", {": value"}},
        {"blank name", {"  \t: value"}},
        {"CR LF in the value", {"X-Key: secret-one\r\nX-Injected: 1"}},
        {"LF in the value", {"X-Key: secret-one\nsecret-two"}},
        {"non-ASCII in the value", {"X-Key: s\xc3\xa9" "cret-one"}},
        {"DEL in the value", {"X-Key: secret-one\x7f"}},
        {"a blank inside the name", {"X Key: secret-one"}},
        {"a control character in the name", {"X-Key\x01: secret-one"}},
        {"a separator in the name, after a good line", {"X-Ok: 1", "(X-Key): secret-one"}},
        {"non-ASCII in the name", {"X-K\xc3\xa9y: secret-one"}},
    };
    TestServer server;
    // With a working handler in place, a line that slipped through would give status 200 and a
    // recorded request.
    server.on_post("/h", echo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply = http_send(server.url("/h"), "{}", c.lines);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_TRUE(starts_with(reply.body, "network error: ")) << reply.body;
        // Header values can be credentials and the description may end up in a log or on a screen,
        // so it must not quote them.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << "the description must not show the value";
    }
    // Checked once after all the cases: even the good line ahead of a bad one has not gone out.
    EXPECT_TRUE(server.requests().empty());
}

// An HTTP error is still an answer: the status and body come through unchanged, without the
// "network error: " prefix. The 204 case covers an answer that has no body.
TEST(HttpSend, ErrorStatusesKeepTheirBody) {
    struct Case {
        int status;
        std::string body;
    } cases[] = {
        {404, R"({"error":"no such endpoint"})"},
        {403, R"({"error":"token refused","code":"auth"})"},
        {503, "Service Unavailable"},
        {204, ""},
    };
    TestServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each round registers the path again with its own case. Capturing `c` by reference works
        // because the request finishes before the loop moves on.
        server.on_post("/e", [&](const TestRequest&) { return TestReply{c.status, c.body}; });
        HttpReply reply = http_send(server.url("/e"), "{}", {});
        EXPECT_EQ(reply.status, std::uint64_t(c.status));
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(HttpSend, ReplacesInvalidUtf8InTheBody) {
    TestServer server;
    server.on_post("/bad", [](const TestRequest&) { return TestReply{200, "ok \xff rest \xc3 é"}; });
    HttpReply reply = http_send(server.url("/bad"), "", {});
    EXPECT_EQ(reply.status, 200u);
    // EF BF BD is U+FFFD. The lone ff can't occur in UTF-8, and c3 opens a two-byte character that
    // the following blank does not complete, so each becomes one replacement, while the valid é
    // stays.
    EXPECT_EQ(reply.body, "ok \xEF\xBF\xBD rest \xEF\xBF\xBD é");
    EXPECT_EQ(server.requests().at(0).body, "");
}

// Besides a refused connection and malformed URLs, this covers schemes that libcurl itself may
// support, file and ftp, and a port above 65535. None of them may yield a status or a file's
// contents.
TEST(HttpSend, NoAnswerGivesStatusZeroAndADescription) {
    const std::string urls[] = {
        closed_url(),
        "not a url",
        "",
        "file:///etc/hostname",
        "ftp://127.0.0.1:1/",
        "http://127.0.0.1:99999/",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        HttpReply reply = http_send(url, "{}", {"Authorization: Bearer t"});
        EXPECT_EQ(reply.status, 0u);
        EXPECT_TRUE(starts_with(reply.body, "network error: ")) << reply.body;
        // The prefix alone is not enough; some description must follow it.
        EXPECT_GT(reply.body.size(), std::string_view("network error: ").size());
    }
}

// http_post returns only the body, so the status travels through LastHttpStatus. Each post
// overwrites it, a failed one with 0, and http_send does not touch it.
TEST(HttpPost, LeavesEachCallsStatusInLastHttpStatus) {
    TestServer server;
    server.on_post("/ok", [](const TestRequest&) { return TestReply{200, R"({"ok":true})"}; });
    server.on_post("/missing", [](const TestRequest&) { return TestReply{404, R"({"error":"gone"})"}; });
    EXPECT_EQ(http_post(server.url("/ok"), "{}", {}), R"({"ok":true})");
    EXPECT_EQ(LastHttpStatus, 200u);
    EXPECT_EQ(http_post(server.url("/missing"), "{}", {}), R"({"error":"gone"})");
    EXPECT_EQ(LastHttpStatus, 404u);
    // The job road leaves it alone.
    EXPECT_EQ(http_send(server.url("/ok"), "{}", {}).status, 200u);
    EXPECT_EQ(LastHttpStatus, 404u);
    EXPECT_TRUE(starts_with(http_post(closed_url(), "{}", {}), "network error: "));
    EXPECT_EQ(LastHttpStatus, 0u);
    http_post(server.url("/ok"), "{}", {});
    EXPECT_EQ(LastHttpStatus, 200u);
    // A post on another thread leaves this thread's status alone.
    std::thread([&] {
        // A new thread starts with its own value, 0, not with the 200 of the thread that created
        // it.
        EXPECT_EQ(LastHttpStatus, 0u);
        http_post(server.url("/missing"), "{}", {});
        EXPECT_EQ(LastHttpStatus, 404u);
    }).join();
    EXPECT_EQ(LastHttpStatus, 200u);
}

// The client asks for gzip by itself and hands back the decoded text, so callers don't see the
// compression.
TEST(HttpSend, DecodesGzipReplies) {
    const std::string body = "[" + patterned(200000) + "]";
    TestServer server;
    server.on_post("/z", [&](const TestRequest&) {
        TestReply reply{200, body};
        reply.gzip = true;
        return reply;
    });
    HttpReply reply = http_send(server.url("/z"), "{}", {});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_TRUE(reply.body == body);
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
}

// The cap is inclusive and counts bytes after decoding: 1000 pass and 1001 fail, with gzip or
// without. An answer past the cap is not handed over in part; it becomes a failed request.
TEST(HttpSend, FailsABodyPastTheCapOfItsDecodedBytes) {
    const std::size_t cap = 1000;
    struct Case {
        std::size_t length;
        bool gzip;
        bool whole;
    } cases[] = {{0, false, true},       {999, false, true},   {1000, false, true}, {1001, false, false},
                 {300000, false, false}, {1000, true, true},   {1001, true, false},
                 // A few KiB that inflate far past the cap.
                 {50000000, true, false}};
    TestServer server;
    HttpLimits limits;
    limits.max_body_bytes = cap;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.gzip ? " gzip" : ""));
        // The largest body is plain blanks, which are quick to build and shrink to a tiny fraction
        // of their size.
        const std::string body = c.length > 1000000 ? std::string(c.length, ' ') : patterned(c.length);
        server.on_post("/big", [&](const TestRequest&) {
            TestReply reply{200, body};
            reply.gzip = c.gzip;
            return reply;
        });
        HttpReply reply = http_send_limited(server.url("/big"), "{}", {}, limits);
        if (c.whole) {
            EXPECT_EQ(reply.status, 200u);
            EXPECT_TRUE(reply.body == body) << reply.body.size();
        } else {
            EXPECT_EQ(reply.status, 0u);
            EXPECT_EQ(reply.body, "network error: the answer was too large (over 1000 bytes)");
            // The reason leaves out the detail in parentheses, here the limit, so it stays the
            // same text for any cap.
            EXPECT_EQ(http_failure_reason(reply.body), "the answer was too large");
        }
    }
}

// The status line can arrive well before the body breaks off. The reply must then be status 0, not
// the 200 or 500 already received, or a caller would take half a body for a whole one.
TEST(HttpSend, ACutAnswerIsAFailedRequestWhateverItsHeadSaid) {
    const std::string body = patterned(100000);
    struct Case {
        int status;
        std::size_t sent;
    } cases[] = {{200, 3000}, {200, 1}, {500, 65536}, {200, 0}};
    TestServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " after " + std::to_string(c.sent));
        server.on_post("/cut", [&](const TestRequest&) {
            TestReply reply{c.status, body};
            // The server drops the connection after this many bytes of the 100000-byte body.
            reply.drop_after = c.sent;
            return reply;
        });
        HttpReply reply = http_send(server.url("/cut"), "{}", {});
        EXPECT_EQ(reply.status, 0u);
        EXPECT_TRUE(starts_with(reply.body, "network error: the connection was cut (")) << reply.body;
        EXPECT_EQ(http_failure_reason(reply.body), "the connection was cut");
    }
}

TEST(HttpSend, ABrokenTransportIsAFailedRequest) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    // The body {"ok":true} is 11 bytes long, b in a hex chunk size. So a Content-Length of 50
    // promises 39 bytes that never come, while the gzip case declares its 11 bytes correctly and
    // fails only when it is inflated, hence its different reason.
    struct Case {
        const char* name;
        std::string answer;
        bool reset;
        std::string_view reason;
    } cases[] = {
        {"a Content-Length longer than the body", head + "Content-Length: 50\r\n\r\n{\"ok\":true}", false,
         "the connection was cut"},
        {"a chunked body without its last chunk", head + "Transfer-Encoding: chunked\r\n\r\nb\r\n{\"ok\":true}\r\n",
         false, "the connection was cut"},
        {"a malformed chunk", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{\"ok\":true}\r\n0\r\n\r\n", false,
         "the connection was cut"},
        {"a reset in the middle of the body", head + "Content-Length: 50000\r\n\r\n{\"ok\":true," + patterned(20000),
         true, "the connection was cut"},
        {"a compressed body that does not inflate", head + "Content-Encoding: gzip\r\nContent-Length: 11\r\n\r\nnot gzip at",
         false, "the answer was damaged"},
        {"the whole answer, for comparison", head + "Content-Length: 11\r\n\r\n{\"ok\":true}", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A listener serves a single connection, so each case needs a new one.
        RawListener listener(c.answer, c.reset);
        HttpReply reply = http_send(listener.url(), "{}", {});
        // An empty reason marks the control case, which shows that the shared head and the
        // listener work when nothing is broken.
        if (c.reason.empty()) {
            EXPECT_EQ(reply.status, 200u);
            EXPECT_EQ(reply.body, "{\"ok\":true}");
            continue;
        }
        EXPECT_EQ(reply.status, 0u) << reply.body;
        EXPECT_EQ(http_failure_reason(reply.body), c.reason) << reply.body;
    }
}

// The reason is the text after "network error: " without the detail in parentheses. The prefix
// counts only at the very start, so a server's JSON that merely contains the words gives an empty
// reason.
TEST(HttpSend, FailureReasonsNameWhatWentWrong) {
    EXPECT_EQ(http_failure_reason(http_send(closed_url(), "{}", {}).body), "couldn't connect");
    EXPECT_EQ(http_failure_reason("network error: timed out (after 300 ms)"), "timed out");
    EXPECT_EQ(http_failure_reason("network error: something odd"), "something odd");
    EXPECT_EQ(http_failure_reason("{\"error\":\"network error: x\"}"), "");
}

// libcurl is loaded on the first request: a library that is no libcurl fails every request with a
// message that says so, and the program goes on.
TEST(HttpSend, ALibcurlThatCannotBeLoadedFailsTheRequestAndSaysWhy) {
    TestServer server;
    server.on_post("/ping", [](const TestRequest&) { return TestReply(200, "{}"); });
    // Runs in a child because the dynamic loader reads LD_LIBRARY_PATH when a process starts, and
    // this process may already have loaded the real libcurl. The map is taken by value since the
    // probe's own variables are added to it.
    auto probe = [&](std::map<std::string, std::string> env) {
        env["RUNTIME_PROBE"] = "http";
        env["PROBE_URL"] = server.url("/ping");
        return run_child({tarq::testing::test_program("runtime_probe")}, env);
    };
    // The run with the usual library comes first, so the failure below can be put down to the
    // replaced library alone.
    auto usual = probe({});
    ASSERT_EQ(usual.exit_code, 0) << usual.err;
    EXPECT_EQ(usual.out, "status 200\n{}\nsame origin 1\n");

    auto refused = probe({{"LD_LIBRARY_PATH", tarq::testing::build_dir() + "/tests/libcurl_without_functions"}});
    // Exit code 0 with a full set of output lines shows that the probe carried on after the failed
    // request.
    ASSERT_EQ(refused.exit_code, 0) << refused.err;
    EXPECT_EQ(refused.out, "status 0\nnetwork error: the HTTP client could not be set up (libcurl could not be loaded "
                           "(libcurl.so.4 has no curl_easy_init))\nsame origin 0\n");
    // Skips the "status 0" line to reach the body. The reason ends before the first parenthesis,
    // although the detail contains a second pair and another output line follows.
    EXPECT_EQ(http_failure_reason(refused.out.substr(refused.out.find('\n') + 1)), "the HTTP client could not be set up");
}

// Method, body and headers are all sent again, whatever the redirect status. That matters for 301,
// 302 and 303, after which HTTP clients commonly switch to a GET without a body.
TEST(HttpSend, FollowsRedirectsWithinTheSameOrigin) {
    struct Case {
        int status;
        bool relative;
    } cases[] = {{301, false}, {302, true}, {303, false}, {307, true}, {308, false}, {302, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.relative ? " relative" : " absolute"));
        // A new server for each case keeps the count of arrivals at one.
        TestServer server;
        std::string location = c.relative ? "/to?x=1" : server.url("/to?x=1");
        server.on_post("/from", [&](const TestRequest&) {
            return TestReply{c.status, "moved", "text/plain", {{"Location", location}}};
        });
        server.on_post("/to", [](const TestRequest&) { return TestReply{200, "arrived"}; });
        HttpReply reply = http_send(server.url("/from"), "{\"n\":1}", {"X-Sig: abc"});
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, "arrived");
        auto arrived = requests_to(server, "/to");
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].method, "POST");
        EXPECT_EQ(arrived[0].target, "/to?x=1");
        EXPECT_EQ(arrived[0].body, "{\"n\":1}");
        EXPECT_EQ(arrived[0].header("X-Sig"), "abc");
    }
}

// An origin is scheme, host and port together, and each target changes just one of them. The
// redirect is then returned as the answer, with its own status and body, so the signed headers and
// the body never reach the other place.
TEST(HttpSend, AnswersWithTheRedirectWhenItLeavesTheOrigin) {
    TestServer server;
    TestServer other;
    other.on_post("/to", [](const TestRequest&) { return TestReply{200, "leaked"}; });
    // The original server answers on /to as well, because the localhost target leads back to it:
    // the same machine and port, but a different host name.
    server.on_post("/to", [](const TestRequest&) { return TestReply{200, "leaked"}; });
    const std::string targets[] = {
        other.url("/to"),                                                 // another port
        "http://localhost:" + std::to_string(server.port()) + "/to",     // another host name
        "https://127.0.0.1:" + std::to_string(server.port()) + "/to",    // another scheme
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        server.on_post("/from", [&](const TestRequest&) {
            return TestReply{307, R"({"moved":true})", "application/json", {{"Location", target}}};
        });
        HttpReply reply = http_send(server.url("/from"), "{}", {"X-Sig: secret"});
        EXPECT_EQ(reply.status, 307u);
        EXPECT_EQ(reply.body, R"({"moved":true})");
    }
    EXPECT_TRUE(other.requests().empty());
    // Reaching the same server under another name would count as leaving the origin too.
    EXPECT_TRUE(requests_to(server, "/to").empty());
}

TEST(HttpSend, FollowsAtMostFiveRedirects) {
    struct Case {
        int hops;
        std::uint64_t status;
    } cases[] = {{5, 200}, {6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hops);
        TestServer server;
        // With 5 hops, /hop/0 to /hop/4 redirect and /hop/5 answers. With 6, the sixth redirect is
        // one too many, so the request fails and /hop/6 is never asked. Each handler copies `i`,
        // since it runs after the loop has ended.
        for (int i = 0; i < c.hops; ++i)
            server.on_post("/hop/" + std::to_string(i), [i](const TestRequest&) {
                return TestReply{302, "", "text/plain", {{"Location", "/hop/" + std::to_string(i + 1)}}};
            });
        server.on_post("/hop/" + std::to_string(c.hops), [](const TestRequest&) { return TestReply{200, "end"}; });
        HttpReply reply = http_send(server.url("/hop/0"), "{}", {});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.starts_with("network error: "), c.status == 0) << reply.body;
        EXPECT_EQ(requests_to(server, "/hop/" + std::to_string(c.hops)).size(), c.status == 200 ? 1u : 0u);
    }
}

TEST(HttpSend, RefusesACertificateThatNoTrustedRootSigned) {
    TestServer server(TestTls::SelfSigned);
    server.on_post("/h", echo);
    HttpReply reply = http_send(server.url("/h"), "{}", {"Authorization: Bearer t"});
    EXPECT_EQ(reply.status, 0u);
    EXPECT_TRUE(starts_with(reply.body, "network error: ")) << reply.body;
    // The handshake fails before any HTTP is sent, so the server never sees the Authorization
    // header.
    EXPECT_TRUE(server.requests().empty());
}

// libcurl reads these variables from the environment unless it is told not to use a proxy. Here
// they point to a live server that would record any request sent through it.
TEST(HttpSend, GoesStraightToTheServerWhateverTheProxyVariablesSay) {
    TestServer proxy;
    TestServer server;
    server.on_post("/h", echo);
    // Owning the settings in this vector keeps them in force until the test ends.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.push_back(std::make_unique<ScopedEnv>(name, proxy.url("")));
    for (const char* name : {"no_proxy", "NO_PROXY"})
        env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    HttpReply reply = http_send(server.url("/h"), "direct", {});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "direct");
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(HttpSend, GivesUpWhenTheOverallLimitRunsOutBeforeTheAnswer) {
    // The handler refers to these three, so they are declared before the server and destroyed
    // after it.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    TestServer server;
    server.on_post("/slow", [&](const TestRequest&) {
        std::unique_lock guard(lock);
        // The predicate covers early wake-ups and a release that comes before the wait. The 60
        // seconds are only a backstop, far beyond the client's 300 ms limit, so the answer can't
        // arrive in time.
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
        return TestReply{200, "late"};
    });
    HttpLimits limits;
    limits.total = std::chrono::milliseconds(300);
    HttpReply reply = http_send_limited(server.url("/slow"), "{}", {}, limits);
    {
        std::lock_guard guard(lock);
        // Releases the handler before any check is made, so the server is not held up by a
        // sleeping handler when the test ends.
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(http_failure_reason(reply.body), "timed out") << reply.body;
}

TEST(HttpSend, RunsManyRequestsAtOnce) {
    TestServer server;
    server.on_post("/echo", echo);
    // Sized before the threads start and not resized after, so each thread can write to its own
    // element without a lock.
    std::vector<HttpReply> replies(12);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < replies.size(); ++i)
        threads.emplace_back([&, i] { replies[i] = http_send(server.url("/echo"), "body " + std::to_string(i), {}); });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].status, 200u);
        // Each body carries its own number, so replies swapped between simultaneous requests would
        // be noticed.
        EXPECT_EQ(replies[i].body, "body " + std::to_string(i));
    }
}
