// Theme, fonts, icons and toasts in a real window under Xvfb, driven through theme_probe.
#include "tests/support/support.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace tarq {
namespace {

using testing::ChildResult;
using testing::Ppm;
using testing::Pixel;

constexpr Pixel kDarkBackground{20, 21, 27};
constexpr Pixel kDarkToastFill{29, 31, 39};

ChildResult run_probe(std::map<std::string, std::string> env) {
    return testing::run_in_xvfb({testing::test_program("theme_probe")}, env);
}

// The final screenshot of a probe that draws three frames.
Ppm final_shot(std::map<std::string, std::string> env) {
    testing::TempDir dir;
    std::string shot = (dir.path() / "shot.ppm").string();
    env["TARQ_UI_FRAMES"] = "3";
    env["TARQ_UI_SHOT"] = shot;
    ChildResult run = run_probe(env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto ppm = testing::ppm_parse(testing::read_file(shot));
    EXPECT_TRUE(ppm) << "no screenshot";
    return ppm.value_or(Ppm{});
}

// The numbers after `word` on the lines that start with it.
std::vector<double> times_of(const std::string& out, const std::string& word) {
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first;
        int number = 0;
        double at = 0;
        if (fields >> first && first == word && (word != "frame" || fields >> number) && fields >> at)
            times.push_back(at);
    }
    return times;
}

// A square of pixels, to tell two drawings apart.
std::vector<Pixel> crop(const Ppm& ppm, int x, int y, int size) {
    std::vector<Pixel> out;
    for (int row = y; row < y + size; ++row)
        for (int col = x; col < x + size; ++col)
            out.push_back(ppm.at(col, row));
    return out;
}

int ink(const Ppm& ppm, int x, int y, int size, Pixel background) {
    int count = 0;
    for (int row = y; row < y + size; ++row)
        for (int col = x; col < x + size; ++col)
            count += ppm.at(col, row) != background;
    return count;
}

struct Box {
    int top, bottom, right; // rows and the rightmost column holding the fill colour
};

// Toast boxes in the bottom-right quarter: runs of rows that hold the toast fill.
std::vector<Box> toast_boxes(const Ppm& ppm) {
    std::vector<Box> boxes;
    bool inside = false;
    for (int y = ppm.height / 2; y < ppm.height; ++y) {
        int right = -1;
        for (int x = ppm.width / 2; x < ppm.width; ++x)
            if (ppm.at(x, y) == kDarkToastFill)
                right = x;
        if (right >= 0 && !inside)
            boxes.push_back({y, y, right});
        if (right >= 0) {
            boxes.back().bottom = y;
            boxes.back().right = std::max(boxes.back().right, right);
        }
        inside = right >= 0;
    }
    return boxes;
}

TEST(Toasts, ThreeStackOldestOnTopAndAreGoneThreeAndAHalfSecondsLater) {
    testing::TempDir dir;
    ChildResult run = run_probe({{"PROBE", "toasts"}, {"PROBE_DIR", dir.str()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");

    auto first = testing::ppm_parse(testing::read_file(dir.path() / "first.ppm"));
    ASSERT_TRUE(first);
    std::vector<Box> boxes = toast_boxes(*first);
    ASSERT_EQ(boxes.size(), 3u);
    // Oldest first: the widest ("The oldest toast, ...") at the top reaches the stack's right edge,
    // 18 points from the window's; "Second" is the narrowest; the newest is at the bottom, 40 points
    // and the 6 after it above the window's bottom.
    EXPECT_NEAR(boxes[0].right, 1440 - 18, 2);
    EXPECT_LT(boxes[1].right, boxes[2].right);
    EXPECT_LT(boxes[2].right, boxes[0].right);
    EXPECT_NEAR(boxes[2].bottom, 900 - 46, 2);
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(boxes[i].top - boxes[i - 1].bottom, 6, 3) << "gap above toast " << i;
    for (const Box& box : boxes)
        EXPECT_NEAR(box.bottom - box.top, 34, 3); // 14 points of text and 10 above and below

    auto later = testing::ppm_parse(testing::read_file(dir.path() / "later.ppm"));
    ASSERT_TRUE(later);
    EXPECT_TRUE(toast_boxes(*later).empty());
    EXPECT_EQ(later->at(1400, 840), kDarkBackground);

    // Frames came without input every half second while toasts showed, and stopped after them.
    auto added = times_of(run.out, "toasts");
    auto frames = times_of(run.out, "frame");
    ASSERT_EQ(added.size(), 1u);
    int while_showing = 0;
    for (double at : frames)
        while_showing += at > added[0] + 0.3 && at < added[0] + 3.4;
    EXPECT_GE(while_showing, 5) << run.out;
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back(), added[0] + 3.5);
    EXPECT_LT(frames.back(), added[0] + 5.0) << run.out;
    EXPECT_NE(run.out.find("idle"), std::string::npos);
}

TEST(Glyphs, EmojiIconsAndSymbolsDrawTheirOwnGlyphsInBothFamilies) {
    Ppm shot = final_shot({{"PROBE", "glyphs"}});
    ASSERT_EQ(shot.width, 1440);
    // Samples 40 points apart from y = 20: A, U+1F600, U+1F4CB, the home icon, box drawing, and a code
    // point no font has, which shows the fallback glyph.
    enum { kA, kEmoji, kClipboard, kHome, kBox, kFallback };
    const struct {
        const char* family;
        int x;
    } columns[] = {{"proportional", 20}, {"monospace", 220}};
    for (const auto& column : columns) {
        SCOPED_TRACE(column.family);
        auto sample = [&](int i) { return crop(shot, column.x, 20 + 40 * i, 30); };
        for (int i : {kA, kEmoji, kClipboard, kHome, kBox, kFallback})
            EXPECT_GT(ink(shot, column.x, 20 + 40 * i, 30, kDarkBackground), 12) << "sample " << i;
        for (int i : {kEmoji, kClipboard, kHome, kBox}) {
            EXPECT_NE(sample(i), sample(kFallback)) << "sample " << i << " drew the fallback glyph";
            EXPECT_NE(sample(i), sample(kA)) << "sample " << i;
        }
        EXPECT_NE(sample(kEmoji), sample(kClipboard));
    }
    // The two families draw the same letter differently.
    EXPECT_NE(crop(shot, 20, 20, 30), crop(shot, 220, 20, 30));
}

TEST(Logo, TwoLogosInOneFrameDrawTheIconAtTheirSize) {
    Ppm shot = final_shot({{"PROBE", "logo"}});
    ASSERT_EQ(shot.width, 1440);
    // 26 points each, the second 10 points after the first; the icon's tile is orange.
    auto orange = [](Pixel p) { return p.r > 180 && p.g > 60 && p.g < 160 && p.b < 90; };
    for (int left : {20, 56}) {
        SCOPED_TRACE(left);
        EXPECT_TRUE(orange(shot.at(left + 3, 20 + 22)));
        EXPECT_TRUE(orange(shot.at(left + 22, 20 + 8)));
    }
    EXPECT_EQ(shot.at(51, 33), kDarkBackground);
    EXPECT_EQ(shot.at(20 + 3, 20 + 30), kDarkBackground);
}

TEST(Logo, FailsWithoutAnIconAndWithBytesThatAreNoPng) {
    const struct {
        const char* icon;
        const char* message;
    } rows[] = {
        {"none", "logo\\(\\): call app_icon\\(\"icon\\.png\"\\) first"},
        {"bad", "app_icon: not a valid PNG: .+"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        ChildResult run = run_probe({{"PROBE", "logo"}, {"PROBE_ICON", row.icon}, {"TARQ_UI_FRAMES", "3"}});
        EXPECT_EQ(run.exit_code, 101);
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex(std::string("Tarq runtime error at tests/programs/theme_probe\\.cpp:[0-9]+: ") +
                                row.message + "\n")))
            << run.err;
    }
}

TEST(Theme, LightFromTheFrameThatSetsItAndOnlyForExactlyLight) {
    const struct {
        const char* name;
        Pixel background, button;
    } rows[] = {
        {"light", {244, 242, 239}, {234, 231, 227}},
        {"Light", {20, 21, 27}, {29, 31, 39}},
        {"dark", {20, 21, 27}, {29, 31, 39}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Ppm shot = final_shot({{"PROBE", "light"}, {"PROBE_THEME", row.name}});
        ASSERT_EQ(shot.width, 1440);
        EXPECT_EQ(shot.at(700, 450), row.background);
        // Inside the button at (20, 20), left of its text.
        EXPECT_EQ(shot.at(24, 33), row.button);
    }
}

TEST(TextWidth, MeasuresBeforeTheWindowOpensAsInItsFirstFrame) {
    ChildResult run = run_probe({{"PROBE", "measure"}, {"TARQ_UI_FRAMES", "2"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::smatch m;
    std::regex line("before (\\S+) (\\S+) (\\S+)\n(?:.*\n)*inside (\\S+) (\\S+) (\\S+)\n");
    ASSERT_TRUE(std::regex_search(run.out, m, line)) << run.out;
    EXPECT_EQ(m[1], "0.000");
    EXPECT_GT(std::stod(m[2]), 10.0); // "Hello"
    EXPECT_NEAR(std::stod(m[3]), 13.0, 0.1); // the home icon: one em
    EXPECT_EQ(m[4], m[1]);
    EXPECT_EQ(m[5], m[2]);
    EXPECT_EQ(m[6], m[3]);
}

TEST(TouchMode, ZoomDrawsEveryPointLarger) {
    const struct {
        const char* touch;
        int pixels;
    } rows[] = {{"0", 100}, {"1", 115}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.touch);
        Ppm shot = final_shot({{"PROBE", "box"}, {"TARQ_TOUCH", row.touch}});
        ASSERT_EQ(shot.width, 1440);
        // A white box of 100 by 100 points at the panel's origin.
        const Pixel white{255, 255, 255};
        EXPECT_EQ(shot.at(row.pixels - 2, row.pixels - 2), white);
        EXPECT_EQ(shot.at(row.pixels + 1, 10), kDarkBackground);
        EXPECT_EQ(shot.at(10, row.pixels + 1), kDarkBackground);
    }
}

} // namespace
} // namespace tarq
