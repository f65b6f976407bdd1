// A teammate's version put into the local Core's relay, pulled on job "sync" as Studio signs it,
// and applied: it lands on disk and in an open tab, and the same answer applied again changes nothing.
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

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::json_pair;
using tarq::state_get;
using tarq::state_set;

namespace {

using tarq::testing::wait_for_job;

// One version is pulled twice. The first answer must reach the disk, the open tab and the sync
// keys. The second must change neither the file nor the saved sync state.
TEST(RelayPull, APulledVersionLandsOnDiskAndInTheOpenTabOnce) {
    LocalCore& core = process_local_core();
    TempWorkspace ws;
    tarq::keychain_reset_for_tests();
    state_set("core.token", "");
    // The pull goes out under this device record; the token was emptied so that none from an
    // earlier test is used.
    tarq::keychain_set("device", core.device_record("ada@example.com"));
    core.post("/test/relay/make", R"({"space":"garden-1","members":["ada@example.com","bob@example.com"]})");
    core.post("/test/relay/put", R"({"space":"garden-1","email":"bob@example.com","path":"notes.md","content":"bob's notes\n"})");
    // The file ends in a newline but the relay's space is plain "garden-1", so project_space_id
    // must return the id without it.
    ws.write("Garden/.tarq/space.txt", "garden-1\n");
    sync_state_load("Garden");
    // An open tab whose buffer equals its saved text has no unsaved typing, so the pulled text may
    // replace it.
    state_set("loaded:Garden/notes.md", "1");
    state_set("buf:Garden/notes.md", "");
    state_set("saved:Garden/notes.md", "");

    auto pull_and_apply = [&] {
        // Asks from 0 both times, so the second answer contains the same version again and is not
        // empty.
        core_request("sync", "/v1/space/pull",
                     "{" + json_pair("space", project_space_id("Garden")) + ",\"since\":0," + json_pair("file", "notes.md") + "}");
        wait_for_job("sync");
        // A failed ASSERT leaves only this lambda; the test itself goes on to the checks after the
        // call.
        ASSERT_EQ(tarq::job_status("sync"), 200) << tarq::job_result("sync");
        EXPECT_TRUE(sync_apply_pull("Garden", tarq::job_result("sync"), 200));
    };
    pull_and_apply();
    EXPECT_EQ(read_file(ws.at("Garden/notes.md")), "bob's notes\n");
    EXPECT_EQ(state_get("buf:Garden/notes.md"), "bob's notes\n");
    EXPECT_EQ(state_get("sp.rev:Garden/notes.md"), "1");
    EXPECT_EQ(state_get("sp.seq:Garden"), "1");
    // The file named in the pull comes back as the place where this member is.
    EXPECT_EQ(state_get("space.here:Garden"), "ada@example.com\tnotes.md\n");
    EXPECT_EQ(state_get("space.list:Garden"), "ada@example.com\nbob@example.com\n");

    // Taken after the first pull. Rewriting the same text would still move this time, so comparing
    // content alone would not notice a needless write.
    const auto written = std::filesystem::last_write_time(ws.at("Garden/notes.md"));
    const std::string sync_file = read_file(ws.at("Garden/.tarq/sync.txt"));
    pull_and_apply();
    EXPECT_EQ(std::filesystem::last_write_time(ws.at("Garden/notes.md")), written);
    EXPECT_EQ(read_file(ws.at("Garden/.tarq/sync.txt")), sync_file);
    EXPECT_EQ(state_get("sp.sha:Garden/notes.md"), tarq::sha256_hex("bob's notes\n"));
    // Closes the tab again in the process-wide state, for the tests that run after this one.
    state_set("loaded:Garden/notes.md", "");
}

} // namespace
