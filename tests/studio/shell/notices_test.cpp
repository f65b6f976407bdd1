// The advances step and the version check against the local Core: totals, the thank-you text, the
// offer of a newer Studio, the notice keys and their toasts, and a Core that does not answer.
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"
#include "tests/support/support.h"

#include "studio/account/core.h"

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::icon;
using tarq::state_get;
using tarq::state_set;
using tarq::Text;

namespace {

// Drives the polls for advances and for the version check through one cycle: a request leaves as a
// named job, the test waits for that job, and a further call of the step function takes the answer
// into the state keys. Skipping the wait or the second call would leave the keys unchanged.
// Fixture tests share the process-wide state and one local Core, so these keys are emptied before
// each of them, and a clock set by hand makes due times exact. The case without a Core runs in a
// child process instead.
constexpr const char* kNoticeKeys[] = {
    "adv.phase", "adv.next", "adv.total", "popup", "ver.seen", "ver.next", "core.status", "tarq.version",
    "update", "notice.ver", "notice.title", "notice.text", "notice.prompt", "notice.open",
};

using tarq::testing::wait_for_job;

class Notices : public ShellTest {
protected:
    // The base fixture comes first, since it makes the workspace that the write below needs. The
    // Core outlives a test, so its offered version goes back to Studio's own and its notice is
    // removed; otherwise an offer left by an earlier test would raise a toast in a later one.
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* key : kNoticeKeys)
            state_set(key, "");
        tarq::toasts_clear();
        core().set_studio_version(studio_version());
        core().clear_notice();
        workspace().write("hello/main.tq", ""); // a root for the settings file
        // The quarter second is deliberate: it shows how due times are rounded and lets a test set
        // a time just before, or exactly at, now.
        studio_now_set(1700000000.25);
    }
    // Both jobs must end before the base fixture removes the workspace and resets the clock, or a
    // late answer could reach the next test.
    void TearDown() override {
        wait_for_job("adv");
        wait_for_job("ver");
        tarq::toasts_clear();
        ShellTest::TearDown();
    }
    // One advances request and its answer, as two frames see them.
    static void ask_advances() {
        // A quarter second before the fixture's clock, so the request is due at once.
        state_set("adv.next", "1700000000");
        advances_step();
        // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
        ASSERT_EQ(state_get("adv.phase"), "asking");
        wait_for_job("adv");
        advances_step();
    }
    // One version check, started as boot starts it, and its answer taken in.
    static void check_version() {
        // An empty ver.seen marks an answer as not yet taken in; version_check_step sets it to
        // "yes" when it has read one.
        state_set("ver.seen", "");
        // Sent directly, so the check doesn't depend on ver.next being due.
        core_request("ver", "/v1/version", "{}");
        wait_for_job("ver");
        version_check_step();
    }
};

// ---- advances ----

TEST_F(Notices, AdvancesAnswersSetTheTotalAndThePopupOnlyWhenTheyShould) {
    // Each round starts with a total of 7 and the popup "earlier", so those values in a row mean
    // that the answer left the key alone. A usable total counts even when the new items are
    // malformed: the row with four bad items still moves 7 to 4 but shows no popup.
    struct Case {
        const char* what;
        int status;
        const char* body;
        const char* total;
        const char* popup;
    } cases[] = {
        {"a total and nothing new", 200, R"({"total":3,"new":[]})", "3", "earlier"},
        {"a negative total", 200, R"({"total":-2})", "-2", "earlier"},
        {"an error status", 500, R"({"total":9,"new":[{"title":"a","version":"1"}]})", "7", "earlier"},
        {"no total", 200, R"({"new":[]})", "7", "earlier"},
        {"a total that is no integer", 200, R"({"total":"8","new":[]})", "7", "earlier"},
        {"not JSON", 200, "<html>", "7", "earlier"},
        {"new items without string members", 200,
         R"({"total":4,"new":[{"title":1,"version":"1"},{"title":"a"},null,"x"]})", "4", "earlier"},
        {"new is no array", 200, R"({"total":4,"new":{"title":"a","version":"1"}})", "4", "earlier"},
    };
    sign_in("adv-table@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state_set("adv.total", "7");
        state_set("popup", "earlier");
        core().force("/v1/advances", c.status, c.body);
        ask_advances();
        EXPECT_EQ(state_get("adv.phase"), "");
        // The next time is set after failed answers too, so an error doesn't stop the polling.
        // 1700000000.25 + 60 is 1700000060.25, which is written as .2, not .3.
        EXPECT_EQ(state_get("adv.next"), "1700000060.2") << "now + 60 with one decimal";
        EXPECT_EQ(state_get("adv.total"), c.total);
        EXPECT_EQ(state_get("popup"), c.popup);
    }
}

