// The local Core's advancer inbox: signed, well-formed items only, kept in arrival order.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;

namespace {

// A well-formed item that leaves out the optional mcp member. Seven of the bad bodies below are
// this text with one member changed, dropped or added, so each of them tests a single rule.
constexpr const char* kItem =
    R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e","shared_context":false})";

TEST(LocalCoreAdvance, KeepsWellFormedItemsInOrderAndRefusesTheRest) {
    LocalCore core;
    // No headers means no signature, so even a well-formed item gets 403. The count of three
    // further down shows that it was not stored either.
    EXPECT_EQ(http_send(core.url() + "/v1/advance", kItem, {}).status, 403u);
    SignedClient client(core);
    // Together these cover the kinds lesson, proposal and bug, empty strings, an escaped quote,
    // and mcp absent, true and false.
    const std::string good[] = {
        kItem,
        R"({"kind":"proposal","title":"a \"q\"","text":"","code":"","errors":"","shared_context":true,"mcp":true})",
        R"({"kind":"bug","title":"","text":"","code":"","errors":"","shared_context":false,"mcp":false})",
    };
    for (const std::string& item : good) {
        HttpReply reply = client.post("/v1/advance", item);
        EXPECT_EQ(reply.status, 200u) << item << reply.body;
        EXPECT_EQ(reply.body, R"({"ok":true})");
    }
    // The first two bodies are not objects. The others each break one rule: an unknown kind, no
    // kind, a number as title, no errors, shared_context as a string, no shared_context, and mcp
    // as a number. An optional member may be absent, but it may not have another type.
    const char* bad[] = {
        "[]",
        "not json",
        R"({"kind":"idea","title":"t","text":"x","code":"c","errors":"e","shared_context":false})",
        R"({"title":"t","text":"x","code":"c","errors":"e","shared_context":false})",
        R"({"kind":"lesson","title":1,"text":"x","code":"c","errors":"e","shared_context":false})",
        R"({"kind":"lesson","title":"t","text":"x","code":"c","shared_context":false})",
        R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e","shared_context":"false"})",
        R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e"})",
        R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e","shared_context":false,"mcp":1})",
    };
    for (const char* item : bad) {
        HttpReply reply = client.post("/v1/advance", item);
        // These requests are signed, so the refusal concerns the body: 400 here, against 403 for
        // the unsigned one above.
        EXPECT_EQ(reply.status, 400u) << item;
        EXPECT_EQ(json_kind(reply.body, "error"), "string") << item;
    }
    const std::string items = core.post("/test/advances");
    // Three accepted items and nothing from the refused ones. The loop below reads three entries,
    // so a wrong count stops the test here.
    ASSERT_EQ(json_len(items, "items"), 3);
    // Both sides go through json_text, so the comparison is between canonical texts, and the
    // expected order is the order of posting.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json_text(items, "items[" + std::to_string(i) + "].item"), json_text(good[i], "")) << i;
    EXPECT_EQ(json_text(items, "items[1].item.title"), "a \"q\"");
    core.post("/test/clear_advances");
    EXPECT_EQ(core.post("/test/advances"), R"({"items":[]})");
}

TEST(LocalCoreAdvance, ItemsOutliveARestartWithADataFolder) {
    tarq::testing::TempDir data;
    std::string device_id, secret;
    {
        // The inner scope ends the first Core before a second one opens the same folder. The id
        // and secret are copied out because the client that holds them ends there too.
        LocalCore core(data.str() + "/data");
        SignedClient client(core);
        device_id = client.device_id;
        secret = client.secret;
        ASSERT_EQ(client.post("/v1/advance", kItem).status, 200u);
    }
    LocalCore core(data.str() + "/data");
    const std::string items = core.post("/test/advances");
    ASSERT_EQ(json_len(items, "items"), 1);
    EXPECT_EQ(json_text(items, "items[0].item.kind"), "lesson");
    // The device made before the restart signs in again with its kept id and secret, then adds a
    // second item.
    SignedClient again(core, device_id, secret);
    ASSERT_EQ(again.open_session().status, 200u);
    ASSERT_EQ(again.post("/v1/advance", kItem).status, 200u);
    // One restored item and one new one make 2: the new item joins the stored list and does not
    // replace it.
    EXPECT_EQ(json_len(core.post("/test/advances"), "items"), 2);
}

} // namespace
