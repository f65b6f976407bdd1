// The local Core's Co-Op relay over real HTTP: accepted pushes and conflicts, pulls of the current
// versions, presence, the forgetful mode's needs and provides, refusals, and records kept across a
// restart.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/hash.h"
#include "runtime/http.h"
#include "runtime/json.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;
using namespace localcore_test;
using tarq::testing::LocalCore;
using tarq::testing::TempDir;

namespace {

// Lets up to three signed members share files through the relay and checks what it answers and
// what it stores. A push names the revision it builds on and is accepted only if that is still the
// path's current one. A pull names the last seq the member has and gets what came after it,
// together with presence and any texts the relay wants back. Revisions count per path, while seq
// and head count accepted changes across the whole space. The /test/relay/ calls set up spaces and
// read their stored state without a signature.
const std::string kAda = "ada@example.com", kBob = "bob@example.com", kCyd = "cyd@example.com";

// Ada and bob are members and cyd is not, so tests can use cyd as a stranger or a late joiner. A
// failed ASSERT leaves this helper alone; the calling test goes on.
void make_space(const LocalCore& core, const std::string& id, const std::string& mode = "keep") {
    long status = 0;
    core.post("/test/relay/make", "{" + json_pair("space", id) + ",\"members\":[" + json_quote(kAda) + "," +
                                      json_quote(kBob) + "]," + json_pair("mode", mode) + "}",
              &status);
    ASSERT_EQ(status, 200);
}

// A base_rev of 0 means the writer knows no version of the path, which is right for a new file.
HttpReply push(const SignedClient& who, const std::string& path, const std::string& content, int base_rev,
               const std::string& space = "s1") {
    return who.post("/v1/space/push", "{" + json_pair("space", space) + "," + json_pair("path", path) + "," +
                                          json_pair("content", content) + ",\"base_rev\":" + std::to_string(base_rev) + "}");
}

// Sends no content. A deletion is a change like any other and needs the current base_rev.
HttpReply push_deletion(const SignedClient& who, const std::string& path, int base_rev) {
    return who.post("/v1/space/push", "{\"space\":\"s1\"," + json_pair("path", path) + ",\"deleted\":true,\"base_rev\":" +
                                          std::to_string(base_rev) + "}");
}

// A since of 0 asks for everything. The file is what the other members see as the one this member
// has open.
HttpReply pull(const SignedClient& who, int since, const std::string& file = "", const std::string& space = "s1") {
    return who.post("/v1/space/pull", "{" + json_pair("space", space) + ",\"since\":" + std::to_string(since) + "," +
                                          json_pair("file", file) + "}");
}

// Shows the relay's own record of a space: head, versions, needs and pulls.
std::string read_space(const LocalCore& core, const std::string& id = "s1") {
    return core.post("/test/relay/read", "{" + json_pair("space", id) + "}");
}

TEST(Relay, AcceptsOnTheCurrentRevisionAndAnswersEveryOtherPushWithAConflict) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob);

    HttpReply first = push(ada, "notes.md", "one", 0);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(first.body, R"({"ok":true,"rev":1})");
    // Bob still builds on 0 while the path is at 1. The conflict is a 200 and carries the current
    // text, so he needs no extra pull to see what he collided with.
    HttpReply stale = push(bob, "notes.md", "bob's", 0);
    EXPECT_EQ(stale.status, 200u);
    EXPECT_EQ(stale.body, R"({"ok":false,"conflict":true,"rev":1,"by":"ada@example.com","deleted":false,"content":"one"})");

    // The deletion becomes revision 2, so the path keeps counting and the next push on base 1 is
    // stale.
    EXPECT_EQ(push_deletion(ada, "notes.md", 1).body, R"({"ok":true,"rev":2})");
    EXPECT_EQ(push(bob, "notes.md", "on the old base", 1).body,
              R"({"ok":false,"conflict":true,"rev":2,"by":"ada@example.com","deleted":true,"content":null})");
    // A path never pushed counts as deleted at revision 0, so a base of 4 conflicts with nothing
    // but that.
    EXPECT_EQ(push(bob, "other.md", "x", 4).body,
              R"({"ok":false,"conflict":true,"rev":0,"by":"","deleted":true,"content":null})");
    // Building on the deletion's own revision brings the path back as revision 3.
    EXPECT_EQ(push(bob, "notes.md", "again", 2).body, R"({"ok":true,"rev":3})");
    // Only the three accepted pushes moved the head.
    EXPECT_EQ(json_int(read_space(core), "head"), 3);
}

