// The local Core: sessions, request signatures, nonce replay and time skew, forced answers,
// the loopback-only /test/ surface, and the files that keep accounts across restarts.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace localcore {
namespace {

// How far a request's time stamp may be from our clock, either way.
constexpr double max_skew_s = 300;

std::string member(const std::string& json, const std::string& name) {
    if (!tarq::json_valid(json) || tarq::json_kind(json, name) == "missing")
        return {};
    return tarq::json_text(json, name);
}

} // namespace

bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

std::string header(const std::map<std::string, std::string>& headers, const std::string& name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string random_hex(std::size_t bytes) { return tarq::hex_lower(tarq::random_bytes(bytes)); }

} // namespace

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Reply error_reply(int status, const std::string& message) {
    return {status, "{" + tarq::json_pair("error", message) + "}"};
}

Core::Core(std::string data_dir) : m_data_dir(std::move(data_dir)) {
    load();
    add_session_endpoints(*this);
    add_terms_endpoints(*this);
    add_version_endpoints(*this);
}

void Core::add_signed(const std::string& path, Handler handler) { m_signed[path] = std::move(handler); }
void Core::add_unsigned(const std::string& path, Handler handler) { m_unsigned[path] = std::move(handler); }
void Core::add_test(const std::string& path, Handler handler) { m_test[path] = std::move(handler); }

Device Core::make_device(const std::string& email) {
    Device device{"dev-" + random_hex(8), random_hex(32), email};
    m_devices[device.id] = device;
    save();
    return device;
}

std::string Core::new_session(const std::string& device_id) {
    std::string token = "tok-" + random_hex(24);
    m_sessions[token] = {device_id, now() + m_session_lifetime};
    return token;
}

std::string Core::take_nonce(const std::string& ts, const std::string& nonce) {
    char* end = nullptr;
    double stamp = std::strtod(ts.c_str(), &end);
    double t = now();
    if (ts.empty() || end != ts.c_str() + ts.size() || !std::isfinite(stamp) || std::fabs(t - stamp) > max_skew_s)
        return "the request's time stamp is too far from the Core's clock";
    if (nonce.size() < 16)
        return "the request has no nonce";
    // Nonces older than the skew window can't come back with a valid time stamp: forget them.
    for (auto it = m_nonces.begin(); it != m_nonces.end();)
        it = t - it->second > 2 * max_skew_s ? m_nonces.erase(it) : std::next(it);
    if (!m_nonces.emplace(nonce, t).second)
        return "the request's nonce was used before";
    return {};
}

Reply Core::handle(const std::string& path, const std::map<std::string, std::string>& headers,
                   const std::string& body, bool loopback) {
    std::lock_guard guard(m_lock);
    if (path.starts_with("/test/")) {
        if (!loopback)
            return error_reply(403, "the test surface answers only on this machine");
        return handle_test(path, body);
    }
    m_log.push_back({path, body});
    m_last_headers.clear();
    for (auto& [name, value] : headers)
        m_last_headers.push_back(name);
    if (auto it = m_forced.find(path); it != m_forced.end()) {
        Reply forced{it->second.status, it->second.body};
        if (!it->second.always)
            m_forced.erase(it);
        return forced;
    }
    return check_and_dispatch(path, headers, body);
}

