// "/v1/check" over HTTP: signed, its two members required, and the checker's verdict as the answer.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;

namespace {

TEST(LocalCoreCheck, AnswersOkProblemsOrWhatIsMissing) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        HttpReply reply = client.post("/v1/check", c.body);
        EXPECT_EQ(reply.status, c.status);
        if (*c.answer)
            EXPECT_EQ(reply.body, c.answer);
        else
            EXPECT_EQ(json_kind(reply.body, "error"), "string") << reply.body;
    }
    EXPECT_EQ(http_send(core.url() + "/v1/check", R"({"files":{},"main":"main.tq"})", {}).status, 403u);
}

} // namespace
