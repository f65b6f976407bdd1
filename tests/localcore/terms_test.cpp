// The local Core's terms: per account, accepted only as the current text, choices recorded, new
// versions and changed members through /test/, and all of it kept across a restart with --data.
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
    // The record is JSON holding the device's id and secret. Opening a new session on each call
    // lets the same record be used against a restarted Core, without relying on a session from
    // before.
    SignedClient client(core, json_text(record, "id"), json_text(record, "secret"));
    client.open_session();
    return client.post("/v1/terms");
}

TEST(LocalCoreTerms, AcceptanceIsPerAccountAndOutlivesARestart) {
    // Declared ahead of both Cores, the folder is destroyed after them and so is there for the
    // second one to read.
    TempDir data;
    std::string ada, bob;
    Text first_hash;
    {
        // This Core ends with the scope, before the second starts on the same folder.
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
    // Ada's record came from the first Core, so a 200 here also shows that devices are kept across
    // the restart.
    HttpReply ada_after = ask_terms(restarted, ada);
    ASSERT_EQ(ada_after.status, 200u) << ada_after.body;
    EXPECT_EQ(json_text(ada_after.body, "accepted"), "yes");
    // The same hash means the same text is on offer, so the "yes" above still refers to what she
    // accepted.
    EXPECT_EQ(json_text(ada_after.body, "text_hash"), first_hash);
    // Bob never accepted, which rules out a restart that marks everyone as having done so.
    EXPECT_EQ(json_text(ask_terms(restarted, bob).body, "accepted"), "no");
}

std::string accept_body(const std::string& version, const std::string& hash) {
    return "{" + json_pair("version", version) + "," + json_pair("text_hash", hash) + "}";
}

// The reply has "accepted", a list of version labels, and "choices", a list of what was chosen,
// when and for which version.
std::string records_of(const LocalCore& core, const std::string& email) {
    return core.post("/test/terms_records", "{" + json_pair("email", email) + "}");
}

TEST(LocalCoreTerms, AcceptsOnlyTheCurrentVersionAndText) {
    LocalCore core;
    std::string ada = core.device_record("ada@example.com");
    SignedClient client(core, json_text(ada, "id"), json_text(ada, "secret"));
    client.open_session();
    HttpReply terms = client.post("/v1/terms");
    // The version sits inside the "terms" document while the hash stands beside it, hence the two
    // different paths.
    std::string version = json_text(terms.body, "terms.version"), hash = json_text(terms.body, "text_hash");
    // Only the current version with the hash of the current text is accepted.
    const std::string refused[] = {
        accept_body(version, (hash[0] == '0' ? "1" : "0") + hash.substr(1)),
        accept_body(version + "x", hash),
        accept_body("", ""),
        "{\"version\":" + json_quote(version) + "}",
        "{\"version\":5,\"text_hash\":" + json_quote(hash) + "}",
        "not json",
    };
    // The first body changes only the leading character of the hash, "0" to "1" or anything else
    // to "0", so it always differs yet keeps its length. Malformed bodies get the same 409 as
    // outdated ones, not a 400.
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        HttpReply reply = client.post("/v1/terms/accept", body);
        EXPECT_EQ(reply.status, 409u);
        EXPECT_EQ(json_kind(reply.body, "error"), "string");
    }
    // Refused attempts must leave no trace among the recorded choices.
    EXPECT_EQ(json_text(records_of(core, "ada@example.com"), "choices"), "[]");
    HttpReply accepted = client.post("/v1/terms/accept", accept_body(version, hash));
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.body, "{}");
    EXPECT_EQ(json_text(client.post("/v1/terms").body, "accepted"), "yes");
    // The same body was just accepted when signed, so the 403 comes from the missing signature
    // alone.
    EXPECT_EQ(http_send(core.url() + "/v1/terms/accept", accept_body(version, hash), {}).status, 403u);
}

