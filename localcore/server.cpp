// The HTTP server around the local Core: cpp-httplib on 127.0.0.1, one thread per connection, every
// POST read within the body limit and every GET (the pages a browser is sent to) handed to Core::handle.
// Sections: connections · reading a request · the server
#include "localcore/server.h"

#include "localcore/core.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <dirent.h>
#include <algorithm>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <memory>
#include <thread>

namespace localcore {
namespace {

// ---- connections ----

// Calls visit(fd, peer port) for each of our open TCP connections whose local end is the port.
// httplib does not hand out its sockets, so they are found among ours.
void for_each_connection(int local_port, const std::function<void(int fd, int peer_port)>& visit) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        sockaddr_in peer{}, local{};
        socklen_t peer_size = sizeof peer, local_size = sizeof local;
        if (fd <= 2 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || peer.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == local_port)
            visit(fd, ntohs(peer.sin_port));
    }
    ::closedir(dir);
}

// Ends the connection from this peer port to our port at once.
void end_connection(int remote_port, int local_port) {
    for_each_connection(local_port, [&](int fd, int peer_port) {
        if (peer_port == remote_port)
            ::shutdown(fd, SHUT_RDWR);
    });
}

// Which connections are in the middle of a request, by peer port, and when the others were last
// answered. A connection that never sent anything is not listed and counts as idle longest.
class Activity {
public:
    void busy(int peer_port) {
        std::lock_guard guard(m_mutex);
        m_ports[peer_port] = {true, ++m_clock};
    }
    void answered(int peer_port) {
        std::lock_guard guard(m_mutex);
        m_ports[peer_port] = {false, ++m_clock};
    }
    // Ends up to `count` connections to the port that are between requests, those idle longest
    // first; how many it ended.
    int end_idle(int local_port, int count) {
        std::lock_guard guard(m_mutex);
        std::vector<std::pair<std::uint64_t, int>> idle; // (answered at, fd)
        std::map<int, State> open;
        for_each_connection(local_port, [&](int fd, int peer_port) {
            auto it = m_ports.find(peer_port);
            State state = it == m_ports.end() ? State{} : it->second;
            open[peer_port] = state;
            if (!state.busy)
                idle.emplace_back(state.at, fd);
        });
        m_ports = std::move(open); // closed connections are forgotten
        std::sort(idle.begin(), idle.end());
        int ended = 0;
        for (const auto& [at, fd] : idle) {
            if (ended == count)
                break;
            ::shutdown(fd, SHUT_RDWR);
            ++ended;
        }
        return ended;
    }

private:
    struct State {
        bool busy = false;
        std::uint64_t at = 0;
    };
    std::mutex m_mutex;
    std::map<int, State> m_ports;
    std::uint64_t m_clock = 0;
};

// httplib's own pool has a few threads, and a connection that sends nothing holds one until its
// keep-alive time ends; a handful of idle sockets would stall every other client. A thread per
// connection, up to a bound; at the bound, connections that are between requests make room.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads(Activity& activity, const int& port) : m_activity(activity), m_port(port) {}

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(m_mutex);
        while (m_running >= max_connections) {
            // Ended connections leave within moments; only a Core busy on every one of them waits.
            m_activity.end_idle(m_port, ended_at_once);
            m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_running < max_connections; });
        }
        ++m_running;
        std::thread([this, fn = std::move(fn)]() mutable {
            fn();
            fn = nullptr; // nothing of the connection outlives the count below
            std::lock_guard guard(m_mutex);
            --m_running;
            m_changed.notify_all();
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    static constexpr int max_connections = 256;
    static constexpr int ended_at_once = 16;
    Activity& m_activity;
    const int& m_port;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_running = 0;
};

// The listening socket is httplib's; a deeper accept queue keeps a burst of connections from being
// dropped and retried a second later.
class HttpServer : public httplib::Server {
public:
    void deepen_accept_queue() { ::listen(svr_sock_, SOMAXCONN); }
};

// ---- reading a request ----

bool contains_ignoring_case(std::string text, std::string_view part) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(part) != std::string::npos;
}

