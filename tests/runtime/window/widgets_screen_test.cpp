// The widgets in a real window: widget_gallery under Xvfb, photographed with TARQ_UI_SHOT, checked at
// the rects the gallery prints for some of its widgets.
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace tarq {
namespace {

using testing::Pixel;
using testing::Ppm;
using testing::UiRunResult;

using Box = testing::PrintedBox;

UiRunResult run_gallery(std::map<std::string, std::string> env = {}) {
    static testing::UiSession session(testing::test_program("widget_gallery"));
    return session.run({.frames = 4, .shot = "gallery.ppm", .env = std::move(env)});
}

bool near(const Pixel& p, const Pixel& q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

struct Scheme {
    const char* theme; // GALLERY_THEME, set in the first frame
    Pixel background, card_fill, accent, badge_tint;
};

TEST(WidgetScreen, TheGalleryShowsEachWidgetInTheColoursOfItsScheme) {
    const Scheme schemes[] = {
        // The accent tint at alpha 30 over the dark background, at alpha 26 over the light one.
        {"dark", {20, 21, 27}, {29, 31, 39}, {255, 138, 61}, {48, 35, 31}},
        {"light", {244, 242, 239}, {234, 231, 227}, {217, 89, 11}, {241, 226, 216}},
    };
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.theme);
        UiRunResult run = run_gallery({{"GALLERY_THEME", scheme.theme}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        auto shot = run.image("gallery.ppm");
        ASSERT_TRUE(shot);
        auto boxes = testing::printed_boxes(run.out);
        ASSERT_EQ(boxes.size(), 11u) << run.out;
        const Box card = boxes["card"], primary = boxes["primary"], avatar = boxes["avatar-a"], badge = boxes["badge"];

        struct Check {
            const char* what;
            int x, y;
            Pixel colour;
            int tolerance;
        } checks[] = {
            {"background", 1400, 880, scheme.background, 0},
            // Inside the card's margin, where only its fill is.
            {"card fill", int(card.x0) + 6, card.cy(), scheme.card_fill, 0},
            {"primary button fill", int(primary.x0) + 4, primary.cy(), scheme.accent, 0},
            // Above the initial, inside the circle: "a" takes the third palette colour in both schemes.
            {"avatar of a", int((avatar.x0 + avatar.x1) / 2), int(avatar.y0) + 3, {158, 206, 106}, 0},
            {"badge tint", int(badge.x0) + 3, badge.cy(), scheme.badge_tint, 3},
        };
        for (const Check& c : checks) {
            Pixel got = shot->at(c.x, c.y);
            EXPECT_TRUE(near(got, c.colour, c.tolerance))
                << c.what << " at " << c.x << "," << c.y << ": " << testing::pixel_text(got);
        }
    }
}

TEST(WidgetScreen, TouchModeMakesButtonsTallerAndIconButtonsWider) {
    for (const char* touch : {"0", "1"}) {
        SCOPED_TRACE(touch);
        UiRunResult run = run_gallery({{"TARQ_TOUCH", touch}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto boxes = testing::printed_boxes(run.out);
        const Box primary = boxes["primary"], icon = boxes["icon"];
        const float side = std::string(touch) == "1" ? 38.5f : 26.0f;
        EXPECT_GE(primary.y1 - primary.y0, std::string(touch) == "1" ? 38.5f : 30.0f);
        EXPECT_FLOAT_EQ(icon.x1 - icon.x0, side);
        EXPECT_FLOAT_EQ(icon.y1 - icon.y0, side);
    }
}

// The box of the pixels in [x0, x1) x [y0, y1) that differ clearly from `fill`, as pixel centres.
struct Ink {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};
Ink ink_in(const Ppm& image, int x0, int y0, int x1, int y1, const Pixel& fill) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!near(image.at(x, y), fill, 40)) {
                ink.x0 = std::min(ink.x0, float(x));
                ink.x1 = std::max(ink.x1, float(x));
                ink.y0 = std::min(ink.y0, float(y));
                ink.y1 = std::max(ink.y1, float(y));
            }
    return ink;
}

TEST(WidgetScreen, IconGlyphsAreCentredOnTheirOwnBoxInIconButtonsAndBesideButtonTexts) {
    UiRunResult run = run_gallery();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto shot = run.image("gallery.ppm");
    ASSERT_TRUE(shot);
    auto boxes = testing::printed_boxes(run.out);
    // The rects' pixel centres: a rect from 65 to 91 covers the rows 65 to 90.
    const Box icon = boxes["icon"], text = boxes["icon-text"];
    ASSERT_GT(icon.x1, icon.x0);
    ASSERT_GT(text.x1, text.x0);

    // A frameless icon button at rest: the glyph on the background.
    Ink glyph = ink_in(*shot, int(icon.x0), int(icon.y0), int(icon.x1), int(icon.y1), {20, 21, 27});
    EXPECT_NEAR(glyph.cx(), (icon.x0 + icon.x1 - 1) / 2, 0.5f);
    EXPECT_NEAR(glyph.cy(), (icon.y0 + icon.y1 - 1) / 2, 0.5f);

    // The icon at the start of a framed button's text: the ink left of the first blank column after it.
    const Pixel fill = shot->at(int(text.x0) + 4, text.cy());
    const int inner_x0 = int(text.x0) + 6, inner_y0 = int(text.y0) + 3, inner_y1 = int(text.y1) - 3;
    int end = inner_x0;
    bool seen = false;
    for (int x = inner_x0; x < int(text.x1); ++x) {
        bool inked = ink_in(*shot, x, inner_y0, x + 1, inner_y1, fill).x1 >= 0;
        if (seen && !inked) {
            end = x;
            break;
        }
        seen = seen || inked;
    }
    Ink beside = ink_in(*shot, inner_x0, inner_y0, end, inner_y1, fill);
    ASSERT_GE(beside.x1, 0) << "no icon in the button";
    EXPECT_NEAR(beside.cy(), (text.y0 + text.y1 - 1) / 2, 0.5f);
}

// The runs of inked columns in a box: the glyphs' own boxes, left to right.
std::vector<std::pair<int, int>> glyph_columns(const Ppm& image, const Box& box, const Pixel& fill) {
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int x = int(box.x0); x < int(box.x1) + 2; ++x) {
        const bool inked = ink_in(image, x, int(box.y0), x + 1, int(box.y1) + 1, fill).x1 >= 0;
        if (inked && !inside)
            runs.push_back({x, x});
        if (inked)
            runs.back().second = x;
        inside = inked;
    }
    return runs;
}

// In the light scheme, where a dark rim or square would show.
TEST(WidgetScreen, LabelIconsSitOnTheMiddleOfTheLineAndTheLogoKeepsItsRoundedCorners) {
    UiRunResult run = run_gallery({{"GALLERY_THEME", "light"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto shot = run.image("gallery.ppm");
    ASSERT_TRUE(shot);
    auto boxes = testing::printed_boxes(run.out);
    const Pixel ground{244, 242, 239};

    const Box label = boxes["label-icon"];
    const auto columns = glyph_columns(*shot, label, ground);
    ASSERT_GE(columns.size(), 2u);
    // The icon is the first glyph; its ink box is centred on the line as the text's is.
    const Ink icon = ink_in(*shot, columns[0].first, int(label.y0) - 3, columns[0].second + 1, int(label.y1) + 3, ground);
    EXPECT_NEAR(icon.cy(), (label.y0 + label.y1 - 1) / 2, 1.0f);
    const Ink text = ink_in(*shot, columns[1].first, int(label.y0), int(label.x1), int(label.y1), ground);
    EXPECT_LE(icon.y0, text.y0 + 1) << "not above the capitals";
    EXPECT_GE(icon.y1, text.y1 - 4) << "not above the baseline";

    const Box logo = boxes["logo"];
    ASSERT_FLOAT_EQ(logo.x1 - logo.x0, 64.0f);
    const int x0 = int(logo.x0), y0 = int(logo.y0), x1 = int(logo.x1) - 1, y1 = int(logo.y1) - 1;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
        EXPECT_TRUE(near(shot->at(x, y), ground, 4)) << x << "," << y << ": " << testing::pixel_text(shot->at(x, y));
    // The tile itself is orange, not a dark square.
    const Pixel edge = shot->at(x0 + 4, (y0 + y1) / 2);
    EXPECT_GT(edge.r, 200);
    EXPECT_LT(edge.b, 90);
}

TEST(WidgetScreen, APrimaryAndAPlainButtonInARowShareTheirHeightAndBaseline) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        UiRunResult run = run_gallery({{"GALLERY_THEME", theme}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto shot = run.image("gallery.ppm");
        ASSERT_TRUE(shot);
        auto boxes = testing::printed_boxes(run.out);
        const Box primary = boxes["pair-primary"], plain = boxes["pair-secondary"];
        EXPECT_FLOAT_EQ(primary.y0, plain.y0);
        EXPECT_FLOAT_EQ(primary.y1, plain.y1);
        // The lowest ink of each label ("Continue" and "Decline" both sit on the baseline).
        auto text_bottom = [&](const Box& b) {
            const Pixel fill = shot->at(int(b.x0) + 4, b.cy());
            return ink_in(*shot, int(b.x0) + 6, int(b.y0) + 4, int(b.x1) - 6, int(b.y1) - 4, fill).y1;
        };
        EXPECT_EQ(text_bottom(primary), text_bottom(plain));
    }
}

TEST(WidgetScreen, CopyTextPutsTheTextOnTheSystemClipboardWhenTheFrameEnds) {
    UiRunResult run = run_gallery({{"GALLERY_COPY", "fn main():\n    print(\"hi\")"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("clipboard fn main():\n    print(\"hi\")\n"), std::string::npos) << run.out;
}

} // namespace
} // namespace tarq