TEST(LocalCoreTerms, ANewVersionIsAcceptedByNobodyAndEverythingOutlivesARestart) {
    TempDir data;
    std::string ada, old_hash, new_hash;
    {
        LocalCore core(data.str());
        ada = core.device_record("ada@example.com");
        core.accept_terms("ada@example.com");
        old_hash = json_text(ask_terms(core, ada).body, "text_hash");
        long status = 0;
        // A label someone accepted, or the current one, is no new version.
        for (const char* version : {"2026.1", ""}) {
            // "2026.1" is both the current label and one Ada accepted, and the empty label names
            // no version.
            core.post("/test/terms_publish", "{" + json_pair("version", version) + "}", &status);
            EXPECT_EQ(status, 400) << version;
        }
        std::string published = core.post("/test/terms_publish", R"({"version":"2026.2"})", &status);
        ASSERT_EQ(status, 200) << published;
        new_hash = json_text(published, "text_hash");
        // Publishing under a new label changes the hash too, so an acceptance of the old text
        // can't pass for one of the new.
        EXPECT_NE(new_hash, old_hash);
        SignedClient client(core, json_text(ada, "id"), json_text(ada, "secret"));
        client.open_session();
        HttpReply asked = client.post("/v1/terms");
        EXPECT_EQ(json_text(asked.body, "accepted"), "no");
        EXPECT_EQ(json_text(asked.body, "terms.version"), "2026.2");
        EXPECT_EQ(json_text(asked.body, "text_hash"), new_hash);
        // This pair was the valid one until the publish above, and now it is refused as outdated.
        EXPECT_EQ(client.post("/v1/terms/accept", accept_body("2026.1", old_hash)).status, 409u);
        // Declining takes the version alone, without the hash that accepting requires.
        EXPECT_EQ(client.post("/v1/terms/decline", R"({"version":"2026.2"})").status, 200u);
    }
    LocalCore restarted(data.str());
    HttpReply asked = ask_terms(restarted, ada);
    EXPECT_EQ(json_text(asked.body, "terms.version"), "2026.2");
    EXPECT_EQ(json_text(asked.body, "text_hash"), new_hash);
    EXPECT_EQ(json_text(asked.body, "accepted"), "no");
    std::string records = records_of(restarted, "ada@example.com");
    // The older acceptance stays on record although the account now counts as not accepted, since
    // that answer concerns the current version only.
    EXPECT_EQ(json_text(records, "accepted"), "[\"2026.1\"]");
    // The decline is the single entry: neither the acceptance made through the test helper nor the
    // refused 409 attempt adds a choice.
    ASSERT_EQ(json_len(records, "choices"), 1);
    EXPECT_EQ(json_text(records, "choices[0].choice"), "decline");
    EXPECT_EQ(json_text(records, "choices[0].version"), "2026.2");
    EXPECT_EQ(json_kind(records, "choices[0].at"), "float");
}

TEST(LocalCoreTerms, TestsChangeMembersAndResetTheDocument) {
    LocalCore core;
    std::string ada = core.device_record("ada@example.com");
    // The whole body is kept, so that the reset can be checked against every member at once.
    std::string before = ask_terms(core, ada).body;
    long status = 0;
    // Members named here are replaced, null removes one ("intro"), and those left out keep their
    // value. The quotes inside the point check that text is escaped on its way in and out.
    std::string changed = core.post(
        "/test/terms_set", R"({"status":"draft","points":["One \"quoted\" point"],"bands":[1,2],"contact":"a@b.c","intro":null})",
        &status);
    ASSERT_EQ(status, 200) << changed;
    std::string after = ask_terms(core, ada).body;
    EXPECT_EQ(json_text(after, "terms.status"), "draft");
    EXPECT_EQ(json_text(after, "terms.points[0]"), "One \"quoted\" point");
    EXPECT_EQ(json_text(after, "terms.bands"), "[1,2]");
    EXPECT_EQ(json_text(after, "terms.contact"), "a@b.c");
    EXPECT_FALSE(json_has(after, "terms.intro"));
    // Changing members leaves the version alone but gives a new hash, so the version by itself
    // does not identify the text.
    EXPECT_EQ(json_text(after, "terms.version"), json_text(before, "terms.version"));
    EXPECT_EQ(json_text(after, "text_hash"), json_text(changed, "text_hash"));
    EXPECT_NE(json_text(after, "text_hash"), json_text(before, "text_hash"));
    core.post("/test/terms_set", "[1]", &status);
    EXPECT_EQ(status, 400);
    core.post("/test/terms_reset");
    // Equal bodies mean that the removed "intro", the old hash and the accepted state are all back
    // as they were.
    EXPECT_EQ(ask_terms(core, ada).body, before);
}

TEST(LocalCoreTerms, AskingNeedsASignedSession) {
    LocalCore core;
    EXPECT_EQ(http_send(core.url() + "/v1/terms", "{}", {}).status, 403u);
    long status = 0;
    // The /test/ paths need no signature, so a bad body gets 400 here: first an email that is a
    // number, then none at all.
    core.post("/test/terms_accept", "{\"email\":7}", &status);
    EXPECT_EQ(status, 400);
    core.post("/test/terms_records", "{}", &status);
    EXPECT_EQ(status, 400);
    // An empty object names no version, yet the answer is 403 and not the 409 a signed bad
    // acceptance gets, so the signature is checked before the body.
    for (const char* path : {"/v1/terms/accept", "/v1/terms/decline"})
        EXPECT_EQ(http_send(core.url() + path, "{}", {}).status, 403u) << path;
}

} // namespace
