// Studio's first frames under Xvfb against a local Core: what boot leaves for a signed-out and a
// signed-in user.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

TEST(ShellBoot, SignedOutShowsSignInAndMakesNothing) {
    StudioSession studio;
    UiRunResult run = studio.run("wait 3; shot signin.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(studio.home() / "Desktop"));
    EXPECT_TRUE(studio.core().received().empty());
    ASSERT_TRUE(run.image("signin.ppm"));
}

TEST(ShellBoot, SignedInWithTermsAcceptedPreparesTheWorkspace) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    UiRunResult run = studio.run("wait 3; run 1000; shot main.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(studio.root() / "hello" / "main.tq"));
    EXPECT_TRUE(fs::is_regular_file(studio.root() / "hello" / "How-to.tqp"));
    // The main screen's first frame asks for the developer role and the space list beside the version
    // check, and checks the opened project in the background, and the assistant fetches the language
    // guide, in any order.
    std::string paths = studio.core().received_paths();
    if (const std::size_t guide = paths.find("/v1/guide\n"); guide != std::string::npos)
        paths.erase(guide, 10);
    for (const std::string request : {"/v1/studio/role\n", "/v1/space/list\n", "/v1/autocheck\n"}) {
        const std::size_t at = paths.find(request);
        ASSERT_NE(at, std::string::npos) << paths;
        paths.erase(at, request.size());
    }
    EXPECT_EQ(paths, "/v1/session\n/v1/terms\n/v1/version\n");
    EXPECT_TRUE(studio.opened().empty());
}

} // namespace
