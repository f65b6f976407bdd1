// The sign-in listener's requests over raw sockets: what is read, what is closed unanswered, what
// the browser gets back, and that a silent or oversized client never holds the rest up.
#include "studio/account/loopback.h"

#include "tests/studio/account/raw_client.h"

#include "runtime/listen.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;

namespace {

struct ListenerStopped {
    ~ListenerStopped() { listen_stop(); }
};

// Polls once per "frame" as the sign-in page does, until a request comes or time runs out.
std::optional<LoopbackRequest> poll_within(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto request = listen_poll())
            return request;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// What the client got before the listener closed it, polling meanwhile; nothing when it stayed open.
std::optional<std::string> closed_while_polling(const RawClient& client, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto request = listen_poll())
            ADD_FAILURE() << "an unexpected request: " << request->target();
        if (auto received = client.read_to_close(0.02))
            return received;
    }
    return std::nullopt;
}

const char* const kRedirect = "GET /?state=abc&code=4%2F0x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(LoopbackListener, NothingToPollWithoutAListener) {
    listen_stop();
    EXPECT_FALSE(listen_poll());
}

TEST(LoopbackListener, ConnectionsThatAreNotTheRedirectAreClosedUnanswered) {
    ListenerStopped stopped;
    std::uint16_t port = tarq::listen_once();
    struct Case {
        const char* name;
        std::string bytes;
        bool then_close;  // the client ends its side after sending
    } cases[] = {
        {"favicon", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"no target", "GET\r\n", false},
        {"blank line", " \t \r\n", false},
        {"empty stream", "", true},
        {"invalid UTF-8", "GET /?state=abc\xff&code=1 HTTP/1.1\r\n\r\n", false},
        {"9 KiB line", "GET /" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\n\r\n", false},
        {"9 KiB without a line end", "GET /" + std::string(9 * 1024, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient stray(port);
        ASSERT_TRUE(stray.connected());
        stray.send(c.bytes);
        if (c.then_close)
            stray.finish();
        RawClient browser(port);
        browser.send(kRedirect);
        auto request = poll_within(30);
        ASSERT_TRUE(request);
        // The stray went first and was dropped; the redirect behind it is what comes out.
        EXPECT_EQ(request->target(), "/?state=abc&code=4%2F0x");
        EXPECT_EQ(closed_while_polling(stray, 30), std::optional<std::string>(""));
        EXPECT_TRUE(tarq::listen_slot_open());
    }
}

TEST(LoopbackListener, ALineEndedByTheStreamStillCounts) {
    ListenerStopped stopped;
    std::uint16_t port = tarq::listen_once();
    {
        RawClient browser(port);
        browser.send("GET /?state=s");
        // Leaves: the line ends where the stream does.
    }
    auto request = poll_within(30);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target(), "/?state=s");
}

TEST(LoopbackListener, ASilentConnectionDoesNotHoldUpTheRedirectAndIsClosedAfterTwoSeconds) {
    ListenerStopped stopped;
    std::uint16_t port = tarq::listen_once();
    RawClient silent(port);
    ASSERT_TRUE(silent.connected());
    auto opened = std::chrono::steady_clock::now();
    // Accepted first, so the one behind it has to get past it.
    EXPECT_FALSE(poll_within(0.2));
    RawClient browser(port);
    browser.send(kRedirect);
    auto request = poll_within(30);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target(), "/?state=abc&code=4%2F0x");
    // The silent one is still open while the redirect is handed over...
    EXPECT_FALSE(silent.read_to_close(0));
    // ...and closed, unanswered, once it has been silent for 2 s.
    EXPECT_EQ(closed_while_polling(silent, 60), std::optional<std::string>(""));
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(1900));
}

TEST(LoopbackListener, TheAnswerIsExactlyTheStatusHeadersAndPage) {
    ListenerStopped stopped;
    std::uint16_t port = tarq::listen_once();
    RawClient browser(port);
    browser.send(kRedirect);
    auto request = poll_within(30);
    ASSERT_TRUE(request);
    // "—" is three bytes: the length counts bytes, not characters.
    request->answer("<p>All set — done</p>");
    EXPECT_EQ(browser.read_to_close(30), std::optional<std::string>("HTTP/1.1 200 OK\r\n"
                                                                    "Content-Type: text/html; charset=utf-8\r\n"
                                                                    "Content-Length: 23\r\n"
                                                                    "Connection: close\r\n\r\n"
                                                                    "<p>All set — done</p>"));
}

TEST(LoopbackListener, AnAnswerToABrowserThatLeftIsNoFault) {
    ListenerStopped stopped;
    std::uint16_t port = tarq::listen_once();
    std::optional<LoopbackRequest> request;
    {
        RawClient browser(port);
        browser.send(kRedirect);
        request = poll_within(30);
    }
    ASSERT_TRUE(request);
    request->answer("<p>gone</p>");
    request->answer("<p>twice</p>");
}

TEST(LoopbackListener, StoppingClosesTheListenerAndWhatWasBeingRead) {
    std::uint16_t port = tarq::listen_once();
    RawClient waiting(port);
    ASSERT_TRUE(waiting.connected());
    EXPECT_FALSE(poll_within(0.2));
    listen_stop();
    EXPECT_FALSE(tarq::listen_slot_open());
    EXPECT_EQ(waiting.read_to_close(30), std::optional<std::string>(""));
    RawClient late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_EQ(late.error(), ECONNREFUSED);
}

} // namespace
