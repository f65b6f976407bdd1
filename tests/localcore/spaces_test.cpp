// The local Core's Co-Op spaces: creating one with invitations for accounts only, inviting as a
// member, accepting and declining one's own invitation, the list, and the table across a restart.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;
using tarq::testing::LocalCoreOptions;
using tarq::testing::TempDir;

namespace {

// A signed-in client for a new device of the address.
SignedClient client_for(const LocalCore& core, const std::string& email) {
    std::string device = core.post("/test/device", "{" + json_pair("email", email) + "}");
    SignedClient client(core, json_string_or(device, "device_id", ""), json_string_or(device, "device_secret", ""));
    // Opened before the client is returned, so the token goes with it to the caller.
    EXPECT_EQ(client.open_session().status, 200u);
    return client;
}

// `members` is inserted as JSON text, unlike `name`, which json_pair encodes. That lets a test
// pass a list of any shape, including a wrong one.
std::string create_body(const std::string& name, const std::string& members) {
    return "{" + json_pair("name", name) + ",\"members\":" + members + "}";
}

// Enough for accept and decline, which name only a space. Sent to invite, it lacks the address and
// serves as a bad body.
std::string space_body(const std::string& id) {
    return "{" + json_pair("space", id) + "}";
}

// The space of that id in /test/spaces, as its JSON text; "" when there is none.
std::string space_record(const LocalCore& core, const std::string& id) {
    // Read through the test surface, not a signed call, so the record shows the Core's whole state
    // and not just what one caller may see.
    const std::string table = core.post("/test/spaces");
    for (const Text& item : json_texts(table, "spaces"))
        if (json_string_or(item, "space", "") == id)
            return item;
    return "";
}

TEST(LocalCoreSpaces, CreateInvitesAccountsOnlyAndRefusesBadBodies) {
    LocalCore core;
    SignedClient ada = client_for(core, "ada@example.com");
    // The client itself is dropped at once. What counts is the account that /test/device leaves on
    // the Core.
    client_for(core, "bo@example.com");
    // Mixed case on purpose: the cases below invite this account in lower case and expect the
    // address back as it was registered here.
    client_for(core, "Cy@Example.com");

    struct Case {
        const char* members;
        const char* pending;
    } cases[] = {
        {"[]", "[]"},
        {R"(["bo@example.com"])", R"(["bo@example.com"])"},
        {R"(["nobody@example.com"])", "[]"},
        {R"(["cy@example.com","bo@example.com","bo@example.com"])", R"(["Cy@Example.com","bo@example.com"])"},
        {R"(["ada@example.com"])", "[]"},
        {R"(["bo@example.com, cy@example.com"])", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        HttpReply reply = ada.post("/v1/space/create", create_body("Game Jam", c.members));
        ASSERT_EQ(reply.status, 200u) << reply.body;
        EXPECT_TRUE(json_string_or(reply.body, "space", "").starts_with("sp-")) << reply.body;
        // Invited accounts are not members yet; the creator stands alone here until someone
        // accepts.
        EXPECT_EQ(json_text(reply.body, "members"), R"(["ada@example.com"])");
        EXPECT_EQ(json_text(reply.body, "pending"), c.pending);
        const std::string record = space_record(core, json_text(reply.body, "space"));
        EXPECT_EQ(json_string_or(record, "name", ""), "Game Jam");
        EXPECT_EQ(json_string_or(record, "owner", ""), "ada@example.com");
    }

    // The bodies go from empty and not an object, through a missing name or list, to wrong types
    // and an empty name. Each request is properly signed, so the 400 concerns the body alone.
    for (const char* body :
         {"", "[]", R"({"members":[]})", R"({"name":"x"})", R"({"name":"x","members":"a@b"})",
          R"({"name":"x","members":[1]})", R"({"name":7,"members":[]})", R"({"name":"","members":[]})"}) {
        SCOPED_TRACE(body);
        HttpReply reply = ada.post("/v1/space/create", body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json_kind(reply.body, "error"), "string");
    }
    // Sent without header lines. The body is a valid one, so the 403 can only come from the
    // missing signature.
    EXPECT_EQ(http_send(core.url() + "/v1/space/create", create_body("x", "[]"), {}).status, 403u) << "unsigned";
}

TEST(LocalCoreSpaces, OnlyMembersInviteAndOnlyAccountsAreInvited) {
    LocalCore core;
    SignedClient ada = client_for(core, "ada@example.com");
    SignedClient bo = client_for(core, "bo@example.com");
    client_for(core, "cy@example.com");
    const std::string id = json_text(ada.post("/v1/space/create", create_body("shop", "[]")).body, "space");

    // The inviter is not named in the body: the Core has to take it from the signed request, so
    // `from` decides who invites.
    auto invite = [&](const SignedClient& from, const std::string& space, const std::string& email) {
        return from.post("/v1/space/invite", "{" + json_pair("space", space) + "," + json_pair("email", email) + "}");
    };
    // bo has an account and a session but is not in the space, which separates membership from
    // being signed in.
    HttpReply not_member = invite(bo, id, "cy@example.com");
    EXPECT_EQ(not_member.status, 403u);
    EXPECT_EQ(json_kind(not_member.body, "error"), "string");
    // An empty space id gets the same 403 as a space the caller does not belong to, not the 400 of
    // a missing field.
    EXPECT_EQ(invite(ada, "", "cy@example.com").status, 403u) << "no space";
    HttpReply nobody = invite(ada, id, "nobody@example.com");
    EXPECT_EQ(nobody.status, 404u);
    EXPECT_EQ(json_string_or(nobody.body, "error", ""), "No Tarq account uses that address.");
    // This body has a space but no address.
    EXPECT_EQ(ada.post("/v1/space/invite", space_body(id)).status, 400u);

    EXPECT_EQ(invite(ada, id, "bo@example.com").status, 200u);
    // Differs from the line before only in letter case. The Core answers 200 again, and the record
    // below must still hold a single entry.
    EXPECT_EQ(invite(ada, id, "BO@example.com").status, 200u) << "again: still one invitation";
    EXPECT_EQ(json_text(space_record(core, id), "invitations"),
              R"([{"email":"bo@example.com","invited_by":"ada@example.com"}])");
}

TEST(LocalCoreSpaces, AcceptAndDeclineTakeOnlyTheCallersOwnInvitation) {
    LocalCore core;
    SignedClient ada = client_for(core, "ada@example.com");
    SignedClient bo = client_for(core, "bo@example.com");
    SignedClient cy = client_for(core, "cy@example.com");
    // Two spaces, so that bo can accept one invitation and decline the other. cy is invited to the
    // first only and leaves that invitation open until the end.
    const std::string joined = json_text(
        ada.post("/v1/space/create", create_body("shop", R"(["bo@example.com","cy@example.com"])")).body, "space");
    const std::string declined =
        json_text(ada.post("/v1/space/create", create_body("cafe", R"(["bo@example.com"])")).body, "space");

    // Being a member does not help: accept looks for an invitation, and the owner gets the same
    // 404 as bo does for an unknown space.
    EXPECT_EQ(ada.post("/v1/space/accept", space_body(joined)).status, 404u) << "the owner has no invitation";
    EXPECT_EQ(bo.post("/v1/space/accept", space_body("sp-none")).status, 404u);
    EXPECT_EQ(bo.post("/v1/space/accept", "{}").status, 400u);
    EXPECT_EQ(bo.post("/v1/space/accept", space_body(joined)).status, 200u);
    EXPECT_EQ(bo.post("/v1/space/accept", space_body(joined)).status, 404u) << "taken once";
    EXPECT_EQ(bo.post("/v1/space/decline", space_body(declined)).status, 200u);
    EXPECT_EQ(bo.post("/v1/space/accept", space_body(declined)).status, 404u) << "declined is gone";

    // After bo's accept, bo has moved from the invitations to the members, while cy's invitation
    // is untouched.
    const std::string shop = space_record(core, joined);
    EXPECT_EQ(json_text(shop, "members"), R"(["ada@example.com","bo@example.com"])");
    EXPECT_EQ(json_text(shop, "invitations"), R"([{"email":"cy@example.com","invited_by":"ada@example.com"}])");
    // Declining removes the invitation without adding a member, so only the owner is left.
    EXPECT_EQ(json_text(space_record(core, declined), "members"), R"(["ada@example.com"])");
    EXPECT_EQ(json_text(space_record(core, declined), "invitations"), "[]");

    // A new member may invite.
    EXPECT_EQ(bo.post("/v1/space/invite", "{" + json_pair("space", declined) + ",\"email\":\"cy@example.com\"}").status,
              403u);
    // cy's invitation must have survived bo's accept for this to succeed.
    EXPECT_EQ(cy.post("/v1/space/decline", space_body(joined)).status, 200u);
}

TEST(LocalCoreSpaces, TheListHoldsTheCallersInvitationsAndSpacesOnly) {
    LocalCore core;
    SignedClient ada = client_for(core, "ada@example.com");
    SignedClient bo = client_for(core, "bo@example.com");
    SignedClient cy = client_for(core, "cy@example.com");
    const std::string shop =
        json_text(ada.post("/v1/space/create", create_body("shop", R"(["bo@example.com"])")).body, "space");
    // A space that neither ada nor bo belongs to. The exact comparisons below would fail if it
    // leaked into their lists.
    json_text(cy.post("/v1/space/create", create_body("cy's", "[]")).body, "space");
    // Whole bodies are compared, so field order and spacing count too. An invitation names the
    // owner and the inviter, while a space entry has just its id and name.
    EXPECT_EQ(bo.post("/v1/space/list").body,
              "{\"invitations\":[{\"space\":\"" + shop
                  + R"(","name":"shop","owner":"ada@example.com","invited_by":"ada@example.com"}],"spaces":[]})");
    // The invitation ada sent is not listed for her; she sees only the space.
    EXPECT_EQ(ada.post("/v1/space/list").body, "{\"invitations\":[],\"spaces\":[{\"space\":\"" + shop
                                                   + R"(","name":"shop"}]})");
    // An ASSERT, because the next list makes sense only once bo has joined: the space must then
    // have moved from "invitations" to "spaces".
    ASSERT_EQ(bo.post("/v1/space/accept", space_body(shop)).status, 200u);
    EXPECT_EQ(bo.post("/v1/space/list").body, "{\"invitations\":[],\"spaces\":[{\"space\":\"" + shop
                                                  + R"(","name":"shop"}]})");
    EXPECT_EQ(http_send(core.url() + "/v1/space/list", "{}", {}).status, 403u) << "unsigned";
}

