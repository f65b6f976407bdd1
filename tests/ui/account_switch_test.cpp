// Another account signs in on a computer where the first one had a shared project open, under
// Xvfb against a local Core: nothing of the first account's project stays open or is sent.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

TEST(AccountSwitch, TheOlderAccountsSharedFileIsClosedAndNeverSent) {
    StudioSession studio;
    studio.sign_in("ada@example.org");
    // As ada's own sign-in on this computer left it.
    write_file(studio.root() / ".tarq" / "settings.txt", "acct.last=ada@example.org\n");
    write_file(studio.root() / "team" / "main.tq", "# ada's shared work\n");
    write_file(studio.root() / "team" / ".tarq" / "space.txt", "sp-1\n");
    studio.core().set_next_code("482916");
    // Boot opens team/main.tq; ada signs out, grace signs in, accepts the terms and presses Check.
    UiRunResult run = studio.run(
        "wait 3; shot ada.ppm; tap Settings; wait 2; tap Sign out on this device; wait 3;"
        "tap email address; type grace@example.org; tap Email me a sign-in code; wait 3;"
        "tap 6-digit code; type 482916; tap Sign in; wait 3; tap Accept; wait 3; run 1000;"
        "tap Check; run 3000; shot grace.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    EXPECT_FALSE(fs::exists(studio.root() / "team"));
    // Only grace pressed Check (ada's own autocheck may have sent her file under her session).
    int checks = 0;
    for (const auto& request : studio.core().received()) {
        if (request.path != "/v1/check")
            continue;
        ++checks;
        EXPECT_EQ(request.body.find("ada's shared work"), std::string::npos) << request.body;
    }
    EXPECT_EQ(checks, 1);
    // Nothing wrote the closed tab back: the folder stays gone.
    EXPECT_FALSE(fs::exists(studio.root() / "team" / "main.tq"));
}

} // namespace
