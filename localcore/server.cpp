// The HTTP server around the local Core: cpp-httplib on 127.0.0.1, every POST handed to Core::handle.
#include "localcore/server.h"

#include "localcore/core.h"

#include <httplib.h>
#include <thread>

namespace localcore {

struct Server::Impl {
    Options options;
    Core core;
    httplib::Server http;
    std::thread thread;
    int port = -1;

    explicit Impl(Options o) : options(std::move(o)), core(options.data_dir) {}
};

Server::Server(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    auto& impl = *m_impl;
    impl.http.Post(R"(/.*)", [&impl](const httplib::Request& request, httplib::Response& response) {
        std::map<std::string, std::string> headers;
        for (auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            headers.emplace(lower, value);
        }
        bool loopback = request.remote_addr.starts_with("127.") || request.remote_addr == "::1";
        Reply reply = impl.core.handle(request.path, headers, request.body, loopback);
        response.status = reply.status;
        response.set_content(reply.body, "application/json");
    });
}

Server::~Server() { stop(); }

int Server::start() {
    auto& impl = *m_impl;
    impl.port = impl.options.port == 0 ? impl.http.bind_to_any_port("127.0.0.1")
                                       : (impl.http.bind_to_port("127.0.0.1", impl.options.port) ? impl.options.port : -1);
    if (impl.port < 0)
        return -1;
    impl.thread = std::thread([&impl] { impl.http.listen_after_bind(); });
    return impl.port;
}

void Server::stop() {
    if (!m_impl || !m_impl->thread.joinable())
        return;
    m_impl->http.stop();
    m_impl->thread.join();
}

int Server::port() const { return m_impl->port; }

} // namespace localcore
