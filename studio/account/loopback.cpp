// The sign-in listener's requests, read without waiting: each connection the runtime's slot hands
// over is made non-blocking and read into its own buffer on later frames, so a silent, slow or
// flooding client never holds the window.
#include "studio/account/loopback.h"

#include "runtime/listen.h"
#include "runtime/numbers.h"
#include "runtime/utf8.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

constexpr std::size_t s_max_line_bytes = 8192;
constexpr auto s_line_time_limit = std::chrono::seconds(2);
// Connections read at once; more wait in the listener's queue until one of these is done.
constexpr std::size_t s_max_connections = 16;

struct Connection {
    int fd = -1;
    std::chrono::steady_clock::time_point accepted;
    std::string bytes;
    bool ended = false; // the peer closed its side, or a read failed: what arrived is the line
};

std::vector<Connection> s_connections;

enum class LineState { Waiting, Complete, Refused };

// Reads what is there without waiting; the line is complete at its "\n" or at the end of the stream.
LineState read_more(Connection& connection) {
    while (connection.bytes.find('\n') == std::string::npos && !connection.ended) {
        if (connection.bytes.size() >= s_max_line_bytes)
            return LineState::Refused;
        char buffer[s_max_line_bytes];
        ssize_t got = ::recv(connection.fd, buffer, s_max_line_bytes - connection.bytes.size(), 0);
        if (got > 0)
            connection.bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            connection.ended = true;
    }
    std::size_t end = connection.bytes.find('\n');
    if (end == std::string::npos && !connection.ended) {
        bool late = std::chrono::steady_clock::now() - connection.accepted >= s_line_time_limit;
        return late ? LineState::Refused : LineState::Waiting;
    }
    if (end != std::string::npos && end + 1 > s_max_line_bytes)
        return LineState::Refused;
    connection.bytes.resize(end == std::string::npos ? connection.bytes.size() : end + 1);
    return LineState::Complete;
}

// The second word of the line, words being separated by runs of white space; empty when there is
// none or the line is not UTF-8.
Text request_target(const std::string& line) {
    if (!utf8_valid(line))
        return {};
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::size_t at = 0;
    for (int word = 0; word < 2; ++word) {
        while (at < line.size() && is_space(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !is_space(line[end]))
            ++end;
        if (word == 1)
            return Text(line.substr(at, end - at));
        at = end;
    }
    return {};
}

void close_all() {
    for (const Connection& connection : s_connections)
        ::close(connection.fd);
    s_connections.clear();
}

void accept_waiting() {
    while (s_connections.size() < s_max_connections) {
        int fd = listen_accept();
        if (fd < 0)
            return;
        // listen_accept hands over a blocking socket; a read in the frame must never wait.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            ::close(fd);
            continue;
        }
        s_connections.push_back({fd, std::chrono::steady_clock::now(), {}, false});
    }
}

} // namespace

LoopbackRequest::LoopbackRequest(LoopbackRequest&& other) noexcept
    : m_connection(other.m_connection), m_target(std::move(other.m_target)) {
    other.m_connection = -1;
}

LoopbackRequest& LoopbackRequest::operator=(LoopbackRequest&& other) noexcept {
    if (this != &other) {
        if (m_connection >= 0)
            ::close(m_connection);
        m_connection = std::exchange(other.m_connection, -1);
        m_target = std::move(other.m_target);
    }
    return *this;
}

LoopbackRequest::~LoopbackRequest() {
    if (m_connection >= 0)
        ::close(m_connection);
}

Text loopback_answer(std::string_view page) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
         + int_to_text(static_cast<std::int64_t>(page.size())) + "\r\nConnection: close\r\n\r\n" + Text(page);
}

void LoopbackRequest::answer(std::string_view page) {
    if (m_connection < 0)
        return;
    // The page is a few hundred bytes and the socket's buffer empty: it goes in one write. A browser
    // that already left must not raise SIGPIPE.
    Text reply = loopback_answer(page);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        ssize_t n = ::send(m_connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(m_connection);
    m_connection = -1;
}

std::optional<LoopbackRequest> listen_poll() {
    if (!listen_slot_open()) {
        close_all();
        return std::nullopt;
    }
    accept_waiting();
    for (std::size_t i = 0; i < s_connections.size();) {
        Connection& connection = s_connections[i];
        LineState state = read_more(connection);
        if (state == LineState::Waiting) {
            ++i;
            continue;
        }
        Text target = state == LineState::Complete ? request_target(connection.bytes) : Text();
        int fd = connection.fd;
        s_connections.erase(s_connections.begin() + static_cast<std::ptrdiff_t>(i));
        // The browser's icon and lines without a target are not the redirect: no answer.
        if (target.empty() || target.starts_with("/favicon")) {
            ::close(fd);
            continue;
        }
        return LoopbackRequest(fd, std::move(target));
    }
    return std::nullopt;
}

void listen_stop() {
    close_all();
    listen_close();
}

} // namespace studio