// The total covers all advances of the account, while the popup lists just those not yet thanked
// for: two at first, then the third alone. Entries are joined by a line break, with none after the
// last.
TEST_F(Notices, TwoNewAdvancesAreThankedForOnceAndCountedFromThenOn) {
    sign_in("adv-two@example.com");
    core().add_advance("adv-two@example.com", "Faster loops", "0.9.3");
    core().add_advance("adv-two@example.com", "Clearer errors", "0.9.4");
    ask_advances();
    EXPECT_EQ(state_get("adv.total"), "2");
    EXPECT_EQ(state_get("popup"), "You advanced Tarq — thank you!\n\n" + icon("star") + "  Faster loops   (Tarq 0.9.3)\n"
                                      + icon("star") + "  Clearer errors   (Tarq 0.9.4)");

    // Emptied by hand, so that the text checked next must come from the new answer.
    state_set("popup", "");
    core().add_advance("adv-two@example.com", "A third", "1.0");
    ask_advances();
    EXPECT_EQ(state_get("adv.total"), "3");
    EXPECT_EQ(state_get("popup"), "You advanced Tarq — thank you!\n\n" + icon("star") + "  A third   (Tarq 1.0)");
    state_set("popup", "");
    // With nothing new, the answer repeats the total of 3 and must not bring the popup back.
    ask_advances();
    EXPECT_EQ(state_get("adv.total"), "3");
    EXPECT_EQ(state_get("popup"), "");
}

TEST_F(Notices, AdvancesWaitForTheirTimeAndForTheAnswer) {
    sign_in("adv-wait@example.com");
    // Drops what earlier tests logged, because the count at the end covers the whole log.
    core().clear_log();
    // adv.next is still empty here, and an empty time doesn't count as due.
    advances_step();
    state_set("adv.next", "1700000000.25");
    advances_step(); // due only once now is past it
    EXPECT_EQ(state_get("adv.phase"), "");
    // Now 0.05 seconds in the past, which is enough to send the request.
    state_set("adv.next", "1700000000.2");
    advances_step();
    EXPECT_EQ(state_get("adv.phase"), "asking");
    advances_step(); // no second request while one is out
    wait_for_job("adv");
    advances_step();
    EXPECT_EQ(state_get("adv.total"), "0");
    // Counted by path, so other calls in the log, whatever their number, don't disturb the result.
    // One request in total also proves that the two early steps sent nothing.
    size_t asked = 0;
    for (const auto& request : core().received())
        asked += request.path == "/v1/advances";
    EXPECT_EQ(asked, 1u);
}

// ---- version check ----

TEST_F(Notices, ANewerStudioIsToastedOnceOverTwoAnswers) {
    sign_in("ver-newer@example.com");
    core().set_studio_version("0.5.0");
    check_version();
    // The toast list is compared whole below, so a second toast, even with the same text, would
    // fail the test.
    const Text toast = icon("arrow-right") + "  Tarq Studio 0.5.0 is ready — press Update (top bar) to install it";
    EXPECT_EQ(state_get("update"), "0.5.0");
    EXPECT_EQ(state_get("core.status"), "200");
    EXPECT_EQ(state_get("tarq.version"), "0.9.2");
    EXPECT_EQ(state_get("ver.seen"), "yes");
    // A good answer sets the next check 900 seconds ahead: 1700000900.25, kept as whole seconds.
    EXPECT_EQ(state_get("ver.next"), "1700000900");
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{toast});

    // The next check goes out once its time has passed, and its answer offers the same version.
    version_check_step();
    EXPECT_EQ(state_get("ver.seen"), "yes") << "not due yet";
    // Half a second past the stored time. The following step sends the request and empties
    // ver.seen and ver.next; the step after the wait reads the answer.
    studio_now_set(1700000900.5);
    version_check_step();
    EXPECT_EQ(state_get("ver.seen"), "");
    EXPECT_EQ(state_get("ver.next"), "");
    wait_for_job("ver");
    version_check_step();
    EXPECT_EQ(state_get("update"), "0.5.0");
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{toast});
}

