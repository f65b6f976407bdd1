// The frame host without a window: frame limit, final screenshot and the frames it asks for.
#include "runtime/window/script/app.h"

#include "runtime/window/image_file.h"
#include "tests/support/window/headless.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

using testing::HeadlessWindow;

// Shared by the whole process, so each test that counts frames sets it back to zero before it
// draws; otherwise the counts of an earlier test would leak in.
int s_frames = 0;
void counting_frame() { ++s_frames; }

// Raises its toast only when the counter goes from 0 to 1, so a test must reset s_frames first or
// no toast appears.
void toasting_frame() {
    if (++s_frames == 1)
        toast("Saved");
}

// In these tests a limit of 0 means no limit, and an empty path means no final screenshot.
FrameHost host_with(std::uint64_t limit, std::optional<std::string> path, FrameFunction frame = counting_frame) {
    FrameHost host;
    host.frame_limit = limit;
    host.screenshot_path = std::move(path);
    host.frame = frame;
    return host;
}

// Two pixels with different alpha values, 255 and 4, so a written file shows whether alpha is
// dropped or mixed into the colours.
std::shared_ptr<Image> small_image() {
    auto image = std::make_shared<Image>();
    image->width = 2;
    image->height = 1;
    image->rgba = {20, 21, 27, 255, 1, 2, 3, 4};
    return image;
}

int s_under_clicks = 0;

// A toast, and a button reaching under it from the left.
void toast_over_button_frame() {
    // Raised once, so the many frames of a click don't pile up more toasts.
    if (++s_frames == 1)
        toast("Saved");
    // The button covers x 1200 to 1430 and y 800 to 860, which takes in the toast's bottom right
    // corner and leaves the button's left end free.
    ImGui::SetCursorScreenPos(ImVec2(1200, 800));
    if (ImGui::Button("Under", ImVec2(230, 60)))
        ++s_under_clicks;
}

TEST(FrameHost, AClickOnAToastIsTheToastsAndAWidgetUnderItGetsNothing) {
    s_frames = 0;
    s_under_clicks = 0;
    HeadlessWindow window;
    RuntimeApp app(host_with(0, std::nullopt, toast_over_button_frame));
    auto click = [&](ImVec2 at) {
        // Move, press and release are all handed over in one frame. Dear ImGui by default spreads
        // such queued events over several frames, so the empty frames below let the whole click
        // play out before the count is read.
        window.frame(app, {InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
                           InputEvent::pointer_button(at, PointerButton::Primary, false)});
        for (int i = 0; i < 4; ++i)
            window.frame(app);
    };
    window.frame(app);
    window.frame(app);
    // Inside the toast: its right edge 18 points from the window's, its bottom 46 above the window's.
    click(ImVec2(1440 - 18 - 4, 900 - 46 - 10));
    // The point (1418, 844) lies within the button's rectangle too, so a zero here means the toast
    // took the click. The second click shows that the button does work when nothing covers it.
    EXPECT_EQ(s_under_clicks, 0);
    click(ImVec2(1210, 810)); // the button, clear of the toast
    EXPECT_EQ(s_under_clicks, 1);
}

TEST(FrameHost, ALimitWithoutScreenshotClosesAfterExactlyThatManyFrames) {
    s_frames = 0;
    HeadlessWindow window;
    RuntimeApp app(host_with(5, std::nullopt));
    int drawn = 0;
    // The cap of 50 turns a host that never closes into a failed count instead of an endless loop.
    // The increment runs after the closing frame as well, so drawn includes it.
    for (FrameOutcome outcome; !outcome.close && drawn < 50; ++drawn) {
        outcome = window.frame(app);
        // Frames follow each other at once while a limit runs.
        EXPECT_TRUE(window.schedule().due(shell_clock()));
    }
    EXPECT_EQ(drawn, 5);
    EXPECT_EQ(s_frames, 5);
    EXPECT_EQ(app.host().frames_drawn, 5u);
}