TEST(LocalCoreSpaces, TheTableOutlivesARestartAndAFailedWriteIsA500) {
    // Declared before the Cores, so it is destroyed after them and the directory exists as long as
    // they use it.
    TempDir data;
    std::string device_id, secret, id;
    {
        // The inner scope destroys this Core before the next one opens the same directory, so the
        // second can know the space only from what was stored there.
        LocalCore core(data.path().string());
        SignedClient ada = client_for(core, "ada@example.com");
        device_id = ada.device_id, secret = ada.secret;
        client_for(core, "bo@example.com");
        id = json_text(ada.post("/v1/space/create", create_body("shop", R"(["bo@example.com"])")).body, "space");
    }
    LocalCore restarted(data.path().string());
    EXPECT_EQ(json_text(space_record(restarted, id), "invitations"),
              R"([{"email":"bo@example.com","invited_by":"ada@example.com"}])");

    // Devices and sessions fit in the limit, a space with a long name does not.
    LocalCore full(LocalCoreOptions{.data_dir = (data.path() / "full").string(), .max_file_bytes = 4096});
    // This Core has a directory of its own, so ada has to be registered again and the table starts
    // empty.
    SignedClient ada = client_for(full, "ada@example.com");
    // The name alone is 6000 bytes against a limit of 4096, so the write cannot fit however little
    // else the file holds.
    HttpReply refused = ada.post("/v1/space/create", create_body(std::string(6000, 'n'), "[]"));
    EXPECT_EQ(refused.status, 500u) << refused.body;
    // The refused space must be gone from the running Core as well, or it would be listed now and
    // lost at the next restart.
    EXPECT_EQ(json_text(full.post("/test/spaces"), "spaces"), "[]");
}

TEST(LocalCoreSpaces, TestSurfaceAddsAnInvitationToASpaceThatExists) {
    LocalCore core;
    SignedClient ada = client_for(core, "ada@example.com");
    const std::string id = json_text(ada.post("/v1/space/create", create_body("shop", "[]")).body, "space");
    long status = 0;
    // This call is not signed and takes the inviter from the body. The space must exist, though,
    // hence the 404 for "sp-none".
    core.post("/test/space_invite", R"({"space":"sp-none","email":"x@y.z","invited_by":"q@y.z"})", &status);
    EXPECT_EQ(status, 404);
    // Neither address was registered on this Core. The signed invite call answers 404 to an
    // unknown address, whereas this one stores both as given.
    core.post("/test/space_invite", "{" + json_pair("space", id) + R"(,"email":"x@y.z","invited_by":"q@y.z"})",
              &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(json_text(space_record(core, id), "invitations"), R"([{"email":"x@y.z","invited_by":"q@y.z"}])");
}

} // namespace
