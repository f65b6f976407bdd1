// The modal dialog under Xvfb: "New project" from the library's add menu; a name typed and Enter
// make and open the project, while Escape in the same dialog makes nothing.
#include "tests/support/studio_session.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// The library header's add button, right of "PROJECTS".
constexpr const char* kOpenNewProject = "click 181 68; wait 2; tap New project; wait 3";

// The pixels of the box that differ from the colour by more than a little.
int differing(const Ppm& shot, int x0, int y0, int x1, int y1, const Pixel& from) {
    return pixels_unlike(shot, x0, y0, x1, y1, from, 60);
}

TEST(ShellDialog, NewProjectFromTheLibraryWithEnterAndNotWithEscape) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    UiRunResult made = studio.run(std::string(kOpenNewProject) + "; type shop; wait 2; shot dialog.ppm; key enter; "
                                  "wait 3; shot after.ppm");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.script_lines(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_regular_file(studio.root() / "shop" / "main.tq"));

    // The dialog sits 360 wide at the centre of the 1440 x 900 window, over the editor's background;
    // it is gone after Enter.
    auto dialog = made.image("dialog.ppm"), after = made.image("after.ppm");
    ASSERT_TRUE(dialog && after);
    const Pixel editor = after->at(720, 300);
    EXPECT_GT(differing(*dialog, 540, 390, 900, 510, editor), 2000);
    EXPECT_EQ(differing(*dialog, 560, 330, 880, 360, editor), 0) << "above the dialog";
    EXPECT_EQ(differing(*after, 540, 390, 900, 510, editor), 0);
    // Open: the top bar's "hello > main.tq" became "shop > main.tq".
    int changed = 0;
    for (int y = 12; y < 34; ++y)
        for (int x = 112; x < 230; ++x)
            changed += !(dialog->at(x, y) == after->at(x, y));
    EXPECT_GT(changed, 50);

    UiRunResult cancelled = studio.run(std::string(kOpenNewProject) + "; type cafe; key escape; wait 3; "
                                       "shot cancelled.ppm");
    ASSERT_EQ(cancelled.exit_code, 0) << cancelled.err;
    EXPECT_EQ(cancelled.script_lines(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(studio.root() / "cafe"));
    auto shot = cancelled.image("cancelled.ppm");
    ASSERT_TRUE(shot);
    EXPECT_EQ(differing(*shot, 540, 390, 900, 510, shot->at(720, 300)), 0);
}

} // namespace