TEST(FrameHost, TheLastFrameAsksForTheScreenshotAndTheFrameThatGetsItWritesItAndCloses) {
    s_frames = 0;
    testing::TempDir dir;
    std::string path = (dir.path() / "shot.ppm").string();
    HeadlessWindow window;
    RuntimeApp app(host_with(3, path));
    for (int i = 1; i <= 3; ++i) {
        FrameOutcome outcome = window.frame(app);
        // Only the third frame asks, and it must not close yet: the image comes back later as an
        // input event.
        EXPECT_EQ(outcome.screenshot, i == 3);
        EXPECT_FALSE(outcome.close);
    }
    // The shell keeps drawing until the image arrives; the host asks only once.
    EXPECT_FALSE(window.frame(app).screenshot);
    FrameOutcome outcome = window.frame(app, {InputEvent::screenshot(small_image())});
    EXPECT_TRUE(outcome.close);
    // The header takes 11 bytes and the two pixels 3 each, which makes 17; 20, 21, 27 become 14,
    // 15, 1b in hex, and both alpha bytes are gone.
    EXPECT_EQ(testing::read_file(path), std::string("P6\n2 1\n255\n\x14\x15\x1b\x01\x02\x03", 17));
}

TEST(FrameHost, AnImageTheHostDidNotAskForNeitherEndsTheRunNorIsWritten) {
    s_frames = 0;
    testing::TempDir dir;
    std::string path = (dir.path() / "shot.ppm").string();
    HeadlessWindow window;
    RuntimeApp app(host_with(10, path));
    window.frame(app);
    // A script's own shot arrives long before the limit.
    FrameOutcome outcome = window.frame(app, {InputEvent::screenshot(small_image())});
    // The image arrives in frame 2 of 10, before the host has asked for one, so it must be
    // ignored.
    EXPECT_FALSE(outcome.close);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FrameHost, AScreenshotThatCannotBeWrittenPrintsOneLineAndStillCloses) {
    s_frames = 0;
    testing::TempDir dir;
    // The parent folder is never created, so opening the file fails.
    std::string path = (dir.path() / "no such folder" / "shot.ppm").string();
    HeadlessWindow window;
    RuntimeApp app(host_with(1, path));
    EXPECT_TRUE(window.frame(app).screenshot);
    ::testing::internal::CaptureStderr();
    FrameOutcome outcome = window.frame(app, {InputEvent::screenshot(small_image())});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(outcome.close);
    EXPECT_EQ(err, "Tarq window: couldn't write the screenshot \"" + path + "\": No such file or directory\n");
}

TEST(FrameHost, WithoutLimitNothingElseAsksForFramesSoTheWindowIdles) {
    s_frames = 0;
    HeadlessWindow window;
    RuntimeApp app(host_with(0, std::nullopt));
    window.frame(app);
    window.frame(app);
    // No deadline means that no further frame is scheduled.
    EXPECT_EQ(window.schedule().deadline(), std::nullopt);
    EXPECT_EQ(app.host().frames_drawn, 2u);
}

TEST(FrameHost, RepaintAfterWithinAFrameAsksTheWindow) {
    HeadlessWindow window;
    testing::BodyApp app([] { repaint_after(2.0); });
    double before = shell_clock();
    window.frame(app);
    ASSERT_TRUE(window.schedule().deadline());
    // The request is made somewhere between the two clock readings, so the deadline must lie
    // between each of them plus 2 seconds; this avoids comparing exact times.
    EXPECT_GE(*window.schedule().deadline(), before + 2.0);
    EXPECT_LE(*window.schedule().deadline(), shell_clock() + 2.0);
}

// Last: the toast stays in the process-wide list for 3.5 s.
TEST(FrameHost, AToastKeepsAFrameComingEveryHalfSecond) {
    s_frames = 0;
    HeadlessWindow window;
    RuntimeApp app(host_with(0, std::nullopt, toasting_frame));
    double before = shell_clock();
    window.frame(app);
    ASSERT_TRUE(window.schedule().deadline());
    EXPECT_GE(*window.schedule().deadline(), before + 0.5);
    EXPECT_LE(*window.schedule().deadline(), shell_clock() + 0.5);
}

} // namespace
} // namespace tarq
