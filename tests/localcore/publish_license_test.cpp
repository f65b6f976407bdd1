// "/v1/publish_license" and its "/accept" over HTTP: the terms until the account accepts the current
// version, 409 for any other, and what /test/ changes.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;

namespace {

// Follows one account through the publishing terms: it reads them, accepts them by sending back
// their version and text hash, and is asked again once a newer version is published. accept_body()
// takes both values from a terms answer, so the test can replay the old terms after the change.
// The steps build on each other and their order matters.
std::string accept_body(const std::string& terms) {
    return "{" + json_pair("version", json_string_or(terms, "license.version", "")) + "," +
           json_pair("text_hash", json_string_or(terms, "text_hash", "")) + "}";
}

TEST(LocalCorePublishLicense, AskedUntilTheCurrentVersionIsAccepted) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    HttpReply terms = client.post("/v1/publish_license");
    ASSERT_EQ(terms.status, 200u);
    EXPECT_EQ(json_string_or(terms.body, "accepted", ""), "no");
    for (const char* path : {"license.title", "license.status", "license.intro", "license.version", "text", "text_hash"})
        EXPECT_EQ(json_kind(terms.body, path), "string") << path;
    EXPECT_EQ(json_kind(terms.body, "license.points"), "array");

    // Covers a body with neither value, one with a made-up hash and one with both made up; all are
    // conflicts, not malformed requests.
    for (const char* wrong : {"{}", R"({"version":"2026.1","text_hash":"x"})", R"({"version":"x","text_hash":"y"})"}) {
        HttpReply refused = client.post("/v1/publish_license/accept", wrong);
        EXPECT_EQ(refused.status, 409u) << wrong;
        EXPECT_EQ(json_kind(refused.body, "error"), "string");
    }
    HttpReply accepted = client.post("/v1/publish_license/accept", accept_body(terms.body));
    EXPECT_EQ(accepted.status, 200u) << accepted.body;
    // After acceptance the whole answer is this one field; the terms are no longer sent.
    EXPECT_EQ(client.post("/v1/publish_license").body, R"({"accepted":"yes"})");

    // A new version is asked for again, and the old one's acceptance no longer counts.
    core.post("/test/publish_license_publish", R"({"version":"2099.1"})");
    // The points mix a string and a number to show that the array comes back as it was set.
    core.post("/test/publish_license_set", R"({"title":"New title","status":"draft","points":["a",2]})");
    HttpReply again = client.post("/v1/publish_license");
    EXPECT_EQ(json_string_or(again.body, "accepted", ""), "no");
    EXPECT_EQ(json_string_or(again.body, "license.title", ""), "New title");
    EXPECT_EQ(json_string_or(again.body, "license.status", ""), "draft");
    EXPECT_EQ(json_text(again.body, "license.points"), R"(["a",2])");
    EXPECT_NE(json_string_or(again.body, "text_hash", ""), json_string_or(terms.body, "text_hash", ""));
    // The first terms were right when accepted, but now they name an old version and hash. The
    // failed try doesn't stop the acceptance that follows.
    EXPECT_EQ(client.post("/v1/publish_license/accept", accept_body(terms.body)).status, 409u);
    EXPECT_EQ(client.post("/v1/publish_license/accept", accept_body(again.body)).status, 200u);
    // Acceptance belongs to a signed account, so an unsigned request is refused whatever was
    // accepted before.
    EXPECT_EQ(http_send(core.url() + "/v1/publish_license", "{}", {}).status, 403u);
}

} // namespace
