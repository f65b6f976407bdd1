// Core requests, sessions and signatures, against a real tarq-localcore on a free port.
#include "studio/account/answers.h"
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

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::process_local_core;
using tarq::testing::LocalCore;
using tarq::testing::ScopedEnv;
using tarq::testing::TempDir;

namespace {

// Tests signed requests to the Core: the signatures, the session renewed when due, the retry after
// a refusal, the answer caps and the time limits. The CoreRequests tests share one local Core and
// one temporary HOME, and SetUp clears the session, the device record, forced answers and the log
// before each. A test typically forces an answer or sets the token state, sends a request, and
// compares the Core's log with the paths it expects. Tests that need another base address run
// core_probe in a child process.
constexpr const char* key_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Twelve bytes as 24 hex digits, the length the tests below expect of a generated nonce.
constexpr const char* nonce_hex = "000102030405060708090a0b";

// The digests are constants, so a change to the signed text fails here even if the client and the
// Core change together. The last two cases differ only in the body, which shows that the body is
// part of what is signed.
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
    // Runs once for the suite. HOME is changed first, so that the calls after it see the temporary
    // directory and not the user's own.
    static void SetUpTestSuite() {
        s_home = new TempDir;
        setenv("HOME", s_home->str().c_str(), 1);
        s_core = &process_local_core();
        keychain_reset_for_tests();
    }
    // The Core is only borrowed from process_local_core, so the directory is the one thing to
    // delete here.
    static void TearDownTestSuite() { delete s_home; }

    // Undoes what an earlier test may have left, even one that stopped halfway: the 90 s session
    // lifetime set further down, for example, or a forced answer nobody fetched. The log is
    // cleared last, so that counts begin with the test's own requests.
    void SetUp() override {
        state_set("core.token", "");
        state_set("core.token_exp", "");
        // Without a record each test starts signed out and has to call sign_in itself.
        keychain_delete(device_entry_name());
        core().post("/test/session_lifetime", "{\"seconds\":\"3600\"}");
        core().post("/test/unforce", "{}");
        core().clear_log();
    }

    static LocalCore& core() { return *s_core; }

    // A device the Core knows, stored as this computer's record.
    static void sign_in() {
        // Stores the record only and opens no session. As SetUp has emptied the token, the first
        // signed request after this has to fetch one.
        keychain_set(device_entry_name(), core().device_record("ada@example.com"));
    }

    // Compares whole lines, so a longer path that merely contains the wanted one isn't counted.
    static int count(const std::string& text, const std::string& line) {
        int n = 0;
        for (const auto& l : text_lines(text))
            n += l == line;
        return n;
    }

    static inline TempDir* s_home = nullptr;
    static inline LocalCore* s_core = nullptr;
};

// Guards the rest of the suite: if the addresses differed, the requests below would go somewhere
// other than the local Core.
TEST_F(CoreRequests, BaseAddressIsTheLoopbackOverride) { EXPECT_EQ(core_base_url(), core().url()); }

// A missing record, text that isn't JSON and an empty id all count as signed out, and the fields
// then read as empty text. In the last record the JSON escape for é has to come back as its two
// UTF-8 bytes, C3 A9.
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

// A token is reused only while more than 30 s of its life remain. At now + 30 the check runs a
// moment later with slightly less than 30 s left, so it renews; at now + 31 the token stays, as
// long as the call starts within a second. A token without an expiry counts as due.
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
        // Cleared for each case, so that the count below sees this case's renewal alone.
        core().clear_log();
        auto headers = core_auth_headers("/v1/check", "{}");
        ASSERT_EQ(headers.size(), 4u);
        EXPECT_EQ(count(core().received_paths(), "/v1/session"), c.renews ? 1 : 0);
        if (c.renews) {
            EXPECT_NE(state_get("core.token"), "old");
            EXPECT_EQ(headers[0], "Authorization: Bearer " + state_get("core.token"));
            double expiry = text_to_float(state_get("core.token_exp"));
            // The 3600 s are the lifetime set in SetUp; 5 s are allowed for the time the calls
            // take.
            EXPECT_NEAR(expiry, now_seconds() + 3600, 5);
        } else {
            EXPECT_EQ(headers[0], "Authorization: Bearer old");
        }
    }
}

