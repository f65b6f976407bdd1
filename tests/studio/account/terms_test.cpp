// The terms against a real local Core: the document's readers on what a Core may send, accepting
// and declining (also with the Core stopped), sign-out, and the royalties mail.
#include "studio/account/account.h"

#include "studio/account/device.h"
#include "studio/account/royalties.h"
#include "studio/shell/shell.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/recording_opener.h"
#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Both sentences are compared whole with terms.msg. This one is expected when the Core answers an
// accept with 409 and again after the boot that shows the new version; kTermsRequired is expected
// after a 451 whose body has a terms_required member.
const char* const kUpdated = "These terms were just updated. Please look over the new version.";
const char* const kTermsRequired = "Please accept the Tarq License & Royalties to keep building.";

// The acceptances and choices the local Core keeps for the account.
std::string terms_records(const std::string& email) {
    // The answer holds "accepted", a list of versions, and "choices", whose entries carry choice,
    // version and at. Checking both shows that a refusal is kept as a choice without counting as
    // an acceptance.
    return process_local_core().post("/test/terms_records", "{" + tarq::json_pair("email", email) + "}");
}

// ---- readers ----

TEST(TermsReaders, ReadWhatIsThereAndNothingElse) {
    // Each row is one stored document and what the readers must make of it. A member that is
    // missing or of the wrong type reads as "", 0 or an empty list and does not spoil the others.
    // Inside a list a wrong item becomes 0 and keeps its place: [1,"2",null,true,[3],3.5,-4] gives
    // seven numbers, 1, 0, 0, 0, 0, 3.5 and -4.
    struct Case {
        const char* name;
        const char* doc;
        const char* version;
        double free_under;
        std::vector<double> bands;
    } cases[] = {
        {"no document", "", "", 0, {}},
        {"not JSON", "{\"terms\":{\"version\":\"3\"", "", 0, {}},
        {"whole number", R"({"terms":{"version":"3","free_under":250000,"bands":[100000,1000000]}})", "3", 250000,
         {100000, 1000000}},
        {"fraction", R"({"terms":{"free_under":250000.0}})", "", 250000, {}},
        {"number as text", R"({"terms":{"free_under":"250000"}})", "", 0, {}},
        {"version not a string", R"({"terms":{"version":3}})", "", 0, {}},
        {"bands as text", R"({"terms":{"bands":"100000,1000000"}})", "", 0, {}},
        {"bands as an object", R"({"terms":{"bands":{"0":100000}}})", "", 0, {}},
        {"items that are no numbers", R"({"terms":{"bands":[1,"2",null,true,[3],3.5,-4]}})", "", 0,
         {1, 0, 0, 0, 0, 3.5, -4}},
        {"terms not an object", R"({"terms":[{"version":"3"}]})", "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("terms.doc", c.doc);
        EXPECT_EQ(terms_text_get("terms.version"), c.version);
        EXPECT_EQ(terms_number_get("terms.free_under"), c.free_under);
        // This reader takes the bare name of a list and looks under "terms", while the paths of
        // the other two start at the root of the document.
        EXPECT_EQ(terms_bands_get("bands"), c.bands);
        // No row has a "revenue" list, so this one must read as empty even beside a good "bands".
        EXPECT_EQ(terms_bands_get("revenue"), std::vector<double>{});
    }
    state_set("terms.doc", R"({"terms":{"title":"Caf\u00e9 \"Tarq\"\n"}})");
    EXPECT_EQ(terms_text_get("terms.title"), "Café \"Tarq\"\n");
    // A plain TEST has no fixture to tidy up after it, so the document is emptied by hand.
    state_set("terms.doc", "");
}

TEST(TermsReaders, NumbersTooLargeToWriteShowADash) {
    // All three numbers fit a double, so the readers hand them on and the dash comes from the
    // money functions. 1e19 is just above the largest signed 64-bit integer, about 9.22e18.
    state_set("terms.doc", R"({"terms":{"free_under":1e300,"bands":[1e19,-1e300]}})");
    EXPECT_EQ(money_short(terms_number_get("terms.free_under")), "\u2014");
    auto bands = terms_bands_get("bands");
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(money_short(bands[0]), "\u2014");
    EXPECT_EQ(money_text(bands[1]), "\u2014");
    // Beyond a double the JSON reader refuses the whole text: the document reads as none.
    state_set("terms.doc", R"({"terms":{"version":"3","free_under":1e400}})");
    EXPECT_EQ(terms_number_get("terms.free_under"), 0);
    // The version is well formed, yet it is lost together with the number beside it.
    EXPECT_EQ(terms_text_get("terms.version"), "");
    state_set("terms.doc", "");
}

