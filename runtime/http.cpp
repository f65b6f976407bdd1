// The HTTP engine over libcurl (loaded on first use): header lines checked by us, one fresh client per request, redirects
// followed only within one origin, the whole body read within its cap and turned into text.
// Sections: header lines · body · exchange · blocking post
#include "runtime/http.h"

#include "runtime/curl_library.h"
#include "runtime/url.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace tarq {

thread_local std::uint64_t LastHttpStatus = 0;

namespace {

#if defined(__x86_64__)
constexpr const char* s_user_agent = "Tarq/0.1.0 (linux; x86_64)";
#elif defined(__aarch64__)
constexpr const char* s_user_agent = "Tarq/0.1.0 (linux; aarch64)";
#else
constexpr const char* s_user_agent = "Tarq/0.1.0 (linux; unknown)";
#endif

constexpr int s_max_redirects = 5;

constexpr std::string_view s_reason_timed_out = "timed out";
constexpr std::string_view s_reason_no_connection = "couldn't connect";
constexpr std::string_view s_reason_cut = "the connection was cut";
constexpr std::string_view s_reason_too_large = "the answer was too large";

using HeaderList = std::unique_ptr<curl_slist, decltype(CurlLibrary::slist_free_all)>;

HttpReply network_error(std::string description) {
    return {0, "network error: " + std::move(description)};
}

// Callers tell a time limit from other failures by the body's beginning (http_timed_out).
HttpReply timed_out(const std::string& description) {
    return {0, std::string(http_timed_out) + " (" + description + ")"};
}

// ---- header lines ----

// The token characters of the HTTP standard.
bool is_token_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool is_value_char(unsigned char c) {
    return c == '\t' || c == ' ' || (c >= 0x21 && c <= 0x7E);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void append_line(const CurlLibrary& lib, HeaderList& list, const std::string& line) {
    curl_slist* grown = lib.slist_append(list.get(), line.c_str());
    if (!grown)
        throw std::bad_alloc();
    list.release(); // `grown` is the same list, or its first node when the list was empty
    list.reset(grown);
}

// Builds the request's header list from the caller's lines, or says why a line is refused. A refused
// line fails the whole request: sending it without the line could drop a signature or a key silently.
// Values are never quoted in the description, since they carry tokens and keys.
std::optional<std::string> build_headers(const CurlLibrary& lib, const std::vector<Text>& lines, HeaderList& list) {
    bool content_type = false, accept_encoding = false, range = false, expect = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = trim_white_space(line.substr(0, colon));
        auto value = trim_white_space(line.substr(colon + 1));
        auto position = "header line " + std::to_string(i + 1);
        if (name.empty())
            return position + " has an empty name";
        if (!std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
            return position + " has a name with characters outside the HTTP token characters";
        if (!std::all_of(value.begin(), value.end(),
                         [](char c) { return is_value_char(static_cast<unsigned char>(c)); }))
            return position + " has a value with characters other than tab, space and visible ASCII ("
                   + std::string(name) + ")";
        content_type = content_type || equals_ignoring_case(name, "content-type");
        accept_encoding = accept_encoding || equals_ignoring_case(name, "accept-encoding");
        range = range || equals_ignoring_case(name, "range");
        expect = expect || equals_ignoring_case(name, "expect");
        // "Name;" is how curl is told to send a header with an empty value; "Name:" would remove it.
        std::string entry = value.empty() ? std::string(name) + ";" : std::string(name) + ": " + std::string(value);
        append_line(lib, list, entry);
    }
    std::vector<std::string> added;
    if (!content_type)
        added.push_back("Content-Type: application/json");
    // Otherwise curl makes a large body wait for a "100 Continue" that many servers never send.
    if (!expect)
        added.push_back("Expect:");
    // A range asks for the bytes as stored; compressing them would change what the range means.
    if (range && !accept_encoding)
        added.push_back("Accept-Encoding:");
    for (const auto& entry : added)
        append_line(lib, list, entry);
    return std::nullopt;
}

// ---- body ----

// The body as it arrives (decoded where it came compressed), in chunks of at most 1 MiB, so that the
// memory an answer takes never runs much past its cap: one buffer grown by doubling would copy itself
// into twice its size near the end. Joined once the answer is whole.
struct BodySink {
    std::vector<std::string> chunks;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    bool over_limit = false;

    void clear() {
        chunks.clear();
        size = 0;
        over_limit = false;
    }

    std::string join() {
        if (chunks.size() == 1)
            return std::move(chunks.front());
        std::string bytes;
        bytes.reserve(std::size_t(size));
        for (auto& chunk : chunks) {
            bytes.append(chunk);
            std::string().swap(chunk);
        }
        return bytes;
    }
};

constexpr std::size_t s_chunk_floor = std::size_t(16) << 10;
constexpr std::size_t s_chunk_ceiling = std::size_t(1) << 20;

// A body past the cap ends the transfer at once: nothing of it is kept.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    std::uint64_t offered = std::uint64_t(size) * count;
    if (offered > sink->limit - sink->size) {
        sink->over_limit = true;
        std::vector<std::string>().swap(sink->chunks);
        return 0;
    }
    std::string_view rest(data, std::size_t(offered));
    while (!rest.empty()) {
        if (sink->chunks.empty() || sink->chunks.back().size() == sink->chunks.back().capacity()) {
            sink->chunks.emplace_back();
            sink->chunks.back().reserve(std::clamp(std::size_t(sink->size), s_chunk_floor, s_chunk_ceiling));
        }
        std::string& chunk = sink->chunks.back();
        std::size_t taken = std::min(rest.size(), chunk.capacity() - chunk.size());
        chunk.append(rest.substr(0, taken));
        rest.remove_prefix(taken);
    }
    sink->size += offered;
    return std::size_t(offered);
}

// ---- exchange ----

bool is_followed_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What went wrong, in a few plain words the texts built on a reply can quote, then the client's own
// description in brackets. A transfer that ended early after the answer's head had arrived is cut,
// whatever the client calls it.
std::string describe(const CurlLibrary& lib, CURLcode code, const char* error_buffer, bool answer_started) {
    std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(lib.easy_strerror(code));
    std::string_view reason;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        reason = s_reason_timed_out;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        reason = s_reason_no_connection;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        reason = "the secure connection failed";
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        reason = s_reason_cut;
        break;
    case CURLE_BAD_CONTENT_ENCODING:
        reason = "the answer was damaged";
        break;
    default:
        if (answer_started)
            reason = s_reason_cut;
        break;
    }
    if (reason.empty())
        return detail;
    return std::string(reason) + " (" + detail + ")";
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t(1) << 20;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

HttpReply http_send(std::string_view url, std::string_view body, const std::vector<Text>& headers) {
    return http_send_limited(url, body, headers, HttpLimits{});
}

HttpReply http_send_limited(std::string_view url, std::string_view body, const std::vector<Text>& headers,
                            const HttpLimits& limits) {
    auto started = std::chrono::steady_clock::now();
    CurlClient client = curl_client();
    if (!client.handle)
        return network_error(client.failure);
    const CurlLibrary& lib = *client.lib;
    HeaderList list(nullptr, lib.slist_free_all);
    if (auto refused = build_headers(lib, headers, list))
        return network_error(*refused);
    CURL* curl = client.handle.get();

    BodySink sink;
    sink.limit = limits.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // A null body pointer would make curl read the body from standard input.
    static const char no_body[] = "";
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_PROXY, ""); // an empty proxy also keeps the proxy variables unread
    lib.easy_setopt(curl, CURLOPT_USERAGENT, s_user_agent);
    lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? no_body : body.data());
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    if (limits.low_speed_bytes > 0) {
        lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(limits.low_speed_bytes));
        lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.low_speed_time.count()));
    }
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // followed below, within one origin only
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

    std::string current(url);
    for (int followed = 0;;) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        auto remaining = limits.total - elapsed;
        if (remaining.count() <= 0)
            return timed_out("after " + std::to_string(limits.total.count()) + " ms");
        lib.easy_setopt(curl, CURLOPT_URL, current.c_str());
        lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(remaining.count()));
        sink.clear();
        error_buffer[0] = '\0';
        CURLcode code = lib.easy_perform(curl);
        long status = 0;
        lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Only a whole answer is an answer: a body past the cap, cut short of its length or its last
        // chunk, reset or timed out while arriving is a failed request, never the head's status with
        // the part that came.
        if (sink.over_limit)
            return network_error(std::string(s_reason_too_large) + " (over " + size_text(limits.max_body_bytes)
                                 + ")");
        if (code != CURLE_OK || status <= 0)
            return network_error(describe(lib, code, error_buffer, status > 0));
        if (is_followed_status(status)) {
            char* location = nullptr;
            lib.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
            // Header lines carry keys and signatures: they go only where the caller sent them.
            if (location && url_same_origin(current, location)) {
                if (followed == s_max_redirects)
                    return network_error("more than " + std::to_string(s_max_redirects) + " redirects");
                ++followed;
                current = location;
                continue;
            }
        }
        std::string bytes = sink.join();
        if (utf8_valid(bytes))
            return {std::uint64_t(status), std::move(bytes)};
        return {std::uint64_t(status), utf8_lossy(bytes)};
    }
}

std::string_view http_failure_reason(std::string_view body) {
    constexpr std::string_view prefix = "network error: ";
    if (!body.starts_with(prefix))
        return {};
    body.remove_prefix(prefix.size());
    return body.substr(0, body.find(" ("));
}

// ---- blocking post ----

Text http_post(std::string_view url, std::string_view body, const std::vector<Text>& headers) {
    HttpReply reply = http_send(url, body, headers);
    LastHttpStatus = reply.status;
    return std::move(reply.body);
}

} // namespace tarq
