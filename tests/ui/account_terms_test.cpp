// The terms screen as a new user meets it, under Xvfb against a local Core: after the e-mail
// sign-in the accept card, the full terms with the royalty chart, Accept into the workspace and no
// question on the next run; and Decline back to the sign-in screen.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

fs::path device_file(const StudioSession& studio) { return studio.home() / ".config" / "tarq" / "keys" / "device"; }

std::string terms_records(const LocalCore& core, const std::string& email) {
    return core.post("/test/terms_records", "{" + tarq::json_pair("email", email) + "}");
}

// Pixels in the rows that differ from the background (the top left corner's colour).
int drawn_pixels(const Ppm& shot, int from_row, int to_row) {
    const Pixel background = shot.at(0, 0);
    int count = 0;
    for (int y = from_row; y < std::min(to_row, shot.height); ++y)
        for (int x = 0; x < shot.width; ++x) {
            Pixel p = shot.at(x, y);
            count += std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 24;
        }
    return count;
}

TEST(AccountTerms, ANewUserAcceptsAfterSigningInAndIsNotAskedAgain) {
    StudioSession studio;
    studio.core().set_next_code("482916");
    UiRunResult run = studio.run(
        "wait 3; tap email address; type ada@example.org; tap Email me a sign-in code; wait 3;"
        "tap 6-digit code; type 482916; tap Sign in; wait 3; shot card.ppm;"
        "tap See full terms; wait 3; shot full.ppm; tap Accept; wait 3; run 1000; shot main.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    std::string records = terms_records(studio.core(), "ada@example.org");
    EXPECT_EQ(tarq::json_text(records, "accepted"), "[\"2026.1\"]") << records;
    EXPECT_EQ(tarq::json_text(records, "choices[0].choice"), "accept");
    // Accepting led on to the workspace.
    EXPECT_TRUE(fs::exists(studio.root() / "hello" / "main.tq"));

    // The accept card ends high on the window; the full terms go on with the chart and the examples.
    auto card = run.image("card.ppm"), full = run.image("full.ppm");
    ASSERT_TRUE(card && full);
    EXPECT_EQ(drawn_pixels(*card, 400, 650), 0);
    EXPECT_GT(drawn_pixels(*full, 400, 650), 1000);

    studio.core().clear_log();
    UiRunResult again = studio.run("wait 3; run 1000");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    std::string paths = studio.core().received_paths();
    EXPECT_TRUE(paths.starts_with("/v1/session\n/v1/terms\n")) << paths;
    EXPECT_EQ(paths.find("/v1/terms/"), std::string::npos) << paths;
}

TEST(AccountTerms, DeclineSignsOutToTheSignInScreen) {
    StudioSession studio;
    studio.sign_in("bob@example.org", false);
    // The sign-in screen's address field is there to tap only once Decline signed out.
    UiRunResult run = studio.run("wait 3; tap Decline; wait 3; shot signin.ppm; tap email address; wait 1");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    EXPECT_FALSE(fs::exists(device_file(studio)));
    std::string records = terms_records(studio.core(), "bob@example.org");
    EXPECT_EQ(tarq::json_text(records, "accepted"), "[]");
    EXPECT_EQ(tarq::json_text(records, "choices[0].choice"), "decline");
    EXPECT_FALSE(fs::exists(studio.root() / "hello"));
}

// The lowest row of the shot, between the columns, that holds anything but the background.
int lowest_drawn_row(const Ppm& shot, int from_x, int to_x) {
    const Pixel background = shot.at(0, 0);
    for (int y = shot.height - 1; y >= 0; --y)
        for (int x = from_x; x < to_x; ++x) {
            Pixel p = shot.at(x, y);
            if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 24)
                return y;
        }
    return -1;
}

// Pixels between the rows, left of from_x or right of to_x, that differ from the background.
int drawn_outside(const Ppm& shot, int from_row, int to_row, int from_x, int to_x) {
    const Pixel background = shot.at(0, 0);
    int count = 0;
    for (int y = from_row; y < std::min(to_row, shot.height); ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (x >= from_x && x < to_x)
                continue;
            Pixel p = shot.at(x, y);
            count += std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 24;
        }
    return count;
}

TEST(AccountTerms, TermsChangedAtAcceptShowTheNewVersionWithTheSentenceWhy) {
    StudioSession studio;
    studio.sign_in("cleo@example.org", false);
    // The Core refuses the first Accept: the terms changed since they were fetched.
    studio.core().force("/v1/terms/accept", 409, R"({"error":"terms_changed"})");
    UiRunResult run = studio.run("wait 3; shot before.ppm; tap Accept; wait 3; shot after.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    auto before = run.image("before.ppm"), after = run.image("after.ppm");
    ASSERT_TRUE(before && after);
    // The accept card grew by the sentence's line: boot fetched the terms again and kept it.
    const int middle = before->width / 2;
    EXPECT_GE(lowest_drawn_row(*after, middle - 200, middle + 200), lowest_drawn_row(*before, middle - 200, middle + 200) + 14);
    EXPECT_NE(studio.core().received_paths().find("/v1/terms\n/v1/terms/accept\n"), std::string::npos)
        << studio.core().received_paths();
}

TEST(AccountTerms, ALongTitleWrapsInsideTheAcceptCard) {
    StudioSession studio;
    studio.sign_in("dan@example.org", false);
    const std::string words = "Terms of use, royalties and everything about publishing the apps you build here";
    ASSERT_EQ(words.size(), 79u);
    studio.core().post("/test/terms_set", "{" + tarq::json_pair("title", words) + "}");
    UiRunResult run = studio.run("wait 3; shot card.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto card = run.image("card.ppm");
    ASSERT_TRUE(card);
    // The card keeps its 440 points in the middle of the window: nothing is drawn beside it.
    const int middle = card->width / 2;
    EXPECT_EQ(drawn_outside(*card, 100, 500, middle - 232, middle + 232), 0);
}

} // namespace
