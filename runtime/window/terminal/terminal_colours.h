#pragma once
// The colours a terminal is drawn in: its fixed colours for the light and the dark theme, the indexed
// colours programs pick (16-colour palette, 6x6x6 cube, greys), and the colour rules of one cell.
// No toolkit here: the widget turns these into draw calls.
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/window/theme.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarq {

inline constexpr Rgba kTransparent{0, 0, 0, 0};

// The terminal's own colours in one theme, premultiplied.
struct TerminalColours {
    Rgba background; // frame fill; text of inverse cells on the default background
    Rgba text;       // default foreground
    Rgba accent;     // border and cursor while focused
    Rgba border;     // border while not focused, badge border
    Rgba muted;      // cursor outline, scrollbar thumb, the ended note
    bool light = false; // which 16-colour palette indexed colours take
};

// The fixed colours for the light (true) or dark theme. Any thread.
TerminalColours terminal_colours(bool light);

// Indexed colours 0 to 15 in the dark theme: red, green, blue of each, in index order.
inline constexpr std::array<std::uint8_t, 48> kTerminalPalette = {
    21,  22,  28,  240, 113, 120, 166, 218, 149, 238, 212, 159, 130, 170, 255, 199, 146, 234, 127, 219, 202, 200, 203, 216,
    90,  94,  112, 255, 140, 146, 190, 235, 170, 255, 225, 170, 160, 190, 255, 220, 170, 250, 150, 235, 220, 240, 241, 246,
};

// The same colours darkened for the light theme's background, so that each (bold too) reads at a
// contrast of at least 4.5:1 there: the dark theme's pastels would be nearly invisible.
inline constexpr std::array<std::uint8_t, 48> kTerminalPaletteLight = {
    21, 22, 28,  176, 36, 48,  34, 110, 42,  124, 88, 0,  36, 82, 190,  138, 50, 156,  0, 108, 118,  92, 94, 106,
    72, 76, 92,  160, 28, 40,  28, 96, 36,   110, 78, 0,  22, 66, 170,  120, 38, 138,  0, 94, 104,   52, 54, 64,
};

// Indexed colour 0..255, opaque: the palette of the theme, then the 6x6x6 cube (levels 0, 95, 135, ...,
// 255), then 24 greys from 8 to 238.
Rgba terminal_indexed_colour(std::uint8_t index, bool light = false);

// All four channels times the factor, each rounded half up and held within 0..255 (premultiplied
// colours fade this way).
Rgba colour_times(Rgba colour, float factor);

struct TerminalCellColours {
    Rgba text;
    Rgba background; // kTransparent when the cell shows the terminal's own background
    friend bool operator==(const TerminalCellColours&, const TerminalCellColours&) = default;
};

// The colours a cell is drawn in: its own or the defaults, swapped when inverse (on the default
// background: the terminal background as text on the foreground), then bold brightens the text by 1.15.
TerminalCellColours terminal_cell_colours(const TerminalCell& cell, const TerminalColours& colours);

// One stretch of a row whose cells share their colours.
struct TerminalRun {
    std::string text; // UTF-8; a cell with nothing printed is a space, right halves of wide characters add nothing
    TerminalCellColours colours;
    friend bool operator==(const TerminalRun&, const TerminalRun&) = default;
};

// The visible row as runs of equal colours, one character per column (right halves excepted); `out`
// is reused. Caller holds the screen's lock.
void terminal_row_runs(const TerminalScreen& screen, std::uint16_t row, const TerminalColours& colours,
                       std::vector<TerminalRun>& out);

} // namespace tarq
