#pragma once
// The containers that divide the window: top bar, status bar, left, right and bottom panels and the
// centre; a centred column; named scroll areas; the pop-out window. Each runs the program's body with
// the container's inner Ui as the current Ui (rows it leaves open are closed when it returns).
//
// Edge panels are placed inside the current Ui, each along its edge of the space the Ui has left, in
// call order (of two bottom panels the first lies lowest); what is drawn after a panel goes into what
// is left. Every panel registers its rectangle as a script area. Panels and scroll areas are ImGui
// child windows; ImGui keeps a resized panel's size and a scroll area's offset by id.
//
// All of them fail with "window widgets can only be used while fn frame() is drawing" at the caller's
// position outside a frame. Window thread only.
#include "runtime/window/ui.h"

#include <source_location>
#include <string_view>

namespace tarq {

// A bar along the top, 46 high, one line of items centred vertically. Id ("tarq-top", name).
void top_panel(std::string_view name, BodyRef body, std::source_location loc = std::source_location::current());
// A bar along the bottom, 26 high, one line of items centred vertically in the small text style.
void status_panel(std::string_view name, BodyRef body, std::source_location loc = std::source_location::current());
// A resizable panel on the left: between min(w, 160) and w = 34 % of the width (within 120..600), at
// first min(w, 250).
void left_panel(std::string_view name, BodyRef body, std::source_location loc = std::source_location::current());
// A resizable panel on the right: between min(w, 260) and w = 50 % of the width (within 180..900), at
// first min(w, 400).
void right_panel(std::string_view name, BodyRef body, std::source_location loc = std::source_location::current());
// A resizable panel along the bottom on the editor background: between min(d, 80) and d = 60 % of the
// height (within 60..700), at first the requested height held within those.
void bottom_panel(std::string_view name, float height, BodyRef body,
                  std::source_location loc = std::source_location::current());
// A strip along the bottom exactly `height` high, not resizable: the window background with a
// 1-point border and a separator above it, margin 6 on every side. Id ("tarq-strip", name); its
// script area is registered on the side "footer".
void bottom_strip(std::string_view name, float height, BodyRef body,
                  std::source_location loc = std::source_location::current());
// All the space left, on the editor background, without margin. Registers the area "center".
void center_panel(BodyRef body, std::source_location loc = std::source_location::current());

// A top-down column of the wanted width centred in the available width, with at least 12 points on
// each side and never narrower than 200.
void column_centered(float width, BodyRef body, std::source_location loc = std::source_location::current());

// A vertical scroll area over all the available space, id ("tarq-scroll", name) within the enclosing
// window. A name starting with "chat" keeps the end in view while it is scrolled to the end.
void scroll(std::string_view name, BodyRef body, std::source_location loc = std::source_location::current());

// The pop-out window. This build shows it as a floating window inside the main window, with the title,
// id ("tarq-pop-w", name), at first width x height, never smaller than 360 x 240, and a close button. False in the frame in which the
// user closed it; the program then stops drawing it (the window keeps no state of its own).
// `clear_right`: points at the right edge of the screen (a side panel's controls) that its first
// placement keeps clear where the screen is wide enough.
bool popout_window(std::string_view name, std::string_view title, float width, float height, BodyRef body,
                   float clear_right = 0, std::source_location loc = std::source_location::current());

} // namespace tarq
