// Signing in by e-mailed code the way a new user does, under Xvfb against a local Core.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// Drives the e-mail sign-in through a UI script, then checks it from outside: the script's
// complaints, the requests the local Core logged and the files left in HOME. The Core is told its
// next code before each run, so the script can type a matching or a wrong one. Both tests look at
// the device file, which must exist only after the right code.
fs::path device_file(const StudioSession& studio) { return studio.home() / ".config" / "tarq" / "keys" / "device"; }

TEST(AccountSigninEmail, TheRightCodeSignsInAndBootsIntoTheWorkspace) {
    StudioSession studio;
    studio.core().set_next_code("482916");
    UiRunResult run = studio.run(
        "wait 3; tap email address; type  Ada@Example.org ; tap Email me a sign-in code; wait 3; shot code.ppm;"
        "tap 6-digit code; type 482916; tap Sign in; wait 3; run 1000; shot main.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    // Only the start of the log is compared, since the workspace may send more requests once it is
    // open.
    EXPECT_TRUE(studio.core().received_paths().starts_with(
        "/v1/auth/email/start\n/v1/auth/email/verify\n/v1/session\n/v1/terms\n"))
        << studio.core().received_paths();
    auto received = studio.core().received();
    ASSERT_GE(received.size(), 2u);
    // The script types the address with spaces around it and a capital A and E; the request must
    // carry it trimmed and in lower case.
    EXPECT_EQ(tarq::json_text(received[0].body, "email"), "ada@example.org");
    EXPECT_EQ(tarq::json_text(received[1].body, "code"), "482916");
    std::string record = read_file(device_file(studio));
    EXPECT_EQ(tarq::json_text(record, "email"), "ada@example.org");
    // Masking with all leaves the nine permission bits and three special ones, so exactly 0600
    // passes.
    EXPECT_EQ(fs::status(device_file(studio)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(studio.root() / ".tarq" / "settings.txt"), "acct.last=ada@example.org\n");
    EXPECT_TRUE(studio.opened().empty());
}

TEST(AccountSigninEmail, AWrongCodeKeepsTheCodeCard) {
    StudioSession studio;
    studio.core().set_next_code("482916");
    UiRunResult run = studio.run(
        "wait 3; tap email address; type ada@example.org; tap Email me a sign-in code; wait 3;"
        "tap 6-digit code; type 111111; tap Sign in; wait 3; tap Use a different email; wait 2");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // "Use a different email" was there to tap: the code card stayed after the wrong code.
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    // The whole log is compared here: a session request after the refused code would fail the
    // test.
    EXPECT_EQ(studio.core().received_paths(), "/v1/auth/email/start\n/v1/auth/email/verify\n");
    EXPECT_EQ(studio.core().received()[1].status, 401);
    EXPECT_FALSE(fs::exists(device_file(studio)));
    EXPECT_FALSE(fs::exists(studio.home() / "Desktop"));
}

} // namespace
