#pragma once
// The local Core: answers the Core endpoints Studio calls, over real HTTP on a loopback port,
// and checks sessions and request signatures as the real service does.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace localcore {

struct Options {
    int port = 0;          // 0: a free port chosen by the system
    std::string data_dir;  // empty: memory only
};

// A request as an endpoint handler sees it, after its signature was checked.
struct Request {
    std::string path;
    std::string body;
    std::string device_id;   // the signed-in device, empty for unsigned endpoints
};

struct Reply {
    int status = 200;
    std::string body = "{}";
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    // Binds 127.0.0.1 and serves on a thread of its own; returns the port, or -1.
    int start();
    void stop();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace localcore