// ---- accept and decline ----

class Terms : public AccountTest {
protected:
    // Signed in as a new account, with the Core's document stored as boot stores it.
    void sign_in_with_terms(const std::string& email = "ada@example.org") {
        sign_in(email);
        state_set("terms.doc", core_post("/v1/terms", "{}"));
        // The status belongs to the latest call, so it is checked before anything else can reach
        // the Core.
        ASSERT_EQ(tarq::LastHttpStatus, 200u);
        // Screen and boot get the values they have while the terms are shown. A test can then tell
        // a key that was emptied or changed from one that was left alone.
        state_set("screen", "terms");
        state_set("boot", "done");
        // Signing in and fetching the document are dropped from the log, so the tests find only
        // their own requests in it.
        core().clear_log();
    }
    // The body of the latest request to the path.
    static std::string last_body(const std::string& path) {
        // The marker keeps a request that never went out apart from one sent with an empty body.
        std::string body = "(not sent)";
        // The loop has no early exit, so a later request to the same path replaces an earlier one.
        for (const auto& request : core().received())
            if (request.path == path)
                body = request.body;
        return body;
    }
};

TEST_F(Terms, AcceptRecordsTheChoiceAndOpensTheMainScreen) {
    sign_in_with_terms();
    // The two keys are filled to show opposite rules: a successful accept leaves the old message
    // alone but empties terms.full.
    state_set("terms.msg", "an earlier failure");
    state_set("terms.full", "1");
    // Taken before the call and compared below with the time the Core recorded. The 60 seconds
    // leave room for a slow run.
    double before = studio_now();
    terms_accept();
    EXPECT_EQ(state_get("terms.ok"), "1");
    EXPECT_EQ(state_get("terms.full"), "");
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("boot"), "");
    EXPECT_EQ(state_get("terms.msg"), "an earlier failure");
    std::string body = last_body("/v1/terms/accept");
    // Comparing the whole body fixes the order of the members, and shows that the hash comes from
    // the root of the document and not from under "terms".
    EXPECT_EQ(body, "{" + tarq::json_pair("version", "2026.1") + ","
                        + tarq::json_pair("text_hash", terms_text_get("text_hash")) + "}");
    // A missing hash reads as "" on both sides of the comparison above and would pass it, so the
    // length is checked as well.
    EXPECT_EQ(terms_text_get("text_hash").size(), 64u);

    std::string records = terms_records("ada@example.org");
    // For a list json_text gives its JSON text, hence the brackets and quotes in the expected
    // value.
    EXPECT_EQ(tarq::json_text(records, "accepted"), "[\"2026.1\"]");
    EXPECT_EQ(tarq::json_text(records, "choices[0].choice"), "accept");
    EXPECT_EQ(tarq::json_text(records, "choices[0].version"), "2026.1");
    EXPECT_NEAR(tarq::json_float(records, "choices[0].at"), before, 60);
    // The Core now answers that this account has accepted.
    EXPECT_EQ(tarq::json_text(core_post("/v1/terms", "{}"), "accepted"), "yes");
}

TEST_F(Terms, AVersionPublishedMeanwhileIsShownThroughBoot) {
    sign_in_with_terms();
    // The Core moves on to 2026.2 while Studio still holds the document of 2026.1, so the accept
    // below names a version that is no longer current.
    std::string published = core().post("/test/terms_publish", R"({"version":"2026.2"})");
    ASSERT_EQ(tarq::json_text(published, "version"), "2026.2") << published;
    // Filled first, so that the 409 can be seen to empty it.
    state_set("terms.ok", "1");
    terms_accept();
    EXPECT_EQ(core().received().back().status, 409);
    EXPECT_EQ(state_get("terms.msg"), kUpdated);
    EXPECT_EQ(state_get("terms.ok"), "");
    // An empty boot is what lets the start-up run again; the test makes that next call itself.
    EXPECT_EQ(state_get("boot"), "");
    EXPECT_EQ(tarq::json_text(terms_records("ada@example.org"), "accepted"), "[]");

    // This boot replaces the stored document, and with it the version and hash that the second
    // accept sends.
    studio_boot();
    EXPECT_EQ(state_get("screen"), "terms");
    EXPECT_EQ(terms_text_get("terms.version"), "2026.2");
    // The new version comes with the sentence that says why; a later boot's document clears it.
    EXPECT_EQ(state_get("terms.msg"), kUpdated);
    EXPECT_EQ(state_get("terms.updated"), "");
    EXPECT_EQ(terms_text_get("text_hash"), tarq::json_text(published, "text_hash"));
    terms_accept();
    EXPECT_EQ(state_get("screen"), "main");
    // Only the new version is listed, so the refused attempt left no acceptance behind.
    EXPECT_EQ(tarq::json_text(terms_records("ada@example.org"), "accepted"), "[\"2026.2\"]");
}

