// Advances, the offer of a newer Studio and the What's-new notice under Xvfb: the thank-you box, the
// notice box from the top bar, and the notice remembered as seen in the next run.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;

namespace {

// Pixels of the strip that differ from its first pixel: how much the bar shows there.
int ink(const Ppm& shot, int x0, int x1, int y0, int y1) {
    const Pixel fill = shot.at(x0, y0);
    int count = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            count += shot.at(x, y) != fill;
    return count;
}

TEST(ShellNotices, ThankYouThenWhatsNewAndTheNoticeStaysSeen) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    studio.core().set_studio_version("9.0.0");
    studio.core().set_notice("0.9.3", "Tarq 0.9.3", "Loops are faster.", "Rebuild my apps with Tarq 0.9.3.");
    studio.core().add_advance("ada@example.com", "Faster loops", "0.9.3");

    // The advances are asked for 4 s after boot.
    UiRunResult first = studio.run("wait 3; run 5500; wait 3; shot bar.ppm; tap OK; wait 3; shot after_thanks.ppm;"
                                   "tap What's new; wait 3; shot notice.ppm; tap OK; wait 3; shot end.ppm");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.script_lines(), std::vector<std::string>{}) << first.err;
    EXPECT_EQ(read_file(studio.root() / ".tarq" / "settings.txt").find("notice.seen=0.9.3\n") != std::string::npos,
              true)
        << read_file(studio.root() / ".tarq" / "settings.txt");

    auto bar = first.image("bar.ppm");
    auto end = first.image("end.ppm");
    ASSERT_TRUE(bar && end);
    // The right of the bar holds the advances badge, Update and What's new; once the notice is read
    // What's new is gone, so less of it is drawn.
    const int right_before = ink(*bar, bar->width / 2, bar->width - 4, 4, 42);
    const int right_after = ink(*end, end->width / 2, end->width - 4, 4, 42);
    EXPECT_GT(right_before, right_after + 100);

    UiRunResult second = studio.run("wait 3; run 1000; tap What's new; wait 2; tap Update to 9.0.0");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.script_lines(),
              std::vector<std::string>{"TARQ_UI_SCRIPT: tap: nothing labelled \"What's new\" on screen"})
        << second.err;
}

TEST(ShellNotices, ANoticeTallerThanTheWindowScrollsAndItsOkStaysInView) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    std::string text;
    for (int i = 1; i <= 3000; ++i)
        text += "Line " + std::to_string(i) + " of a notice far taller than the window.\n";
    studio.core().set_notice("0.9.4", "Tarq 0.9.4", text, "Rebuild.");

    UiRunResult run = studio.run("wait 3; run 300; tap What's new; wait 3; shot notice.ppm; "
                                 "tap OK; wait 3; shot end.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{}) << run.err;
    EXPECT_NE(read_file(studio.root() / ".tarq" / "settings.txt").find("notice.seen=0.9.4\n"), std::string::npos);
    // Before the box took the tap, OK was drawn inside the window, below the text's region.
    auto notice = run.image("notice.ppm");
    ASSERT_TRUE(notice);
    EXPECT_GT(ink(*notice, notice->width / 4, notice->width * 3 / 4, notice->height - 80, notice->height - 30), 200);
}

} // namespace