TEST(Relay, PullsGiveEachPathsCurrentVersionInSeqOrder) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob);
    ASSERT_EQ(push(ada, "a.md", "a1", 0).status, 200u);
    ASSERT_EQ(push(ada, "b.md", "b1", 0).status, 200u);
    ASSERT_EQ(push(ada, "a.md", "a2", 1).status, 200u);
    ASSERT_EQ(push(ada, "a.md", "a3", 2).status, 200u);

    // The pushes got seq 1 (a1), 2 (b1), 3 (a2) and 4 (a3). The current versions sit at 2 for b.md
    // and 4 for a.md, so b.md comes first and a1 and a2 are not sent.
    HttpReply all = pull(bob, 0, "b.md");
    ASSERT_EQ(all.status, 200u) << all.body;
    EXPECT_EQ(json_text(all.body, "changed"),
              R"([{"by":"ada@example.com","content":"b1","deleted":false,"path":"b.md","rev":1},)"
              R"({"by":"ada@example.com","content":"a3","deleted":false,"path":"a.md","rev":3}])");
    EXPECT_EQ(json_int(all.body, "seq"), 4);
    EXPECT_EQ(json_int(all.body, "waiting"), 0);
    EXPECT_EQ(json_text(all.body, "waiting_online"), "false");
    EXPECT_EQ(json_text(all.body, "provide"), "[]");
    EXPECT_EQ(json_text(all.body, "members"), R"(["ada@example.com","bob@example.com"])");
    // Four is the head, so nothing is newer.
    EXPECT_EQ(json_len(pull(bob, 4).body, "changed"), 0);
    EXPECT_EQ(json_len(pull(bob, 99).body, "changed"), 2) << "above head counts as 0";
    // Own changes come back too: the same account may sync on two computers.
    EXPECT_EQ(json_len(pull(ada, 1).body, "changed"), 2);
    // After seq 3 only a.md at 4 is left; after 1 both b.md at 2 and a.md at 4 were.
    EXPECT_EQ(json_len(pull(ada, 3).body, "changed"), 1);
}

TEST(Relay, MembersAreOnlineWhileTheirLastPullIsWithinTheWindow) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob);
    // Bob has not pulled yet, so he is listed offline with no file, while ada's own pull already
    // counts for her.
    HttpReply alone = pull(ada, 0, "main.tq");
    EXPECT_EQ(json_text(alone.body, "here"), R"([{"email":"ada@example.com","file":"main.tq","online":true},)"
                                             R"({"email":"bob@example.com","file":"","online":false}])");
    pull(bob, 0, "notes.md");
    EXPECT_EQ(json_text(pull(ada, 0, "main.tq").body, "here[1]"), R"({"email":"bob@example.com","file":"notes.md","online":true})");
    core.post("/test/relay/window", R"({"seconds":0.2})");
    // Twice the shortened window, so bob's last pull has surely aged out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(json_text(pull(ada, 0).body, "here[1].online"), "false");
    // These are ada's three pulls; bob's single pull is not counted with them.
    EXPECT_EQ(json_int(read_space(core), "pulls[0].count"), 3);
}

