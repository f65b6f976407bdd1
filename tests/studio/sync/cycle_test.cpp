// The sync cycle: which project each cycle serves, back-off and the two kinds of 403, the provide
// and push answers as the driver takes them, a whole cycle against the relay, and an answer for a
// project renamed while it was out.
#include "studio/account/core.h"
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using tarq::json_pair;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::LocalCore;
using tarq::testing::process_local_core;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Steps the sync cycle by hand against a local Core, with the clock held still. A due sync_step
// picks a project, starts a request on the "sync" job and names it in sync.phase; once the job is
// done, another step takes the answer and either starts the next request or empties the phase. The
// tests therefore alternate sync_step with wait_for_job and read the outcome from the sync.* and
// sp.* state. The back-off and 403 tests send no request and call sync_note_failure directly.
const std::string kMe = "ada@example.com";
const std::string kPeer = "peer@example.com";
constexpr double kNow = 50'000.0;

class Cycle : public ::testing::Test {
protected:
    // The Core is shared by the whole process, so each test starts from cleared cycle state. A
    // leftover sync.phase would make the first step carry on an old request, and leftover sync.alt
    // or sync.rr would change which project is picked.
    void SetUp() override {
        tarq::keychain_reset_for_tests();
        state_set("core.token", "");
        tarq::keychain_set("device", core.device_record(kMe));
        tarq::toasts_clear();
        for (const char* key : {"sync.phase", "sync.next", "sync.alt", "sync.rr", "proj", "file", "spl.local.t"})
            state_set(key, "");
        studio_now_set(kNow);
    }
    // The job is waited for first, so that no request of this test is still out when the next one
    // starts.
    void TearDown() override {
        tarq::testing::wait_for_job("sync");
        studio_now_set(std::nullopt);
        tarq::toasts_clear();
        state_set("sync.phase", "");
        state_set("proj", "");
    }
    // A shared project folder whose space, when made, has this member and the peer.
    std::string project(const std::string& name, bool make_space = false) {
        ws.write(name + "/.tarq/space.txt", "sp-" + name);
        state_set("isp:" + name + ":t", "");
        state_set("spl.local.t", "");
        // Tests that look only at which project is picked do without a space on the relay, as they
        // empty the phase before the answer is taken.
        if (make_space)
            core.post("/test/relay/make", "{" + json_pair("space", "sp-" + name) + ",\"members\":[\"" + kMe + "\",\"" + kPeer + "\"]}");
        return name;
    }
    // Runs frames until the cycle is idle again and waiting for its next turn.
    void run_cycle() {
        // A next time of 0 is long past, so the step starts a cycle at once. The loop stops after
        // 20 steps, so a cycle that never ends fails the test's checks instead of hanging it.
        state_set("sync.next", "0");
        sync_step();
        for (int i = 0; i < 20 && !state_get("sync.phase").empty(); ++i) {
            tarq::testing::wait_for_job("sync");
            sync_step();
        }
    }
    // The relay requests received since the log was cleared (a session renewal left out).
    std::vector<tarq::testing::LoggedRequest> relay_requests() {
        std::vector<tarq::testing::LoggedRequest> out;
        for (auto& r : core.received())
            if (r.path.starts_with("/v1/space/"))
                out.push_back(r);
        return out;
    }
    double next() { return std::stod(std::string(state_get("sync.next"))); }
    LocalCore& core = process_local_core();
    TempWorkspace ws;
};

