/*
 * Checks how terminal cells get their colours and how rows are cut into runs of equal colours for
 * drawing. Indexed colours and theme colours come first, then the rules that combine them in one
 * cell, then the runs of a whole row, and last the cache that keeps runs between frames. The run
 * tests feed escape sequences to a real TerminalScreen, and the cache is compared with rows cut
 * directly from that screen.
 */
#include "runtime/window/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

using namespace tarq;

namespace {

using Kind = TerminalColor::Kind;

TerminalColor indexed(std::uint8_t i) { return {.kind = Kind::Indexed, .index = i}; }
TerminalColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {.kind = Kind::Rgb, .red = r, .green = g, .blue = b};
}

// An empty TerminalColor stands for the theme's default, so cell_with({}, {}) is a cell that no
// colour sequence has touched.
TerminalCell cell_with(TerminalColor fg, TerminalColor bg, bool bold = false, bool inverse = false) {
    TerminalCell cell;
    cell.fg = fg;
    cell.bg = bg;
    cell.bold = bold;
    cell.inverse = inverse;
    return cell;
}

// std::to_string prints the channels as numbers; a std::uint8_t sent straight to a stream would
// come out as a character.
std::string rgba_text(Rgba c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", "
           + std::to_string(c.a) + ")";
}

} // namespace