TEST_F(Terms, AHashOnlyUnderTermsIsNotSentAndTheCoreRefusesIt) {
    // The plain sign_in is enough, because this test writes its own documents.
    sign_in("ada@example.org");
    // A version and hash holding a quote and a backslash go out escaped.
    state_set("terms.doc", R"({"text_hash":"h\"1\\","terms":{"version":"3 \"b\" \\ c","text_hash":"inner"}})");
    terms_accept();
    EXPECT_EQ(last_body("/v1/terms/accept"), R"({"version":"3 \"b\" \\ c","text_hash":"h\"1\\"})");
    EXPECT_EQ(state_get("terms.msg"), kUpdated);

    // The version is the current one and a hash exists, but only under "terms". It goes out as an
    // empty string rather than as "inner", and the Core answers 409.
    state_set("terms.doc", R"({"terms":{"version":"2026.1","text_hash":"inner"}})");
    terms_accept();
    EXPECT_EQ(last_body("/v1/terms/accept"), R"({"version":"2026.1","text_hash":""})");
    EXPECT_EQ(core().received().back().status, 409);

    // Declining works without a document too: the request is still sent, with an empty version.
    state_set("terms.doc", "");
    terms_decline();
    EXPECT_EQ(last_body("/v1/terms/decline"), R"({"version":""})");
}