// Two calls in a row give different nonces but open only one session, because the second finds the
// first one's token still valid.
TEST_F(CoreRequests, HeaderLinesInOrderWithFreshNonces) {
    sign_in();
    auto first = core_auth_headers("/v1/check", "{}");
    auto second = core_auth_headers("/v1/check", "{}");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(first[1].starts_with("X-TS: "));
    EXPECT_TRUE(first[2].starts_with("X-Nonce: "));
    EXPECT_TRUE(first[3].starts_with("X-Sig: "));
    // "X-Nonce: " has 9 characters before the 24 hex digits of the nonce; "X-Sig: " has 7 before
    // the 64 of the signature.
    EXPECT_EQ(first[2].size(), 9u + 24u);
    EXPECT_EQ(first[3].size(), 7u + 64u);
    // "1700000000.123456": six digits after the point.
    EXPECT_EQ(first[1].size() - first[1].find('.') - 1, 6u);
    EXPECT_NE(first[2], second[2]);
    EXPECT_EQ(count(core().received_paths(), "/v1/session"), 1);
}

// After a failed renewal the old token and its expiry stay in state, but the request is given an
// empty bearer, not the expired token. An answer with status 200 fails too when the token or its
// lifetime is missing, or when the token has a character outside printable ASCII.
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
        // Tokens a header line cannot carry: they would split the request or break every one.
        {"token with CR LF", 200, "{\"token\":\"t\\r\\nX-Admin: 1\",\"expires_in\":60}"},
        {"token with LF", 200, "{\"token\":\"t\\nu\",\"expires_in\":60}"},
        {"token with NUL", 200, "{\"token\":\"t\\u0000u\",\"expires_in\":60}"},
        {"token with a tab", 200, "{\"token\":\"t\\tu\",\"expires_in\":60}"},
        {"token with DEL", 200, "{\"token\":\"t\\u007fu\",\"expires_in\":60}"},
        {"token not ASCII", 200, "{\"token\":\"t\\u00e9\",\"expires_in\":60}"},
        {"empty token", 200, "{\"token\":\"\",\"expires_in\":60}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("core.token", "old");
        // One second in the past, so that every case has to try a renewal and meets the forced
        // answer.
        state_set("core.token_exp", float_to_text(now_seconds() - 1, 3));
        // Read back and kept, since computing it again later would give another time.
        Text expiry = state_get("core.token_exp");
        core().force("/v1/session", c.status, c.body);
        auto headers = core_auth_headers("/v1/check", "{}");
        EXPECT_EQ(headers[0], "Authorization: Bearer ");
        EXPECT_EQ(state_get("core.token"), "old");
        EXPECT_EQ(state_get("core.token_exp"), expiry);
    }
}

// With no device record there is nothing to open a session with, so none is asked for. The post is
// still sent, and still repeated after the refusal, which is why the log has the path twice with
// no session line between.
TEST_F(CoreRequests, SignedOutSendsAnEmptyBearerAndNoSession) {
    auto headers = core_auth_headers("/v1/check", "{}");
    EXPECT_EQ(headers[0], "Authorization: Bearer ");
    // The Core refuses both attempts itself: there is no session to check.
    core_post("/v1/x", "{}");
    EXPECT_EQ(LastHttpStatus, 403u);
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/x\n");
}

TEST_F(CoreRequests, PostRetriesOnceAfterARefusedSession) {
    sign_in();
    core_auth_headers("/v1/x", "{}"); // a valid session first
    core().clear_log();
    // Forced answers come only after the Core's checks: both attempts were correctly signed.
    core().force("/v1/x", 403, "{\"error\":\"first\"}");
    // The two answers are used up in the order they were forced. Their different texts show that
    // the caller gets the second attempt's answer, and that no third attempt follows.
    core().force("/v1/x", 403, "{\"error\":\"second\"}");
    Text answer = core_post("/v1/x", "{}");
    EXPECT_EQ(LastHttpStatus, 403u);
    EXPECT_EQ(json_text(answer, "error"), "second");
    auto log = core().received();
    ASSERT_EQ(log.size(), 3u);
    // The session in the middle is opened although the old token hasn't expired: the 403 alone is
    // enough to replace it.
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/session\n/v1/x\n");
    EXPECT_EQ(log[0].status, 403);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_EQ(log[2].status, 403);
}

