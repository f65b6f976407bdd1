// The terminal's colour rules: fixed colours, indexed colours and the colours of a cell, and rows cut
// into runs of equal colours.
#include "runtime/window/terminal/terminal_colours.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <cmath>

namespace tarq {
namespace {

// The frame is the deepest fill of the scheme, like text fields and code; muted is the terminal's own.
constexpr ColourPair kMuted{{105, 105, 120}, {140, 143, 160}};

Rgba pick(const ColourPair& pair, bool light) { return light ? pair.light : pair.dark; }

// Level 0 is set apart because the formula would give 55 for it; levels 1 to 5 give 95, 135, 175,
// 215 and 255.
std::uint8_t cube_level(int level) { return std::uint8_t(level == 0 ? 0 : 55 + 40 * level); }

// The caller passes the default because it depends on the role: the theme's text colour for a
// foreground, its background for a background.
Rgba colour_of(const TerminalColor& colour, Rgba default_colour, bool light) {
    switch (colour.kind) {
    case TerminalColor::Kind::Default: return default_colour;
    case TerminalColor::Kind::Indexed: return terminal_indexed_colour(colour.index, light);
    case TerminalColor::Kind::Rgb: return {colour.red, colour.green, colour.blue, 255};
    }
    return default_colour;
}

// What a cell's colours depend on.
bool same_pen(const TerminalCell& a, const TerminalCell& b) {
    // Must compare every cell field that terminal_cell_colours reads: terminal_row_runs keeps the
    // previous colours while this holds, so a field left out would leave stale colours.
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.inverse == b.inverse;
}

std::uint8_t brightened(std::uint8_t channel) {
    // Capped before the cast, since a product past 255 does not fit the byte: 240 gives 276 and
    // becomes 255, while 100 gives 115.
    return std::uint8_t(std::min(255.0, std::floor(channel * 1.15 + 0.5)));
}

} // namespace

TerminalColours terminal_colours(bool light) {
    return {pick(palette::kDeepest, light), pick(palette::kText, light), pick(palette::kAccent, light),
            pick(palette::kBorder, light), pick(kMuted, light), light};
}

Rgba terminal_indexed_colour(std::uint8_t index, bool light) {
    if (index < 16) {
        const auto& palette = light ? kTerminalPaletteLight : kTerminalPalette;
        return {palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255};
    }
    if (index < 232) {
        // The offset is a three-digit base-6 number, red first: index 208 gives k = 192, digits 5,
        // 2, 0, so 255, 135, 0.
        const int k = index - 16;
        return {cube_level(k / 36), cube_level(k / 6 % 6), cube_level(k % 6), 255};
    }
    const auto grey = std::uint8_t(8 + 10 * (index - 232));
    return {grey, grey, grey, 255};
}

Rgba colour_times(Rgba colour, float factor) {
    auto scale = [factor](std::uint8_t channel) {
        // Adding 0.5 before the floor rounds halves up: 105 at factor 0.5 is 52.5 and becomes 53.
        // The clamp comes before the cast because factors above 1 or below 0 can leave the byte's
        // range.
        const double v = std::floor(double(channel) * double(factor) + 0.5);
        return std::uint8_t(std::clamp(v, 0.0, 255.0));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

TerminalCellColours terminal_cell_colours(const TerminalCell& cell, const TerminalColours& colours) {
    const Rgba foreground = colour_of(cell.fg, colours.text, colours.light);
    TerminalCellColours out;
    if (cell.bg.kind == TerminalColor::Kind::Default) {
        // Inverse can't be a plain swap here: the background is transparent, and as a text colour
        // it would make the glyphs invisible.
        out = cell.inverse ? TerminalCellColours{colours.background, foreground}
                           : TerminalCellColours{foreground, kTransparent};
    } else {
        const Rgba background = colour_of(cell.bg, colours.background, colours.light);
        out = cell.inverse ? TerminalCellColours{background, foreground} : TerminalCellColours{foreground, background};
    }
    // Runs after the swap, so a bold inverse cell brightens the colour its text ends up with,
    // which was its background.
    if (cell.bold)
        out.text = {brightened(out.text.r), brightened(out.text.g), brightened(out.text.b), 255};
    return out;
}

void terminal_row_runs(std::span<const TerminalCell> cells, const TerminalColours& colours,
                       std::vector<TerminalRun>& out) {
    // The runs' strings keep their storage from row to row and frame to frame.
    std::size_t used = 0;
    // Neighbours mostly share their pen: the colours are worked out again only where it changes.
    const TerminalCell* pen = nullptr;
    TerminalCellColours cell_colours;
    for (const TerminalCell& cell : cells) {
        // Skipped before the pen check, so a right half neither starts a run nor splits the one
        // its wide character is in.
        if (cell.right_half)
            continue;
        if (!pen || !same_pen(*pen, cell)) {
            cell_colours = terminal_cell_colours(cell, colours);
            pen = &cell;
        }
        // Compares resolved colours, not pens: indexed colour 16 and RGB 0, 0, 0 are different
        // pens but share a run.
        if (used == 0 || out[used - 1].colours != cell_colours) {
            if (used == out.size())
                out.emplace_back();
            out[used].text.clear();
            out[used].colours = cell_colours;
            ++used;
        }
        std::string& text = out[used - 1].text;
        if (cell.length == 0)
            text.push_back(' ');
        for (std::uint8_t i = 0; i < cell.length; ++i)
            utf8_append(text, cell.chars[i]);
    }
    // Drops runs left over from an earlier, longer row; a row without cells leaves `out` empty.
    out.resize(used);
}

void terminal_row_runs(const TerminalScreen& screen, std::uint16_t row, const TerminalColours& colours,
                       std::vector<TerminalRun>& out) {
    std::vector<TerminalCell> cells(screen.cols());
    for (std::uint16_t col = 0; col < cells.size(); ++col)
        cells[col] = screen.visible_cell(row, col);
    terminal_row_runs(cells, colours, out);
}

void terminal_update_runs(const TerminalSnapshot& snapshot, const TerminalColours& colours, TerminalRunCache& cache) {
    // Runs hold resolved colours, so a theme change makes every row stale. Only the light flag is
    // compared: other differences in `colours` do not cause a new cut. A new width needs no check,
    // as update_snapshot then gives every row a new stamp.
    if (cache.light != colours.light || cache.stamps.size() != snapshot.rows) {
        cache.stamps.assign(snapshot.rows, 0);   // no row was cut from stamp 0: a copied row has a later one
        cache.light = colours.light;
    }
    // Only grows, so after a shrink the entries from snapshot.rows on hold old runs and must not
    // be drawn.
    if (cache.rows.size() < snapshot.rows)
        cache.rows.resize(snapshot.rows);
    for (std::uint16_t row = 0; row < snapshot.rows; ++row) {
        if (cache.stamps[row] == snapshot.row_stamps[row])
            continue;
        // Cells lie row after row: with 80 columns, row 2 starts at cell 160.
        const std::span<const TerminalCell> cells(snapshot.cells.data() + std::size_t(row) * snapshot.cols,
                                                  snapshot.cols);
        terminal_row_runs(cells, colours, cache.rows[row]);
        // Recorded only after the cut, so a row whose cut throws is tried again on the next call.
        cache.stamps[row] = snapshot.row_stamps[row];
    }
}

} // namespace tarq
