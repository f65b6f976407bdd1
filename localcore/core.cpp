// The local Core: the endpoint table, the checks of signed requests, devices, sessions and nonces
// through the store, forced answers, the request log and the guarded /test/ surface.
// Sections: helpers · devices, sessions, nonces · answering · the /test/ surface
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <chrono>
#include <cmath>

namespace localcore {
namespace {

// How far a request's time stamp may be from our clock, either way.
constexpr double max_skew_s = 300;
// A nonce recorded without its time stamp (by an older Core) is kept this long after it was seen:
// its time stamp may have been up to max_skew_s ahead of the clock then.
constexpr double nonce_memory_s = 2 * max_skew_s;
// The request log keeps the newest requests up to these bounds.
constexpr std::size_t max_logged_requests = 10000;
constexpr std::size_t max_logged_bytes = std::size_t(64) << 20;

std::string header(const Request& request, const std::string& name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

std::string random_hex(std::size_t bytes) { return tarq::hex_lower(tarq::random_bytes(bytes)); }

bool is_lower_hex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<double> seconds_field(const Record& record, std::size_t index) {
    if (index >= record.size())
        return std::nullopt;
    return tarq::text_to_float_or_none(record[index]);
}

Reply store_failure(const std::string& why) { return error_reply(500, "the local Core could not keep its records: " + why); }

} // namespace

// ---- helpers ----

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Reply error_reply(int status, const std::string& message) {
    return {status, "{" + tarq::json_pair("error", message) + "}"};
}

std::string string_member(const std::string& json, const char* name) {
    if (!tarq::json_valid(json) || tarq::json_kind(json, name) != "string")
        return {};
    return tarq::json_text(json, name);
}

bool is_timestamp_form(const std::string& ts) {
    std::size_t point = ts.find('.');
    if (point == std::string::npos || point == 0 || point > 12 || ts.size() - point - 1 != 6)
        return false;
    for (std::size_t i = 0; i < ts.size(); ++i)
        if (i != point && !(ts[i] >= '0' && ts[i] <= '9'))
            return false;
    return true;
}

bool is_nonce_form(const std::string& nonce) { return nonce.size() == 24 && is_lower_hex(nonce); }

Core::Core() {
    add_own_test_endpoints();
    add_endpoints(*this);
}

Core::Core(const std::string& data_dir, std::string& error) : Core() {
    error = data_dir.empty() ? std::string() : m_store.open(data_dir);
}

void Core::add_signed(const std::string& path, Handler handler) { m_endpoints[path] = {std::move(handler), {}, true}; }
void Core::add_unsigned(const std::string& path, Handler handler, Check check) {
    m_endpoints[path] = {std::move(handler), std::move(check), false};
}
void Core::add_test(const std::string& path, Handler handler) { m_test_endpoints[path] = std::move(handler); }
void Core::add_page(const std::string& path, Handler handler) { m_pages[path] = std::move(handler); }

// ---- devices, sessions, nonces ----
// Tables: "devices" id -> secret, email; "sessions" token -> device id, expiry; "nonces" nonce -> when seen.

std::optional<Device> Core::device(const std::string& id) {
    const Record* record = m_store.find("devices", id);
    if (!record || record->size() < 2)
        return std::nullopt;
    return Device{id, (*record)[0], (*record)[1]};
}

std::optional<Device> Core::make_device(const std::string& email, std::string& error) {
    Device device{"dev-" + random_hex(8), random_hex(32), email};
    error = m_store.put("devices", device.id, {device.secret, device.email});
    if (!error.empty())
        return std::nullopt;
    return device;
}

std::optional<std::string> Core::new_session(const std::string& device_id, std::string& error) {
    // Ended sessions go when a new one is made, so the table stays as small as the live ones.
    Table sessions;
    double t = now();
    for (const auto& [token, record] : m_store.table("sessions"))
        if (auto expires = seconds_field(record, 1); expires && *expires > t)
            sessions[token] = record;
    std::string token = "tok-" + random_hex(24);
    sessions[token] = {device_id, tarq::float_to_text(t + m_session_lifetime, 3)};
    error = m_store.replace("sessions", std::move(sessions));
    if (!error.empty())
        return std::nullopt;
    return token;
}

std::optional<Reply> Core::take_nonce(const std::string& ts, const std::string& nonce) {
    if (!is_timestamp_form(ts))
        return error_reply(403, "the request's time stamp is not in the client's form");
    if (!is_nonce_form(nonce))
        return error_reply(403, "the request's nonce is not 24 lower-case hexadecimal digits");
    double t = now();
    auto stamp = tarq::text_to_float_or_none(ts);
    if (!stamp || !std::isfinite(*stamp) || std::fabs(t - *stamp) > max_skew_s)
        return error_reply(403, "the request's time stamp is too far from the Core's clock");
    if (m_store.find("nonces", nonce))
        return error_reply(403, "the request's nonce was used before");
    // A request carries its time stamp under its signature, so once that stamp is out of the window
    // a replay is refused by the clock check alone and the nonce need not be kept.
    Table nonces;
    for (const auto& [seen, record] : m_store.table("nonces")) {
        auto signed_at = seconds_field(record, 1);
        auto seen_at = seconds_field(record, 0);
        bool live = signed_at ? t - *signed_at <= max_skew_s : seen_at && t - *seen_at <= nonce_memory_s;
        if (live)
            nonces[seen] = record;
    }
    nonces[nonce] = {tarq::float_to_text(t, 3), tarq::float_to_text(*stamp, 6)};
    // Kept before the answer: a request replayed after a restart must still be refused.
    if (std::string why = m_store.replace("nonces", std::move(nonces)); !why.empty())
        return store_failure(why);
    return std::nullopt;
}

// ---- answering ----
// A /v1/ request: logged; a forced answer that skips the checks; the endpoint's checks; a forced
// answer; the endpoint. A path without an endpoint is checked as a signed one, then gets 404.

Reply Core::handle(Request request, int port) {
    std::lock_guard guard(m_lock);
    if (request.method == "GET") {
        auto it = m_pages.find(request.path);
        if (it == m_pages.end())
            return error_reply(404, "no such page: " + request.path);
        try {
            return it->second(*this, request);
        } catch (const std::exception& failure) {
            return error_reply(500, std::string("the local Core failed: ") + failure.what());
        }
    }
    if (request.path.starts_with("/test/")) {
        if (auto refused = refuse_test_caller(request, port))
            return *refused;
        auto it = m_test_endpoints.find(request.path);
        if (it == m_test_endpoints.end())
            return error_reply(404, "no such test endpoint: " + request.path);
        try {
            return it->second(*this, request);
        } catch (const std::exception& failure) {
            return error_reply(500, std::string("the local Core failed: ") + failure.what());
        }
    }
    m_last_headers.clear();
    for (const auto& [name, value] : request.headers)
        m_last_headers.push_back(name);
    Reply reply;
    try {
        reply = answer(request);
    } catch (const std::exception& failure) {
        // An endpoint that trips over a request it did not expect still answers with a sentence.
        reply = error_reply(500, std::string("the local Core failed: ") + failure.what());
    }
    log(request, reply);
    return reply;
}

Reply Core::answer(Request& request) {
    if (auto forced = take_forced(request.path, false))
        return forced->reply;
    auto endpoint = m_endpoints.find(request.path);
    bool is_signed = endpoint == m_endpoints.end() || endpoint->second.is_signed;
    std::optional<Reply> refused = is_signed ? check_signed(request)
                                 : endpoint->second.check ? endpoint->second.check(*this, request)
                                                          : std::nullopt;
    if (refused)
        return *refused;
    if (auto forced = take_forced(request.path, true))
        return forced->reply;
    if (endpoint == m_endpoints.end())
        return error_reply(404, "no such endpoint: " + request.path);
    return endpoint->second.handler(*this, request);
}

std::optional<Reply> Core::check_signed(Request& request) {
    std::string authorization = header(request, "authorization");
    if (!authorization.starts_with("Bearer ") || authorization.size() == 7)
        return error_reply(403, "this request carries no session");
    const Record* session = m_store.find("sessions", authorization.substr(7));
    if (!session || session->size() < 2)
        return error_reply(403, "this session is not known");
    auto expires = seconds_field(*session, 1);
    if (!expires || *expires <= now())
        return error_reply(403, "this session has ended");
    auto device = this->device((*session)[0]);
    if (!device)
        return error_reply(403, "this device is not known");
    // The client signs the target as it sends it: path and query, percent escapes untouched.
    std::string ts = header(request, "x-ts"), nonce = header(request, "x-nonce");
    std::string message = request.target + "|" + ts + "|" + nonce + "|" + tarq::hex_lower(tarq::sha256(request.body));
    if (!constant_time_equal(header(request, "x-sig"), tarq::hmac_sha256_hex(device->secret, message)))
        return error_reply(403, "the request's signature does not match");
    if (auto refused = take_nonce(ts, nonce))
        return refused;
    request.device_id = device->id;
    request.email = device->email;
    return std::nullopt;
}

std::optional<Core::Forced> Core::take_forced(const std::string& path, bool checks_passed) {
    auto it = m_forced.find(path);
    if (it == m_forced.end())
        return std::nullopt;
    ForcedAnswers& answers = it->second;
    const Forced* next = !answers.once.empty() ? &answers.once.front() : answers.always ? &*answers.always : nullptr;
    if (!next || (!next->skips_checks && !checks_passed))
        return std::nullopt;
    Forced forced = *next;
    if (!answers.once.empty())
        answers.once.pop_front();
    return forced;
}

void Core::log(const Request& request, const Reply& reply) {
    m_log.push_back({request.target, request.body, reply.drop ? 0 : reply.status});
    m_log_bytes += request.body.size();
    while (m_log.size() > max_logged_requests || (m_log_bytes > max_logged_bytes && m_log.size() > 1)) {
        m_log_bytes -= m_log.front().body.size();
        m_log.pop_front();
    }
}

// ---- the /test/ surface ----
// Only for a caller on this machine that no web page could be: a page in the user's browser sends
// an Origin, may reach us under another host name, and can't send a JSON body without asking first.

std::optional<Reply> Core::refuse_test_caller(const Request& request, int port) const {
    if (!request.from_loopback)
        return error_reply(403, "the test surface answers only on this machine");
    if (request.headers.contains("origin"))
        return error_reply(403, "the test surface does not answer web pages");
    std::string host = header(request, "host"), port_text = ":" + tarq::int_to_text(port);
    if (host != "127.0.0.1" + port_text && host != "localhost" + port_text)
        return error_reply(403, "the test surface answers only under its own loopback address");
    std::string type = header(request, "content-type");
    std::string media = type.substr(0, type.find(';'));
    while (!media.empty() && media.back() == ' ')
        media.pop_back();
    for (char& c : media)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (media != "application/json")
        return error_reply(415, "the test surface takes only application/json");
    return std::nullopt;
}

namespace {

// A member given as a JSON number or as decimal text ("503"), as the test fixture sends them.
std::optional<std::int64_t> whole_member(const std::string& json, const char* name) {
    std::string kind = tarq::json_kind(json, name);
    if (kind == "int")
        return tarq::json_int(json, name);
    if (kind == "string") {
        std::string text = tarq::json_text(json, name);
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return tarq::text_to_int_or(text, -1);
    }
    return std::nullopt;
}

// true, or the text "1".
bool flag_member(const std::string& json, const char* name) {
    std::string kind = tarq::json_kind(json, name);
    return (kind == "bool" && tarq::json_bool(json, name)) || (kind == "string" && tarq::json_text(json, name) == "1");
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + tarq::json_quote(items[i]);
    return out + "]";
}

} // namespace

void Core::add_own_test_endpoints() {
    // {"path":"/v1/x", "status":503, "body":"{...}", "always":true, "skip_checks":true,
    //  "silent_s":5, "close":true, "cut_after":10, "gzip_pad":1000}: the next request to the path
    // (every one, with "always") gets this answer once it passed its checks (before them, with
    // "skip_checks"). "silent_s" holds the connection silent first; "close" ends it without an
    // answer; "cut_after" ends it after that many bytes of the body; "gzip_pad" sends the body and
    // that many spaces gzip-compressed.
    add_test("/test/force", [](Core& core, const Request& request) {
        const std::string& body = request.body;
        if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
            return error_reply(400, "force takes a JSON object");
        std::string path = string_member(body, "path");
        if (!path.starts_with("/"))
            return error_reply(400, "force needs a path");
        Forced forced;
        if (tarq::json_has(body, "status")) {
            auto status = whole_member(body, "status");
            if (!status || *status < 100 || *status > 599)
                return error_reply(400, "force takes a status from 100 to 599");
            forced.reply.status = static_cast<int>(*status);
        } else {
            forced.reply.status = 500;
        }
        if (tarq::json_has(body, "body")) {
            if (tarq::json_kind(body, "body") != "string")
                return error_reply(400, "force takes the answer's body as a string");
            forced.reply.body = tarq::json_text(body, "body");
        }
        if (tarq::json_has(body, "silent_s")) {
            auto seconds = whole_member(body, "silent_s");
            if (!seconds || *seconds > 600)
                return error_reply(400, "force holds a connection silent for 0 to 600 seconds");
            forced.reply.silent_s = static_cast<int>(*seconds);
        }
        forced.reply.drop = flag_member(body, "close");
        if (tarq::json_has(body, "cut_after")) {
            auto bytes = whole_member(body, "cut_after");
            if (!bytes || *bytes < 0)
                return error_reply(400, "force cuts an answer after a whole number of bytes");
            forced.reply.cut_after = static_cast<std::size_t>(*bytes);
        }
        if (tarq::json_has(body, "gzip_pad")) {
            auto pad = whole_member(body, "gzip_pad");
            if (!pad || *pad < 0 || *pad > (std::int64_t(4) << 30))
                return error_reply(400, "force pads a compressed answer with 0 to 4 GiB of spaces");
            forced.reply.gzip_pad = static_cast<std::uint64_t>(*pad);
        }
        forced.skips_checks = flag_member(body, "skip_checks");
        ForcedAnswers& answers = core.m_forced[path];
        if (flag_member(body, "always"))
            answers.always = forced;
        else
            answers.once.push_back(forced);
        return Reply{};
    });
    // {"path":"/v1/x"} drops that path's forced answers; {} drops all.
    add_test("/test/unforce", [](Core& core, const Request& request) {
        std::string path = string_member(request.body, "path");
        if (path.empty())
            core.m_forced.clear();
        else
            core.m_forced.erase(path);
        return Reply{};
    });
    // {"paths":[...], "requests":[{"path","body","status"}, ...]}: the /v1/ requests since the last
    // clear, oldest first; status 0 for a connection closed without an answer.
    add_test("/test/log", [](Core& core, const Request&) {
        std::vector<std::string> paths;
        std::string requests = "[";
        for (const auto& entry : core.m_log) {
            paths.push_back(entry.target);
            requests += (requests.size() > 1 ? ",{" : "{") + tarq::json_pair("path", entry.target) + ","
                      + tarq::json_pair("body", entry.body) + ",\"status\":" + tarq::int_to_text(entry.status) + "}";
        }
        return Reply{200, "{\"paths\":" + quoted_list(paths) + ",\"requests\":" + requests + "]}"};
    });
    add_test("/test/clear_log", [](Core& core, const Request&) {
        core.m_log.clear();
        core.m_log_bytes = 0;
        return Reply{};
    });
    // {"names":[...]}: the header names of the latest /v1/ request, in lower case.
    add_test("/test/last_headers", [](Core& core, const Request&) {
        return Reply{200, "{\"names\":" + quoted_list(core.m_last_headers) + "}"};
    });
}

} // namespace localcore
