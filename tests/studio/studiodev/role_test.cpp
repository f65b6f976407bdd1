// The developer role against the local Core: asked once per signed-in run, taken once, asked again
// a minute after a failure; which roles make a developer and when developer mode shows.
#include "studio/studiodev/studiodev.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Drives the role request by hand and checks the state keys that carry it. One role_step sends the
// request and sets "se.role.asked"; a later one takes the answer into "se.role", or puts a time
// into "se.role.retry" after a failure. is_developer and dev_mode_active work from the stored
// values. The clock is fixed so that the retry time can be compared exactly, and the keys are
// emptied between rounds because they belong to the process, not to one test.
constexpr const char* kRoleKeys[] = {"se.role", "se.role.asked", "se.role.seen", "se.role.retry", "se.normal",
                                     "cc.ready", "core.token", "core.token_exp"};

using tarq::testing::wait_for_job;

class Role : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        tarq::keychain_reset_for_tests();
        for (const char* key : kRoleKeys)
            state_set(key, "");
        // The half second shows that the retry time keeps its fraction: a failure now gives
        // 1700000060.5.
        studio_now_set(1700000000.5);
    }
    // The wait comes first, so that an answer still under way can't reach the next test; then the
    // fixed clock is given up.
    void TearDown() override {
        wait_for_job("se-role");
        studio_now_set(std::nullopt);
    }
    static LocalCore& core() { return process_local_core(); }
    static void sign_in(const std::string& email) { tarq::keychain_set("device", core().device_record(email)); }
    // The step that starts the request, then the one that takes its answer.
    static void ask() {
        role_step();
        // The second step could otherwise come before the answer and have nothing to take.
        wait_for_job("se-role");
        role_step();
    }

private:
    TempWorkspace m_workspace{false};
};

TEST(DeveloperRole, WhichRolesMakeADeveloperAndWhenTheModeShows) {
    // The role has to match exactly: "Developer" and "developer " make no developer. The mode is
    // hidden by "1" alone, so " 1" leaves it active, and hiding it doesn't take the role away.
    struct Case {
        const char* role;
        const char* normal;
        bool developer;
        bool active;
    } cases[] = {
        {"developer", "", true, true}, {"owner", "", true, true},   {"developer", "1", true, false},
        {"owner", " 1", true, true},   {"Developer", "", false, false}, {"user", "", false, false},
        {"", "", false, false},        {"developer ", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + "/" + c.normal);
        state_set("se.role", c.role);
        state_set("se.normal", c.normal);
        EXPECT_EQ(is_developer(), c.developer);
        EXPECT_EQ(dev_mode_active(), c.active);
    }
    state_set("se.role", "");
    state_set("se.normal", "");
}

TEST_F(Role, TheCoresRoleIsTakenOnce) {
    struct Case {
        const char* email;
        const char* role; // nullptr: the Core's default
        bool developer;
    } cases[] = {
        {"role-dev@example.com", "developer", true},
        {"role-owner@example.com", "owner", true},
        {"role-cap@example.com", "Developer", false},
        {"role-user@example.com", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        for (const char* key : kRoleKeys)
            state_set(key, "");
        if (c.role)
            core().set_role(c.email, c.role);
        sign_in(c.email);
        // Set so that the check below can see the new role empty it.
        state_set("cc.ready", "1");
        ask();
        // The word is stored as it came: "Developer" stands in "se.role" and still makes no
        // developer.
        EXPECT_EQ(state_get("se.role"), c.role ? c.role : "user");
        EXPECT_EQ(is_developer(), c.developer);
        EXPECT_EQ(state_get("se.role.asked"), "1");
        EXPECT_EQ(state_get("se.role.seen"), "1");
        EXPECT_EQ(state_get("se.role.retry"), "");
        EXPECT_EQ(state_get("cc.ready"), "");
        // Emptied, so the log can only hold what the next step sends.
        core().clear_log();
        role_step();
        EXPECT_EQ(core().received_paths(), "") << "a successful answer is not asked again";
    }
}

TEST_F(Role, ASignedOutUserIsNotAsked) {
    core().clear_log();
    role_step();
    // No device record means no request, and the mark for having asked is not used up.
    EXPECT_EQ(state_get("se.role.asked"), "");
    EXPECT_EQ(core().received_paths(), "");
}

TEST_F(Role, AFailedAnswerKeepsTheRoleAndAsksAgainAMinuteLater) {
    // Only the 403 drops the token; the 500 and the two unusable 200 answers keep it.
    struct Case {
        const char* what;
        int status;
        const char* body;
        bool drops_token;
    } cases[] = {
        {"server error", 500, "{}", false},
        {"refused", 403, "{}", true},
        {"not JSON", 200, "role: developer", false},
        {"no role", 200, "{\"name\":\"x\"}", false},
    };
    sign_in("role-fail@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* key : {"se.role.asked", "se.role.seen", "se.role.retry"})
            state_set(key, "");
        studio_now_set(1700000000.5);
        // Differs from the Core's default "user", so a failed answer that touched the role would
        // show.
        state_set("se.role", "developer");
        core().force("/v1/studio/role", c.status, c.body);
        ask();
        const bool token_dropped = state_get("core.token").empty();
        EXPECT_EQ(token_dropped, c.drops_token);
        EXPECT_EQ(state_get("se.role"), "developer");
        EXPECT_EQ(state_get("se.role.retry"), "1700000060.5");

        core().clear_log();
        // Exactly 60 seconds is still too early: the retry time has to be passed, as 1700000060.6
        // does.
        studio_now_set(1700000060.5);
        role_step();
        EXPECT_EQ(core().received_paths(), "") << "not before the minute has passed";
        studio_now_set(1700000060.6);
        role_step(); // emptied and asked again in the same pass
        EXPECT_EQ(state_get("se.role.retry"), "");
        EXPECT_EQ(state_get("se.role.asked"), "1");
        wait_for_job("se-role");
        role_step();
        // The forced answer was used up by the first request, so this one gets the Core's default
        // role.
        EXPECT_EQ(state_get("se.role"), "user");
        // Only the end is compared, since other requests, such as one for a new token after the
        // 403, may come before it.
        EXPECT_TRUE(core().received_paths().ends_with("/v1/studio/role\n")) << core().received_paths();
    }
}

} // namespace
