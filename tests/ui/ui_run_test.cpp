/*
 * Checks what the window tests rest on: turning a raw screenshot into pixels, and running a
 * program in a display with a private home and folder. A stub program reports on stderr what it
 * was started with, so the session tests read its surroundings back from the result. Runs of one
 * session share the home, but not the settings passed to a single run.
 */
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

using namespace tarq::testing;

TEST(PpmParse, ReadsRawPicturesAndRefusesBrokenOnes) {
    // The lengths are given explicitly: 11 bytes of header, then 2 x 2 pixels of 3 bytes each.
    auto ppm = ppm_parse(std::string("P6\n2 2\n255\n", 11) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    ASSERT_TRUE(ppm);
    EXPECT_EQ(ppm->width, 2);
    EXPECT_EQ(ppm->height, 2);
    // Rows follow one another from the top, so pixel (x, y) starts at byte 3 * (y * 2 + x): 3 for
    // (1, 0) and 6 for (0, 1).
    EXPECT_EQ(ppm->at(1, 0), (Pixel{4, 5, 6}));
    EXPECT_EQ(ppm->at(0, 1), (Pixel{7, 8, 9}));
    EXPECT_THROW(ppm->at(2, 0), std::out_of_range);

    // These are C strings, which end at the first zero byte, so pixel bytes added here must not be
    // zero.
    const char* broken[] = {
        "",
        "P5\n1 1\n255\n\x01",
        "P6\n1 1\n255\n\x01\x02",             // too few bytes
        "P6\n1 1\n255\n\x01\x02\x03\x04",     // too many
        "P6\n1 1\n65535\n\x01\x02\x03",
        "P6\n0 1\n255\n",
        "P6\n1\n255\n\x01\x02\x03",
    };
    for (const char* bytes : broken) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(ppm_parse(bytes));
    }
}

TEST(UiSession, RunsTheProgramInADisplayWithAPrivateHomeAndFolder) {
    UiSession session(test_program("ui_run_stub"));
    UiRunResult result = session.run(
        UiRunOptions{.script = "tap Go; wait 2", .frames = 3, .shot = "final.ppm", .env = {{"UI_STUB_EXTRA", "yes"}}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("home=" + session.home().string() + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cwd=" + session.folder().string() + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("display=set\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("frames=3\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("extra=yes\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.script_lines(), std::vector<std::string>{"TARQ_UI_SCRIPT: script=tap Go; wait 2"});
    auto image = result.image("final.ppm");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->at(0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(image->at(1, 0), (Pixel{0, 0, 255}));
    // A picture that was never taken comes back empty instead of failing the run.
    EXPECT_FALSE(result.image("missing.ppm"));

    // Unset settings stay unset in a later run over the same home.
    UiRunResult second = session.run("");
    EXPECT_NE(second.err.find("frames=(unset)\n"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("TARQ_UI_SCRIPT: script=(unset)"), std::string::npos) << second.err;
}

TEST(UiSession, KillsAProgramThatOutstaysItsTimeout) {
    UiSession session(test_program("ui_run_stub"));
    UiRunResult result = session.run(UiRunOptions{.env = {{"UI_STUB_HANG", "1"}}, .timeout_s = 3});
    // A killed program is reported as a shell would do it, 128 plus the signal's number: SIGKILL
    // is 9, which gives 137.
    EXPECT_EQ(result.exit_code, 128 + 9) << result.err;
}