TEST_F(Terms, OtherAnswersLeaveTheirSentenceOnTheTermsScreen) {
    sign_in_with_terms();
    // For a 451 the presence of terms_required decides, not its value: true and false both empty
    // terms.ok and boot. Without that member a 451 is handled like the other failures, which show
    // the Core's own error text and leave both keys alone. A body that is not JSON gets a fixed
    // sentence for its status, and 201 is a failure although it is in the 2xx range.
    struct Case {
        int status;
        const char* body;
        const char* message;
        const char* terms_ok;
        const char* boot;
    } cases[] = {
        {451, R"({"terms_required":true})", kTermsRequired, "", ""},
        {451, R"({"terms_required":false,"error":"x"})", kTermsRequired, "", ""},
        {451, R"({"error":"Not in your country."})", "Not in your country.", "1", "done"},
        {500, R"({"error":"The Core tripped."})", "The Core tripped.", "1", "done"},
        {503, "<html>busy</html>", "Tarq is busy right now — try again in a moment.", "1", "done"},
        {200 + 1, "{}", "Tarq Core error 201", "1", "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Set again for each row, since the first two rows empty terms.ok and boot.
        state_set("terms.ok", "1");
        state_set("boot", "done");
        state_set("screen", "terms");
        core().force("/v1/terms/accept", c.status, c.body);
        terms_accept();
        EXPECT_EQ(state_get("terms.msg"), c.message);
        EXPECT_EQ(state_get("terms.ok"), c.terms_ok);
        EXPECT_EQ(state_get("boot"), c.boot);
        EXPECT_EQ(state_get("screen"), "terms");
    }
    // The forced answers stand in for the Core's own handling, so no round may leave an
    // acceptance.
    EXPECT_EQ(tarq::json_text(terms_records("ada@example.org"), "accepted"), "[]");
}

TEST_F(Terms, DeclineRecordsTheRefusalAndSignsOut) {
    sign_in_with_terms("bob@example.org");
    // The last address used has to outlive the sign-out that a decline brings.
    setting_set("acct.last", "bob@example.org");
    state_set("terms.full", "1");
    terms_decline();
    // The refusal is recorded under Bob's account although he ends up signed out, so the request
    // has to go out before the account is forgotten.
    EXPECT_EQ(last_body("/v1/terms/decline"), R"({"version":"2026.1"})");
    std::string records = terms_records("bob@example.org");
    EXPECT_EQ(tarq::json_text(records, "accepted"), "[]");
    EXPECT_EQ(tarq::json_text(records, "choices[0].choice"), "decline");
    EXPECT_EQ(tarq::json_text(records, "choices[0].version"), "2026.1");
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(state_get("screen"), "signin");
    EXPECT_EQ(state_get("boot"), "");
    EXPECT_EQ(state_get("terms.doc"), "");
    EXPECT_EQ(state_get("terms.full"), "");
    // Set by sign_out as well, as the SignOut test shows; declining ends in the same state.
    EXPECT_EQ(state_get("acct.reset"), "1");
    EXPECT_EQ(setting_get("acct.last"), "bob@example.org");
    // The boot that follows stays on the sign-in screen.
    studio_boot();
    EXPECT_EQ(state_get("screen"), "signin");
}

TEST_F(Terms, ADeclineTheCoreRefusesStillSignsOut) {
    sign_in_with_terms();
    // The refusal of the Core must neither keep the user signed in nor leave its error text on a
    // screen that is no longer shown.
    core().force("/v1/terms/decline", 500, R"({"error":"no"})");
    terms_decline();
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(state_get("screen"), "signin");
    EXPECT_EQ(state_get("terms.msg"), "");
}

TEST_F(Terms, ASilentCoreGivesTheWindowBackWithinItsLimits) {
    sign_in_with_terms();
    // Posted directly because the silence has to be passed along with path and status. 60 seconds
    // is far beyond the budget, so only Studio's own limit can end the wait in time.
    core().post("/test/force", R"({"path":"/v1/terms/accept","status":200,"silent_s":60})");
    // The steady clock is not moved when the system time is changed.
    auto started = std::chrono::steady_clock::now();
    terms_accept();
    // One budget for the whole call: 15 s, and a little for the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(16));
    EXPECT_EQ(state_get("terms.msg"), "Tarq didn't answer in time — try again.");
    EXPECT_EQ(state_get("screen"), "terms");
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(TermsWithoutCore, AcceptTellsTheCoreCannotBeReachedAndDeclineStillSignsOut) {
    // The variable tells the two runs of this test apart. The parent starts its own binary again
    // with only this test, a closed port as the Core's address and the variable set; the child
    // finds it and goes on to the real checks. Without it each child would start another.
    if (!std::getenv("TARQ_TERMS_CHILD")) {
        ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=TermsWithoutCore.*"},
                                      {{"TARQ_TERMS_CHILD", "1"}, {"TARQ_CORE_URL", closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // By default GoogleTest also exits with 0 when a filter matches nothing, so the summary
        // must show that one test really ran.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    // The child has no AccountTest fixture and no Core to sign in with, so workspace, device entry
    // and document are set up by hand.
    TempWorkspace workspace;
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    setting_set("acct.last", "ada@example.org");
    state_set("terms.doc", R"({"text_hash":"h","terms":{"version":"2026.1"}})");
    state_set("screen", "terms");
    terms_accept();
    // Only the start is compared, because the network error that follows depends on the system.
    EXPECT_TRUE(state_get("terms.msg").starts_with(
        "Can't reach Tarq right now — check the internet connection. (network error: "))
        << state_get("terms.msg");
    EXPECT_EQ(state_get("screen"), "terms");
    EXPECT_EQ(state_get("terms.ok"), "");

    terms_decline();
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(state_get("screen"), "signin");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
}

// ---- sign-out ----

using SignOut = AccountTest;

TEST_F(SignOut, ForgetsTheAccountAndKeepsTheRest) {
    // Each of these keys must be empty after sign_out. A new key that belongs to the account needs
    // a place here and in sign_out, or the next account would find its value.
    const char* const account_keys[] = {
        "core.token", "core.token_exp", "se.role", "se.role.asked", "se.role.seen", "se.role.retry", "se.normal",
        "se.state", "se.lastnote", "se.alert", "se.histpop", "se.hist", "se.al.next", "se.al.phase", "terms.ok",
        "terms.doc", "terms.full", "chat", "ai.msgs", "ai.phase", "ai.pauses", "chat@Claude", "chat@GPT", "chat@MCP",
        "msgs@Claude", "msgs@GPT", "msgs@MCP", "guide", "cc.ready", "spl.phase", "spl.inv", "spl.inv.seen", "spl.next",
        "spl.local", "spl.local.t", "sp.gone", "sync.next", "sync.state", "adv.total", "adv.next", "lr.count", "popup",
    };
    const char* const kept_keys[] = {"boot", "view", "file", "terms.msg", "signin.msg", "tarq.version"};
    sign_in("ada@example.org");
    setting_set("acct.last", "ada@example.org");
    tarq::keychain_set("claude_key", "sk-test");
    // In the second round the device entry is already gone, so signing out while signed out must
    // clear the same keys.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const char* key : account_keys)
            state_set(key, "x");
        // Filled with a value of their own, so a kept key cannot be mistaken for one that was
        // never set.
        for (const char* key : kept_keys)
            state_set(key, "kept");
        sign_out();
        for (const char* key : account_keys)
            EXPECT_EQ(state_get(key), "") << key;
        for (const char* key : kept_keys)
            EXPECT_EQ(state_get(key), "kept") << key;
        EXPECT_EQ(state_get("acct.reset"), "1");
        EXPECT_EQ(state_get("screen"), "signin");
        EXPECT_FALSE(is_signed_in());
        EXPECT_EQ(tarq::keychain_get("device"), "");
        EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
        EXPECT_EQ(tarq::keychain_get("claude_key"), "sk-test");
    }
    // Nothing was sent to the Core.
    EXPECT_EQ(core().received_paths(), "");
    // The device entry is read once more after the reset, to show that it does not come back.
    tarq::keychain_reset_for_tests();
    EXPECT_EQ(tarq::keychain_get("device"), "");
}

// ---- royalties mail ----

TEST_F(Terms, RoyaltiesMailOpensOnlyAPlainAddress) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada.b@example.org"})");
    // The subject is percent-encoded UTF-8: %20 is a space, %C2%B7 the middle dot and %40 the @ of
    // the signed-in address.
    const std::string subject = "?subject=Tarq%20Royalties%20%C2%B7%20ada.b%40example.org";
    // An address opens only with exactly one @ and text on both sides of it, and without blanks,
    // control characters or any of ? & # : %. Those could end the address or add fields to the
    // mail. Other special characters are encoded rather than refused: + becomes %2B and the two
    // bytes of ü become %C3%BC. A leading minus is harmless to the opener's arguments, since it
    // stands behind "mailto:".
    struct Case {
        const char* contact;
        std::string opened; // empty: nothing opens
    } cases[] = {
        {"a@b.c", "mailto:a@b.c" + subject},
        {"a@b.c?attach=/etc/passwd", ""},
        {"a@b.c&cc=x", ""},
        {"a b@c", ""},
        {"", ""},
        {"a@b.c#x", ""},
        {"a@b:c", ""},
        {"a%40b@c", ""},
        {"a@b.c\n", ""},
        {"\ta@b.c", ""},
        {"a@b.c\x7f", ""},
        {"a@@b.c", ""},
        {"a@b@c", ""},
        {"@b.c", ""},
        {"a@", ""},
        {"royalties", ""},
        {"-a@b.c", "mailto:-a@b.c" + subject},
        {"a+tag@b.c", "mailto:a%2Btag@b.c" + subject},
        {"j\xC3\xBCrg@b.c", "mailto:j%C3%BCrg@b.c" + subject},
        {"a\"b@c", "mailto:a%22b@c" + subject},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact);
        state_set("terms.doc", "{\"terms\":{" + tarq::json_pair("contact", c.contact) + "}}");
        // Makes sure that control characters and quotes survive the JSON, so that a refusal comes
        // from royalties_mail and not from a damaged address.
        ASSERT_EQ(terms_text_get("terms.contact"), c.contact);
        royalties_mail();
        if (!c.opened.empty()) {
            expected.push_back(c.opened);
            // One at a time, so the recorded order is the order of the cases.
            ASSERT_EQ(opener.wait_for(expected.size()), expected);
        }
    }
    // Rows that should open nothing are not waited for. Had one opened something, it would stand
    // out in the next wait or here.
    EXPECT_EQ(opener.opened(), expected);
}

} // namespace