TEST_F(Cycle, TheOpenProjectEveryOtherCycleAndTheOthersInTurn) {
    for (const char* name : {"A", "B", "Open"})
        project(name);
    state_set("proj", "Open");
    // Each pair is the project picked and sync.rr afterwards. The rotation moves only when one of
    // the others gets the turn: A stores 1, B stores 2, and 2 modulo the two others gives A again.
    const char* expected[][2] = {{"Open", ""}, {"A", "1"}, {"Open", "1"}, {"B", "2"}, {"Open", "2"}, {"A", "1"}};
    for (const auto& [chosen, rr] : expected) {
        SCOPED_TRACE(chosen);
        state_set("sync.next", "0");
        sync_step();
        EXPECT_EQ(state_get("sync.phase"), "pull");
        EXPECT_EQ(state_get("sync.proj"), chosen);
        EXPECT_EQ(state_get("sync.rr"), rr);
        tarq::testing::wait_for_job("sync");
        // Emptying the phase by hand discards the answer, so the next step picks a project again
        // and no failure is booked that could hold one back.
        state_set("sync.phase", "");
    }
    // Backing off, the open project gives every cycle to the others.
    state_set("sp.wait:Open", std::to_string(kNow + 100));
    // The last pick of A left the rotation at 1, so B comes first here.
    for (const char* chosen : {"B", "A"}) {
        state_set("sync.next", "0");
        sync_step();
        EXPECT_EQ(state_get("sync.proj"), chosen);
        tarq::testing::wait_for_job("sync");
        state_set("sync.phase", "");
    }
}

TEST_F(Cycle, ARotationOutOfRangeIsTakenModuloTheCandidates) {
    for (const char* name : {"A", "B", "C"})
        project(name);
    // With three candidates, 7 modulo 3 is 1 and picks B, -1 wraps to 2 and picks C, and "x"
    // counts as 0 and picks A. What is stored is the picked index plus one, not yet wrapped, hence
    // the 3 after C.
    struct {
        const char* rr;
        const char* chosen;
        const char* stored;
    } cases[] = {{"7", "B", "2"}, {"-1", "C", "3"}, {"x", "A", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rr);
        state_set("sync.rr", c.rr);
        state_set("sync.next", "0");
        sync_step();
        EXPECT_EQ(state_get("sync.proj"), c.chosen);
        EXPECT_EQ(state_get("sync.rr"), c.stored);
        tarq::testing::wait_for_job("sync");
        state_set("sync.phase", "");
    }
}

TEST_F(Cycle, NoSharedProjectSendsNothingEveryTwoSeconds) {
    // This folder has no .tarq/space.txt, so it is not a shared project.
    ws.write("private/main.tq", "x");
    core.clear_log();
    state_set("sync.alt", "1");
    sync_step();
    EXPECT_EQ(state_get("sync.phase"), "");
    EXPECT_EQ(state_get("sync.alt"), "");
    EXPECT_EQ(state_get("sync.next"), "50002.0");
    // One second later the turn is not due yet, so sync.next must stay at 50002.0 and not move to
    // 50003.0.
    studio_now_set(kNow + 1);
    sync_step();
    EXPECT_EQ(state_get("sync.next"), "50002.0");
    EXPECT_EQ(core.received_paths(), "");
}

TEST_F(Cycle, FailuresBackOffByTheLargerCounter) {
    // The wait is 2 to the power of the counter plus one: 4 seconds after the first failure, 16
    // after the third. The counter stops at 7, which holds the wait at 256. Only this project
    // waits that long; sync.next moves by the usual 2 seconds, so the others keep their turns.
    const double pull_waits[] = {4, 8, 16, 32, 64, 128, 256, 256};
    for (int i = 0; i < 8; ++i) {
        sync_note_failure("F", 500, "{}", "sp.fail:");
        EXPECT_EQ(state_get("sp.fail:F"), std::to_string(std::min(i + 1, 7)));
        EXPECT_EQ(std::stod(std::string(state_get("sp.wait:F"))), kNow + pull_waits[i]);
        EXPECT_EQ(next(), kNow + 2);
        EXPECT_FALSE(sync_may_run("F"));
    }
    // The push counter goes to 1 while the pull counter stands at 3. The larger one sets the wait,
    // 16 seconds instead of 4.
    state_set("sp.fail:G", "3");
    sync_note_failure("G", 0, "", "sp.pfail:");
    EXPECT_EQ(state_get("sp.pfail:G"), "1");
    EXPECT_EQ(std::stod(std::string(state_get("sp.wait:G"))), kNow + 16);
    studio_now_set(kNow + 16);
    EXPECT_TRUE(sync_may_run("G"));
    // An infinite wait blocks the project in either spelling, while text that is no number counts
    // as no wait.
    for (const char* wait : {"inf", "INF", " nonsense "}) {
        state_set("sp.wait:G", wait);
        EXPECT_EQ(sync_may_run("G"), std::string(wait) == " nonsense ") << wait;
    }
}

