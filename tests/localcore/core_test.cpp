// The local Core's checks, records, forced answers and test surface, against the real program.
#include "localcore/core.h"

#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;
using tarq::testing::LocalCoreOptions;
using tarq::testing::TempDir;

namespace {

// One Core for the tests that need no folder of their own.
class CoreChecks : public ::testing::Test {
protected:
    // The Core is started once for the whole suite and deleted after its last test. Everything a
    // test changes in it therefore lasts until SetUp or another test puts it back.
    static void SetUpTestSuite() { s_core = new LocalCore; }
    static void TearDownTestSuite() { delete s_core; }
    void SetUp() override {
        // Forced answers, the session lifetime and the log are put back before each test, and not
        // after it, so a test that stops early at an ASSERT leaves nothing behind for the next.
        // Devices and used nonces stay.
        core().post("/test/unforce", "{}");
        core().post("/test/session_lifetime", R"({"seconds":"3600"})");
        core().clear_log();
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite; outside them the pointer is null or
    // deleted.
    static LocalCore& core() { return *s_core; }
    static inline LocalCore* s_core = nullptr;
};

TEST(CoreForms, TimeStampsAndNoncesInTheClientsFormOnly) {
    // The form is digits, a point and exactly six more digits. The value does not matter here:
    // zero passes too, and the age is judged elsewhere.
    for (const char* ts : {"1700000000.123456", "0.000000", "99999999999.000000"})
        EXPECT_TRUE(localcore::is_timestamp_form(ts)) << ts;
    // A usual number parser would read many of these, such as 1.7e9, the hex float, inf or a
    // leading blank, so the form has to be checked character by character. Five or seven digits
    // after the point fail as well.
    for (const char* ts : {"1700000000", "1700000000.12345", "1700000000.1234567", "1.7e9", "1.700000e+09",
                           "0x1.954fc4p+30", "+1700000000.123456", "-1700000000.123456", " 1700000000.123456",
                           "1700000000.123456 ", "1700000000,123456", ".123456", "1700000000.12345a", "inf", "nan", ""})
        EXPECT_FALSE(localcore::is_timestamp_form(ts)) << ts;
    // Twenty-four lower-case hex digits, which is twelve bytes.
    EXPECT_TRUE(localcore::is_nonce_form("000102030405060708090a0b"));
    // Lengths of 23 and 25, upper case, letters beyond f, and nothing. The last one is 23 digits
    // and a line break: 24 characters, so a check of the length alone would let it through.
    for (const char* nonce : {"000102030405060708090a0", "000102030405060708090a0b0", "000102030405060708090A0B",
                              "00010203040506070809zz0b", "", "000102030405060708090a0\n"})
        EXPECT_FALSE(localcore::is_nonce_form(nonce)) << nonce;
}

TEST_F(CoreChecks, SignedRequestsAreRefusedUnlessEverythingHolds) {
    SignedClient client(core());
    SignedClient stranger(core());
    stranger.secret = std::string(64, 'a'); // a session of its own, signed with the wrong key
    // A session keeps the lifetime that was set when it was opened. This one gets 0 seconds and
    // stays ended after the setting goes back to 3600, while the client opened before it keeps its
    // own.
    core().post("/test/session_lifetime", R"({"seconds":"0"})");
    SignedClient ended(core());
    core().post("/test/session_lifetime", R"({"seconds":"3600"})");

    std::string body = "{\"files\":{}}";
    // 600 seconds is twice the 300 that a time stamp may be off, so a slow test run cannot change
    // the outcome.
    std::string ts = timestamp_now(), old_ts = timestamp(now_seconds() - 600);
    // This has the value of the current time, so only its form can be the reason for the refusal.
    std::string exponent_ts = float_to_text(now_seconds(), 0) + ".000000e0";
    // Nothing answers at /v1/probe, so 404 means that the request passed every check and 403 that
    // one of them stopped it. The clients are held by reference and have to outlive the table.
    struct Case {
        const char* name;
        const SignedClient& from;
        std::string target;
        std::vector<Text> headers;
        std::uint64_t status;
    } cases[] = {
        {"signed and fresh", client, "/v1/probe", client.headers("/v1/probe", body), 404},
        {"with its query, signed as sent", client, "/v1/probe?x=1", client.headers("/v1/probe?x=1", body), 404},
        {"query left out of the signature", client, "/v1/probe?x=1", client.headers("/v1/probe", body), 403},
        {"an escape signed as its character", client, "/v1/pro%62e", client.headers("/v1/probe", body), 403},
        {"signed for another path", client, "/v1/probe", client.headers("/v1/other", body), 403},
        {"signed for another body", client, "/v1/probe", client.headers("/v1/probe", "{\"files\":{ }}"), 403},
        {"the wrong secret", stranger, "/v1/probe", stranger.headers("/v1/probe", body), 403},
        {"an ended session", ended, "/v1/probe", ended.headers("/v1/probe", body), 403},
        {"no session", client, "/v1/probe", {"X-TS: " + ts, "X-Nonce: " + fresh_nonce()}, 403},
        {"ten minutes old", client, "/v1/probe", client.headers("/v1/probe", body, old_ts, fresh_nonce()), 403},
        {"ts with an exponent", client, "/v1/probe", client.headers("/v1/probe", body, exponent_ts, fresh_nonce()), 403},
        {"ts as a hex float", client, "/v1/probe",
         client.headers("/v1/probe", body, "0x1.954fc4p+30", fresh_nonce()), 403},
        {"ts without fraction", client, "/v1/probe",
         client.headers("/v1/probe", body, ts.substr(0, ts.find('.')), fresh_nonce()), 403},
        {"short nonce", client, "/v1/probe", client.headers("/v1/probe", body, ts, fresh_nonce().substr(1)), 403},
        {"upper-case nonce", client, "/v1/probe", client.headers("/v1/probe", body, ts, "000102030405060708090A0B"),
         403},
        {"nonce of other letters", client, "/v1/probe",
         client.headers("/v1/probe", body, ts, "zz0102030405060708090a0b"), 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Text> headers = c.headers;
        // Signed rows have four headers, and the first is set to the session of the client named
        // in the row. The row without a session has two headers and is sent as it stands, so it
        // stays without one.
        if (headers.size() == 4)
            headers[0] = "Authorization: Bearer " + c.from.token;
        HttpReply reply = c.from.send(c.target, body, headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(json_kind(reply.body, "error"), "string") << reply.body;
    }

    // The same headers are sent twice. The first request passes and uses up the nonce; the second
    // differs in nothing and is refused for that alone.
    auto replayed = client.headers("/v1/probe", body);
    EXPECT_EQ(client.send("/v1/probe", body, replayed).status, 404u);
    EXPECT_EQ(client.send("/v1/probe", body, replayed).status, 403u);
}

TEST_F(CoreChecks, SessionRequestsAreRefusedUnlessEverythingHolds) {
    SignedClient client(core());
    std::string id = client.device_id, key = client.secret, ts = timestamp_now();
    // Both bodies are properly signed. One is sent before the table runs, so that its row is a
    // true replay; the other is kept unused for the last row.
    std::string good = session_body(id, key, ts, fresh_nonce());
    std::string used = session_body(id, key, ts, fresh_nonce());
    ASSERT_EQ(http_send(core().url() + "/v1/session", used, {}).status, 200u);
    // 400 is for a body of the wrong shape, which must be an object with exactly device_id, ts,
    // nonce and sig, all strings. 403 is for a well-shaped body that fails a check. Two of the
    // malformed rows contain the good body with its nonce, and the last row still gets 200, so a
    // malformed request does not use up a nonce.
    struct Case {
        const char* name;
        std::string body;
        std::uint64_t status;
    } cases[] = {
        {"not JSON", "device_id=" + id, 400},
        {"an array", "[" + good + "]", 400},
        {"a member short", "{" + json_pair("device_id", id) + "," + json_pair("ts", ts) + "}", 400},
        {"a member more", good.substr(0, good.size() - 1) + ",\"x\":\"1\"}", 400},
        {"ts as a number", "{" + json_pair("device_id", id) + ",\"ts\":" + ts + "," + json_pair("nonce", fresh_nonce())
                               + "," + json_pair("sig", std::string(64, '0')) + "}", 400},
        {"an unknown device", session_body("dev-0000000000000000", key, ts, fresh_nonce()), 403},
        {"the wrong secret", session_body(id, std::string(64, 'a'), ts, fresh_nonce()), 403},
        {"ts with an exponent", session_body(id, key, float_to_text(now_seconds(), 0) + "e0", fresh_nonce()), 403},
        {"a nonce too long", session_body(id, key, ts, fresh_nonce() + "00"), 403},
        {"ten minutes old", session_body(id, key, timestamp(now_seconds() - 600), fresh_nonce()), 403},
        {"replayed", used, 403},
        {"the good one", good, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Session requests carry no headers: the signature is a member of the body.
        HttpReply reply = http_send(core().url() + "/v1/session", c.body, {});
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status != 200) {
            EXPECT_EQ(json_kind(reply.body, "error"), "string") << reply.body;
        }
    }
}

TEST_F(CoreChecks, ASessionAnswersItsTokenAndLifetime) {
    // Set before the session is opened, because a session takes the lifetime in force at that
    // moment.
    core().post("/test/session_lifetime", R"({"seconds":"90"})");
    SignedClient client(core());
    HttpReply reply = client.open_session();
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(json_kind(reply.body, "token"), "string");
    EXPECT_EQ(json_text(reply.body, "expires_in"), "90");
    // 404 again means that the checks were passed, so the session just opened is usable.
    EXPECT_EQ(client.post("/v1/probe").status, 404u);
}

TEST_F(CoreChecks, ForcedAnswersComeOnlyAfterTheChecksUnlessTheySkipThem) {
    SignedClient client(core());
    // A client with neither id nor secret, whose requests cannot pass the signature check.
    SignedClient unsigned_client(core(), "", "");
    // The first two answers are given once each, in the order they were queued. The third is added
    // with true and stays, so it answers the third request and the fourth.
    core().force("/v1/probe", 503, R"({"error":"first"})");
    core().force("/v1/probe", 503, R"({"error":"second"})");
    core().force("/v1/probe", 502, R"({"error":"always"})", true);

    // The refused request leaves the queued answers where they are.
    EXPECT_EQ(unsigned_client.post("/v1/probe").status, 403u);
    HttpReply first = client.post("/v1/probe"), second = client.post("/v1/probe");
    HttpReply third = client.post("/v1/probe"), fourth = client.post("/v1/probe");
    EXPECT_EQ(json_text(first.body, "error"), "first");
    EXPECT_EQ(json_text(second.body, "error"), "second");
    EXPECT_EQ(third.status, 502u);
    EXPECT_EQ(json_text(fourth.body, "error"), "always");

    // Naming the path drops the lasting answer too, and the plain 404 is back.
    core().post("/test/unforce", R"({"path":"/v1/probe"})");
    EXPECT_EQ(client.post("/v1/probe").status, 404u);
    // With skip_checks the forced answer comes before the signature is looked at, so even the
    // unsigned client gets it.
    core().post("/test/force", R"({"path":"/v1/probe","status":418,"skip_checks":true})");
    EXPECT_EQ(unsigned_client.post("/v1/probe").status, 418u);

    // A forced session answer still needs a correctly signed session request.
    core().force("/v1/session", 500);
    // The wrong key gets 403 although a 500 is waiting. The refusal leaves that answer in the
    // queue, and the correctly signed request after it receives it.
    EXPECT_EQ(http_send(core().url() + "/v1/session", session_body(client.device_id, std::string(64, 'a'),
                                                                   timestamp_now(), fresh_nonce()), {}).status,
              403u);
    EXPECT_EQ(client.open_session().status, 500u);
}

TEST_F(CoreChecks, ForceTakesOnlyWhatItCanGive) {
    // A status must be a whole number from 100 to 599, written as a number or as plain digits, so
    // "599" passes and "2e2" does not. The body must be a string, a silence of 601 seconds is too
    // long, and the path is required. Answers that were accepted here go away at the next SetUp.
    struct Case {
        std::string body;
        long status;
    } cases[] = {
        {R"({"path":"/v1/x","status":100})", 200},  {R"({"path":"/v1/x","status":"599"})", 200},
        {R"({"path":"/v1/x","status":99})", 400},   {R"({"path":"/v1/x","status":600})", 400},
        {R"({"path":"/v1/x","status":-200})", 400}, {R"({"path":"/v1/x","status":"2e2"})", 400},
        {R"({"path":"/v1/x","status":200.5})", 400}, {R"({"path":"/v1/x","body":{}})", 400},
        {R"({"path":"/v1/x","silent_s":601})", 400}, {R"({"status":200})", 400},
        {"[]", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        long status = 0;
        core().post("/test/force", c.body, &status);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(CoreChecks, AForcedSilenceOutlastsTheClientAndACloseAnswersNothing) {
    SignedClient client(core());
    // The silence of 30 seconds is far longer than the one second the client allows below, so it
    // is the client that gives up.
    core().post("/test/force", R"({"path":"/v1/slow","status":200,"silent_s":30})");
    core().post("/test/force", R"({"path":"/v1/gone","close":true})");
    HttpLimits limits;
    limits.total = std::chrono::milliseconds(1000);
    HttpReply slow = http_send_limited(core().url() + "/v1/slow", "{}", client.headers("/v1/slow", "{}"), limits);
    // Status 0 means that no HTTP answer arrived; the body then holds the client's own error text.
    EXPECT_EQ(slow.status, 0u);
    EXPECT_TRUE(slow.body.starts_with("network error: ")) << slow.body;
    // The closed connection ends the same way for the caller, but without waiting for a time
    // limit.
    HttpReply gone = client.post("/v1/gone");
    EXPECT_EQ(gone.status, 0u);
    EXPECT_TRUE(gone.body.starts_with("network error: ")) << gone.body;
    // The Core itself goes on answering.
    EXPECT_EQ(client.post("/v1/probe").status, 404u);
}

TEST_F(CoreChecks, TheLogKeepsPathsBodiesAndStatuses) {
    SignedClient client(core());
    // Cleared again after the client is made, so that nothing sent while setting it up is counted
    // below.
    core().clear_log();
    // Two answers wait for the same path: the first request gets a 200, the second a closed
    // connection.
    core().force("/v1/gone", 200);
    core().post("/test/force", R"({"path":"/v1/gone","close":true})");
    client.post("/v1/probe?x=1", "{\"a\":\"tab\\there\"}");
    client.post("/v1/gone");
    client.post("/v1/gone");
    auto log = core().received();
    ASSERT_EQ(log.size(), 3u);
    // The path is logged with its query, and the body below as it was sent, escape included.
    EXPECT_EQ(log[0].path, "/v1/probe?x=1");
    EXPECT_EQ(log[0].body, "{\"a\":\"tab\\there\"}");
    EXPECT_EQ(log[0].status, 404);
    EXPECT_EQ(log[1].status, 200);
    // A request whose connection was closed without an answer is logged with status 0.
    EXPECT_EQ(log[2].status, 0);
    EXPECT_EQ(core().received_paths(), "/v1/probe?x=1\n/v1/gone\n/v1/gone\n");
}

TEST_F(CoreChecks, TheTestSurfaceAnswersNoWebPage) {
    std::string own = "127.0.0.1:" + int_to_text(core().port());
    // The request is written out by hand because the test needs full control of Host, Origin and
    // Content-Type. The body is two bytes, which matches the fixed Content-Length. An extra header
    // must bring its own line end, and an empty type leaves the header out.
    auto request = [](const std::string& host, const std::string& extra, const std::string& type) {
        std::string body = "{}";
        return "POST /test/log HTTP/1.1\r\nHost: " + host + "\r\n" + extra + (type.empty() ? "" : "Content-Type: " + type + "\r\n")
             + "Content-Length: 2\r\nConnection: close\r\n\r\n" + body;
    };
    // A request passes with the Core's own address or localhost, its own port, no Origin and a
    // JSON type, where a charset may follow. The presence of an Origin is enough for 403, even the
    // value null, and so is another host or port. A missing or different type gives 415.
    struct Case {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"own address", request(own, "", "application/json"), 200},
        {"localhost", request("localhost:" + int_to_text(core().port()), "", "application/json; charset=utf-8"), 200},
        {"with an Origin", request(own, "Origin: http://example.com\r\n", "application/json"), 403},
        {"with a null Origin", request(own, "Origin: null\r\n", "application/json"), 403},
        {"another host name", request("example.com:" + int_to_text(core().port()), "", "application/json"), 403},
        {"another port", request("127.0.0.1:1", "", "application/json"), 403},
        {"a form", request(own, "", "application/x-www-form-urlencoded"), 415},
        {"plain text", request(own, "", "text/plain"), 415},
        {"no type", request(own, "", ""), 415},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raw_status(raw_exchange(core().port(), c.request)), c.status);
    }
}

// ---- records across restarts ----

TEST(CoreRecords, DevicesSessionsAndNoncesSurviveARestart) {
    TempDir dir;
    std::string data = dir.str() + "/data";
    std::string id, key, token, captured_session;
    std::vector<Text> captured_request;
    {
        // The inner scope stops this Core, so the next one knows only what is in the folder.
        LocalCore core(data);
        SignedClient client(core);
        id = client.device_id, key = client.secret, token = client.token;
        // Kept as text so that exactly the same bytes, nonce included, can be sent again after the
        // restart.
        captured_session = session_body(id, key, timestamp_now(), fresh_nonce());
        ASSERT_EQ(http_send(core.url() + "/v1/session", captured_session, {}).status, 200u);
        captured_request = client.headers("/v1/probe", "{}");
        // Both captured requests must have been accepted once; otherwise their refusal later would
        // prove nothing about the stored nonces.
        ASSERT_EQ(client.send("/v1/probe", "{}", captured_request).status, 404u);
    }
    LocalCore again(data);
    SignedClient client(again, id, key);
    // The old token is put in and no session is opened, so the 404 below shows that the session
    // itself was read back.
    client.token = token;
    EXPECT_EQ(client.post("/v1/probe").status, 404u) << "the session was lost";
    // The time stamp is still recent, so the remembered nonce is what refuses it.
    EXPECT_EQ(http_send(again.url() + "/v1/session", captured_session, {}).status, 403u) << "a session body replayed";
    EXPECT_EQ(client.send("/v1/probe", "{}", captured_request).status, 403u) << "a request replayed";
    EXPECT_EQ(client.open_session().status, 200u) << "the device was lost";
}

TEST(CoreRecords, AFailedWriteFailsTheRequestAndKeepsTheOldRecords) {
    TempDir dir;
    std::string data = dir.str() + "/data";
    std::vector<std::pair<std::string, std::string>> kept;
    {
        // A device line is about 110 bytes: the file outgrows the limit within a few devices.
        LocalCore core(LocalCoreOptions{data, 1000});
        // Thirty is only an upper bound. At about 110 bytes a line, some nine devices fit into
        // 1000 bytes, so a write fails well before the end.
        for (int i = 0; i < 30; ++i) {
            long status = 0;
            std::string device = core.post("/test/device", R"({"email":"e@x"})", &status);
            // The first failed write must answer 500 and name the file. The loop ends there, and
            // the device is not counted.
            if (status != 200) {
                EXPECT_EQ(status, 500);
                EXPECT_NE(json_string_or(device, "error", "").find("devices.tsv"), std::string::npos) << device;
                break;
            }
            // Only devices that the Core confirmed are kept, and these are the ones it must still
            // know later.
            kept.emplace_back(json_text(device, "device_id"), json_text(device, "device_secret"));
        }
        // The two bounds make sure that the test saw both some successful writes and a failed one.
        ASSERT_GE(kept.size(), 3u);
        ASSERT_LT(kept.size(), 30u) << "no write failed";
    }
    std::string text = tarq::testing::read_file(data + "/devices.tsv");
    // One line for each confirmed device, so the failed write left neither an extra record nor the
    // beginning of one.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kept.size());
    EXPECT_TRUE(text.ends_with("\n"));
    LocalCore again(data);
    // Without the limit, a new Core reads the file, and each device signs in, which shows that ids
    // and secrets are whole.
    for (const auto& [id, key] : kept) {
        SignedClient client(again, id, key);
        EXPECT_EQ(client.open_session().status, 200u) << id;
    }
}

TEST(CoreRecords, AFailedNonceWriteRefusesTheRequest) {
    TempDir dir;
    std::string data = dir.str() + "/data";
    std::string id, key;
    {
        // The device is made without a limit, so that its record is on disk before writing becomes
        // restricted.
        LocalCore core(data);
        SignedClient client(core);
        id = client.device_id, key = client.secret;
    }
    // Each nonce line is about 40 bytes; the nonce file soon outgrows the limit.
    LocalCore core(LocalCoreOptions{data, 400});
    SignedClient client(core, id, key);
    std::uint64_t status = 200;
    int answered = 0;
    // The loop stops at the first answer that is not 200. With about 40 bytes a line, some ten
    // nonces fit into 400 bytes, well within the thirty tries.
    for (; answered < 30 && status == 200; ++answered)
        status = client.open_session().status;
    // The session request was correctly signed, yet it is refused: a nonce that could not be
    // stored would be unknown after a restart, and the same request could then pass twice.
    EXPECT_EQ(status, 500u);
    EXPECT_LT(answered, 30);
}

} // namespace

namespace {

// Nonces whose signed time stamp has left the accepted window (300 s either way) can never be
// replayed past the clock check, so the Core forgets them; younger ones stay, and so do records of
// an older Core that kept only when a nonce was seen, for twice the window.
TEST(CoreNonces, ThoseOutsideTheTimeWindowArePruned) {
    std::string error;
    // The Core is used directly in this process, without HTTP, so the test can place records in
    // its store and look at them afterwards.
    localcore::Core core("", error);
    ASSERT_EQ(error, "");
    // Taken once, so that all rows are measured from the same moment.
    const double t = localcore::now();
    auto at = [](double seconds) { return float_to_text(seconds, 3); };
    // The first field is when the nonce was seen, the second the time stamp it was signed with.
    // The signed rows share one seen time, so the second field decides: 301 seconds back is
    // outside the 300, while 200 back and 250 ahead are inside. With the first field alone the
    // limit is 600, so 601 goes and 400 stays. A field that is not a number goes too.
    struct Case {
        std::string nonce;
        localcore::Record record;
        bool kept;
    } cases[] = {
        {"signed-long-ago", {at(t - 10), float_to_text(t - 301, 6)}, false},
        {"signed-just-now", {at(t - 10), float_to_text(t - 200, 6)}, true},
        {"signed-ahead", {at(t - 10), float_to_text(t + 250, 6)}, true},
        {"seen-long-ago", {at(t - 601)}, false},
        {"seen-a-while-ago", {at(t - 400)}, true},
        {"unreadable", {"x"}, false},
    };
    for (const auto& c : cases)
        ASSERT_EQ(core.store().put("nonces", c.nonce, c.record), "");
    const std::string fresh = fresh_nonce();
    // A false result means that the nonce was accepted. Taking one is also what removes the old
    // ones, so this call has to come before the checks below.
    ASSERT_FALSE(core.take_nonce(timestamp_now(), fresh));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nonce);
        // find gives a null pointer for a record that is gone.
        EXPECT_EQ(core.store().find("nonces", c.nonce) != nullptr, c.kept);
    }
    // The pruning must not take the nonce that has just been added.
    ASSERT_NE(core.store().find("nonces", fresh), nullptr);
    // And the new one is refused when it comes again.
    EXPECT_TRUE(core.take_nonce(timestamp_now(), fresh));
}

} // namespace
