// Fonts in a real window under Xvfb, through fonts_probe: glyphs baked on demand drawn in the frame
// after they first appear, and headings baked at their own size, as crisp as body text.
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarq {
namespace {

using testing::Ppm;
using testing::PrintedBox;
using testing::UiRunResult;

UiRunResult run_probe(testing::UiRunOptions options) {
    static testing::UiSession session(testing::test_program("fonts_probe"));
    UiRunResult run = session.run(options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run;
}

UiRunResult run_probe(const std::string& shot, std::uint64_t frames, std::map<std::string, std::string> env = {}) {
    return run_probe({.frames = frames, .shot = shot, .env = std::move(env)});
}

bool has_line(const UiRunResult& run, const std::string& line) {
    auto lines = testing::printed_events(run.out);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

double luminance(const Ppm& ppm, int x, int y) {
    const auto p = ppm.at(x, y);
    return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
}

// How steeply ink meets the background inside the box: the sum of squared steps between neighbouring
// pixels over the sum of their sizes, with the box's strongest ink as 1. A hard edge scores 1; an edge
// smeared over n pixels scores about 1/n, whatever the size of the text.
double edge_sharpness(const Ppm& ppm, const PrintedBox& box) {
    const int x0 = int(std::floor(box.x0)), y0 = int(std::floor(box.y0));
    const int x1 = int(std::ceil(box.x1)), y1 = int(std::ceil(box.y1));
    const double background = luminance(ppm, x0 - 4, box.cy());
    std::vector<double> ink;
    double strongest = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            ink.push_back(std::abs(luminance(ppm, x, y) - background));
            strongest = std::max(strongest, ink.back());
        }
    const int width = x1 - x0, height = y1 - y0;
    double squares = 0, sizes = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double here = ink[std::size_t(y * width + x)];
            for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                if (x + dx >= width || y + dy >= height)
                    continue;
                const double step = (ink[std::size_t((y + dy) * width + x + dx)] - here) / strongest;
                squares += step * step;
                sizes += std::abs(step);
            }
        }
    return sizes > 0 ? squares / sizes : 0;
}

// The box's pixels, row after row.
std::vector<std::uint8_t> pixels_in(const Ppm& ppm, const PrintedBox& box) {
    std::vector<std::uint8_t> out;
    for (int y = int(box.y0); y < int(std::ceil(box.y1)); ++y)
        for (int x = int(box.x0); x < int(std::ceil(box.x1)); ++x) {
            const auto p = ppm.at(x, y);
            out.insert(out.end(), {p.r, p.g, p.b});
        }
    return out;
}

TEST(FontsWindow, GlyphsOutsideTheStartSetAreDrawnInTheFrameAfterTheyFirstAppear) {
    // Settled: the label is there from the first frame, the picture is of the eighth.
    UiRunResult settled = run_probe("settled.ppm", 8);
    // The label first appears in frame 3; the run ends with a picture of frame 4.
    UiRunResult next = run_probe("next.ppm", 4, {{"PROBE_GLYPHS_FROM", "3"}});
    EXPECT_TRUE(has_line(next, "drawn 3 lacking")) << next.out;
    EXPECT_TRUE(has_line(next, "drawn 4 whole")) << next.out;
    auto settled_shot = settled.image("settled.ppm");
    auto next_shot = next.image("next.ppm");
    ASSERT_TRUE(settled_shot && next_shot);
    const PrintedBox glyphs = testing::printed_boxes(next.out)["glyphs"];
    const PrintedBox settled_glyphs = testing::printed_boxes(settled.out)["glyphs"];
    ASSERT_EQ(glyphs.x1, settled_glyphs.x1) << "the label's width changed after its first frame";
    EXPECT_EQ(pixels_in(*next_shot, glyphs), pixels_in(*settled_shot, glyphs));
    EXPECT_TRUE(next_shot->rgb == settled_shot->rgb) << "the window differs from its settled picture";
}

TEST(FontsWindow, AScriptShotOfAFrameThatLackedGlyphsIsTakenOfTheNextFrame) {
    UiRunResult settled = run_probe("settled.ppm", 8);
    // The script's first step photographs the first frame, which drew stand-ins.
    UiRunResult scripted = run_probe({.script = "shot first.ppm"});
    EXPECT_TRUE(has_line(scripted, "drawn 1 lacking")) << scripted.out;
    auto settled_shot = settled.image("settled.ppm");
    auto first_shot = scripted.image("first.ppm");
    ASSERT_TRUE(settled_shot && first_shot);
    EXPECT_TRUE(first_shot->rgb == settled_shot->rgb) << "the script's picture shows stand-ins";
}

TEST(FontsWindow, HeadingsAndMetricValuesAreAsCrispAsBodyTextAndSharperThanTheHeadingFontEnlarged) {
    // Frame 1 draws the 26-point value with a stand-in size while its own is baked; the final picture
    // waits for a frame without stand-ins.
    UiRunResult run = run_probe("crisp.ppm", 1);
    EXPECT_TRUE(has_line(run, "drawn 1 lacking")) << run.out;
    auto shot = run.image("crisp.ppm");
    ASSERT_TRUE(shot);
    auto boxes = testing::printed_boxes(run.out);
    ASSERT_EQ(boxes["heading"].y1 - boxes["heading"].y0, 22);
    ASSERT_EQ(boxes["value"].y1 - boxes["value"].y0, 26);
    const double body = edge_sharpness(*shot, boxes["body"]);
    const double enlarged = edge_sharpness(*shot, boxes["enlarged"]);
    for (const char* name : {"heading", "value"}) {
        const double sharpness = edge_sharpness(*shot, boxes[name]);
        EXPECT_GE(sharpness, 0.9 * body) << name << " " << sharpness << ", body " << body;
        EXPECT_LT(enlarged, 0.8 * sharpness) << "enlarged " << enlarged << ", " << name << " " << sharpness;
    }
}

} // namespace
} // namespace tarq
