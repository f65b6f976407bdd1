// Check as a user does it, under Xvfb against a local Core: ctrl+shift+k shows the problem of a
// broken line in the output panel; once the file is mended on disk the next Check finds none; Clear
// brings the panel's hint back.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// The left part of the output panel's box: above the status line, right of the project library.
struct Band {
    int x0, y0, x1, y1;
};
// Its caption row (and the spinner there) is left out.
Band output_band(const Ppm& shot) { return {262, shot.height - 26 - 160, 600, shot.height - 34}; }

int differing(const Ppm& a, const Ppm& b, const Band& band) {
    int n = 0;
    for (int y = band.y0; y < band.y1; ++y)
        for (int x = band.x0; x < band.x1; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

std::vector<std::string> check_bodies(const LocalCore& core) {
    std::vector<std::string> bodies;
    for (const auto& request : core.received())
        if (request.path == "/v1/check")
            bodies.push_back(request.body);
    return bodies;
}

TEST(ProjectsCheck, ShortcutShowsTheProblemThenNoneAndClearBringsTheHintBack) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    fs::create_directories(main.parent_path());
    std::ofstream(main) << "fn main():\n    print(\"hi\"\n";

    UiRunResult broken = studio.run("wait 3; run 500; shot hint.ppm; key ctrl+shift+k; run 2500; shot problem.ppm");
    ASSERT_EQ(broken.exit_code, 0) << broken.err;
    ASSERT_EQ(check_bodies(studio.core()).size(), 1u) << studio.core().received_paths();
    EXPECT_NE(check_bodies(studio.core())[0].find("print(\\\"hi\\\"\\n"), std::string::npos);

    std::ofstream(main) << "fn main():\n    print(\"hi\")\n";
    studio.core().clear_log();
    UiRunResult mended = studio.run(
        "wait 3; key ctrl+shift+k; run 2500; shot clean.ppm; tap Clear; wait 3; run 500; shot cleared.ppm");
    ASSERT_EQ(mended.exit_code, 0) << mended.err;
    ASSERT_EQ(check_bodies(studio.core()).size(), 1u);
    EXPECT_NE(check_bodies(studio.core())[0].find("print(\\\"hi\\\")\\n"), std::string::npos);

    auto hint = broken.image("hint.ppm"), problem = broken.image("problem.ppm");
    auto clean = mended.image("clean.ppm"), cleared = mended.image("cleared.ppm");
    ASSERT_TRUE(hint && problem && clean && cleared);
    const Band band = output_band(*hint);
    EXPECT_GT(differing(*hint, *problem, band), 100) << "the problem replaces the hint";
    EXPECT_GT(differing(*problem, *clean, band), 100) << "no problems replaces the problem";
    EXPECT_EQ(differing(*hint, *cleared, band), 0) << "Clear brings the hint back";
}

} // namespace