TEST(Relay, AForgetfulSpaceAsksHoldersToProvideWhatALaterMemberLacks) {
    LocalCore core;
    make_space(core, "s1", "forgetful");
    SignedClient ada(core, kAda), bob(core, kBob), cyd(core, kCyd);
    ASSERT_EQ(push(ada, "plan.md", "the plan", 0).status, 200u);
    // Ada holds the text because she pushed it and bob because he now received it. This pull is
    // what lets the relay drop it.
    ASSERT_EQ(json_len(pull(bob, 0).body, "changed"), 1);
    // Both members hold it now: the text is dropped.
    EXPECT_EQ(json_text(read_space(core), "versions[0].has_content"), "false");
    // Cyd must join after the drop; as a member from the start she would have kept the text alive
    // until her own pull.
    core.post("/test/relay/member", "{\"space\":\"s1\"," + json_pair("email", kCyd) + "}");

    HttpReply lacking = pull(cyd, 0);
    EXPECT_EQ(json_len(lacking.body, "changed"), 0);
    EXPECT_EQ(json_int(lacking.body, "waiting"), 1);
    // The seq stays before the version she lacks. Were it 1, her next pull would start after
    // plan.md and she would never get it.
    EXPECT_EQ(json_int(lacking.body, "seq"), 0);
    EXPECT_EQ(json_text(lacking.body, "waiting_online"), "false") << "bob's pull counts: he is online";
    // The relay keeps the hash when it drops the text, so it can name what it needs and check what
    // it is given.
    const std::string sha = sha256_hex("the plan");
    EXPECT_EQ(json_text(read_space(core), "needs"), "[{\"path\":\"plan.md\",\"rev\":1,\"sha\":\"" + sha + "\"}]");

    // Nothing is new for ada after seq 1, yet her pull still carries the request to provide.
    EXPECT_EQ(json_text(pull(ada, 1).body, "provide"), "[{\"path\":\"plan.md\",\"rev\":1,\"sha\":\"" + sha + "\"}]");
    // Base 0 is stale against revision 1, and a conflict has to show the current text, which the
    // relay doesn't have at this point.
    EXPECT_EQ(push(cyd, "plan.md", "cyd's", 0).status, 503u) << "a conflict on a missing text waits";
    EXPECT_EQ(json_kind(push(cyd, "plan.md", "cyd's", 0).body, "waiting"), "bool");
    // The right path and revision with another text: its hash differs from the stored one, so it
    // is refused and the need stays open.
    HttpReply wrong = ada.post("/v1/space/provide", R"({"space":"s1","path":"plan.md","rev":1,"content":"not it"})");
    EXPECT_EQ(wrong.status, 409u);
    HttpReply given = ada.post("/v1/space/provide", R"({"space":"s1","path":"plan.md","rev":1,"content":"the plan"})");
    EXPECT_EQ(given.status, 200u) << given.body;
    EXPECT_EQ(json_text(pull(cyd, 0).body, "changed"),
              R"([{"by":"ada@example.com","content":"the plan","deleted":false,"path":"plan.md","rev":1}])");
    EXPECT_EQ(json_text(read_space(core), "needs"), "[]");
    // The need is already met, so even the right text is refused.
    EXPECT_EQ(ada.post("/v1/space/provide", R"({"space":"s1","path":"plan.md","rev":1,"content":"the plan"})").status, 409u);
}

TEST(Relay, RefusesStrangersBadBodiesAndPathsTheFilterRefuses) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob), cyd(core, kCyd);
    EXPECT_EQ(pull(cyd, 0).body, R"({"error":"not a member"})");
    EXPECT_EQ(pull(cyd, 0).status, 403u);
    // An unknown space gets the same answer as one the caller isn't in, so the reply doesn't
    // reveal which spaces exist.
    EXPECT_EQ(pull(ada, 0, "", "nowhere").body, R"({"error":"not a member"})");
    // Removal takes effect at once, for pushing and for providing.
    core.post("/test/relay/member", "{\"space\":\"s1\"," + json_pair("email", kBob) + ",\"remove\":true}");
    EXPECT_EQ(push(bob, "a.md", "x", 0).body, R"({"error":"not a member"})");
    EXPECT_EQ(bob.post("/v1/space/provide", R"({"space":"s1","path":"a.md","rev":1,"content":""})").body,
              R"({"error":"not a member"})");

    // In turn: since as a string, no file, space as a number, a fractional since, an array instead
    // of an object, and no JSON at all.
    for (const char* body : {R"({"space":"s1","since":"0","file":""})", R"({"space":"s1","since":0})",
                             R"({"space":1,"since":0,"file":""})", R"({"space":"s1","since":1.5,"file":""})", "[]", "no"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(ada.post("/v1/space/pull", body).status, 400u);
    }
    EXPECT_EQ(ada.post("/v1/space/push", R"({"space":"s1","path":"a.md","base_rev":0})").status, 400u);
    // Without content a push must say deleted is true; false is as incomplete as leaving it out.
    EXPECT_EQ(ada.post("/v1/space/push", R"({"space":"s1","path":"a.md","deleted":false,"base_rev":0})").status, 400u);
    // Covers a step out of the folder, an image, a path inside .git, a file refused by its name, a
    // name Windows reserves for a device, and a backslash.
    for (const char* path : {"../x.md", "logo.png", ".git/a.md", "CLAUDE.md", "con.md", "a\\b.md"}) {
        SCOPED_TRACE(path);
        HttpReply refused = push(ada, path, "x", 0);
        EXPECT_EQ(refused.status, 400u);
        EXPECT_EQ(json_kind(refused.body, "error"), "string");
    }
    // A signature that doesn't hold is refused before the relay, with another text.
    std::vector<Text> headers = ada.headers("/v1/space/pull", R"({"space":"s1","since":0,"file":""})");
    // Relies on headers() putting the signature last; if that order changes, this would overwrite
    // another header.
    headers.back() = "X-Sig: " + std::string(64, '0');
    HttpReply forged = ada.send("/v1/space/pull", R"({"space":"s1","since":0,"file":""})", headers);
    EXPECT_EQ(forged.status, 403u);
    EXPECT_NE(forged.body, R"({"error":"not a member"})");
    // None of the refused pushes above left a version behind.
    EXPECT_EQ(json_int(read_space(core), "head"), 0);
}

