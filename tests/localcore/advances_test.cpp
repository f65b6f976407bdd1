// The local Core's advances, version answer and Studio role: per account, set through /test/, and
// kept across a restart with --data.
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

// A signed request for the device record, with a fresh session.
HttpReply ask(const LocalCore& core, const std::string& record, const std::string& path) {
    // The record is JSON text holding the device's id and secret. The result of opening the
    // session is not looked at here, so a failure shows in what the caller expects of the returned
    // answer.
    SignedClient client(core, json_text(record, "id"), json_text(record, "secret"));
    client.open_session();
    return client.post(path);
}

// Reading the list changes it: "new" holds what the account has not been given yet, while "total"
// goes on counting everything. For ada the answers run 0 with none new, 2 with two new, 2 with
// none new, and after the restart 3 with one new.
TEST(LocalCoreAdvances, EachIsNewOnceAndCountedFromThenOnPerAccount) {
    TempDir data;
    std::string ada, bob;
    {
        // The scope closes this Core before the restarted one reads the same folder.
        LocalCore core(data.str());
        ada = core.device_record("ada@example.com");
        bob = core.device_record("bob@example.com");
        EXPECT_EQ(ask(core, ada, "/v1/advances").body, R"({"total":0,"new":[]})");
        core.add_advance("ada@example.com", "Faster \"loops\"", "0.9.3");
        core.add_advance("ada@example.com", "Clearer errors", "0.9.4");
        HttpReply first = ask(core, ada, "/v1/advances");
        ASSERT_EQ(first.status, 200u) << first.body;
        // The whole body is compared, so this also fixes the order of the entries, oldest first,
        // and the escaping of the quotes in a title.
        EXPECT_EQ(first.body, R"({"total":2,"new":[{"title":"Faster \"loops\"","version":"0.9.3"},)"
                              R"({"title":"Clearer errors","version":"0.9.4"}]})");
        // Each ask opens a session of its own, so what has been given out is remembered beyond the
        // session that read it.
        EXPECT_EQ(ask(core, ada, "/v1/advances").body, R"({"total":2,"new":[]})");
        EXPECT_EQ(ask(core, bob, "/v1/advances").body, R"({"total":0,"new":[]})");
        // Added but not read before the Core stops. After the restart, the first two must still
        // count as given and this one as new, so both states have to come from the data folder.
        core.add_advance("ada@example.com", "Third", "1.0");
    }
    LocalCore restarted(data.str());
    EXPECT_EQ(ask(restarted, ada, "/v1/advances").body, R"({"total":3,"new":[{"title":"Third","version":"1.0"}]})");
}

// Advances listed for an account and items sent to "/v1/advance" are different records: clearing
// or listing one never touches the other.
TEST(LocalCoreAdvances, ItemsSentToTheAdvancerAreKeptApart) {
    LocalCore core;
    std::string ada = core.device_record("ada@example.com");
    core.add_advance("ada@example.com", "Clearer errors", "0.9.4");
    // One client serves both requests below, so the session is opened once here and ask is not
    // used.
    SignedClient client(core, json_text(ada, "id"), json_text(ada, "secret"));
    client.open_session();
    ASSERT_EQ(client.post("/v1/advance", R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e",)"
                                         R"("shared_context":false})").status, 200u);
    // The inbox holds just the item posted above; the advance added for ada does not appear in it.
    EXPECT_EQ(json_len(core.post("/test/advances"), "items"), 1);
    core.post("/test/clear_advances");
    // The advance is not only still counted but still new: neither listing nor clearing the inbox
    // marked it as given.
    EXPECT_EQ(client.post("/v1/advances").body, R"({"total":1,"new":[{"title":"Clearer errors","version":"0.9.4"}]})");
}

TEST(LocalCoreVersion, TheStudioVersionAndTheNoticeAsTestsSetThem) {
    LocalCore core;
    const std::string ada = core.device_record("ada@example.com");
    HttpReply plain = ask(core, ada, "/v1/version");
    ASSERT_EQ(plain.status, 200u) << plain.body;
    EXPECT_EQ(json_text(plain.body, "tarq"), "0.9.2");
    // The expected value follows the macro, while the version on the line before is a literal that
    // has to be edited here when the answer changes.
    EXPECT_EQ(json_text(plain.body, "studio"), TARQ_STUDIO_VERSION);
    EXPECT_FALSE(json_has(plain.body, "notice"));

    core.set_studio_version("0.5.0");
    // The arguments are version, title, text and prompt, as the four checks below show. The line
    // break in the text has to survive being written into JSON and read back.
    core.set_notice("0.9.3", "Tarq 0.9.3", "Loops are\nfaster.", "Rebuild my apps.");
    HttpReply offered = ask(core, ada, "/v1/version");
    EXPECT_EQ(json_text(offered.body, "studio"), "0.5.0");
    EXPECT_EQ(json_text(offered.body, "notice.version"), "0.9.3");
    EXPECT_EQ(json_text(offered.body, "notice.title"), "Tarq 0.9.3");
    EXPECT_EQ(json_text(offered.body, "notice.text"), "Loops are\nfaster.");
    EXPECT_EQ(json_text(offered.body, "notice.prompt"), "Rebuild my apps.");

    // An empty version takes the member out of the answer altogether. It does not bring back the
    // default seen at the start of this test, nor does it leave an empty string.
    core.set_studio_version("");
    core.clear_notice();
    HttpReply cleared = ask(core, ada, "/v1/version");
    EXPECT_FALSE(json_has(cleared.body, "studio"));
    EXPECT_FALSE(json_has(cleared.body, "notice"));
}

TEST(LocalCoreStudioRole, UserUnlessSetPerAccount) {
    LocalCore core;
    const std::string ada = core.device_record("ada@example.com");
    const std::string bob = core.device_record("bob@example.com");
    EXPECT_EQ(ask(core, ada, "/v1/studio/role").body, R"({"role":"user"})");
    // The role is set by address after the device was made, and the existing device sees it at its
    // next request. The last check shows that bob's role did not move with it.
    core.set_role("ada@example.com", "owner");
    EXPECT_EQ(ask(core, ada, "/v1/studio/role").body, R"({"role":"owner"})");
    EXPECT_EQ(ask(core, bob, "/v1/studio/role").body, R"({"role":"user"})");
}

TEST(LocalCoreStudioRole, EndpointsNeedASignatureAndTestBodiesTheirStrings) {
    LocalCore core;
    // The body is a plain empty object and no headers are sent, so the missing signature is what
    // each of the three paths refuses.
    for (const char* path : {"/v1/advances", "/v1/studio/role", "/v1/version"})
        EXPECT_EQ(http_send(core.url() + path, "{}", {}).status, 403u) << path;
    // Each body fails on one needed string: no version, no JSON at all, a number as role, null as
    // studio, and no prompt in the notice. These paths are posted to without a signature, so 400
    // is about the body.
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/test/advance", R"({"email":"a@x","title":"t"})"},
        {"/test/advance", "not json"},
        {"/test/role", R"({"email":"a@x","role":1})"},
        {"/test/studio_version", R"({"studio":null})"},
        {"/test/notice", R"({"version":"1","title":"t","text":"x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        long status = 0;
        // The HTTP status comes back through the pointer. It starts at 0, which could not pass for
        // the expected 400.
        core.post(c.path, c.body, &status);
        EXPECT_EQ(status, 400);
    }
}

} // namespace
