// The local Core's stand-in for Google: the authorization page's checks, its ways back to Studio's
// redirect, and the code exchange with its proof key.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/url.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;

namespace {

// Walks the authorization code flow with a proof key (PKCE) against a local Core over HTTP.
// Address::target() builds the page's address, get() fetches it as raw text so that a 302 can be
// inspected instead of followed, and header() with url_query_param() takes the code out of the
// Location. exchange_body() then carries that code with the verifier and the same redirect to
// /v1/auth/google. Each test starts its own LocalCore, and an account must be preset through
// /test/google before the page redirects at once; without one it answers with a form.
const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Must change together with kVerifier: under S256 the challenge is the verifier's SHA-256 in
// base64url without padding, and 32 bytes make 43 characters.
const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The defaults form an address the page accepts, so a test overrides one field and knows that
// field caused the answer.
struct Address {
    std::string client_id = "local-id";
    std::string redirect = "http://127.0.0.1:40000";
    std::string response_type = "code";
    std::string scope = "openid%20email";
    std::string challenge = kChallenge;
    std::string method = "S256";
    std::string state = "5ca1ab1e";
    std::string prompt = "select_account";

    // Only the redirect is encoded here. The other fields go in as they stand, so their values
    // must already be percent-encoded, as the scope's "%20" is.
    std::string target() const {
        return "/o/oauth2/v2/auth?client_id=" + client_id + "&redirect_uri=" + url_encode(redirect)
             + "&response_type=" + response_type + "&scope=" + scope + "&code_challenge=" + challenge
             + "&code_challenge_method=" + method + "&state=" + state + "&prompt=" + prompt;
    }
};

std::string get(const LocalCore& core, const std::string& target) {
    return raw_exchange(core.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The name must match in exact case. A missing header gives "", which looks the same as an empty
// one.
std::string header(const std::string& answer, const std::string& name) {
    std::size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    // Skips the CR LF before the name and the colon and space after it: 8 + 4 = 12 characters for
    // "Location".
    at += name.size() + 4;
    return answer.substr(at, answer.find("\r\n", at) - at);
}

std::string exchange_body(const std::string& code, const std::string& verifier, const std::string& redirect) {
    return "{" + json_pair("code", code) + "," + json_pair("code_verifier", verifier) + ","
         + json_pair("redirect_uri", redirect) + ",\"device_name\":\"Tarq Studio on linux\"}";
}

// A code issued for the address, through the way back of a preset account.
std::string issued_code(const LocalCore& core, const Address& address) {
    // Needs a preset account, or the page answers 200 with its form. The check is an EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    std::string answer = get(core, address.target());
    EXPECT_EQ(raw_status(answer), 302) << answer;
    return url_query_param(header(answer, "Location"), "code");
}

TEST(LocalCoreGoogle, TheAuthorizationPageRefusesAnAddressStudioWouldNotWrite) {
    LocalCore core;
    core.post("/test/google", R"({"email":"ada@example.org"})");
    // The short challenge has 42 characters; the padded one is back at 43, so there the "=" itself
    // is what gets refused.
    struct Case {
        const char* name;
        Address address;
    } cases[] = {
        {"no client id", {.client_id = ""}},
        {"redirect with a path", {.redirect = "http://127.0.0.1:40000/cb"}},
        {"redirect off loopback", {.redirect = "http://example.org:40000"}},
        {"redirect without a port", {.redirect = "http://127.0.0.1"}},
        {"token flow", {.response_type = "token"}},
        {"other scope", {.scope = "openid"}},
        {"short challenge", {.challenge = kChallenge.substr(1)}},
        {"challenge with padding", {.challenge = kChallenge.substr(1) + "="}},
        {"plain method", {.method = "plain"}},
        {"no state", {.state = ""}},
        {"other prompt", {.prompt = "consent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = get(core, c.address.target());
        EXPECT_EQ(raw_status(answer), 400) << answer;
        EXPECT_EQ(header(answer, "Content-Type"), "text/html; charset=utf-8");
        // A refused address must not be redirected to, since the redirect may be the very part
        // that is wrong.
        EXPECT_EQ(header(answer, "Location"), "");
    }
    // The control: the unchanged address passes with the same preset, so the refusals above come
    // from the changed fields.
    EXPECT_EQ(raw_status(get(core, Address{}.target())), 302);
    // GETs reach pages only: neither the test surface nor an endpoint answers one.
    EXPECT_EQ(raw_status(get(core, "/test/google")), 404);
    EXPECT_EQ(raw_status(get(core, "/v1/auth/google")), 404);
}

TEST(LocalCoreGoogle, WithoutAChosenAccountThePageAsksForOneAndTheFormAnswers) {
    LocalCore core;
    // Arrives as <script> once decoded, which tests the HTML escaping in the form and the
    // percent-encoding in the Location.
    Address address{.state = "%3Cscript%3E"};
    std::string answer = get(core, address.target());
    ASSERT_EQ(raw_status(answer), 200) << answer;
    EXPECT_NE(answer.find("name='tarq_account'"), std::string::npos);
    // The query's values go back into the form escaped.
    EXPECT_NE(answer.find("name='state' value='&lt;script&gt;'"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<script>"), std::string::npos);
    // Stands for submitting the form: the same query again, plus the account field.
    answer = get(core, address.target() + "&tarq_account=bob%40example.org");
    ASSERT_EQ(raw_status(answer), 302) << answer;
    std::string location = header(answer, "Location");
    EXPECT_TRUE(location.starts_with("http://127.0.0.1:40000/?state=%3Cscript%3E&code=")) << location;
}

TEST(LocalCoreGoogle, TheWaysBackToStudio) {
    LocalCore core;
    struct Case {
        const char* mode;
        bool has_code;
        bool same_state;
    } cases[] = {{"", true, true}, {"encoded", true, true}, {"deny", false, true}, {"wrong_state", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // All the cases share one core, so each post replaces the mode set by the one before.
        core.post("/test/google", "{\"email\":\"ada@example.org\",\"mode\":\"" + std::string(c.mode) + "\"}");
        std::string location = header(get(core, Address{}.target()), "Location");
        EXPECT_TRUE(location.starts_with("http://127.0.0.1:40000/?")) << location;
        // Compares two booleans, so "wrong_state" passes only when the state that comes back
        // differs.
        EXPECT_EQ(url_query_param(location, "state") == "5ca1ab1e", c.same_state) << location;
        EXPECT_EQ(url_query_param(location, "code").empty(), !c.has_code) << location;
        EXPECT_EQ(url_query_param(location, "error"), c.has_code ? "" : "access_denied");
    }
    long status = 0;
    core.post("/test/google", R"({"mode":"never"})", &status);
    EXPECT_EQ(status, 400);
}

TEST(LocalCoreGoogle, ACodeBecomesADeviceOnceWithItsVerifierAndRedirect) {
    LocalCore core;
    core.post("/test/google", R"({"email":"Ada@Example.org","mode":"encoded"})");
    Address address;
    long status = 0;
    std::string code = issued_code(core, address);
    // In a query a bare "&" would end the value and "+" may be read as a space, so this ending
    // survives only if the Location encodes the code.
    ASSERT_TRUE(code.ends_with("+x/y=z&")) << code;
    std::string answer = core.post("/v1/auth/google", exchange_body(code, kVerifier, address.redirect), &status);
    EXPECT_EQ(status, 200) << answer;
    EXPECT_EQ(json_text(answer, "email"), "ada@example.org");
    EXPECT_EQ(json_text(answer, "device_secret").size(), 64u);
    core.post("/v1/auth/google", exchange_body(code, kVerifier, address.redirect), &status);
    EXPECT_EQ(status, 400) << "a code is good once";

    struct Case {
        const char* name;
        std::string verifier;
        std::string redirect;
    } refused[] = {
        {"another verifier", kVerifier.substr(1) + "A", address.redirect},
        {"the challenge itself", kChallenge, address.redirect},
        {"another redirect", kVerifier, "http://127.0.0.1:40001"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A fresh code for every case; with a spent one the 400 would prove nothing about the
        // verifier or redirect.
        std::string code = issued_code(core, address);
        answer = core.post("/v1/auth/google", exchange_body(code, c.verifier, c.redirect), &status);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(json_kind(answer, "error"), "string");
        // A refused exchange burns the code: a right one after it is refused too.
        core.post("/v1/auth/google", exchange_body(code, kVerifier, address.redirect), &status);
        EXPECT_EQ(status, 400);
    }
    for (const char* body : {"{}", R"({"code":"4/x","code_verifier":"v","redirect_uri":"r"})", "not json"}) {
        SCOPED_TRACE(body);
        core.post("/v1/auth/google", body, &status);
        EXPECT_EQ(status, 400);
    }
}

} // namespace
