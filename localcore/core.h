#pragma once
// The local Core's state and request handling, apart from the HTTP server around it.
// One lock guards everything: requests are small and the Core is for tests and demos.
#include "localcore/server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace localcore {

struct Device {
    std::string id;
    std::string secret;  // hex text, the HMAC key
    std::string email;
};

class Core;
using Handler = std::function<Reply(Core&, const Request&)>;

class Core {
public:
    explicit Core(std::string data_dir);

    // Answers one POST. `headers` maps lower-case names to values. `loopback` tells whether the peer
    // is on this machine (the /test/ surface answers only then).
    Reply handle(const std::string& path, const std::map<std::string, std::string>& headers,
                 const std::string& body, bool loopback);

    // Endpoints: signed ones need a session and a valid signature, unsigned ones nothing.
    void add_signed(const std::string& path, Handler handler);
    void add_unsigned(const std::string& path, Handler handler);
    // Loopback-only steering under "/test/", beside the built-in ones.
    void add_test(const std::string& path, Handler handler);

    // Under the lock: what handlers may touch.
    std::map<std::string, Device>& devices() { return m_devices; }
    Device make_device(const std::string& email);
    double session_lifetime() const { return m_session_lifetime; }
    // Where state is kept across restarts; empty: memory only.
    const std::string& data_dir() const { return m_data_dir; }
    std::string new_session(const std::string& device_id);
    void save();
    // An empty text when the nonce and time stamp are fresh, else why not; remembers the nonce.
    std::string take_nonce(const std::string& ts, const std::string& nonce);

private:
    Reply check_and_dispatch(const std::string& path, const std::map<std::string, std::string>& headers,
                             const std::string& body);
    Reply handle_test(const std::string& path, const std::string& body);
    void load();

    struct Session {
        std::string device_id;
        double expires = 0;
    };
    struct Forced {
        int status = 0;
        std::string body;
        bool always = false;
    };

    std::mutex m_lock;
    std::string m_data_dir;
    std::map<std::string, Device> m_devices;
    std::map<std::string, Session> m_sessions;
    std::map<std::string, double> m_nonces;  // nonce -> when it was seen
    std::map<std::string, Forced> m_forced;  // path -> answer to give instead
    struct Logged {
        std::string path;
        std::string body;
    };
    std::vector<Logged> m_log;               // /v1/ requests in the order they arrived
    std::vector<std::string> m_last_headers; // header names of the latest /v1/ request
    std::map<std::string, Handler> m_signed;
    std::map<std::string, Handler> m_unsigned;
    std::map<std::string, Handler> m_test;
    double m_session_lifetime = 3600;
};

// Seconds since the Unix epoch.
double now();
// Compares in time that depends only on the length, so a signature check leaks no matching prefix.
bool constant_time_equal(const std::string& a, const std::string& b);
// {"error":"..."} with the text JSON-quoted.
Reply error_reply(int status, const std::string& message);

} // namespace localcore
