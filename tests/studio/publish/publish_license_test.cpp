// The publishing terms in-process against a real local Core: the gate's answers, acceptance and its
// failures, closing the page, the publish taken up again, and sign-out forgetting it all.
#include "studio/publish/publish.h"

#include "studio/account/account.h"

#include "tests/support/local_core.h"
#include "tests/support/studio_session.h"
#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Runtime state is process-wide and outlives a test, so SetUp blanks these keys. The gate table
// blanks them again before each row. An empty value is how the tests read "not set".
constexpr const char* kKeys[] = {"pl.ok", "pl.doc", "pl.msg", "pl.full", "pl.go", "pl.from",
                                  "pl.note", "pl.proj", "pl.back", "view", "pub.phase", "output", "pub.msg"};

// Tests share one Core process and one runtime state, so each gets its own account, workspace and
// blanked keys. An acceptance the Core records for one test's email then can't open the gate in
// another.
class PublishLicense : public ::testing::Test {
protected:
    // The Core is fetched first because its address is read once per process. The device record
    // goes in after the keychain reset, which would otherwise drop it.
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record(email));
        for (const char* key : kKeys)
            state_set(key, "");
        for (const char* key : {"core.token", "core.token_exp", "terms.ok", "proj", "tabs", "app.phase", "app.queued"})
            state_set(key, "");
        toasts_clear();
        // Answers forced by an earlier test would still be served by the shared Core, so they are
        // lifted here. The log is emptied so that request counts and path searches cover this test
        // alone.
        core().post("/test/unforce", "{}");
        core().clear_log();
        ws.write("hello/main.tq", "fn main():\n    print(\"hi\")\n");
        // publish_check_start takes only a note; the project it publishes is the one named here.
        state_set("proj", "hello");
    }
    static LocalCore& core() { return tarq::testing::process_local_core(); }
    // Counts the licence requests logged since SetUp cleared the log. The number only grows within
    // a test, so callers take it before and after a step and compare. Each comparison adds 1 for a
    // matching path and 0 otherwise.
    static std::size_t asked() {
        std::size_t count = 0;
        for (const auto& request : core().received())
            count += request.path == "/v1/publish_license";
        return count;
    }
    std::string email = "pl-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "@example.com";
    TempWorkspace ws;
};