TEST_F(Notices, StudiosOwnOrAnOlderVersionOffersNothing) {
    sign_in("ver-same@example.com");
    // The versions must be compared number by number. Against 0.4.38, for example, 0.4.9 is older
    // because 9 is less than 38, though as text it would sort later; a trailing .0 makes nothing
    // newer, and an empty version is no offer.
    for (const char* offered : {studio_version().data(), "0.4.9", "", "0.4.38.0"}) {
        SCOPED_TRACE(offered);
        core().set_studio_version(offered);
        check_version();
        EXPECT_EQ(state_get("update"), "");
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{});
    }
}

// The status decides the wait: a 500 is tried again after 600 seconds, while a 200 waits the usual
// 900 even if its body can't be used. The body of the 500 names a Studio 9.0, which must not be
// offered.
TEST_F(Notices, FailedAnswersChangeOnlyTheStatusAndTheNextTime) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        const char* core_status;
        const char* next;
    } cases[] = {
        {"server error", 500, R"({"tarq":"9","studio":"9.0"})", "500", "1700000600"},
        {"not JSON", 200, "tarq 9", "200", "1700000900"},
        {"no tarq member", 200, R"({"studio":"0.1"})", "200", "1700000900"},
        {"a tarq that is no string", 200, R"({"tarq":{"v":[1,2]},"studio":"0.1"})", "200", "1700000900"},
        {"a number for tarq", 200, R"({"tarq":9,"studio":"0.1"})", "200", "1700000900"},
    };
    sign_in("ver-fail@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Differs from the 0.9.2 the local Core reports by itself, so an overwritten value would
        // show.
        state_set("tarq.version", "0.9.1");
        state_set("notice.ver", "0.9.1");
        core().force("/v1/version", c.status, c.body);
        check_version();
        EXPECT_EQ(state_get("core.status"), c.core_status);
        EXPECT_EQ(state_get("ver.next"), c.next);
        EXPECT_EQ(state_get("tarq.version"), "0.9.1");
        EXPECT_EQ(state_get("update"), "");
    }
}

// Each row gives notice.ver before and after one check. A notice replaces it unless its version
// equals the notice.seen setting, and the toast comes only when the version changes. An answer
// without a notice empties it, except while notice.open is "1", so an open box keeps its content.
TEST_F(Notices, NoticesAreOfferedOnceAndKeptWhileSeenOrOpen) {
    struct Case {
        const char* what;
        const char* core_notice; // its version; nullptr: no notice in the answer
        const char* seen;
        const char* open;
        const char* before;
        const char* after;
        bool toasted;
    } cases[] = {
        {"a new notice", "0.9.3", "", "", "", "0.9.3", true},
        {"the same notice again", "0.9.3", "", "", "0.9.3", "0.9.3", false},
        {"a notice already seen", "0.9.3", "0.9.3", "", "0.9.2", "0.9.2", false},
        {"no notice, box closed", nullptr, "", "", "0.9.2", "", false},
        {"no notice while the box is open", nullptr, "", "1", "0.9.2", "0.9.2", false},
    };
    sign_in("ver-notice@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tarq::toasts_clear();
        if (c.core_notice)
            core().set_notice(c.core_notice, "Tarq " + std::string(c.core_notice), "Loops are faster.", "Rebuild.");
        else
            core().clear_notice();
        // This one is a setting, not plain state, so it goes through the settings file; an empty
        // value removes it again for the next row.
        setting_set("notice.seen", c.seen);
        state_set("notice.open", c.open);
        state_set("notice.ver", c.before);
        check_version();
        EXPECT_EQ(state_get("notice.ver"), c.after);
        const std::vector<std::string> toasts =
            c.toasted ? std::vector<std::string>{icon("star") + "  Tarq 0.9.3 is here — press What's new (top bar)"}
                      : std::vector<std::string>{};
        EXPECT_EQ(tarq::toast_texts(), toasts);
        // The three texts are checked where the offered notice became the current one. The row
        // already seen stays at 0.9.2 and is skipped.
        if (c.core_notice && std::string(c.after) == c.core_notice) {
            EXPECT_EQ(state_get("notice.title"), "Tarq 0.9.3");
            EXPECT_EQ(state_get("notice.text"), "Loops are faster.");
            EXPECT_EQ(state_get("notice.prompt"), "Rebuild.");
        }
    }
}

