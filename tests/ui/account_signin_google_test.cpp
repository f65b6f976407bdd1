// Signing in with Google the way a new user does, under Xvfb: the browser stand-in follows Studio's
// address to the local Core's authorization page and comes back to Studio's loopback port.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

fs::path device_file(const StudioSession& studio) { return studio.home() / ".config" / "tarq" / "keys" / "device"; }

UiRunOptions google_run(const StudioSession& studio, std::string script) {
    return {.script = std::move(script), .env = {{"TARQ_GOOGLE_AUTH_URL", studio.core().url() + "/o/oauth2/v2/auth"}}};
}

TEST(AccountSigninGoogle, ContinueWithGoogleSignsInWithTheAccountChosenThere) {
    StudioSession studio;
    studio.opener().follow();
    studio.core().post("/test/google", R"({"email":"ada@example.org"})");
    UiRunResult run = studio.run(google_run(studio, "wait 3; tap Continue with Google; wait 5; run 6000; shot main.ppm"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    auto opened = studio.opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(studio.core().url() + "/o/oauth2/v2/auth?client_id=")) << opened[0];
    auto pages = studio.opener().wait_for_pages(1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].body.find("All set"), std::string::npos) << pages[0].body;
    EXPECT_TRUE(studio.core().received_paths().starts_with("/v1/auth/google\n/v1/session\n/v1/terms\n"))
        << studio.core().received_paths();
    EXPECT_EQ(tarq::json_text(read_file(device_file(studio)), "email"), "ada@example.org");
    EXPECT_EQ(read_file(studio.root() / ".tarq" / "settings.txt"), "acct.last=ada@example.org\n");
}

TEST(AccountSigninGoogle, TheWaitCardShowsUntilCancel) {
    StudioSession studio;
    studio.opener().follow();
    // No account chosen ahead: the browser stays on the chooser page.
    UiRunResult run = studio.run(google_run(
        studio, "wait 3; tap Continue with Google; wait 2; shot wait.ppm; tap Cancel; wait 1; tap Email me a sign-in code"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // "Cancel" was there to tap, and then the start card again.
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    ASSERT_TRUE(run.image("wait.ppm"));
    auto pages = studio.opener().wait_for_pages(1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].body.find("Choose an account"), std::string::npos) << pages[0].body;
    EXPECT_EQ(studio.core().received_paths().find("/v1/auth/google"), std::string::npos);
    EXPECT_FALSE(fs::exists(device_file(studio)));
}

} // namespace