TEST_F(Cycle, NotAMemberTwicePausesTheProjectOnceAndAnotherRefusalDropsTheSession) {
    project("Left");
    const std::string refusal = R"({"error":"not a member"})";
    sync_note_failure("Left", 403, refusal, "sp.fail:");
    EXPECT_EQ(state_get("sp.nm:Left"), "1");
    EXPECT_EQ(state_get("sp.off:Left"), "");
    EXPECT_TRUE(tarq::toast_texts().empty());
    // Refusals under either counter key add up in sp.nm, and a project that is already paused must
    // not raise a second toast, so three refusals leave exactly one.
    sync_note_failure("Left", 403, refusal, "sp.pfail:");
    sync_note_failure("Left", 403, refusal, "sp.fail:");
    EXPECT_EQ(state_get("sp.off:Left"), "1");
    ASSERT_EQ(tarq::toast_texts().size(), 1u);
    EXPECT_NE(std::string(tarq::toast_texts()[0]).find("  Left isn't in your Co-Op spaces any more, so syncing it is paused."),
              std::string::npos);
    // Moves the clock past any back-off, whose longest wait is 256 seconds, so that only sp.off
    // can keep the project from being picked.
    studio_now_set(kNow + 1000);
    state_set("sync.next", "0");
    sync_step();
    EXPECT_EQ(state_get("sync.phase"), "") << "a paused project is not chosen";

    // Any other 403 body, even one that is not JSON or names no error, clears the token and puts
    // off the whole cycle by 60 seconds, without pausing the project.
    for (const char* reply : {R"({"error":"bad signature"})", "<html>", "{}"}) {
        SCOPED_TRACE(reply);
        state_set("core.token", "tok");
        sync_note_failure("Other", 403, reply, "sp.fail:");
        EXPECT_EQ(state_get("core.token"), "");
        EXPECT_EQ(next(), kNow + 1000 + 60);
        EXPECT_EQ(state_get("sp.off:Other"), "");
    }
}

TEST_F(Cycle, AWholeCycleBringsTheTeammatesFileAndSendsOurs) {
    const std::string p = project("Whole", true);
    core.post("/test/relay/put", "{\"space\":\"sp-Whole\"," + json_pair("email", kPeer) + ",\"path\":\"theirs.md\",\"content\":\"t\\n\"}");
    ws.write(p + "/mine.md", "m\n");
    state_set("proj", p);
    // The doubled name shows that just one leading "Whole/" is taken off: the pull below sends
    // "Whole/mine.md".
    state_set("file", "Whole/Whole/mine.md");
    core.clear_log();
    run_cycle();
    EXPECT_EQ(read_file(ws.at("Whole/theirs.md")), "t\n");
    EXPECT_EQ(state_get("sp.rev:Whole/mine.md"), "1");
    EXPECT_EQ(state_get("sync.state"), "live");
    EXPECT_EQ(next(), kNow + 2);
    const auto log = relay_requests();
    // One pull and one push: theirs.md, which the pull has just written, must not be sent back.
    ASSERT_EQ(log.size(), 2u) << core.received_paths();
    EXPECT_EQ(log[0].body, R"({"space":"sp-Whole","since":0,"file":"Whole/mine.md"})");
    EXPECT_EQ(log[1].path, "/v1/space/push");
    run_cycle();
    EXPECT_EQ(relay_requests().size(), 3u) << "nothing more to push";
    EXPECT_EQ(state_get("sp.fail:Whole"), "0");
}