TEST(Relay, ADataFolderKeepsHeadRevisionsTextsAndNeeds) {
    TempDir data;
    // Declared outside the block because ada's device must sign again after the restart.
    std::string ada_record, bob_record, cyd_record;
    {
        // The block ends this core before the second one opens the folder; a folder still in use
        // is refused.
        LocalCore core(data.str());
        make_space(core, "s1", "forgetful");
        ada_record = core.device_record(kAda);
        bob_record = core.device_record(kBob);
        cyd_record = core.device_record(kCyd);
        SignedClient ada(core, json_text(ada_record, "id"), json_text(ada_record, "secret"));
        SignedClient bob(core, json_text(bob_record, "id"), json_text(bob_record, "secret"));
        SignedClient cyd(core, json_text(cyd_record, "id"), json_text(cyd_record, "secret"));
        ada.open_session();
        bob.open_session();
        cyd.open_session();
        ASSERT_EQ(push(ada, "a.md", "a1", 0).status, 200u);
        ASSERT_EQ(push(ada, "a.md", "a2", 1).status, 200u);
        // Now ada and bob both hold a.md, so its text is dropped. The b.md pushed next is held by
        // bob alone, so its text stays.
        ASSERT_EQ(pull(bob, 0).status, 200u);
        ASSERT_EQ(push(bob, "b.md", "kept text", 0).status, 200u);
        core.post("/test/relay/member", "{\"space\":\"s1\"," + json_pair("email", kCyd) + "}");
        // Only a.md lacks its text, but b.md comes after it in seq order and waits with it, which
        // makes two.
        ASSERT_EQ(json_int(pull(cyd, 0).body, "waiting"), 2);
    }
    LocalCore core(data.str());
    const std::string space = read_space(core);
    // Two changes to a.md and one to b.md.
    EXPECT_EQ(json_int(space, "head"), 3);
    EXPECT_EQ(json_text(space, "versions[0].path"), "a.md");
    EXPECT_EQ(json_int(space, "versions[0].rev"), 2);
    EXPECT_EQ(json_text(space, "versions[1].has_content"), "true");
    EXPECT_EQ(json_text(space, "needs[0].path"), "a.md");
    SignedClient ada(core, json_text(ada_record, "id"), json_text(ada_record, "secret"));
    // The device outlives the restart, but the client opens a new session with the new core before
    // it signs.
    ada.open_session();
    // Accepted on base 2, which shows that the path's revision was kept and not only its listing.
    EXPECT_EQ(push(ada, "a.md", "a3", 2).body, R"({"ok":true,"rev":3})");
}