Reply Core::check_and_dispatch(const std::string& path, const std::map<std::string, std::string>& headers,
                               const std::string& body) {
    if (auto it = m_unsigned.find(path); it != m_unsigned.end())
        return it->second(*this, {path, body, ""});

    std::string authorization = header(headers, "authorization");
    if (!authorization.starts_with("Bearer "))
        return error_reply(403, "this request carries no session");
    auto session = m_sessions.find(authorization.substr(7));
    if (session == m_sessions.end())
        return error_reply(403, "this session is not known");
    if (session->second.expires <= now()) {
        m_sessions.erase(session);
        return error_reply(403, "this session has ended");
    }
    auto device = m_devices.find(session->second.device_id);
    if (device == m_devices.end())
        return error_reply(403, "this device is not known");
    std::string ts = header(headers, "x-ts"), nonce = header(headers, "x-nonce");
    std::string message = path + "|" + ts + "|" + nonce + "|" + tarq::hex_lower(tarq::sha256(body));
    if (!constant_time_equal(header(headers, "x-sig"), tarq::hmac_sha256_hex(device->second.secret, message)))
        return error_reply(403, "the request's signature does not match");
    if (auto why = take_nonce(ts, nonce); !why.empty())
        return error_reply(403, why);

    auto handler = m_signed.find(path);
    if (handler == m_signed.end())
        return error_reply(404, "no such endpoint: " + path);
    return handler->second(*this, {path, body, device->first});
}

Reply Core::handle_test(const std::string& path, const std::string& body) {
    if (path == "/test/device") {
        // Tabs and line breaks would break the device file's lines.
        std::string email = member(body, "email");
        for (char& c : email)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        Device device = make_device(email);
        return {200, "{" + tarq::json_pair("device_id", device.id) + "," + tarq::json_pair("device_secret", device.secret)
                         + "," + tarq::json_pair("email", device.email) + "}"};
    }
    if (path == "/test/force") {
        // {"path": "/v1/x", "status": "503", "body": "{...}", "always": "1"}
        std::string target = member(body, "path");
        if (target.empty())
            return error_reply(400, "force needs a path");
        m_forced[target] = {static_cast<int>(tarq::text_to_int_or(member(body, "status"), 500)),
                            member(body, "body"), member(body, "always") == "1"};
        return {200, "{}"};
    }
    if (path == "/test/unforce") {
        m_forced.erase(member(body, "path"));
        return {200, "{}"};
    }
    if (path == "/test/session_lifetime") {
        m_session_lifetime = tarq::text_to_int_or(member(body, "seconds"), 3600);
        return {200, "{}"};
    }
    if (path == "/test/log") {
        // {"paths":[...], "requests":[{"path","body"}, ...]}, oldest first.
        std::string paths, requests;
        for (std::size_t i = 0; i < m_log.size(); ++i) {
            paths += (i ? "," : "") + tarq::json_quote(m_log[i].path);
            requests += std::string(i ? ",{" : "{") + tarq::json_pair("path", m_log[i].path) + ","
                      + tarq::json_pair("body", m_log[i].body) + "}";
        }
        return {200, "{\"paths\":[" + paths + "],\"requests\":[" + requests + "]}"};
    }
    if (path == "/test/last_headers") {
        std::string out = "{\"names\":[";
        for (std::size_t i = 0; i < m_last_headers.size(); ++i)
            out += (i ? "," : "") + tarq::json_quote(m_last_headers[i]);
        return {200, out + "]}"};
    }
    if (path == "/test/clear_log") {
        m_log.clear();
        return {200, "{}"};
    }
    if (auto it = m_test.find(path); it != m_test.end())
        return it->second(*this, {path, body, ""});
    return error_reply(404, "no such test endpoint: " + path);
}

// ---- files ----
// devices.tsv: id, secret, email per line. Written whole to a temporary name, then renamed.

void Core::load() {
    if (m_data_dir.empty())
        return;
    std::ifstream in(std::filesystem::path(m_data_dir) / "devices.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (tarq::text_part_count(line, "\t") != 3)
            continue;
        Device device{tarq::text_part(line, "\t", 0), tarq::text_part(line, "\t", 1), tarq::text_part(line, "\t", 2)};
        m_devices[device.id] = device;
    }
}

void Core::save() {
    if (m_data_dir.empty())
        return;
    std::filesystem::create_directories(m_data_dir);
    auto target = std::filesystem::path(m_data_dir) / "devices.tsv";
    auto temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (auto& [id, device] : m_devices)
            out << device.id << '\t' << device.secret << '\t' << device.email << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
}

} // namespace localcore