// Any parseable answer without a licence object opens the gate, whatever type "accepted" has.
// Refusals and unreadable bodies give Failed. The Core's own answer, for an account that has
// accepted nothing, gives Show.
TEST_F(PublishLicense, TheGateGoesShowsOrFails) {
    struct Case {
        const char* name;
        int status; // 0: the Core's own answer
        const char* body;
        LicenseGate gate;
        const char* ok;
    } cases[] = {
        {"accepted", 200, R"({"accepted":"yes"})", LicenseGate::Go, "1"},
        {"no license object", 200, R"({"accepted":true})", LicenseGate::Go, "1"},
        {"refused", 500, R"({"error":"Down."})", LicenseGate::Failed, ""},
        {"not JSON", 200, "<html>", LicenseGate::Failed, ""},
        {"the terms", 0, "", LicenseGate::Show, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pl.ok must be emptied for every row: a "1" left by an accepted row makes the next check
        // return Go without asking, and the forced answer would never be seen.
        for (const char* key : kKeys)
            state_set(key, "");
        // Planted to show who touches the message: a failure must leave it standing, while showing
        // the terms must blank it.
        state_set("pl.msg", "earlier");
        // Without this the last row, which forces nothing, would still get the "<html>" of the row
        // before it.
        core().post("/test/unforce", "{}");
        if (c.status)
            core().force("/v1/publish_license", c.status, c.body);
        const LicenseCheck check = publish_license_check();
        EXPECT_EQ(check.gate, c.gate);
        EXPECT_EQ(state_get("pl.ok"), c.ok);
        if (c.gate == LicenseGate::Failed) {
            // An error status with an "error" field yields that text, here "Down.". A 200 with
            // "<html>" has no such field, so the text must be what core_error_text makes of the
            // same body and status.
            EXPECT_EQ(check.failure, c.status == 500 ? "Down." : core_error_text(c.body, c.status));
            EXPECT_EQ(state_get("pl.doc"), "") << "nothing stored";
            EXPECT_EQ(state_get("pl.msg"), "earlier");
        }
        if (c.gate == LicenseGate::Show) {
            EXPECT_EQ(json_kind(state_get("pl.doc"), "license"), "object");
            EXPECT_EQ(state_get("pl.msg"), "");
            EXPECT_NE(publish_license_doc("license.version"), "");
            // The points are a list, and publish_license_doc gives back only strings, so a path to
            // anything else reads as empty.
            EXPECT_EQ(publish_license_doc("license.points"), "") << "not a string";
        }
    }
    // A failure asks again next time; an acceptance never does.
    const std::size_t before = asked();
    state_set("pl.ok", "1");
    EXPECT_EQ(publish_license_check().gate, LicenseGate::Go);
    EXPECT_EQ(asked(), before);
}

// Follows one publish through its three calls: publish_check_start parks it behind the page,
// publish_license_accept records the consent and sets pl.go, and publish_terms_resume picks the
// publish up with the note it was parked with.
TEST_F(PublishLicense, PublishShowsThePageAndAcceptancePublishes) {
    state_set("view", "editor");
    publish_check_start("my note");
    EXPECT_EQ(state_get("view"), "plicense");
    EXPECT_EQ(state_get("pl.note"), "my note");
    EXPECT_EQ(state_get("pl.proj"), "hello");
    EXPECT_EQ(state_get("pl.from"), "publish");
    EXPECT_EQ(state_get("pub.phase"), "") << "nothing published yet";

    // Set by hand as if the full text were unfolded, so that the check below can tell that
    // accepting folds it again.
    state_set("pl.full", "1");
    // Accepting doesn't publish by itself. It returns to the view the page was opened from and
    // leaves pl.go at "1" for publish_terms_resume to find.
    publish_license_accept();
    EXPECT_EQ(state_get("pl.ok"), "1");
    EXPECT_EQ(state_get("pl.full"), "");
    EXPECT_EQ(state_get("pl.go"), "1");
    EXPECT_EQ(state_get("view"), "editor");
    const Text accepted = core().post("/test/publish_license_acceptances", "{" + json_pair("email", email) + "}");
    EXPECT_EQ(json_texts(accepted, "acceptances").size(), 1u) << accepted;

    // Resuming empties pl.go as it starts the publish, so one acceptance can't start a second one.
    publish_terms_resume();
    EXPECT_EQ(state_get("pl.go"), "");
    EXPECT_EQ(state_get("pub.phase"), "checking");
    EXPECT_EQ(state_get("pub.note"), "my note");
    // Nothing moves a publish on but these step calls. Running out of time only leaves the loop;
    // the check for v1's file after it is what reports a publish that made no version.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(state_get("pub.phase").empty() && state_get("app.phase").empty()) && std::chrono::steady_clock::now() < until) {
        publish_step();
        desktop_app_step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(ws.at("hello/.tarq/versions/v1/main.tq")));

    // The next publish in the run asks nothing.
    const std::size_t before = asked();
    // pl.ok is still "1" from the acceptance, so the phase goes straight to "checking". This
    // publish is never stepped; the next SetUp clears its phase.
    publish_check_start("");
    EXPECT_EQ(asked(), before);
    EXPECT_EQ(state_get("pub.phase"), "checking");
}

// Consent counts only for the terms on screen. When they change between showing and accepting, the
// first acceptance leaves pl.ok empty and puts the new document on the page; the second, now for
// the current version, goes through.
TEST_F(PublishLicense, TermsChangedMeanwhileAreShownAgain) {
    publish_check_start("");
    // Copied now because the refused acceptance overwrites pl.doc, and the old hash is needed for
    // the comparison.
    const Text first = state_get("pl.doc");
    core().post("/test/publish_license_publish", R"({"version":"2026.2"})");
    publish_license_accept();
    EXPECT_EQ(state_get("view"), "plicense");
    EXPECT_EQ(state_get("pl.ok"), "");
    EXPECT_EQ(publish_license_doc("license.version"), "2026.2");
    EXPECT_NE(publish_license_doc("text_hash"), json_text(first, "text_hash"));
    EXPECT_EQ(state_get("pl.msg"), "The Publishing License was just updated. Please look over the new version.");
    publish_license_accept();
    EXPECT_EQ(state_get("pl.ok"), "1");
}

