// URL encoding, decoding, query parameters and origins.
#include "runtime/url.h"

#include "runtime/curl_library.h"
#include "runtime/hash.h"
#include "runtime/numbers.h"
#include "runtime/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tarq {
namespace {

// Percent coding and query lookup work byte by byte on the text itself, while the origin tests
// hand the whole URL to libcurl and compare the parts it reports. Both url_same_origin and
// url_is_loopback go through origin_of, which gives nothing for text that does not parse or whose
// scheme is not http or https, so both then answer false. url_setting_with_override takes an
// environment value only after url_is_loopback has accepted it, and otherwise falls back to the
// built-in address.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

struct Origin {
    std::string scheme, host, port;
};

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// libcurl allocates the string it hands out, so it is copied first and then given back through the
// library's own free.
std::optional<std::string> url_part(const CurlLibrary& lib, CURLU* url, CURLUPart part, unsigned flags) {
    char* value = nullptr;
    if (lib.url_get(url, part, &value, flags) != CURLUE_OK)
        return std::nullopt;
    std::string out(value);
    lib.free(value);
    return out;
}

// None when the text does not parse, or when libcurl, which parses it, cannot be loaded.
std::optional<Origin> origin_of(std::string_view text) {
    const CurlLibrary* lib = curl_library();
    if (!lib)
        return std::nullopt;
    // The pointer carries the cleanup function, so each early return below releases the handle
    // too.
    std::unique_ptr<CURLU, decltype(CurlLibrary::url_cleanup)> url(lib->url(), lib->url_cleanup);
    if (!url || lib->url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(*lib, url.get(), CURLUPART_SCHEME, 0);
    auto host = url_part(*lib, url.get(), CURLUPART_HOST, 0);
    auto port = url_part(*lib, url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    // Scheme and host ignore case, so both are lower-cased here and callers can compare plain
    // strings.
    auto lower_scheme = ascii_lower(*scheme);
    if (lower_scheme != "http" && lower_scheme != "https")
        return std::nullopt;
    return Origin{lower_scheme, ascii_lower(*host), *port};
}

} // namespace

Text url_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    Text out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(char(c));
        } else {
            // The high four bits give the first digit and the low four the second: byte 0xE9
            // becomes "%E9".
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string url_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text, so a "%4" at the very end is kept as it stands.
        bool two_follow = c == '%' && i + 2 < text.size();
        int high = two_follow ? hex_digit_value(text[i + 1]) : -1;
        int low = two_follow ? hex_digit_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            bytes.push_back(char(high * 16 + low));
            // The loop's own step adds one more, which moves past all three characters of "%41".
            i += 2;
        } else {
            bytes.push_back(c == '+' ? ' ' : c);
        }
    }
    // Repair waits until all bytes are decoded, because one character may span several escapes:
    // "%C3%A9" is two bytes but a single "é".
    return utf8_lossy(bytes);
}

Text url_query_param(std::string_view url, std::string_view name) {
    auto question = url.find('?');
    std::string_view query = question == std::string_view::npos ? url : url.substr(question + 1);
    Splitter pieces(query, "&");
    // The query is split before anything is decoded, so an escaped "%26" or "%3D" stays part of a
    // value. Only the first "=" divides a piece: "a=b=c" has the value "b=c".
    while (auto piece = pieces.next()) {
        auto equals = piece->find('=');
        if (equals == std::string_view::npos)
            continue;
        if (url_decode(piece->substr(0, equals)) == name)
            return url_decode(piece->substr(equals + 1));
    }
    return {};
}

bool url_same_origin(std::string_view a, std::string_view b) {
    auto first = origin_of(a);
    auto second = origin_of(b);
    // Both must be present before anything is compared, so two unparsable texts do not count as
    // equal.
    return first && second && first->scheme == second->scheme && first->host == second->host
           && first->port == second->port;
}

bool url_is_loopback(std::string_view url) {
    auto origin = origin_of(url);
    if (!origin)
        return false;
    // A user part ("http://127.0.0.1@example.com") would be read differently by other parsers.
    if (url.substr(0, url.find_first_of("/?#", url.find("//") + 2)).find('@') != std::string_view::npos)
        return false;
    const std::string& host = origin->host;
    if (host == "localhost" || host == "[::1]" || host == "::1")
        return true;
    unsigned a, b, c, d;
    char tail;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256
        && d < 256;
}

Text url_setting_with_override(const char* env_name, std::string_view built_in) {
    const char* override_url = std::getenv(env_name);
    const bool honoured = override_url && url_is_loopback(override_url);
    if (override_url && !honoured)
        std::fprintf(stderr, "%s ignored: it must name a loopback address (127.0.0.1, localhost or [::1]), got %s\n",
                     env_name, quote_text(override_url).c_str());
    Text url = honoured ? Text(override_url) : Text(built_in);
    while (url.ends_with('/'))
        url.pop_back();
    return url;
}

} // namespace tarq
