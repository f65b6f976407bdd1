// Core requests, sessions and signatures, against a real tarq-localcore on a free port.
#include "studio/account/core.h"
#include "studio/account/device.h"

#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::ScopedEnv;
using tarq::testing::TempDir;

namespace {

constexpr const char* key_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr const char* nonce_hex = "000102030405060708090a0b";

TEST(CoreSignature, KnownAnswers) {
    EXPECT_EQ(session_signature(key_hex, "dev-1", "1700000000.000000", nonce_hex),
              "7afdebb7c305a6523539c45de5e68ebb71746ae7c3906350cabb2d4e7e01b477");
    EXPECT_EQ(request_signature(key_hex, "/v1/check", "1700000000.000000", nonce_hex, "{}"),
              "d0d39c82efe91aa4677dbcf543519c0ce93255c6d9dcbeaf5d3afee826d6a55b");
    EXPECT_EQ(request_signature(key_hex, "/v1/check", "1700000000.000000", nonce_hex, "{\"a\":1}"),
              "6bcc21fbf7828bbe3a06eaed22a1cd681d43c4a86a5cd84e6e84aa3a7449fbb0");
}

// One local Core for the whole binary: the base address is read once per process.
class CoreRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_home = new TempDir;
        setenv("HOME", s_home->str().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("TARQ_SECRET_SERVICE", "off", 1);
        s_core = new LocalCore;
        setenv("TARQ_CORE_URL", s_core->url().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_core;
        delete s_home;
    }

    void SetUp() override {
        state_set("core.token", "");
        state_set("core.token_exp", "");
        keychain_delete(device_entry_name());
        core().post("/test/session_lifetime", "{\"seconds\":\"3600\"}");
        core().clear_log();
    }

    static LocalCore& core() { return *s_core; }

    // A device the Core knows, stored as this computer's record.
    static void sign_in() {
        keychain_set(device_entry_name(), core().device_record("ada@example.com"));
    }

    static int count(const std::string& text, const std::string& line) {
        int n = 0;
        for (const auto& l : text_lines(text))
            n += l == line;
        return n;
    }

    static inline TempDir* s_home = nullptr;
    static inline LocalCore* s_core = nullptr;
};

TEST_F(CoreRequests, BaseAddressIsTheLoopbackOverride) { EXPECT_EQ(core_base_url(), core().url()); }

TEST_F(CoreRequests, DeviceRecordFields) {
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(device_field("id"), "");
    keychain_set(device_entry_name(), "not json");
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(device_field("email"), "");
    keychain_set(device_entry_name(), R"({"id":"","secret":"ab","email":"e@x"})");
    EXPECT_FALSE(is_signed_in());
    keychain_set(device_entry_name(), R"({"id":"d1","secret":"ab","email":"e\u00e9@x"})");
    EXPECT_TRUE(is_signed_in());
    EXPECT_EQ(device_field("id"), "d1");
    EXPECT_EQ(device_field("secret"), "ab");
    EXPECT_EQ(device_field("email"), "e\xC3\xA9@x");
}

TEST_F(CoreRequests, RenewsWhenDueAndReusesWhenValid) {
    sign_in();
    struct Case {
        const char* name;
        std::string token, expiry;
        bool renews;
    } cases[] = {
        {"no token", "", "", true},
        {"token without expiry", "old", "", true},
        {"expiry now + 30", "old", float_to_text(now_seconds() + 30, 3), true},
        {"expiry past", "old", float_to_text(now_seconds() - 5, 3), true},
        {"expiry now + 31", "old", float_to_text(now_seconds() + 31, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("core.token", c.token);
        state_set("core.token_exp", c.expiry);
        core().clear_log();
        auto headers = core_auth_headers("/v1/check", "{}");
        ASSERT_EQ(headers.size(), 4u);
        EXPECT_EQ(count(core().received_paths(), "/v1/session"), c.renews ? 1 : 0);
        if (c.renews) {
            EXPECT_NE(state_get("core.token"), "old");
            EXPECT_EQ(headers[0], "Authorization: Bearer " + state_get("core.token"));
            double expiry = text_to_float(state_get("core.token_exp"));
            EXPECT_NEAR(expiry, now_seconds() + 3600, 5);
        } else {
            EXPECT_EQ(headers[0], "Authorization: Bearer old");
        }
    }
}

TEST_F(CoreRequests, HeaderLinesInOrderWithFreshNonces) {
    sign_in();
    auto first = core_auth_headers("/v1/check", "{}");
    auto second = core_auth_headers("/v1/check", "{}");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(first[1].starts_with("X-TS: "));
    EXPECT_TRUE(first[2].starts_with("X-Nonce: "));
    EXPECT_TRUE(first[3].starts_with("X-Sig: "));
    EXPECT_EQ(first[2].size(), 9u + 24u);
    EXPECT_EQ(first[3].size(), 7u + 64u);
    // "1700000000.123456": six digits after the point.
    EXPECT_EQ(first[1].size() - first[1].find('.') - 1, 6u);
    EXPECT_NE(first[2], second[2]);
    EXPECT_EQ(count(core().received_paths(), "/v1/session"), 1);
}

TEST_F(CoreRequests, FailedRenewalKeepsTheOldKeys) {
    sign_in();
    struct Case {
        const char* name;
        int status;
        std::string body;
    } cases[] = {
        {"server error", 500, "{\"error\":\"down\"}"},
        {"200 without token", 200, "{\"expires_in\":60}"},
        {"200 without expiry", 200, "{\"token\":\"t\"}"},
        {"200 not JSON", 200, "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("core.token", "old");
        state_set("core.token_exp", float_to_text(now_seconds() - 1, 3));
        Text expiry = state_get("core.token_exp");
        core().force("/v1/session", c.status, c.body);
        auto headers = core_auth_headers("/v1/check", "{}");
        EXPECT_EQ(headers[0], "Authorization: Bearer ");
        EXPECT_EQ(state_get("core.token"), "old");
        EXPECT_EQ(state_get("core.token_exp"), expiry);
    }
}

TEST_F(CoreRequests, SignedOutSendsAnEmptyBearerAndNoSession) {
    auto headers = core_auth_headers("/v1/check", "{}");
    EXPECT_EQ(headers[0], "Authorization: Bearer ");
    core().force("/v1/x", 403);
    core_post("/v1/x", "{}");
    EXPECT_EQ(LastHttpStatus, 403u);
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/x\n");
}

TEST_F(CoreRequests, PostRetriesOnceAfterARefusedSession) {
    sign_in();
    core_auth_headers("/v1/x", "{}"); // a valid session first
    core().clear_log();
    core().force("/v1/x", 403, "{\"error\":\"first\"}", true);
    Text answer = core_post("/v1/x", "{}");
    EXPECT_EQ(LastHttpStatus, 403u);
    EXPECT_EQ(json_text(answer, "error"), "first");
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/session\n/v1/x\n");
}

TEST_F(CoreRequests, PostKeepsTheNewTokenAfterARetry) {
    sign_in();
    core_auth_headers("/v1/x", "{}");
    Text first_token = state_get("core.token");
    core().clear_log();
    core().force("/v1/x", 403);
    Text answer = core_post("/v1/x", "{}");
    // The retry reaches the real endpoint check: signed and accepted, but unknown here.
    EXPECT_EQ(LastHttpStatus, 404u);
    EXPECT_NE(state_get("core.token"), first_token);
    EXPECT_NE(state_get("core.token"), "");
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/session\n/v1/x\n");
}

TEST_F(CoreRequests, TheCoreChecksEverySignature) {
    sign_in();
    Text body = "{\"files\":{}}";
    auto headers = core_auth_headers("/v1/probe", body);
    HttpReply good = http_send(core_base_url() + "/v1/probe", body, headers);
    // Accepted: the signature passed and only the endpoint is unknown.
    EXPECT_EQ(good.status, 404u) << good.body;

    HttpReply replayed = http_send(core_base_url() + "/v1/probe", body, headers);
    EXPECT_EQ(replayed.status, 403u);
    EXPECT_EQ(json_kind(replayed.body, "error"), "string");

    auto fresh = core_auth_headers("/v1/probe", body);
    HttpReply changed = http_send(core_base_url() + "/v1/probe", "{\"files\":{ }}", fresh);
    EXPECT_EQ(changed.status, 403u);

    // A time stamp ten minutes old, correctly signed.
    Text old_ts = float_to_text(now_seconds() - 600, 6);
    Text nonce = hex_lower(random_bytes(12));
    std::vector<Text> old_headers = {headers[0], "X-TS: " + old_ts, "X-Nonce: " + nonce,
                                     "X-Sig: " + request_signature(device_field("secret"), "/v1/probe", old_ts, nonce, body)};
    HttpReply stale = http_send(core_base_url() + "/v1/probe", body, old_headers);
    EXPECT_EQ(stale.status, 403u);

    // Signed for another path.
    auto other = core_auth_headers("/v1/other", body);
    EXPECT_EQ(http_send(core_base_url() + "/v1/probe", body, other).status, 403u);
}

TEST_F(CoreRequests, BackgroundRequestRunsAsAJob) {
    sign_in();
    core().force("/v1/check", 200, "{\"ok\":true}");
    core_request("check", "/v1/check", "{}");
    for (int i = 0; i < 500 && !job_done("check"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(job_done("check"));
    EXPECT_EQ(job_status("check"), 200);
    EXPECT_EQ(job_result("check"), "{\"ok\":true}");
}

TEST_F(CoreRequests, BackgroundRequestsPauseRenewalAfterAFailure) {
    sign_in();
    core().force("/v1/session", 500, "{}", true);
    core_request("a", "/v1/a", "{}");
    core_request("b", "/v1/b", "{}");
    for (int i = 0; i < 500 && !(job_done("a") && job_done("b")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only the first background request tried to renew.
    EXPECT_EQ(count(core().received_paths(), "/v1/session"), 1);
    // A blocking request still renews.
    core().clear_log();
    core_post("/v1/c", "{}");
    core().post("/test/unforce", "{\"path\":\"/v1/session\"}");
    EXPECT_EQ(core().received_paths().substr(0, 12), "/v1/session\n");
}

TEST_F(CoreRequests, UnsignedRequestsCarryNoSignatureLines) {
    sign_in();
    core_post_unsigned("/v1/auth/email/start", "{}");
    Text names = core().post("/test/last_headers");
    for (const char* name : {"authorization", "x-ts", "x-nonce", "x-sig"})
        EXPECT_FALSE(text_contains(names, "\"" + std::string(name) + "\"")) << names;
    EXPECT_TRUE(text_contains(names, "\"content-type\"")) << names;
    core_post("/v1/x", "{}");
    names = core().post("/test/last_headers");
    for (const char* name : {"authorization", "x-ts", "x-nonce", "x-sig"})
        EXPECT_TRUE(text_contains(names, "\"" + std::string(name) + "\"")) << names;
}

} // namespace