TEST_F(CoreRequests, SessionBodyAndExpiryHaveTheirExactForms) {
    sign_in();
    // A lifetime other than SetUp's 3600 s, to show that the stored expiry follows the Core's
    // answer.
    core().post("/test/session_lifetime", "{\"seconds\":\"90\"}");
    core_auth_headers("/v1/x", "{}");
    auto log = core().received();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].path, "/v1/session");
    const Text& body = log[0].body;
    Text id = device_field("id"), ts = json_text(body, "ts"), nonce = json_text(body, "nonce");
    // Rebuilds the body from its own time stamp and nonce and compares it as text, so the order of
    // the fields and the spacing count as well. The signature must fit exactly those two values
    // and the stored device's id and secret.
    EXPECT_EQ(body, "{" + json_pair("device_id", id) + "," + json_pair("ts", ts) + "," + json_pair("nonce", nonce) + ","
                        + json_pair("sig", session_signature(device_field("secret"), id, ts, nonce)) + "}");
    EXPECT_EQ(ts.size() - ts.find('.') - 1, 6u) << ts;
    EXPECT_EQ(nonce.size(), 24u);
    Text expiry = state_get("core.token_exp");
    ASSERT_NE(expiry.find('.'), std::string::npos) << expiry;
    // The expiry is kept with three digits after the point, while the signed time stamp above has
    // six.
    EXPECT_EQ(expiry.size() - expiry.find('.') - 1, 3u) << expiry;
    EXPECT_NEAR(text_to_float(expiry), now_seconds() + 90, 5);
}

TEST_F(CoreRequests, PostKeepsTheNewTokenAfterARetry) {
    sign_in();
    core_auth_headers("/v1/x", "{}");
    Text first_token = state_get("core.token");
    core().clear_log();
    // One forced refusal only, so the second attempt goes on to the Core's own handling with the
    // new token. That token must then remain in state for later requests.
    core().force("/v1/x", 403);
    Text answer = core_post("/v1/x", "{}");
    // The retry reaches the real endpoint check: signed and accepted, but unknown here.
    EXPECT_EQ(LastHttpStatus, 404u);
    EXPECT_NE(state_get("core.token"), first_token);
    EXPECT_NE(state_get("core.token"), "");
    EXPECT_EQ(core().received_paths(), "/v1/x\n/v1/session\n/v1/x\n");
}