// The bodies lack a prompt, give the version as a number, give null for the notice, and give an
// empty version. In each case the old notice stays and the tarq version is still taken, so a bad
// notice doesn't spoil the rest of the answer. An explicit null thus differs from the answer after
// clear_notice(), which empties notice.ver.
TEST_F(Notices, ANoticeWithoutItsFourStringsIsIgnored) {
    sign_in("ver-bad-notice@example.com");
    for (const char* body : {R"({"tarq":"1","notice":{"version":"2","title":"t","text":"x"}})",
                             R"({"tarq":"1","notice":{"version":2,"title":"t","text":"x","prompt":"p"}})",
                             R"({"tarq":"1","notice":null})", R"({"tarq":"1","notice":{"version":"","title":"t","text":"x","prompt":"p"}})"}) {
        SCOPED_TRACE(body);
        state_set("notice.ver", "0.9.1");
        core().force("/v1/version", 200, body);
        check_version();
        EXPECT_EQ(state_get("notice.ver"), "0.9.1");
        EXPECT_EQ(state_get("tarq.version"), "1");
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{});
    }
}

TEST_F(Notices, LongTextsAreCutWhereTheyAreRead) {
    sign_in("ver-long@example.com");
    // Six texts of 2 MB: as long as they can be within the answer's cap.
    const std::string huge(2'000'000, 'v');
    // The limit counts the kept characters; the ellipsis comes on top. Versions and titles keep
    // 300, the text and the prompt 40,000.
    const auto cut = [](std::size_t chars) { return std::string(chars, 'v') + "…"; };
    core().force("/v1/version", 200,
                 "{" + tarq::json_pair("tarq", huge) + ",\"notice\":{"
                     + tarq::json_pair("version", huge) + "," + tarq::json_pair("title", huge) + ","
                     + tarq::json_pair("text", huge) + "," + tarq::json_pair("prompt", huge) + "}}");
    check_version();
    ASSERT_EQ(state_get("core.status"), "200");
    // Compared whole but never printed: the texts are long.
    EXPECT_TRUE(state_get("tarq.version") == cut(300));
    EXPECT_TRUE(state_get("notice.ver") == cut(300));
    EXPECT_TRUE(state_get("notice.title") == cut(300));
    EXPECT_TRUE(state_get("notice.text") == cut(40'000));
    EXPECT_TRUE(state_get("notice.prompt") == cut(40'000));

    // Ten thousand advances with long titles: the box holds what it can show, and no more.
    std::string items;
    for (int i = 0; i < 10'000; ++i)
        items += std::string(i ? "," : "") + "{" + tarq::json_pair("title", std::string(1'000, 't')) + ","
                 + tarq::json_pair("version", "1") + "}";
    core().force("/v1/advances", 200, "{\"total\":1,\"new\":[" + items + "]}");
    ask_advances();
    const Text popup = state_get("popup");
    EXPECT_TRUE(popup.starts_with("You advanced Tarq — thank you!\n\n" + icon("star") + "  " + std::string(300, 't')
                                  + "…   (Tarq 1)\n"));
    // A line here takes about 320 bytes: 300 letters of title plus the star, spaces, ellipsis and
    // version. The bounds therefore allow roughly 94 to 156 of the ten thousand lines.
    EXPECT_GT(popup.size(), std::size_t(30'000));
    EXPECT_LT(popup.size(), std::size_t(50'000));
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(VersionCheckWithoutCore, SaysOfflineAndAsksAgainInTenMinutes) {
    // The test starts its own binary again, and this variable tells the two runs apart. The parent
    // runs the child with a closed address already in its environment, checks the result and
    // returns; the child skips this block and does the real work.
    if (!std::getenv("TARQ_NOTICES_CHILD")) {
        ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=VersionCheckWithoutCore.*"},
                                      {{"TARQ_NOTICES_CHILD", "1"}, {"TARQ_CORE_URL", closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // A filter that matches no test also exits with 0, so the output must show that one test
        // ran.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    // A plain TEST has no fixture, so the child makes its own workspace, secrets, device record
    // and clock.
    TempWorkspace workspace(false);
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.com"})");
    studio_now_set(1700000000.7);
    state_set("tarq.version", "0.9.1");
    core_request("ver", "/v1/version", "{}");
    wait_for_job("ver");
    version_check_step();
    EXPECT_EQ(state_get("core.status"), "0");
    // 1700000000.7 + 600 is 1700000600.7, which becomes 601: the time is rounded to the nearest
    // second, not cut.
    EXPECT_EQ(state_get("ver.next"), "1700000601");
    EXPECT_EQ(state_get("tarq.version"), "0.9.1");
}

} // namespace
