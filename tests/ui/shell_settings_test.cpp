// The settings page as a user goes through it, under Xvfb against a local Core: the gear opens it,
// Light turns the window light at once, the terms open and close, sign-out leads to the sign-in
// screen, and after the next sign-in the saved theme is light again.
#include "tests/support/studio_session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const Pixel kDarkFill{20, 21, 27};
const Pixel kLightFill{244, 242, 239};

// Pixels of the box from (x0, y0) to (x1, y1) that differ from the centre's background, which the
// point 60 pixels above the window's bottom edge shows.
int drawn_pixels(const Ppm& shot, int x0, int y0, int x1, int y1) {
    return pixels_unlike(shot, x0, y0, x1, y1, shot.at(shot.width / 2, shot.height - 60), 24);
}

TEST(ShellSettings, AppearanceTermsAndSignOutAsAUserGoesThroughThem) {
    StudioSession studio;
    studio.sign_in("ada@example.org");
    UiRunResult run = studio.run(
        "wait 3; tap Settings; wait 2; shot dark.ppm; tap Light; wait 2; shot light.ppm;"
        "tap View License & Royalties; wait 3; shot license.ppm; tap Close; wait 2; shot back.ppm;"
        "tap Sign out on this device; wait 3; shot signin.ppm; tap email address; wait 1");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    auto dark = run.image("dark.ppm"), light = run.image("light.ppm"), license = run.image("license.ppm"),
         back = run.image("back.ppm");
    ASSERT_TRUE(dark && light && license && back);
    // The top bar's fill, before and right after the tap on Light.
    EXPECT_EQ(dark->at(dark->width / 2, 20), kDarkFill);
    EXPECT_EQ(light->at(light->width / 2, 20), kLightFill);
    // Across the bottom of the page column: the settings page, scrolled to the terms card, shows its
    // last cards there, while the terms end above it.
    EXPECT_GT(drawn_pixels(*back, 500, 760, 1200, 860), 1000);
    EXPECT_EQ(drawn_pixels(*license, 500, 760, 1200, 860), 0);
    // Signed out: the record is gone, the choice of theme stays.
    EXPECT_FALSE(fs::exists(studio.home() / ".config" / "tarq" / "keys" / "device"));
    EXPECT_EQ(read_file(studio.root() / ".tarq" / "settings.txt"), "theme=Light\n");

    // Another account signs in on the next run, and the workspace opens light.
    studio.core().set_next_code("135790");
    studio.core().accept_terms("bob@example.org");
    UiRunResult again = studio.run(
        "wait 3; tap email address; type bob@example.org; tap Email me a sign-in code; wait 3;"
        "tap 6-digit code; type 135790; tap Sign in; wait 3; shot main.ppm");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.script_lines(), std::vector<std::string>{}) << again.err;
    auto main = again.image("main.ppm");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->at(main->width / 2, 20), kLightFill);
    EXPECT_TRUE(fs::exists(studio.home() / ".config" / "tarq" / "keys" / "device"));
}

} // namespace