// Each refusal below changes one thing about a request that would otherwise pass. An unknown path
// suits this, because 404 can only come once the signature has been accepted, while a bad
// signature gives 403.
TEST_F(CoreRequests, TheCoreChecksEverySignature) {
    sign_in();
    Text body = "{\"files\":{}}";
    auto headers = core_auth_headers("/v1/probe", body);
    HttpReply good = http_send(core_base_url() + "/v1/probe", body, headers);
    // Accepted: the signature passed and only the endpoint is unknown.
    EXPECT_EQ(good.status, 404u) << good.body;

    // The very same bytes that were accepted a moment ago: a set of headers serves for one
    // request.
    HttpReply replayed = http_send(core_base_url() + "/v1/probe", body, headers);
    EXPECT_EQ(replayed.status, 403u);
    EXPECT_EQ(json_kind(replayed.body, "error"), "string");

    // New headers, so that a refusal here is due to the body and not to a repeat. One added space
    // is enough, since the signature covers the body's exact bytes.
    auto fresh = core_auth_headers("/v1/probe", body);
    HttpReply changed = http_send(core_base_url() + "/v1/probe", "{\"files\":{ }}", fresh);
    EXPECT_EQ(changed.status, 403u);

    // A time stamp ten minutes old, correctly signed.
    Text old_ts = float_to_text(now_seconds() - 600, 6);
    Text nonce = hex_lower(random_bytes(12));
    // The bearer is still the valid one, and the nonce and signature are freshly made for the old
    // time, which leaves the age as the only reason to refuse.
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
    // Waits for at most 500 steps of 10 ms, about 5 s; the assertion after the loop tells a
    // finished job from a wait that ran out.
    for (int i = 0; i < 500 && !job_done("check"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(job_done("check"));
    EXPECT_EQ(job_status("check"), 200);
    EXPECT_EQ(job_result("check"), "{\"ok\":true}");
}

// The process's resident memory in KiB: now, and at its peak since the last reset_peak_memory.
std::int64_t memory_kib(std::string_view field) {
    // The field name is passed with its colon, as in "VmRSS:". The number conversion skips the
    // blanks after it and stops at the unit. The result is -1 if no line starts with the name.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::atoll(line.c_str() + field.size());
    return -1;
}

// Sets the kernel's peak resident size back to the present one, so that VmHWM afterwards shows
// only later growth. The function returns void because ASSERT_NE requires it, and a failed
// assertion leaves this function but not the calling test.
void reset_peak_memory() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    ASSERT_NE(refs, nullptr);
    std::fputs("5", refs);
    std::fclose(refs);
}

// The Core pads a short answer with spaces and sends it compressed, so little data grows large at
// the client. For the small requests 20 MiB are too much and 15 MiB fit, while a compile takes the
// same 20 MiB. The last case pads by exactly the compile cap, and the 11 bytes of {"ok":true} in
// front push it over.
TEST_F(CoreRequests, EachKindOfAnswerHasItsCapAndABombStaysUnderIt) {
    sign_in();
    const std::uint64_t mib = std::uint64_t(1) << 20;
    struct Case {
        const char* path;
        std::uint64_t inflated; // spaces after {"ok":true}
        bool whole;
        std::uint64_t cap;
    } cases[] = {
        {"/v1/check", 20 * mib, false, core_answer_cap},
        {"/v1/version", 15 * mib, true, core_answer_cap},
        {"/v1/compile", 20 * mib, true, compile_answer_cap},
        {"/v1/compile", compile_answer_cap, false, compile_answer_cap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " inflating to " + std::to_string(c.inflated));
        core().post("/test/force", "{" + json_pair("path", c.path) + ",\"status\":200,\"body\":\"{\\\"ok\\\":true}\","
                                       + "\"gzip_pad\":" + std::to_string(c.inflated) + "}");
        // Done for each case before the request starts; otherwise the peak of an earlier, larger
        // answer would be charged to this one.
        reset_peak_memory();
        const std::int64_t before = memory_kib("VmRSS:");
        core_request("bomb", c.path, "{}", std::string_view(c.path) == "/v1/compile" ? CoreWork::Long : CoreWork::Small);
        for (int i = 0; i < 3000 && !job_done("bomb"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(job_done("bomb"));
        const std::int64_t peak = memory_kib("VmHWM:");
        if (c.whole) {
            EXPECT_EQ(job_status("bomb"), 200);
            // The 11 bytes are {"ok":true}; the padding must arrive in full behind them.
            EXPECT_EQ(job_result("bomb").size(), 11 + c.inflated);
            continue;
        }
        // Status 0 stands for a request that ended without a usable answer; the job's result then
        // carries the reason as text.
        EXPECT_EQ(job_status("bomb"), 0);
        EXPECT_EQ(http_failure_reason(job_result("bomb")), "the answer was too large") << job_result("bomb");
        // Never more than the cap and a few MiB of the answer in memory at once.
        EXPECT_LT(std::uint64_t(peak - before) * 1024, c.cap + 8 * mib) << (peak - before) << " KiB";
    }
    // The blocking requests have the Core's cap as well.
    core().post("/test/force", "{\"path\":\"/v1/terms\",\"status\":200,\"body\":\"{}\",\"gzip_pad\":"
                                   + std::to_string(20 * mib) + "}");
    const Text answer = core_post("/v1/terms", "{}");
    EXPECT_EQ(LastHttpStatus, 0u);
    EXPECT_EQ(http_failure_reason(answer), "the answer was too large");
}

// Long work is not cut at 15 s: a compile the Core answers after 20 s succeeds.
TEST_F(CoreRequests, ACompileAnsweredAfterTwentySecondsSucceeds) {
    sign_in();
    core().post("/test/force", "{\"path\":\"/v1/compile\",\"status\":200,\"body\":\"{\\\"ok\\\":true}\",\"silent_s\":20}");
    // CoreWork::Long is what allows the 20 s of silence. The loop below waits up to 30 s, so the
    // answer arrives well before the test gives up.
    core_request("compile", "/v1/compile", "{}", CoreWork::Long);
    for (int i = 0; i < 3000 && !job_done("compile"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(job_done("compile"));
    EXPECT_EQ(job_status("compile"), 200);
    EXPECT_EQ(job_result("compile"), "{\"ok\":true}");
}

// Neither job finds a token, so each would renew on its own. The single session line shows that
// one job's failure holds the other back, so a failing Core isn't asked again by every background
// request. The pause doesn't bind core_post.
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
    // The first 12 characters are "/v1/session" and its newline. Only the start is compared, since
    // what follows depends on how the post itself fares.
    EXPECT_EQ(core().received_paths().substr(0, 12), "/v1/session\n");
}

// The signed post at the end is the counter-check: the same four names must appear there, so the
// first loop can't pass merely because the Core lists header names in another form.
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

// ---- a Core of its own per process: the address is read once ----

// A loopback port that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at 0, so the system picks a free one at bind, and getsockname reads
        // back which one it was.
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 16) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listener";
        m_port = ntohs(address.sin_port);
        // Started last, once the listener is open and the port is known.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd ready{m_listener, POLLIN, 0};
                // Waits 50 ms at a time, so that the loop soon notices m_stop. A blocking accept
                // could keep the destructor's join waiting for a connection that never comes.
                if (poll(&ready, 1, 50) > 0) {
                    int connection = accept(m_listener, nullptr, nullptr);
                    if (connection >= 0) {
                        // Kept open until the destructor. Closing it would give the client an
                        // ended connection at once, and not the silence this class is for.
                        m_connections.push_back(connection);
                        ++m_count;
                    }
                }
            }
        });
    }
    // The thread is stopped and joined before anything is closed. After the join nobody else uses
    // m_connections, so it needs no lock, and the listener isn't closed while the thread is still
    // polling it.
    ~SilentServer() {
        m_stop = true;
        m_thread.join();
        for (int connection : m_connections)
            close(connection);
        close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_count; }