TEST_F(Cycle, ProvideBusyDropsTheListAndPushesInTheSameFrame) {
    const std::string p = project("Busy", true);
    ws.write(p + "/notes.md", "n\n");
    // The first entry asks for the text on disk and the second for a hash the file does not have.
    // A busy answer to the first must drop both.
    state_set("sp.provide:" + p, "notes.md\t3\t" + std::string(sha256_hex("n\n")) + "\nnotes.md\t4\t" +
                                     std::string(sha256_hex("")) + "\n");
    // The test enters in the middle of a cycle, so it sets the project, space and stamp itself
    // instead of letting a first step pick them.
    state_set("sync.proj", p);
    state_set("sync.space", "sp-" + p);
    state_set("sync.stamp", sync_space_stamp(p));
    core.force("/v1/space/provide", 429, R"({"error":"busy"})");
    ASSERT_TRUE(sync_provide_next(p));
    tarq::testing::wait_for_job("sync");
    // A single step both takes the 429 and starts the push, which is why the phase reads "push"
    // with no further step.
    sync_step();
    EXPECT_EQ(state_get("sp.provide:" + p), "");
    EXPECT_EQ(state_get("sync.phase"), "push");
    EXPECT_EQ(state_get("sync.path"), "notes.md");
}

TEST_F(Cycle, AWaitingPushIsNoFailure) {
    const std::string p = project("Waits", true);
    ws.write(p + "/notes.md", "n\n");
    state_set("sync.proj", p);
    state_set("sync.space", "sp-" + p);
    state_set("sync.stamp", sync_space_stamp(p));
    sync_state_load(p);
    // The status alone would count as a failure; "waiting" in the body makes it a delay. The push
    // counter and the wait stay empty, and sp.hold records the hash of the text that was held.
    core.force("/v1/space/push", 503, R"({"waiting":true})");
    sync_push_next(p);
    ASSERT_EQ(state_get("sync.phase"), "push");
    tarq::testing::wait_for_job("sync");
    sync_step();
    EXPECT_EQ(state_get("sync.phase"), "");
    EXPECT_EQ(state_get("sp.pfail:" + p), "");
    EXPECT_EQ(state_get("sp.wait:" + p), "");
    EXPECT_EQ(state_get("sp.hold:" + p + "/notes.md"), sha256_hex("n\n"));
    EXPECT_EQ(next(), kNow + 2);
}

TEST_F(Cycle, AnAnswerForAProjectRenamedMeanwhileIsDropped) {
    const std::string p = project("Renamed", true);
    core.post("/test/relay/put", "{\"space\":\"sp-Renamed\"," + json_pair("email", kPeer) + ",\"path\":\"t.md\",\"content\":\"t\\n\"}");
    // The delay keeps the pull's answer out long enough for the folder to be renamed under it.
    core.post("/test/relay/delay", R"({"path":"/v1/space/pull","seconds":1})");
    state_set("sync.next", "0");
    sync_step();
    ASSERT_EQ(state_get("sync.phase"), "pull");
    fs::rename(ws.at("Renamed"), ws.at("Renamed 2"));
    tarq::testing::wait_for_job("sync");
    core.post("/test/relay/delay", R"({"path":"/v1/space/pull","seconds":0})");
    // The answer did arrive in good order, so the missing t.md comes from dropping it and not from
    // a failed request.
    ASSERT_EQ(tarq::job_status("sync"), 200);
    sync_step();
    EXPECT_EQ(state_get("sync.phase"), "");
    // Writing the answer under the old name would have made this folder again.
    EXPECT_FALSE(fs::exists(ws.at("Renamed")));
    EXPECT_FALSE(fs::exists(ws.at("Renamed 2/t.md")));
    EXPECT_EQ(state_get("sp.fail:Renamed"), "");
}

TEST_F(Cycle, AnIdleWindowWakesJustAfterTheNextCycleIsDue) {
    // Half a second to go plus a margin of 0.05 gives 0.55. A later turn is capped at the 2 passed
    // in, and an overdue one still waits 0.05. While a phase is running, the due time is ignored.
    state_set("sync.next", std::to_string(kNow + 0.5));
    EXPECT_NEAR(sync_repaint_within(2), 0.55, 1e-6);
    state_set("sync.next", std::to_string(kNow + 10));
    EXPECT_EQ(sync_repaint_within(2), 2);
    state_set("sync.next", std::to_string(kNow - 10));
    EXPECT_EQ(sync_repaint_within(2), 0.05);
    state_set("sync.phase", "pull");
    EXPECT_EQ(sync_repaint_within(2), 2);
}

} // namespace
