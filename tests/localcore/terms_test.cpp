// The local Core's terms: per account, and kept across a restart with --data.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;
using tarq::testing::TempDir;

namespace {

// A signed "/v1/terms" for the device record, with a fresh session.
HttpReply ask_terms(const LocalCore& core, const std::string& record) {
    SignedClient client(core, json_text(record, "id"), json_text(record, "secret"));
    client.open_session();
    return client.post("/v1/terms");
}

TEST(LocalCoreTerms, AcceptanceIsPerAccountAndOutlivesARestart) {
    TempDir data;
    std::string ada, bob;
    Text first_hash;
    {
        LocalCore core(data.str());
        ada = core.device_record("ada@example.com");
        bob = core.device_record("bob@example.com");
        HttpReply before = ask_terms(core, ada);
        ASSERT_EQ(before.status, 200u) << before.body;
        EXPECT_EQ(json_text(before.body, "accepted"), "no");
        first_hash = json_text(before.body, "text_hash");
        EXPECT_EQ(first_hash.size(), 64u);
        core.accept_terms("ada@example.com");
        EXPECT_EQ(json_text(ask_terms(core, ada).body, "accepted"), "yes");
    }
    LocalCore restarted(data.str());
    HttpReply ada_after = ask_terms(restarted, ada);
    ASSERT_EQ(ada_after.status, 200u) << ada_after.body;
    EXPECT_EQ(json_text(ada_after.body, "accepted"), "yes");
    EXPECT_EQ(json_text(ada_after.body, "text_hash"), first_hash);
    EXPECT_EQ(json_text(ask_terms(restarted, bob).body, "accepted"), "no");
}

TEST(LocalCoreTerms, AskingNeedsASignedSession) {
    LocalCore core;
    EXPECT_EQ(http_send(core.url() + "/v1/terms", "{}", {}).status, 403u);
    long status = 0;
    core.post("/test/terms_accept", "{\"email\":7}", &status);
    EXPECT_EQ(status, 400);
}

} // namespace
