#pragma once
// The sizes of the resizable edge panels and of the centred column, from the space the enclosing Ui
// has left. Pure arithmetic in points, so that the drawing code and its tests share one formula.

namespace tarq {

// How far the user may drag a panel's inner edge, and where it starts. min <= initial <= max.
struct PanelExtent {
    float min = 0;
    float max = 0;
    float initial = 0;
};

// Left panel width in an available width: at most 34 % of it, held within 120 to 600; starts at 250.
PanelExtent left_panel_width(float available);
// Right panel width: at most half the available width, held within 180 to 900; starts at 400.
PanelExtent right_panel_width(float available);
// Bottom panel height: at most 60 % of the available height, held within 60 to 700; starts at the
// requested height held within the limits.
PanelExtent bottom_panel_height(float available, float requested);

// Where a centred column goes: the empty space before it and its width.
struct ColumnPlace {
    float space = 0;
    float width = 0;
};

// A column of the wanted width with at least 12 points to spare on each side, never narrower than
// 200 (on a narrow Ui it overflows to the right).
ColumnPlace column_centered_place(float available, float width);

} // namespace tarq
