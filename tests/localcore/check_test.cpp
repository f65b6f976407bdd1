// "/v1/check" and "/v1/autocheck" over HTTP: signed, their two members required, and the checker's
// verdict as the answer.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;

namespace {

TEST(LocalCoreCheck, AnswersOkProblemsOrWhatIsMissing) {
    // The Core is borrowed by reference and other tests use it too, so a test here must not count
    // on finding it in its starting state.
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    struct Case {
        const char* body;
        unsigned status;
        const char* answer; // exact body, or "" for an error answer
    } cases[] = {
        {R"({"files":{"main.tq":"fn main():\n    print(1)\n"},"main":"main.tq"})", 200, R"({"ok":true})"},
        {R"({"files":{"lib/u.tq":"x = (\n","main.tq":"fn main(:\n    # stand-in: error custom\n    print(1)\n"},"main":"main.tq"})",
         200,
         R"({"ok":false,"messages":"lib/u.tq:1: ( is not closed on this line\nmain.tq:1: ( is not closed on this line\nmain.tq:2: custom"})"},
        {R"({"files":{},"main":"main.tq"})", 200,
         R"({"ok":false,"messages":"main.tq:1: there is no main.tq, where the program starts"})"},
        {R"({"main":"main.tq"})", 400, ""},
        {R"({"files":{"main.tq":3},"main":"main.tq"})", 400, ""},
        {R"({"files":{}})", 400, ""},
        {"[1]", 400, ""},
    };
    // Both paths run through the same table and must give the same verdicts. Problems in the
    // program are still a 200, with ok false; 400 is kept for a body that is not a proper request.
    // An empty files object is a proper request, and the missing main file is then reported as a
    // problem.
    for (const char* path : {"/v1/check", "/v1/autocheck"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.body);
            HttpReply reply = client.post(path, c.body);
            EXPECT_EQ(reply.status, c.status);
            // Tests the first character: an empty answer starts with the terminating zero, which
            // is false.
            if (*c.answer)
                EXPECT_EQ(reply.body, c.answer);
            else
                EXPECT_EQ(json_kind(reply.body, "error"), "string") << reply.body;
        }
        // The same body gets a 200 in the table when signed, so only the missing signature can
        // cause the 403.
        EXPECT_EQ(http_send(core.url() + path, R"({"files":{},"main":"main.tq"})", {}).status, 403u);
    }
}

TEST(LocalCoreCheck, AutocheckTakesForcedAnswersOfItsOwnAndLogsItsBody) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    // Forced answers or log entries left by an earlier test would change the replies and the count
    // of three below.
    core.post("/test/unforce", "{}");
    core.clear_log();
    // The string "true" tells the forced answer from one of the checker, which writes ok as a
    // boolean.
    core.force("/v1/autocheck", 200, R"({"ok":"true"})");
    const std::string body = R"({"files":{"main.tq":"fn main(:\n"},"main":"main.tq"})";
    EXPECT_EQ(client.post("/v1/autocheck", body).body, R"({"ok":"true"})");
    // The forced answer was for the background check only, and was given once.
    EXPECT_EQ(json_text(client.post("/v1/check", body).body, "ok"), "false");
    EXPECT_EQ(json_text(client.post("/v1/autocheck", body).body, "ok"), "false");
    // Three posts, three entries, in order of arrival. The force call came after the log was
    // cleared and is not among them, so the log holds the client's requests and not the test's own
    // controls.
    const auto logged = core.received();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].path, "/v1/autocheck");
    EXPECT_EQ(logged[0].body, body);
    EXPECT_EQ(logged[1].path, "/v1/check");
}

} // namespace
