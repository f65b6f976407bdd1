// The main screen under Xvfb for a signed-in user: the top bar, status line and project library at
// their sizes and fills, in the dark and in the light theme.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarq::testing;

namespace {

struct Look {
    Pixel fill;
    Pixel stroke;
};

// Looks along the panels' edges: the separator is the panel's last row or column of pixels.
void expect_panels(const Ppm& shot, const Look& look) {
    const int w = shot.width, h = shot.height;
    const int middle_y = 46 + (h - 46 - 26) / 2;
    EXPECT_EQ(shot.at(w / 2, 20), look.fill) << "top bar";
    EXPECT_EQ(shot.at(w / 2, 45), look.stroke) << "top bar's separator";
    EXPECT_EQ(shot.at(w / 2, 44), look.fill) << "above the separator";
    EXPECT_EQ(shot.at(w - 4, h - 13), look.fill) << "status line";
    EXPECT_EQ(shot.at(w / 2, h - 26), look.stroke) << "status line's separator";
    EXPECT_EQ(shot.at(120, middle_y), look.fill) << "project library";
    EXPECT_EQ(shot.at(249, middle_y), look.stroke) << "project library's separator";
    EXPECT_NE(shot.at(250, middle_y), look.fill) << "the centre is on the editor background";
    // The app icon and the version at the left of the status line.
    int ink = 0;
    for (int x = 12; x < 90; ++x)
        for (int y = h - 20; y < h - 6; ++y)
            ink += shot.at(x, y) != look.fill;
    EXPECT_GT(ink, 40) << "the status line's icon and labels";
}

TEST(ShellMainScreen, PanelsAtTheirSizesAndFillsInDarkAndLight) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    UiRunResult dark = studio.run("wait 3; shot dark.ppm");
    ASSERT_EQ(dark.exit_code, 0) << dark.err;
    auto dark_shot = dark.image("dark.ppm");
    ASSERT_TRUE(dark_shot);
    expect_panels(*dark_shot, {{20, 21, 27}, {36, 38, 48}});

    std::filesystem::create_directories(studio.root() / ".tarq");
    std::ofstream(studio.root() / ".tarq" / "settings.txt") << "theme=Light\n";
    UiRunResult light = studio.run("wait 3; shot light.ppm");
    ASSERT_EQ(light.exit_code, 0) << light.err;
    auto light_shot = light.image("light.ppm");
    ASSERT_TRUE(light_shot);
    expect_panels(*light_shot, {{244, 242, 239}, {222, 218, 212}});
}

} // namespace