TEST_F(PublishLicense, ClosingAndNotNow) {
    // Each pair is the remembered view and the view after closing. "plicense" must turn into
    // "editor", since going back to the page itself would never close it; other values, the empty
    // one included, are restored as they are.
    const std::pair<const char*, const char*> cases[] = {{"plicense", "editor"}, {"", ""}, {"coop", "coop"}};
    for (const auto& [back, view] : cases) {
        state_set("pl.back", back);
        state_set("view", "plicense");
        publish_license_page_close();
        EXPECT_EQ(state_get("view"), view) << back;
    }
    state_set("view", "plicense");
    // Opening the page while it is already showing records the page as its own way back, the first
    // case above. Not now must still end in the editor.
    publish_license_page_open("", "hello");
    EXPECT_EQ(state_get("pl.back"), "plicense");
    publish_license_not_now();
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Not published — publishing needs the Tarq Publishing License"});
}

// Each row breaks just one condition for resuming: the project must be the open one, no publish
// may be running, and the page must have been opened by a publish.
TEST_F(PublishLicense, TheContinuationPublishesOnlyTheWaitingPublish) {
    struct Case {
        const char* name;
        const char* project;
        const char* phase;
        const char* from;
    } cases[] = {
        {"another project", "other", "", "publish"},
        {"a publish running", "hello", "checking", "publish"},
        {"from the phone page", "hello", "", "phone"},
    };
    // With the gate open, a publish that doesn't start can only have been held back by the row's
    // own condition.
    state_set("pl.ok", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("pl.go", "1");
        state_set("pl.proj", c.project);
        state_set("pl.from", c.from);
        state_set("pub.phase", c.phase);
        publish_terms_resume();
        // The request to continue is used up even when it is turned down, so it can't fire later,
        // say once the other publish has ended.
        EXPECT_EQ(state_get("pl.go"), "");
        EXPECT_EQ(state_get("pub.phase"), c.phase) << "nothing started";
    }
    EXPECT_EQ(core().received_paths().find("/v1/check"), std::string::npos);
}

