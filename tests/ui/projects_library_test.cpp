// The project library under Xvfb, tried as a new user would: boot makes hello, the user adds a
// folder lib, and the library then shows hello expanded with its three entries; a tap collapses and
// expands it, a tap on the page opens its tab, a right-click on lib opens its menu.
#include "tests/support/studio_session.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// The pixels of the box that differ from the colour by more than a little.
int differing(const Ppm& shot, int x0, int y0, int x1, int y1, const Pixel& from) {
    return pixels_unlike(shot, x0, y0, x1, y1, from, 60);
}

TEST(ProjectsLibrary, ANewUserBrowsesTheWelcomeProject) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    UiRunResult first = studio.run("wait 3");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(fs::is_regular_file(studio.root() / "hello" / "How-to.tqp"));
    fs::create_directories(studio.root() / "hello" / "lib");

    // Each tap that finds nothing prints a line: the page's View / Edit card must be there after
    // its tap, and lib's menu after the right-click.
    UiRunResult run = studio.run(
        "wait 3; shot start.ppm; tap hello; wait 2; shot collapsed.ppm; tap hello; wait 2; "
        "tap How-to.tqp; wait 2; tap Edit; tap View; wait 2; shot page.ppm; "
        "rtap lib; wait 2; shot menu.ppm; tap New page here; wait 2");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});

    auto start = run.image("start.ppm"), collapsed = run.image("collapsed.ppm"), page = run.image("page.ppm"),
         menu = run.image("menu.ppm");
    ASSERT_TRUE(start && collapsed && page && menu);
    // Below the project row: three rows of ink, none once collapsed.
    const Pixel panel{20, 21, 27};
    const int rows_top = 120, rows_bottom = rows_top + 3 * 31;
    EXPECT_GT(differing(*start, 40, rows_top, 240, rows_bottom, panel), 150);
    EXPECT_EQ(differing(*collapsed, 40, rows_top, 240, rows_bottom, panel), 0);
    // The menu opens at the pointer on lib's row and reaches over the centre.
    int changed = 0;
    for (int y = 180; y < 360; ++y)
        for (int x = 245; x < 340; ++x)
            changed += !(page->at(x, y) == menu->at(x, y));
    EXPECT_GT(changed, 2000);
}

} // namespace
