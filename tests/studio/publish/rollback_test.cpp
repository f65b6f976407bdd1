// Rollback and the preview of a kept version in-process against a real local Core: the record
// rewritten with only its version changed, the builds sent from the version's folder, refusals.
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::read_file;
using tarq::testing::ScopedEnv;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Version 3 is live, and its note holds escaped quotes. Comparing the file byte for byte then
// shows any change in spacing, key order or escapes.
constexpr const char* kRecord =
    R"({"version":3,"history":[{"v":"1","note":"first","when":"1700000001"},{"v":"2","note":"","when":"1700000002"},)"
    R"({"v":"3","note":"third \"q\"","when":"1700000003"}]})";

// Each version prints its own number and the draft prints "draft", so the body of a compile
// request tells which folder its sources came from.
std::string main_of(int v) { return "fn main():\n    print(\"v" + std::to_string(v) + "\")\n"; }

// Steps the desktop app until it is idle; false when it never was.
bool settle() {
    // The steady clock keeps the 30 second limit right even if the system time is changed during
    // the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // No window draws frames here, so nothing moves the desktop app's build along unless this
        // loop steps it.
        desktop_app_step();
        // Both keys must be empty, since a build that is still queued means there is work to come
        // even when no phase is set.
        if (state_get("app.phase").empty() && state_get("app.queued").empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The Core logs other requests too, so tests that count builds look at this path alone. An empty
// result means that nothing was sent to be built.
std::vector<tarq::testing::LoggedRequest> compiles(const LocalCore& core) {
    std::vector<tarq::testing::LoggedRequest> found;
    for (const auto& request : core.received())
        if (request.path == "/v1/compile")
            found.push_back(request);
    return found;
}

// One Core serves the whole process while each test has its own workspace, so SetUp clears what
// could carry over: keychain, token, state keys, forced answers and the log.
class KeptVersion : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record("ada@example.com"));
        // The token goes together with the keychain, so that one obtained in an earlier test is
        // not used beside the new device record.
        for (const char* key : {"proj", "output", "core.token", "core.token_exp", "phase", "t0", "view", "app.phase",
                                "app.queued", "override.path", "lv:hello", "lv:hello:t", "chg:hello:t"})
            state_set(key, "");
        toasts_clear();
        // Lifts answers an earlier test may have forced. The log is cleared after it, so a test
        // counts its own requests.
        core().post("/test/unforce", "{}");
        core().clear_log();
        ws.write("hello/main.tq", "fn main():\n    print(\"draft\")\n");
        ws.write("hello/.tarq/live.json", kRecord);
        for (int v = 1; v <= 3; ++v)
            ws.write("hello/.tarq/versions/v" + std::to_string(v) + "/main.tq", main_of(v));
        state_set("proj", "hello");
    }
    void TearDown() override {
        // A build still under way would finish during the next test, so it is waited for before
        // the phase is emptied.
        tarq::testing::wait_for_job("compile");
        state_set("phase", "");
    }
    static LocalCore& core() { return tarq::testing::process_local_core(); }
    TempWorkspace ws;
    // Declared after the workspace because the initialisers read its home. Members are destroyed
    // in reverse, so the variables are put back before the workspace goes.
    ScopedEnv data_home{"XDG_DATA_HOME", ws.home().str() + "/.local/share"};
    ScopedEnv config_home{"XDG_CONFIG_HOME", ws.home().str() + "/.config"};
};

TEST_F(KeptVersion, RollbackRewritesOnlyTheVersionAndBuildsFromItsFolder) {
    version_rollback("hello", 1);
    std::string expected = kRecord;
    // The searched text, quotes and colon included, is 11 characters long and is replaced by one
    // of equal length. The history uses the key "v", so the first match is the live version.
    expected.replace(expected.find("\"version\":3"), 11, "\"version\":1");
    EXPECT_EQ(read_file(ws.at("hello/.tarq/live.json")), expected);
    EXPECT_EQ(live_version_get("hello"), 1);
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts()[0], icon("rocket") + "  v1 of hello is live again");
    EXPECT_TRUE(state_get("output").starts_with("v1 of hello is live again. Updating the desktop app to v1…"))
        << state_get("output");
    // The rollback has already returned with the record rewritten; the build it asked for gets
    // done in these steps.
    ASSERT_TRUE(settle());
    const auto sent = compiles(core());
    ASSERT_EQ(sent.size(), 1u);
    // The body is JSON, so the quotes in the source arrive with a backslash before each:
    // print(\"v1\").
    EXPECT_NE(sent[0].body.find("print(\\\"v1\\\")"), std::string::npos) << sent[0].body;
    EXPECT_EQ(sent[0].body.find("draft"), std::string::npos) << sent[0].body;
}

TEST_F(KeptVersion, RollbackRefusesAVersionWithoutItsFiles) {
    // The record goes on listing v2, so the refusal has to come from the missing folder.
    fs::remove_all(ws.at("hello/.tarq/versions/v2"));
    version_rollback("hello", 2);
    EXPECT_EQ(read_file(ws.at("hello/.tarq/live.json")), kRecord);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{icon("warning") + "  v2 can't be made live here (its files "
                                                                        "aren't available), so nothing was changed"});
    EXPECT_EQ(state_get("app.phase"), "");
    EXPECT_TRUE(compiles(core()).empty());
}

TEST_F(KeptVersion, PreviewSendsTheVersionsSourcesWithoutTheOverride) {
    // The override names the draft's main.tq. Had it stayed in force, the draft could have been
    // built in place of v2, so the preview must empty it.
    state_set("override.path", "hello/main.tq");
    version_preview("hello", 2);
    EXPECT_EQ(state_get("override.path"), "");
    // Checked before the wait: the phase, view and message are set by the call itself, not by the
    // finished job.
    EXPECT_EQ(state_get("phase"), "compiling");
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_EQ(state_get("output"), "Building live version v2 of hello…");
    tarq::testing::wait_for_job("compile");
    const auto sent = compiles(core());
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared. The path is relative to the version's folder, so it reads
    // main.tq with no trace of .tarq/versions/v2.
    EXPECT_EQ(sent[0].body, "{\"files\":{\"main.tq\":" + json_quote(main_of(2)) +
                                R"(},"main":"main.tq","app":"hello","target":"linux","pack":"zip"})");

    toasts_clear();
    core().clear_log();
    // The phase is set by hand and no job runs, so a refusal can depend on this key alone.
    for (const char* phase : {"checking", "running", "compiling"}) {
        state_set("phase", phase);
        version_preview("hello", 1);
        EXPECT_EQ(toast_texts().back(), "Wait for the current check or run to finish");
        // A refused preview must leave the phase to the work that owns it; overwriting it would
        // make that work look finished or different.
        EXPECT_EQ(state_get("phase"), phase);
    }
    state_set("phase", "");
    EXPECT_TRUE(compiles(core()).empty());
}

} // namespace
