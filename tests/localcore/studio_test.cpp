// The local Core's Studio endpoints: "/v1/studio/submit" takes in a well-formed submission and
// refuses anything else; "/v1/studio/apps" lists the apps a test set, for developers and the owner only.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;

namespace {

TEST(LocalCoreStudioSubmit, TakesTheFourMembersOfTheirKindsAndRefusesTheRest) {
    LocalCore core;
    SignedClient client(core);
    // The second body shows that empty members are fine as long as all four are present. Each
    // later object breaks one thing: a file or asset value that is not a string, "files" as a
    // list, a number for "base", or a missing member. The last two bodies are not objects at all.
    struct Case {
        const char* body;
        long status;
    } cases[] = {
        {R"({"files":{"main.tq":"fn main():\n"},"assets":{"assets/a.png":"AAE="},"base":"b-1",)"
         R"("description":"Tabs"})",
         200},
        {R"({"files":{},"assets":{},"base":"","description":""})", 200},
        {R"({"files":{"main.tq":1},"assets":{},"base":"","description":"x"})", 400},
        {R"({"files":[],"assets":{},"base":"","description":"x"})", 400},
        {R"({"files":{},"assets":{"a":null},"base":"","description":"x"})", 400},
        {R"({"files":{},"base":"","description":"x"})", 400},
        {R"({"files":{},"assets":{},"base":7,"description":"x"})", 400},
        {R"({"files":{},"assets":{},"base":""})", 400},
        {R"(["files"])", 400},
        {"not json", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = client.post("/v1/studio/submit", c.body);
        // A wrong status ends the test here, since the members checked next depend on which kind
        // of reply came back.
        ASSERT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            EXPECT_EQ(json_kind(reply.body, "id"), "string");
            EXPECT_TRUE(json_text(reply.body, "id").starts_with("sub-"));
            EXPECT_EQ(json_kind(reply.body, "message"), "string");
        } else {
            EXPECT_EQ(json_kind(reply.body, "error"), "string");
        }
    }
    // Unsigned, nothing is taken in.
    EXPECT_EQ(http_send(core.url() + "/v1/studio/submit", cases[0].body, {}).status, 403u);
}

TEST(LocalCoreStudioApps, DevelopersAndTheOwnerSeeTheListOthersAnEmptyOne) {
    LocalCore core;
    SignedClient client(core);
    EXPECT_EQ(client.post("/v1/studio/apps").body, R"({"apps":[]})") << "nothing set, a user";
    // The list is compared as text later, so member order and spacing must come back exactly as
    // set here.
    core.set_studio_apps(R"([{"name":"Tarq Notes","space":"sp-1"},{"name":"Board","space":"sp-2"}])");
    // "apps" is raw JSON placed into the expected body, so "[]" becomes {"apps":[]}. "Developer"
    // with a capital gets the empty list because roles are matched by exact case.
    struct Case {
        const char* role;
        const char* apps;
    } cases[] = {
        {"user", "[]"},
        {"developer", R"([{"name":"Tarq Notes","space":"sp-1"},{"name":"Board","space":"sp-2"}])"},
        {"owner", R"([{"name":"Tarq Notes","space":"sp-1"},{"name":"Board","space":"sp-2"}])"},
        {"Developer", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        // The client stays the same while the role changes, so each answer must follow the role
        // held at the time of the request.
        core.set_role("ada@example.com", c.role);
        const HttpReply reply = client.post("/v1/studio/apps");
        // A plain user gets 200 with an empty list, not a refusal; only the unsigned request at
        // the end gets 403.
        ASSERT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.body, std::string(R"({"apps":)") + c.apps + "}");
    }
    long status = 0;
    // "apps" has to be a list, so a single app given as an object is refused.
    core.post("/test/studio_apps", R"({"apps":{"name":"x"}})", &status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(http_send(core.url() + "/v1/studio/apps", "{}", {}).status, 403u);
}

} // namespace