private:
    int m_listener = -1;
    int m_port = 0;
    // Written by the destructor and read by the accepting thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<int> m_connections;   // the accepting thread's own
    std::thread m_thread;
};

// Each address needs a new child process, because a process reads it only once. A refused address
// must not end the program: it goes on with the built-in one and exits with 0.
TEST(CoreAddress, AnAddressThatIsNotLoopbackIsIgnoredWithOneLine) {
    auto probe = [](const std::string& url) {
        return tarq::testing::run_child({tarq::testing::test_program("core_probe")},
                                        {{"CORE_PROBE", "address"}, {"TARQ_CORE_URL", url}});
    };
    auto built_in = probe("");   // unset
    ASSERT_EQ(built_in.err, "");
    // The built-in address is learned from a run without an override, so this test doesn't have to
    // repeat it.
    const std::string default_url = built_in.out.substr(0, built_in.out.find('\n'));
    struct Case {
        std::string given, used, err;
    } cases[] = {
        {"http://127.0.0.1:9/", "http://127.0.0.1:9", ""},
        {"http://localhost:9", "http://localhost:9", ""},
        {"https://core.example.com", default_url,
         "TARQ_CORE_URL ignored: it must name a loopback address (127.0.0.1, localhost or [::1]), got "
         "\"https://core.example.com\"\n"},
        {"http://127.0.0.1.example.com\n", default_url,
         "TARQ_CORE_URL ignored: it must name a loopback address (127.0.0.1, localhost or [::1]), got "
         "\"http://127.0.0.1.example.com\\n\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto child = probe(c.given);
        EXPECT_EQ(child.exit_code, 0);
        EXPECT_EQ(child.out, c.used + "\n");
        EXPECT_EQ(child.err, c.err);
    }
}

// A Core that accepts and never answers. The background request returns at once, since its own
// thread renews the session, and ends within its 15 s; a blocking post ends within one 15 s budget
// for the renewal and the request together, and both say the Core didn't answer in time.
TEST(CoreSilent, RenewalAndRequestsEndWithinTheirBudget) {
    TempDir home;
    SilentServer core;
    auto child = tarq::testing::run_child({tarq::testing::test_program("core_probe")},
                                          {{"CORE_PROBE", "silent"},
                                           {"TARQ_CORE_URL", core.url()},
                                           {"HOME", home.str()},
                                           {"XDG_CONFIG_HOME", ""},
                                           {"TARQ_SECRET_SERVICE", "off"}},
                                          200.0);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    double start = -1, job = -1, post = -1;
    long long job_status_seen = -9, post_status = -9;
    char output[64] = {}, text[128] = {};
    // The widths 63 and 127 leave room for the closing NUL in the two buffers, and [^\n] takes a
    // whole line with its spaces. Fewer than seven values means the probe printed something else,
    // and the checks below would then compare start values.
    ASSERT_EQ(std::sscanf(child.out.c_str(), "start %lf\njob %lf\nstatus %lld\noutput %63[^\n]\npost %lf\nstatus %lld\ntext %127[^\n]",
                          &start, &job, &job_status_seen, output, &post, &post_status, text),
              7)
        << child.out;
    EXPECT_LT(start, 0.1);    // the window's thread never waited for the renewal: no frame gap
    EXPECT_GE(job, 10.0);     // the job's thread did
    EXPECT_LE(job, 16.0);
    EXPECT_EQ(job_status_seen, 0);
    EXPECT_STREQ(output, "network error: timed out");
    EXPECT_GE(post, 10.0);
    // The bounds hold the total to one budget: a renewal and a request with 15 s each would take
    // about 30 s. The lower bound shows that the post really waited and didn't fail at once.
    EXPECT_LE(post, 16.0);
    EXPECT_EQ(post_status, 0);
    EXPECT_STREQ(text, "Tarq didn't answer in time — try again.");
}

} // namespace
