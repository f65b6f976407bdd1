#include "runtime/listen.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarq;
using namespace tarq::testing;

namespace {

// A client socket connected to 127.0.0.1:port, or -1 with errno set.
int connect_loopback(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// Polls as the sign-in page does, once per "frame", until a connection comes or time runs out.
int accept_within(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (int connection = listen_accept(); connection >= 0)
            return connection;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

struct SlotClosed {
    ~SlotClosed() { listen_close(); }
};

} // namespace

TEST(ListenSlot, AcceptsWithoutWaitingUntilClosed) {
    SlotClosed closed;
    EXPECT_FALSE(listen_slot_open());
    EXPECT_EQ(listen_accept(), -1);

    std::uint16_t port = listen_once();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(listen_slot_open());
    // Nobody has connected: the poll answers at once.
    EXPECT_EQ(listen_accept(), -1);

    int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    int connection = accept_within(std::chrono::seconds(30));
    ASSERT_GE(connection, 0);
    ASSERT_EQ(write(client, "GET /", 5), 5);
    char buffer[8] = {};
    // The accepted socket waits for its bytes like any blocking socket.
    EXPECT_EQ(read(connection, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "GET /");
    close(connection);
    close(client);

    listen_close();
    EXPECT_FALSE(listen_slot_open());
    EXPECT_EQ(connect_loopback(port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    listen_close();  // closing an empty slot is fine
}

// A browser may open a connection ahead and send nothing on it: reading it must not hold the
// main thread for longer than the socket's limit.
TEST(ListenSlot, ASilentClientCostsAReadAtMostTheLimit) {
    SlotClosed closed;
    int client = connect_loopback(listen_once());
    ASSERT_GE(client, 0);
    int connection = accept_within(std::chrono::seconds(30));
    ASSERT_GE(connection, 0);
    timeval limit{};
    socklen_t size = sizeof limit;
    ASSERT_EQ(getsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 2);
    ASSERT_EQ(getsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 2);

    auto future = std::async(std::launch::async, [connection] {
        char byte;
        ssize_t got = read(connection, &byte, 1);
        return std::make_pair(got, errno);
    });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read hung";
    auto [got, error] = future.get();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, EAGAIN);
    close(connection);
    close(client);
}

TEST(ListenSlot, ANewListenerReplacesTheOldOne) {
    SlotClosed closed;
    std::uint16_t first = listen_once();
    std::uint16_t second = listen_once();
    ASSERT_NE(first, second);
    EXPECT_EQ(connect_loopback(first), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    int client = connect_loopback(second);
    ASSERT_GE(client, 0);
    int connection = accept_within(std::chrono::seconds(30));
    EXPECT_GE(connection, 0);
    close(connection);
    close(client);
}

TEST(ListenSlot, NoFreeDescriptorIsARuntimeFailure) {
    auto result = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "listen-no-fds"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "listen_once: can't open a local port: Too many open files (os error 24)\n");
}

// A browser opens several connections at once (and may retry): a hundred waiting to be accepted all
// get in at once, none left retrying its connect for a second or more.
TEST(ListenSlot, AHundredWaitingConnectionsAllGetIn) {
    SlotClosed closed;
    std::uint16_t port = listen_once();
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connect whose SYN a full queue dropped would wait a second for the retry.
        timeval limit{0, 500'000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "connection " << i;
        clients.push_back(fd);
    }
    int accepted = 0;
    for (int connection; (connection = accept_within(std::chrono::seconds(1))) >= 0; ++accepted)
        close(connection);
    EXPECT_EQ(accepted, 100);
    for (int fd : clients)
        close(fd);
}
