#pragma once
// What the developer-mode tests share: a signed-in developer of the one local Core in a fresh
// workspace, with Studio's clock fixed, and waiting for a Core request to be answered.
#include "studio/shell/shell.h"
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarq::testing {

// Every key developer mode reads or writes, emptied before and after each test.
inline constexpr const char* kDeveloperKeys[] = {
    "se.role",   "se.role.asked", "se.role.seen", "se.role.retry", "se.normal",   "se.phase",    "se.state",
    "se.next",   "se.st.phase",   "se.lastnote",  "se.req.next",   "se.req.fail", "se.dl",       "se.ob",
    "se.ob.i",   "se.ob.phase",   "se.ob.res",    "se.alert",      "se.al.next",  "se.al.phase", "se.hist",
    "se.hist.phase", "se.histpop", "dialog",      "dialog.text",   "output",      "update",      "cc.ready",
    "core.token", "core.token_exp", "proj",       "file",          "tabs"};

class DeveloperTest : public ::testing::Test {
protected:
    static constexpr double kStart = 1700000000.5;

    void SetUp() override {
        core();
        tarq::keychain_reset_for_tests();
        clear_keys();
        studio::studio_now_set(kStart);
        core().post("/test/studio_source", "{}");
        core().post("/test/studio_script", "{\"script\":[]}");
    }
    void TearDown() override {
        for (const char* job : {"se-role", "se-src", "se-submit", "se-status", "se-dl", "se-ob", "se-alerts", "se-hist"})
            wait_for_job(job);
        clear_keys();
        studio::studio_now_set(std::nullopt);
    }
    static void clear_keys() {
        for (const char* key : kDeveloperKeys)
            tarq::state_set(key, "");
    }
    static LocalCore& core() { return process_local_core(); }
    // Signed in with the role already taken, so dev_step asks nothing of it.
    void sign_in_as(const std::string& role, const std::string& email = "dev@example.com") {
        tarq::keychain_set("device", core().device_record(email));
        core().set_role(email, role);
        tarq::state_set("se.role", role);
        tarq::state_set("se.role.asked", "1");
        tarq::state_set("se.role.seen", "1");
    }
    // One step that starts or finds the job, its answer, then the step that takes it.
    static void step_through(const char* job) {
        studio::dev_step();
        wait_for_job(job);
        studio::dev_step();
    }
    static void at(double offset) { studio::studio_now_set(kStart + offset); }

    TempWorkspace m_workspace;
};

} // namespace tarq::testing
