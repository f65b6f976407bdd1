// The local Core's language guide: signed, a JSON string describing its checker's rules.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;

namespace {

// Asks for the guide without a signature and then through a SignedClient, and looks in the
// returned text for a few phrases its rules must mention.
TEST(LocalCoreGuide, ASignedRequestGetsTheGuideAndAnUnsignedOneIsRefused) {
    LocalCore core;
    EXPECT_EQ(http_send(core.url() + "/v1/guide", "{}", {}).status, 403u);
    SignedClient client(core);
    HttpReply reply = client.post("/v1/guide");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    ASSERT_EQ(json_kind(reply.body, "guide"), "string");
    const Text guide = json_text(reply.body, "guide");
    for (const char* rule : {"main.tq", "fn main(", "four spaces", "\":\"", "same line"})
        EXPECT_NE(guide.find(rule), Text::npos) << rule;
    // The forced answer replaces the guide even for the signed client that was just served.
    core.force("/v1/guide", 503, R"({"error":"busy"})");
    EXPECT_EQ(client.post("/v1/guide").status, 503u);
}

} // namespace
