/*
 * Pins down the URL helpers with tables: percent encoding and decoding, query lookup, origin
 * comparison, the loopback check, and a base URL that an environment variable may replace. The
 * lookup builds on the same decoding rules, so a plus is a space in names and values alike. The
 * override accepts only what counts as a loopback address, which makes the host cases in the
 * loopback table matter for it too. Failing input gives an empty string, false or the built-in URL
 * rather than an error.
 */
#include "runtime/url.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace tarq;

TEST(UrlEncode, PercentEncodesEveryReservedByteInUpperCase) {
    struct Case {
        std::string text, encoded;
    } cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"-._~", "-._~"},
        {"é", "%C3%A9"},
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a+b=c&d?e#f%", "a%2Bb%3Dc%26d%3Fe%23f%25"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(url_encode(c.text), c.encoded);
        // The round trip holds because a literal plus is encoded as %2B; left bare, it would
        // decode to a space.
        EXPECT_EQ(url_decode(c.encoded), c.text);
    }
    // The length 3 keeps the leading NUL in the string. This input is only encoded: its FF byte
    // would decode to U+FFFD, not to itself.
    EXPECT_EQ(url_encode(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
}

TEST(UrlDecode, KeepsStrayPercentSignsAndReplacesInvalidUtf8) {
    // A percent sign not followed by two hex digits stays, and reading goes on right after it: in
    // "%%41" the first sign is kept and "%41" becomes A.
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"a+b%20c", "a b c"},
        {"%4a%4A", "JJ"},
        {"100%", "100%"},
        {"%zz1", "%zz1"},
        {"%4", "%4"},
        {"%", "%"},
        {"%C3%A9", "é"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%+5", "% 5"},
        {"%%41", "%A"},
        {"%4g", "%4g"},
        {"ok%C3", "ok\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(url_decode(c.text), c.decoded);
    }
}

TEST(UrlQueryParam, PicksTheFirstPieceWhoseDecodedNameMatches) {
    // The query is cut into pieces before decoding, and each piece at its first equals sign, so
    // "a=b=c" gives "b=c". A piece without an equals sign is passed over: "/?a&a=2" gives 2. The
    // name asked for is taken literally, so "%61" does not find a. Missing and empty values both
    // give "".
    struct Case {
        std::string url, name, value;
    } cases[] = {
        {"/?a=1&b=x%2Fy", "b", "x/y"},
        {"/?a=1&b=x%2Fy", "c", ""},
        {"/?a=1&a=2", "a", "1"},
        {"/?a&a=2", "a", "2"},
        {"/?a=b=c", "a", "b=c"},
        {"/?%61=1", "a", "1"},
        {"a=1&b=2", "b", "2"},
        {"/?a=x+y", "a", "x y"},
        {"/?A=1", "a", ""},
        {"/?&&a=&b=2", "a", ""},
        {"/?a=1#frag", "a", "1#frag"},
        {"/cb?code=4%2F0Ab&state=s?t", "state", "s?t"},
        {"/?x+y=1", "x y", "1"},
        {"/?a=1", "%61", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.name);
        EXPECT_EQ(url_query_param(c.url, c.name), c.value);
    }
}

TEST(UrlSameOrigin, ComparesSchemeHostAndPort) {
    // A missing port stands for the scheme's default, 80 or 443, and user info takes no part. Text
    // that is no URL has no origin, so it does not even match itself.
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
        {"http://Example.COM/a", "http://example.com:80/b", true},
        {"https://example.com/a", "https://example.com:443/b", true},
        {"HTTPS://example.com/a", "https://example.com/b", true},
        {"http://user:pw@example.com/a", "http://example.com/b", true},
        {"https://example.com/a", "http://example.com/a", false},
        {"http://example.com/a", "https://example.com/a", false},
        {"https://example.com/a", "https://example.com:8443/a", false},
        {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
        {"https://example.com/", "https://evil.example.com/", false},
        {"http://example.com/", "ftp://example.com/", false},
        {"not a url", "not a url", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(url_same_origin(c.a, c.b), c.same);
        EXPECT_EQ(url_same_origin(c.b, c.a), c.same);
    }
}

TEST(UrlLoopback, OnlyLoopbackHostsPass) {
    struct Case {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8787", true},
        {"http://127.0.0.1", true},
        {"https://localhost:9/x", true},
        {"http://[::1]:80/", true},
        {"http://127.9.8.7/", true},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com/127.0.0.1", false},
        {"ftp://127.0.0.1/", false},
        {"127.0.0.1:8787", false},
        {"", false},
        {"http://localhost.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_is_loopback(c.url), c.loopback) << c.url;
}

TEST(UrlSetting, TheEnvironmentOverridesOnlyWithALoopbackAddress) {
    // An unset variable is silent, but one set to "" is reported. Trailing slashes are dropped
    // from either source.
    struct Case {
        std::optional<std::string> given;
        std::string used, err;
    } cases[] = {
        {std::nullopt, "https://api.example.com", ""},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9", ""},
        {"http://localhost:9//", "http://localhost:9", ""},
        {"https://evil.example.com", "https://api.example.com",
         "TARQ_TEST_URL ignored: it must name a loopback address (127.0.0.1, localhost or [::1]), got "
         "\"https://evil.example.com\"\n"},
        {"", "https://api.example.com",
         "TARQ_TEST_URL ignored: it must name a loopback address (127.0.0.1, localhost or [::1]), got \"\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.value_or("(unset)"));
        tarq::testing::ScopedEnv env("TARQ_TEST_URL", c.given);
        ::testing::internal::CaptureStderr();
        // The call has to stand between the start of the capture and the read that ends it, or the
        // message is missed.
        EXPECT_EQ(url_setting_with_override("TARQ_TEST_URL", "https://api.example.com/"), c.used);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    }
}
