#pragma once
// The local Core: answers the Core endpoints Studio calls, over real HTTP on a loopback port,
// and checks sessions and request signatures as the real service does.
#include <cstddef>
#include <memory>
#include <string>

namespace localcore {

struct Options {
    int port = 0;          // 0: a free port chosen by the system
    std::string data_dir;  // empty: memory only
};

// Request bodies larger than this, as sent or once inflated, are refused with 413 unread.
constexpr std::size_t max_body_bytes = std::size_t(64) << 20;

class Server {
public:
    // Makes the Core and reads its records from the data folder.
    explicit Server(Options options);
    ~Server();
    // "" when the data folder can be used (or there is none), else why not; start() then serves
    // from memory, so a caller that asked for a folder should stop instead.
    const std::string& data_error() const;
    // Binds 127.0.0.1 and serves on threads of its own; returns the port, or -1 with errno set.
    int start();
    void stop();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace localcore