TEST_F(PublishLicense, SignOutForgetsTheAcceptance) {
    // Any non-empty value will do here: the test only asks whether sign_out empties the key.
    for (const char* key : {"pl.ok", "pl.doc", "pl.msg", "pl.full", "pl.go", "pl.from"})
        state_set(key, "x");
    sign_out();
    for (const char* key : {"pl.ok", "pl.doc", "pl.msg", "pl.full", "pl.go", "pl.from"})
        EXPECT_EQ(state_get(key), "") << key;
    // This email differs from the fixture's, and the Core has no acceptance for it. A Show
    // therefore means that the Core was asked afresh for the new account.
    keychain_set("device", core().device_record("next-" + email));
    EXPECT_EQ(publish_license_check().gate, LicenseGate::Show) << "the next account is asked again";
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(PublishLicenseWithoutCore, AskingAndAcceptingTellTheCoreCannotBeReached) {
    // The parent process leaves here. What follows runs only in the child, so its environment
    // changes never reach the other tests.
    if (!tarq::testing::in_child_without_core("TARQ_PL_CHILD", "PublishLicenseWithoutCore.*"))
        return;
    TempWorkspace ws;
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    ws.write("hello/main.tq", "fn main():\n");
    state_set("proj", "hello");
    publish_check_start("");
    // The gate's failure goes to the output with the "Not published: " prefix and no page opens,
    // so the view stays empty.
    EXPECT_TRUE(state_get("output").starts_with("Not published: Can't reach Tarq right now")) << state_get("output");
    EXPECT_EQ(state_get("pl.ok"), "") << "a failed request never opens the gate";
    EXPECT_EQ(state_get("view"), "");
    // The page never opened, so it is put up by hand. A failed acceptance writes its message on
    // the page, without the prefix, and leaves the page there for another try.
    state_set("view", "plicense");
    publish_license_accept();
    EXPECT_TRUE(state_get("pl.msg").starts_with("Can't reach Tarq right now")) << state_get("pl.msg");
    EXPECT_EQ(state_get("view"), "plicense");
}

// A new user publishes in a real window: the terms page, its full text, Not now, then Accept &
// publish, which records the acceptance and publishes v1; the page again in the light theme.
TEST(PublishLicenseUi, ANewUserReadsAcceptsAndPublishes) {
    tarq::testing::StudioSession studio;
    studio.sign_in("ada@example.com");
    // Fixing the number of points fixes the height of their card, and with it where the button
    // lies for the pixel checks below.
    studio.core().post("/test/publish_license_set", R"({"status":"draft","points":["First point","Second point"]})");
    // Not now records nothing, so the second Publish brings the page up again and there is an
    // Accept & publish to tap. The last wait is the longest because it covers the check, the
    // version and the app build.
    auto run = studio.run("wait 3; tap Publish; wait 3; shot terms.ppm; tap See full text; wait 2; shot full.ppm; "
                          "tap Hide full text; wait 1; tap Not now; wait 2; shot after.ppm; tap Publish; wait 3; "
                          "tap Accept & publish; wait 10; shot published.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
    const Text accepted = studio.core().post("/test/publish_license_acceptances", R"({"email":"ada@example.com"})");
    EXPECT_EQ(json_texts(accepted, "acceptances").size(), 1u) << accepted;
    EXPECT_TRUE(fs::exists(studio.root() / "hello/.tarq/versions/v1/main.tq"));
    auto terms = run.image("terms.ppm"), full = run.image("full.ppm"), after = run.image("after.ppm");
    ASSERT_TRUE(terms && full && after);
    // The full text's box of 18 lines pushes Accept & publish from under the points card down to
    // below the box.
    const tarq::testing::Pixel page = terms->at(720, 700);
    // The region is 120 by 20, or 2400 pixels, so more than 200 unlike the page means that
    // something is drawn there. The lower strip must be bare in the first shot and filled in the
    // second.
    EXPECT_GT(tarq::testing::pixels_unlike(*terms, 540, 280, 660, 300, page, 30), 200);
    EXPECT_EQ(tarq::testing::pixels_unlike(*terms, 540, 575, 660, 595, page, 30), 0);
    EXPECT_GT(tarq::testing::pixels_unlike(*full, 540, 575, 660, 595, page, 30), 200);
    // Not now: the editor is back, with the hello project's source where the page was.
    EXPECT_GT(tarq::testing::pixels_unlike(*after, 260, 90, 700, 220, page, 30), 200);

    // Ada has accepted by now and would not see the page again, so the light theme needs a second
    // account.
    studio.sign_in("bob@example.com");
    tarq::testing::write_file(studio.root() / ".tarq" / "settings.txt", "theme=Light\n");
    auto light = studio.run("wait 3; tap Publish; wait 3; shot light.ppm");
    ASSERT_EQ(light.exit_code, 0) << light.err;
    EXPECT_EQ(light.script_lines(), std::vector<std::string>{});
    // The variable's value is a prefix joined on as it stands: /tmp/a- gives /tmp/a-terms.ppm, and
    // a folder needs its closing slash. The light shot comes from the second run, hence the pairs.
    if (const char* keep = std::getenv("TARQ_KEEP_SHOTS"))
        for (const auto& [result, name] : {std::pair{&run, "terms"}, std::pair{&run, "full"}, std::pair{&run, "after"},
                                           std::pair{&run, "published"}, std::pair{&light, "light"}})
            fs::copy_file(result->folder / (std::string(name) + ".ppm"), std::string(keep) + name + ".ppm",
                          fs::copy_options::overwrite_existing);
}

} // namespace