// httplib files the peer's addresses among the headers; they were never sent.
bool is_added_by_server(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The body within max_body_bytes, or the refusal to answer with. The reader inflates a compressed
// body as it goes, so the limit holds for the inflated bytes; the length as sent is checked before
// anything is read.
std::optional<Reply> read_body(const httplib::Request& http, const httplib::ContentReader& reader, std::string& body) {
    bool chunked = contains_ignoring_case(http.get_header_value("Transfer-Encoding"), "chunked");
    std::string encoding = http.get_header_value("Content-Encoding");
    bool compressed = !encoding.empty() && !contains_ignoring_case(encoding, "identity");
    if (chunked && compressed)
        return error_reply(411, "a compressed request body needs a Content-Length");
    if (http.has_header("Content-Length")) {
        std::string length = http.get_header_value("Content-Length");
        if (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)
            return error_reply(400, "the request's Content-Length is not a number");
        if (std::stoull(length) > max_body_bytes)
            return error_reply(413, "the request body is larger than 64 MiB");
    } else if (!chunked) {
        return std::nullopt; // no length and not chunked: no body
    }
    bool too_large = false;
    bool read = reader([&](const char* data, std::size_t size) {
        if (body.size() + size > max_body_bytes) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (too_large)
        return error_reply(413, "the request body is larger than 64 MiB");
    if (!read)
        return error_reply(400, "the request body could not be read");
    return std::nullopt;
}

Request core_request(const httplib::Request& http, std::string body) {
    Request request;
    request.method = http.method;
    request.target = http.target;
    request.path = http.target.substr(0, http.target.find('?'));
    for (const auto& [name, value] : http.headers) {
        if (is_added_by_server(name))
            continue;
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers.emplace(lower, value);
    }
    request.body = std::move(body);
    request.from_loopback = http.remote_addr.starts_with("127.") || http.remote_addr == "::1";
    return request;
}

// The body and `pad` spaces in gzip form, deflated as they are made: the inflated answer may be far
// larger than the memory it would take to hold it.
std::string gzip_padded(std::string_view body, std::uint64_t pad) {
    z_stream stream{};
    // Runs of one byte compress nearly as well at the fastest level, and a bomb of hundreds of MiB
    // must be ready in a moment.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS + 16, 9, Z_RLE);
    std::string out;
    char buffer[1 << 16];
    const std::string spaces(std::size_t(1) << 20, ' ');
    auto feed = [&](std::string_view part, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = static_cast<uInt>(part.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(body, Z_NO_FLUSH);
    for (std::uint64_t left = pad; left > 0;) {
        const std::size_t part = std::size_t(std::min<std::uint64_t>(left, spaces.size()));
        feed(std::string_view(spaces).substr(0, part), Z_NO_FLUSH);
        left -= part;
    }
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

void send(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    if (!reply.location.empty())
        response.set_header("Location", reply.location);
    if (!reply.cut_after && reply.gzip_pad == 0) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // A content provider keeps httplib from compressing on its own and lets a body stop short.
    auto body = std::make_shared<std::string>(reply.gzip_pad > 0 ? gzip_padded(reply.body, reply.gzip_pad) : reply.body);
    if (reply.gzip_pad > 0)
        response.set_header("Content-Encoding", "gzip");
    const std::size_t sent = std::min(reply.cut_after.value_or(body->size()), body->size());
    response.set_content_provider(body->size(), reply.content_type,
                                  [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      if (offset >= sent)
                                          return false; // ends the connection mid-body
                                      return sink.write(body->data() + offset, std::min(length, sent - offset));
                                  });
}

} // namespace

// ---- the server ----

struct Server::Impl {
    Options options;
    std::string data_error;
    Core core;
    Activity activity;
    HttpServer http;
    std::thread thread;
    int port = -1;
    std::mutex stop_lock;
    std::condition_variable stopping;
    bool stopped = false;

    explicit Impl(Options o)
        : options(std::move(o)), core(options.data_dir, data_error) {}

    void serve(const httplib::Request& http, httplib::Response& response, const httplib::ContentReader& reader) {
        activity.busy(http.remote_port);
        std::string body;
        if (auto refused = read_body(http, reader, body)) {
            // The rest of the body is still on its way; it must not be read as the next request.
            response.set_header("Connection", "close");
            send(*refused, response);
            return;
        }
        Reply reply = core.handle(core_request(http, std::move(body)), port);
        if (reply.silent_s > 0) {
            std::unique_lock lock(stop_lock);
            stopping.wait_for(lock, std::chrono::seconds(reply.silent_s), [this] { return stopped; });
        }
        // Ended before httplib writes, the client sees the connection closed without any answer.
        if (reply.drop)
            end_connection(http.remote_port, http.local_port);
        send(reply, response);
    }
};

Server::Server(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    auto& impl = *m_impl;
    impl.http.new_task_queue = [&impl] { return new ConnectionThreads(impl.activity, impl.port); };
    // Set on the listening socket, which the accepted ones inherit: without it a keep-alive client
    // waits about 40 ms for every answer.
    impl.http.set_tcp_nodelay(true);
    // Short enough that stopping never waits long on a client that keeps its connection open.
    impl.http.set_keep_alive_timeout(2);
    // httplib keeps a connection open even when our answer says "Connection: close"; after a body
    // left unread, what follows on it must never be taken for the next request. The logger runs
    // once the answer is written.
    impl.http.set_logger([&impl](const httplib::Request& http, const httplib::Response& response) {
        impl.activity.answered(http.remote_port);
        if (response.get_header_value("Connection") == "close")
            end_connection(http.remote_port, http.local_port);
    });
    impl.http.Post(R"(/.*)", [&impl](const httplib::Request& http, httplib::Response& response,
                                     const httplib::ContentReader& reader) { impl.serve(http, response, reader); });
    impl.http.Get(R"(/.*)", [&impl](const httplib::Request& http, httplib::Response& response) {
        impl.activity.busy(http.remote_port);
        send(impl.core.handle(core_request(http, {}), impl.port), response);
    });
}

Server::~Server() { stop(); }

const std::string& Server::data_error() const { return m_impl->data_error; }

int Server::start() {
    auto& impl = *m_impl;
    impl.port = impl.options.port == 0 ? impl.http.bind_to_any_port("127.0.0.1")
                                       : (impl.http.bind_to_port("127.0.0.1", impl.options.port) ? impl.options.port : -1);
    if (impl.port < 0)
        return -1;
    impl.http.deepen_accept_queue();
    impl.thread = std::thread([&impl] { impl.http.listen_after_bind(); });
    // stop() only ends a server whose loop has started.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!impl.http.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return impl.port;
}

void Server::stop() {
    if (!m_impl || !m_impl->thread.joinable())
        return;
    {
        std::lock_guard guard(m_impl->stop_lock);
        m_impl->stopped = true;
    }
    m_impl->stopping.notify_all();
    m_impl->http.stop();
    m_impl->thread.join();
}

int Server::port() const { return m_impl->port; }

} // namespace localcore