// From 16 to 231 the index counts through a 6x6x6 cube with the levels 0, 95, 135, 175, 215 and
// 255. Index 110 is 94 past the start, and 94 = 2*36 + 3*6 + 4, which gives 135, 175, 215. From
// 232 on the greys rise by 10 from 8, so 244 is 8 + 12*10 = 128.
TEST(TerminalColours, IndexedColoursCoverPaletteCubeAndGreys) {
    struct Case {
        int index;
        Rgba expected;
    };
    const Case cases[] = {
        {0, {21, 22, 28}},      {1, {240, 113, 120}},  {7, {200, 203, 216}}, {8, {90, 94, 112}},
        {9, {255, 140, 146}},   {15, {240, 241, 246}}, {16, {0, 0, 0}},      {17, {0, 0, 95}},
        {21, {0, 0, 255}},      {22, {0, 95, 0}},      {52, {95, 0, 0}},     {196, {255, 0, 0}},
        {110, {135, 175, 215}}, {231, {255, 255, 255}}, {232, {8, 8, 8}},    {244, {128, 128, 128}},
        {255, {238, 238, 238}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Rgba got = terminal_indexed_colour(std::uint8_t(c.index));
        EXPECT_EQ(got, c.expected) << rgba_text(got);
    }
}

namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(Rgba a, Rgba b) {
    // Undoes the sRGB curve, because luminance is a weighted sum of linear light. Values near
    // black lie on a straight piece of the curve.
    auto linear = [](std::uint8_t channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto luminance = [&](Rgba c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); };
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black on white gives 1.05 / 0.05 = 21. Alpha plays no part.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Each of the sixteen palette colours has to reach 4.5:1 on the light background, the WCAG minimum
// for normal text. Bold is checked as well because it changes the text colour, and a brighter
// colour loses contrast on a light ground.
TEST(TerminalColours, TheLightPaletteReadsOnTheLightBackgroundAndTheDarkOneIsUnchanged) {
    const TerminalColours light = terminal_colours(true);
    for (int index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        for (bool bold : {false, true}) {
            const Rgba text = terminal_cell_colours(cell_with(indexed(std::uint8_t(index)), {}, bold), light).text;
            EXPECT_GE(contrast(text, light.background), 4.5) << rgba_text(text) << (bold ? " bold" : "");
        }
        // The cube and the greys are the program's own choice, the same in both themes.
        EXPECT_EQ(terminal_indexed_colour(std::uint8_t(index + 16), true), terminal_indexed_colour(std::uint8_t(index + 16)));
    }
    // Where the light theme started: green on its background was about 1.6:1.
    EXPECT_LT(contrast(terminal_indexed_colour(2), light.background), 2.0);
    // A known dark value guards against a change to the light palette leaking into the other
    // theme.
    const TerminalColours dark = terminal_colours(false);
    EXPECT_EQ(terminal_cell_colours(cell_with(indexed(2), {}), dark).text, (Rgba{166, 218, 149}));
}

TEST(TerminalColours, FixedColoursFollowTheTheme) {
    const TerminalColours light = terminal_colours(true);
    const TerminalColours dark = terminal_colours(false);
    EXPECT_EQ(light.background, (Rgba{248, 246, 243}));
    EXPECT_EQ(dark.background, (Rgba{11, 12, 15}));
    EXPECT_EQ(light.text, (Rgba{28, 28, 34}));
    EXPECT_EQ(dark.text, (Rgba{231, 231, 236}));
    EXPECT_EQ(light.accent, (Rgba{217, 89, 11}));
    EXPECT_EQ(dark.accent, (Rgba{255, 138, 61}));
    EXPECT_EQ(light.border, (Rgba{222, 218, 212}));
    EXPECT_EQ(dark.border, (Rgba{36, 38, 48}));
    EXPECT_EQ(light.muted, (Rgba{105, 105, 120}));
    EXPECT_EQ(dark.muted, (Rgba{140, 143, 160}));
}

TEST(TerminalColours, FactorsScaleEveryChannelRoundedAndHeld) {
    struct Case {
        Rgba colour;
        float factor;
        Rgba expected;
    };
    const Case cases[] = {
        {{255, 138, 61, 255}, 0.85f, {217, 117, 52, 217}}, // the focused cursor
        {{11, 12, 15, 255}, 0.95f, {10, 11, 14, 242}},     // the badge
        {{140, 143, 160, 255}, 0.35f, {49, 50, 56, 89}},   // the idle scrollbar thumb
        {{200, 100, 0, 255}, 2.0f, {255, 200, 0, 255}},
        {{1, 3, 5, 7}, 0.5f, {1, 2, 3, 4}},                // halves round up
    };
    for (const auto& c : cases) {
        Rgba got = colour_times(c.colour, c.factor);
        EXPECT_EQ(got, c.expected) << rgba_text(c.colour) << " x " << c.factor << " gave " << rgba_text(got);
    }
}

// Inverse swaps first and bold brightens afterwards, so bold acts on whichever colour ends up as
// the text and leaves the background alone. A default background is transparent until inverse
// turns it into text; then it needs a real colour and takes the theme's background.
TEST(TerminalColours, CellColoursSwapForInverseAndBrightenForBold) {
    const TerminalColours dark = terminal_colours(false);
    const Rgba red = terminal_indexed_colour(1);
    const Rgba blue = terminal_indexed_colour(4);
    struct Case {
        const char* name;
        TerminalCell cell;
        TerminalCellColours expected;
    };
    // The bold rows fit a factor of 1.15: red 240, 113, 120 becomes 276, 129.95, 138, which is
    // held and rounded to 255, 130, 138. In the last row it is the dark background 11, 12, 15 that
    // brightens, to 13, 14, 17.
    const Case cases[] = {
        {"defaults", cell_with({}, {}), {dark.text, kTransparent}},
        {"indexed text", cell_with(indexed(1), {}), {red, kTransparent}},
        {"rgb text on indexed background", cell_with(rgb(1, 2, 3), indexed(4)), {{1, 2, 3}, blue}},
        {"rgb background", cell_with({}, rgb(9, 8, 7)), {dark.text, {9, 8, 7}}},
        {"inverse on defaults", cell_with({}, {}, false, true), {dark.background, dark.text}},
        {"inverse red on default background", cell_with(indexed(1), {}, false, true), {dark.background, red}},
        {"inverse with both colours", cell_with(indexed(1), indexed(4), false, true), {blue, red}},
        {"inverse default text on a background", cell_with({}, indexed(4), false, true), {blue, dark.text}},
        {"bold red", cell_with(indexed(1), {}, true), {{255, 130, 138}, kTransparent}},
        {"bold white caps at 255", cell_with(indexed(15), {}, true), {{255, 255, 255}, kTransparent}},
        {"bold inverse brightens the swapped text", cell_with(indexed(1), {}, true, true),
         {{13, 14, 17}, red}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalCellColours got = terminal_cell_colours(c.cell, dark);
        EXPECT_EQ(got.text, c.expected.text) << rgba_text(got.text);
        EXPECT_EQ(got.background, c.expected.background) << rgba_text(got.background);
    }
}

// The texts of a row's runs, joined together, account for all 12 columns. Row 0 has 2 + 2 + 1
// columns, then 2 for the wide character, 1 for the accented letter and 4 blanks.
TEST(TerminalColours, RowsBecomeRunsOfEqualColoursOneCharacterPerColumn) {
    const TerminalColours light = terminal_colours(true);
    const TerminalCellColours plain{light.text, kTransparent};
    const TerminalCellColours red{terminal_indexed_colour(1, true), kTransparent};
    const TerminalCellColours inverse{light.background, light.text};
    TerminalCell bold_cell;
    bold_cell.bold = true;
    const TerminalCellColours bold = terminal_cell_colours(bold_cell, light);
    TerminalScreen screen(4, 12);
    // The literal is split after \xad because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. Red is still on when the feed leaves row 2, yet the
    // blanks after "xy" are expected plain: cells nobody wrote keep the default colours.
    screen.feed("ab\x1b[31mcd\x1b[0m\x1b[7m \x1b[0m" "\xe4\xb8\xad" "e\xcc\x81" "\r\n\r\n\x1b[31mxy"
                "\r\n\x1b[0;1mB\x1b[22mn\x1b[1mB\x1b[0;7mi\x1b[0m");

    struct Case {
        std::uint16_t row;
        std::vector<TerminalRun> expected;
    };
    const Case cases[] = {
        // A wide character is one character over two columns; the combining mark stays on its base.
        {0, {{"ab", plain}, {"cd", red}, {" ", inverse}, {"\xe4\xb8\xad" "e\xcc\x81" "    ", plain}}},
        {1, {{"            ", plain}}},
        {2, {{"xy", red}, {"          ", plain}}},
        // Only the weight or only inverse changes from cell to cell: each change is a run of its own.
        {3, {{"B", bold}, {"n", plain}, {"B", bold}, {"i", inverse}, {"        ", plain}}},
    };
    // Starts with a leftover run and is reused for each row, so a cut that appended to the vector
    // instead of replacing its contents would fail.
    std::vector<TerminalRun> runs{{"left over", red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        terminal_row_runs(screen, c.row, light, runs);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(runs.size(), c.expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.expected[i].text) << "run " << i;
            EXPECT_EQ(runs[i].colours, c.expected[i].colours) << "run " << i;
        }
    }
}

TEST(TerminalColours, TheRunCacheCutsOnlyRowsCopiedAnewAndAllOfThemForAnotherTheme) {
    TerminalScreen screen(3, 12);
    screen.feed("one\r\n\x1b[31mtwo\x1b[0m\r\nthree");
    TerminalSnapshot snapshot;
    TerminalRunCache cache;
    // The reference is cut straight from the screen, without the snapshot or the cache, so a stale
    // cached row shows up as a difference.
    auto expect_rows_of_screen = [&](const TerminalColours& colours) {
        std::vector<TerminalRun> runs;
        for (std::uint16_t row = 0; row < screen.rows(); ++row) {
            terminal_row_runs(screen, row, colours, runs);
            EXPECT_EQ(cache.rows[row], runs) << "row " << row;
        }
    };
    const TerminalColours dark = terminal_colours(false), light = terminal_colours(true);
    // Changes reach the cache in two steps: the screen is copied into the snapshot, then the runs
    // are cut from the snapshot.
    screen.update_snapshot(snapshot);
    terminal_update_runs(snapshot, dark, cache);
    expect_rows_of_screen(dark);

    // Rows that did not change are not cut again: one spoilt by hand stays so until it changes.
    cache.rows[0] = {{"stale", {}}};
    // Spoilt like row 0, but this row is written to next, so the update has to replace the text.
    cache.rows[1] = {{"stale", {}}};
    // The cursor sequence counts from 1, so 2;1 is the start of row index 1. The green "TWO"
    // overwrites the red "two" there.
    screen.feed("\x1b[2;1H\x1b[32mTWO");
    screen.update_snapshot(snapshot);
    terminal_update_runs(snapshot, dark, cache);
    EXPECT_EQ(cache.rows[0], (std::vector<TerminalRun>{{"stale", {}}})) << "row 0 did not change";
    // Row 0 still holds the spoilt text, so it is cut by hand before the whole screen is compared.
    cache.rows[0].clear();
    terminal_row_runs(screen, 0, dark, cache.rows[0]);
    expect_rows_of_screen(dark);

    // The snapshot is not refreshed here, so the change of colours alone must cause every row to
    // be cut again.
    terminal_update_runs(snapshot, light, cache);
    expect_rows_of_screen(light);

    // Both dimensions change: the cache has to gain a fourth row, and the runs shrink to 10
    // columns.
    screen.resize(4, 10);
    screen.update_snapshot(snapshot);
    terminal_update_runs(snapshot, light, cache);
    expect_rows_of_screen(light);
}
