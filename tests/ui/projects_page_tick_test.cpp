// Ticking a task on a page as a user does it, under Xvfb: editor_probe shows the editor area with
// the page open in View mode. Tapping a task's text ticks it in the file on disk, and the progress
// bar and the metric above it move; Edit shows the text, View the page again. Dark and light.
#include "tests/support/support.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const std::string kPlan = "# Hello plan\n"
                          "metric: Members | 2\n"
                          "metric: Tasks done | auto\n"
                          "metric: Speed | 12 ms\n"
                          "progress: Progress | auto\n"
                          "\n"
                          "## This week\n"
                          "- [ ] Write the intro\n"
                          "- [x] Pick a name\n"
                          "- [ ] Try the preview\n"
                          "- [ ] Ask a friend\n"
                          "\n"
                          ":: board\n"
                          "## To do\n"
                          "- [ ] Decide what to build\n"
                          "## Doing\n"
                          "## Done\n"
                          "- [x] Made a space\n"
                          ":: end\n";

struct AccentRun {
    int row = -1;    // the row of the longest run of accent pixels: the progress bar's fill
    int length = 0;
};

// The longest horizontal run of pixels in the accent colour, give or take the edges' blending.
AccentRun longest_accent_run(const Ppm& shot, const Pixel& accent) {
    AccentRun best;
    for (int y = 0; y < shot.height; ++y) {
        int run = 0;
        for (int x = 0; x < shot.width; ++x) {
            const Pixel p = shot.at(x, y);
            const bool near = std::abs(p.r - accent.r) + std::abs(p.g - accent.g) + std::abs(p.b - accent.b) < 24;
            run = near ? run + 1 : 0;
            if (run > best.length)
                best = {y, run};
        }
    }
    return best;
}

int differing_rows(const Ppm& a, const Ppm& b, int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y))) {
                ++rows;
                break;
            }
    return rows;
}

TEST(ProjectsPageTick, TappingATaskTicksTheFileAndMovesTheBarAndTheMetric) {
    const struct {
        const char* theme;
        Pixel accent;
    } schemes[] = {{"dark", {255, 138, 61}}, {"light", {217, 89, 11}}};
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.theme);
        UiSession session(test_program("editor_probe"));
        const fs::path page = session.home() / "Desktop" / "Tarq Studio" / "hello" / "plan.tqp";
        write_file(page, kPlan);
        UiRunResult run = session.run({
            .script = "wait 2; move 5 700; wait 1; shot before.ppm; tap Write the intro; move 5 700; wait 2; "
                      "shot after.ppm; tap Edit; wait 2; shot edit.ppm; tap View; wait 2; shot view.ppm",
            .env = {{"EDITOR_OPEN", "hello/plan.tqp"}, {"EDITOR_THEME", scheme.theme}},
        });
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string ticked = kPlan;
        ticked.replace(ticked.find("- [ ] Write"), 5, "- [x]");
        EXPECT_EQ(read_file(page), ticked);

        auto before = run.image("before.ppm"), after = run.image("after.ppm");
        auto edit = run.image("edit.ppm"), view = run.image("view.ppm");
        ASSERT_TRUE(before && after && edit && view);
        // 2 of 6 tasks, then 3 of 6: the bar's fill grows by half.
        const AccentRun bar_before = longest_accent_run(*before, scheme.accent);
        const AccentRun bar_after = longest_accent_run(*after, scheme.accent);
        ASSERT_GT(bar_before.length, 200);
        EXPECT_EQ(bar_after.row, bar_before.row);
        EXPECT_NEAR(double(bar_after.length) / bar_before.length, 1.5, 0.05);
        // Above the bar only the "Tasks done" card's value changed.
        EXPECT_GT(differing_rows(*before, *after, 0, bar_before.row - 40), 8);
        // Edit shows the text in place of the page; View brings the page back.
        EXPECT_LT(longest_accent_run(*edit, scheme.accent).length, bar_before.length / 2);
        EXPECT_EQ(longest_accent_run(*view, scheme.accent).length, bar_after.length);
    }
}

} // namespace
