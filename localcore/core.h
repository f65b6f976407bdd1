#pragma once
// The local Core's state and request handling, apart from the HTTP server around it: the endpoint
// table, the checks every signed request passes, devices, sessions and nonces, forced answers, the
// request log and the guarded /test/ surface.
// One lock guards everything: requests are small and the Core is for tests and demos.
#include "localcore/store.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace localcore {

// A request as the Core and its endpoints see it.
struct Request {
    std::string method = "POST";                // "GET" only for the pages a browser is sent to
    std::string target;                         // path and query exactly as sent, not decoded
    std::string path;                           // the target up to "?"; endpoints are found by it
    std::map<std::string, std::string> headers; // lower-case names, the first value of each
    std::string body;
    bool from_loopback = false;                 // the peer is on this machine
    // Filled in once a signed endpoint's checks passed.
    std::string device_id;
    std::string email;                          // that device's account
};

struct Reply {
    int status = 200;
    std::string body = "{}";
    int silent_s = 0;    // the server holds the connection silent this long first
    bool drop = false;   // the server closes the connection without any answer
    // Sends the head and only this many bytes of the body, then closes the connection (when set).
    std::optional<std::size_t> cut_after = std::nullopt;
    // Sends the body followed by this many spaces, gzip-compressed (a small body that inflates far).
    std::uint64_t gzip_pad = 0;
    std::string content_type = "application/json";
    std::string location = ""; // sent as the Location header when not empty (a redirect)
};

struct Device {
    std::string id;
    std::string secret;  // hex text, the HMAC key
    std::string email;
};

class Core;
using Handler = std::function<Reply(Core&, const Request&)>;
// A refusal, or nothing when the request may go on (to a forced answer or to its handler).
using Check = std::function<std::optional<Reply>(Core&, const Request&)>;

class Core {
public:
    // Memory only.
    Core();
    // Keeps its records in `data_dir` ("": memory only); `error` tells why the folder can't be used
    // ("" when it can).
    Core(const std::string& data_dir, std::string& error);

    // Answers one POST, or one GET of a page; `port` is the one the server listens on. Any thread.
    Reply handle(Request request, int port);

    // Registration, while the Core is made (endpoints.cpp). Signed endpoints run only after the
    // session and the request's signature passed; unsigned ones after their own check, if any;
    // /test/ endpoints only for a guarded local caller.
    void add_signed(const std::string& path, Handler handler);
    void add_unsigned(const std::string& path, Handler handler, Check check = {});
    void add_test(const std::string& path, Handler handler);
    // A page a browser GETs (the query reaches the handler in the target); never logged.
    void add_page(const std::string& path, Handler handler);

    // Under the lock, for handlers: the records of every endpoint family.
    Store& store() { return m_store; }
    std::optional<Device> device(const std::string& id);
    // A new device, or nothing with the store's failure in `error`.
    std::optional<Device> make_device(const std::string& email, std::string& error);
    // A new session token for the device, or nothing with the store's failure in `error`.
    std::optional<std::string> new_session(const std::string& device_id, std::string& error);
    double session_lifetime() const { return m_session_lifetime; }
    void set_session_lifetime(double seconds) { m_session_lifetime = seconds; }
    // Refuses a time stamp or nonce that is malformed, too far from the Core's clock or seen
    // before; else remembers the nonce (through the store) and lets the request go on.
    std::optional<Reply> take_nonce(const std::string& ts, const std::string& nonce);

private:
    struct Endpoint {
        Handler handler;
        Check check;
        bool is_signed = false;
    };
    struct Forced {
        Reply reply;
        bool skips_checks = false;
    };
    struct ForcedAnswers {
        std::deque<Forced> once;      // given in order, each once
        std::optional<Forced> always; // given when nothing is queued
    };
    struct Logged {
        std::string target;
        std::string body;
        int status = 0;
    };

    void add_own_test_endpoints();
    std::optional<Reply> refuse_test_caller(const Request& request, int port) const;
    std::optional<Reply> check_signed(Request& request);
    std::optional<Forced> take_forced(const std::string& path, bool checks_passed);
    Reply answer(Request& request);
    void log(const Request& request, const Reply& reply);

    std::mutex m_lock;
    Store m_store;
    std::map<std::string, Endpoint> m_endpoints;
    std::map<std::string, Handler> m_test_endpoints;
    std::map<std::string, Handler> m_pages;
    std::map<std::string, ForcedAnswers> m_forced;  // by path
    std::deque<Logged> m_log;                       // /v1/ requests in the order they arrived
    std::size_t m_log_bytes = 0;
    std::vector<std::string> m_last_headers;        // header names of the latest /v1/ request
    double m_session_lifetime = 3600;
};

// Seconds since the Unix epoch.
double now();
// Compares in time that depends only on the length, so a signature check leaks no matching prefix.
bool constant_time_equal(const std::string& a, const std::string& b);
// {"error":"..."} with the text JSON-quoted.
Reply error_reply(int status, const std::string& message);
// The string member, or "" when the body is not JSON or the member is missing or not a string.
std::string string_member(const std::string& json, const char* name);
// Whether the text is the client's time stamp form: decimal seconds with exactly six digits after
// the point, nothing else.
bool is_timestamp_form(const std::string& ts);
// Whether the text is the client's nonce form: 24 lower-case hexadecimal digits.
bool is_nonce_form(const std::string& nonce);

} // namespace localcore
