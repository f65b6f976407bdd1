// The sign-in listener slot: a loopback socket that the sign-in page polls once per frame.
#include "runtime/listen.h"

#include "runtime/failure.h"
#include "runtime/platform/os_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarq {
namespace {
constexpr int s_io_limit_seconds = 2;

std::mutex s_slot_mutex;
int s_slot_fd = -1;

// Puts a socket into the slot (or -1 to empty it) and hands back what was there.
int swap_slot(int fd) {
    std::lock_guard lock(s_slot_mutex);
    int old = s_slot_fd;
    s_slot_fd = fd;
    return old;
}

int slot() {
    std::lock_guard lock(s_slot_mutex);
    return s_slot_fd;
}
} // namespace

std::uint16_t listen_once(std::source_location loc) {
    auto refuse = [&](int code) -> std::uint16_t {
        fail("listen_once: can't open a local port: " + os_error_text(code), loc);
    };
    // Non-blocking, so the per-frame accept never waits; close-on-exec, so programs we start don't keep it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return refuse(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 128) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int code = errno;
        close(fd);
        return refuse(code);
    }
    if (int old = swap_slot(fd); old >= 0)
        close(old);
    return ntohs(address.sin_port);
}

bool listen_slot_open() { return slot() >= 0; }

int listen_accept() {
    int fd = slot();
    if (fd < 0)
        return -1;
    int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return -1;
    // The caller reads and answers on the main thread: a client that connects and sends nothing
    // (a browser's preconnect) or never reads must cost it at most a couple of seconds.
    timeval limit{};
    limit.tv_sec = s_io_limit_seconds;
    if (setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0
        || setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

void listen_close() {
    if (int old = swap_slot(-1); old >= 0)
        close(old);
}

} // namespace tarq
