// The raw TCP client of the listener tests.
#include "tests/studio/account/raw_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarq::testing {

// Connects to a loopback port in the constructor and then sends, half-closes and reads on that one
// socket, which the object owns until it is destroyed. A failed connect keeps errno and leaves the
// descriptor at -1; sending and finishing then do nothing, and reading returns an empty string at
// once.
RawClient::RawClient(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    m_fd = fd;
}

RawClient::~RawClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// MSG_NOSIGNAL matters when the listener has already closed: without it the write could raise
// SIGPIPE and end the test program.
void RawClient::send(std::string_view bytes) const {
    if (m_fd >= 0)
        (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void RawClient::finish() const {
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

std::optional<std::string> RawClient::read_to_close(double timeout_s) const {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (m_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A timeout of 0 still looks once at what has already come.
        pollfd waiting{m_fd, POLLIN, 0};
        // Clamped at 0 because poll takes a negative timeout as "wait forever".
        if (::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0)
            return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

} // namespace tarq::testing