TEST(Relay, ADelayedPullDoesNotHoldAnotherMembersPush) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob);
    core.post("/test/relay/delay", R"({"path":"/v1/space/pull","seconds":3})");
    // Works on locals by reference, so it must be joined before they go. The checks up to the join
    // are EXPECTs, because a failed ASSERT would return early and destroy a running thread, which
    // ends the program.
    std::thread slow([&] { pull(ada, 0); });
    // Wait (bounded) until the relay has answered ada's pull; her answer is now held back outside the lock.
    for (int i = 0; i < 200 && json_int_or(read_space(core), "pulls[0].count", 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Started after the wait above, so the time spent polling doesn't count against the push.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(push(bob, "a.md", "x", 0).status, 200u);
    // Two seconds is well under the delay of three, so a push held up behind ada's answer would
    // miss it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    slow.join();
}


TEST(Relay, AnAnswerStopsAtTwoHundredChangesAndTheNextPullGoesOn) {
    LocalCore core;
    make_space(core, "s1");
    SignedClient bob(core, kBob);
    // Five more than one answer holds. The files f0.md to f204.md get seq 1 to 205.
    for (int i = 0; i < 205; ++i)
        core.post("/test/relay/put", "{\"space\":\"s1\"," + json_pair("email", kAda) + "," +
                                         json_pair("path", "f" + std::to_string(i) + ".md") + ",\"content\":\"x\"}");
    HttpReply first = pull(bob, 0);
    EXPECT_EQ(json_len(first.body, "changed"), 200);
    // The seq is that of the last change sent, not the head at 205; otherwise the last five files
    // would be skipped.
    EXPECT_EQ(json_int(first.body, "seq"), 200);
    EXPECT_EQ(json_text(first.body, "changed[199].path"), "f199.md");
    // Passing on the seq just received gives f200.md to f204.md, with no gap and no repeat.
    HttpReply rest = pull(bob, 200);
    EXPECT_EQ(json_len(rest.body, "changed"), 5);
    EXPECT_EQ(json_int(rest.body, "seq"), 205);
    EXPECT_EQ(json_int(rest.body, "waiting"), 0);
}

TEST(Relay, AWriteThatFailsIsA500AndTheRelayGoesOn) {
    TempDir data;
    // With this option the 40'000-character text below can't be written, while the small ones can.
    LocalCore core(tarq::testing::LocalCoreOptions{data.str(), 20'000});
    make_space(core, "s1");
    SignedClient ada(core, kAda), bob(core, kBob);
    ASSERT_EQ(push(ada, "small.md", "small", 0).status, 200u);
    HttpReply big = push(ada, "big.md", std::string(40'000, 'x'), 0);
    EXPECT_EQ(big.status, 500u);
    EXPECT_EQ(json_kind(big.body, "error"), "string");
    // The failed push must leave no trace: big.md isn't listed, not even as a version without
    // text.
    HttpReply pulled = pull(bob, 0);
    EXPECT_EQ(json_text(pulled.body, "changed"),
              R"([{"by":"ada@example.com","content":"small","deleted":false,"path":"small.md","rev":1}])");
    // A later write on the same core succeeds, so one failure doesn't shut the relay's storage.
    EXPECT_EQ(push(ada, "small.md", "still going", 1).body, R"({"ok":true,"rev":2})");
}


TEST(Relay, ASpaceOfTheCoOpSpacesTakesItsMembersFromThere) {
    LocalCore core;
    SignedClient ada(core, kAda), bob(core, kBob);
    // No make_space here: the relay learns of the space from the Co-Op side. Ada names no members
    // but is one herself, as its creator.
    HttpReply made = ada.post("/v1/space/create", R"({"name":"Garden","members":[]})");
    ASSERT_EQ(made.status, 200u) << made.body;
    const std::string id = json_text(made.body, "space");
    EXPECT_EQ(push(ada, "notes.md", "ada's", 0, id).body, R"({"ok":true,"rev":1})");
    EXPECT_EQ(json_text(pull(ada, 0, "", id).body, "members"), R"(["ada@example.com"])");
    // Bob has a valid signature but was never added, so membership decides and not the signature.
    EXPECT_EQ(pull(bob, 0, "", id).body, R"({"error":"not a member"})");
}

TEST(Relay, ACoOpSpaceCanBeMadeForgetful) {
    LocalCore core;
    SignedClient ada(core, kAda);
    HttpReply made = ada.post("/v1/space/create", R"({"name":"Garden","members":[]})");
    ASSERT_EQ(made.status, 200u) << made.body;
    const std::string id = json_text(made.body, "space");
    // Pushed while the space still keeps its texts, so the later checks can show what the change
    // of mode leaves alone.
    ASSERT_EQ(push(ada, "notes.md", "ada's", 0, id).status, 200u);
    long status = 0;
    core.post("/test/relay/mode", "{" + json_pair("space", id) + ",\"mode\":\"forgetful\"}", &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(json_text(read_space(core, id), "mode"), "forgetful");
    EXPECT_EQ(json_int(read_space(core, id), "head"), 1) << "the head stays";
    EXPECT_EQ(json_text(read_space(core, id), "members"), R"(["ada@example.com"])");
    // The only member holds what it pushed: a forgetful relay drops the text at the next push.
    ASSERT_EQ(push(ada, "plan.md", "plan", 0, id).status, 200u);
    // Index 1 is plan.md, the second path. Ada alone is the whole membership, so her own push is
    // enough for its text to go.
    EXPECT_EQ(json_text(read_space(core, id), "versions[1].has_content"), "false");
    for (const char* bad : {R"({"space":"nope","mode":"keep"})", R"({"mode":"keep"})"}) {
        core.post("/test/relay/mode", bad, &status);
        EXPECT_EQ(status, 400) << bad;
    }
    // The space is real this time, so the unknown mode is the reason for the 400.
    core.post("/test/relay/mode", "{" + json_pair("space", id) + ",\"mode\":\"lazy\"}", &status);
    EXPECT_EQ(status, 400);
}

} // namespace
