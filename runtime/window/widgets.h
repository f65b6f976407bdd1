#pragma once
// The plain widget functions of the window API: labels in their styles, badge, card, callout, scroll
// box, the three buttons, selectable label, checkbox, spinner, avatar, message box, dialog window,
// and two queries about the window.
// Each draws into the current Ui (ui.h) when it is called and answers with what the user did in this
// frame; none keeps state of its own between frames (ImGui keeps hover and press state by id, and the
// ids come from call order). Colours follow the light-theme flag at the moment of drawing.
//
// Every function here but copy_text and window_width fails with "window widgets can only be used while
// fn frame() is drawing" at the caller's position when no frame is being drawn on this thread.
// Outside text is drawn as text: never as a format string, never parsed for ImGui's "##" ids.
#include "runtime/text.h"
#include "runtime/window/input.h"
#include "runtime/window/ui.h"

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

namespace tarq {

// ---- labels ----

// Which baked font a text is drawn from; the sizes are the theme's (12, 14, 14, 19, 13.5).
enum class LabelFont : std::uint8_t { Small, Body, Button, Heading, Monospace };
enum class LabelWrap : std::uint8_t {
    Default, // wrap at the available width in top-down flows, extend in rows
    Always,  // wrap at the available width everywhere
};

// How a label looks; the defaults are the plain label.
struct TextLook {
    LabelFont font = LabelFont::Body;
    std::optional<float> size;        // points; else the font's own size
    std::optional<std::uint32_t> colour; // ImGui's packed colour; else the theme's text colour
    float letter_spacing = 0;         // extra points after every character but the last
    bool strong = false;              // without a colour: the theme's strong text colour
    LabelWrap wrap = LabelWrap::Default;
};

// While one lives, text in the body style takes another style instead (the status bar's small text).
// Scoped to a container's body; the one before comes back when it ends. Window thread.
class BodyTextStyle {
public:
    explicit BodyTextStyle(LabelFont font);
    ~BodyTextStyle();
    BodyTextStyle(const BodyTextStyle&) = delete;
    BodyTextStyle& operator=(const BodyTextStyle&) = delete;

private:
    LabelFont m_previous;
};

// The text with that look.
void label_styled(std::string_view text, const TextLook& look,
                  std::source_location loc = std::source_location::current());
// The text with the default look.
void label(std::string_view text, std::source_location loc = std::source_location::current());
// In the secondary text colour.
void label_dim(std::string_view text, std::source_location loc = std::source_location::current());
// In the small text style (12 points).
void label_small(std::string_view text, std::source_location loc = std::source_location::current());
// In the accent colour, strong.
void label_accent(std::string_view text, std::source_location loc = std::source_location::current());
// At 22 points, strong.
void heading(std::string_view text, std::source_location loc = std::source_location::current());
// A section caption: upper-cased, 11 points, letter spacing 0.8, secondary colour, strong.
void caption(std::string_view text, std::source_location loc = std::source_location::current());
// A pill: margin 8 by 2, corner radius 20, accent tint; the text at 11.5 points in the accent colour.
void badge(std::string_view text, std::source_location loc = std::source_location::current());

// ---- frames ----

// A card over the full available width: margin 12, corner radius 10, a 1-point border, the card fill;
// the body draws inside it (rows and column sets it leaves open are closed when it returns).
void card(BodyRef body, std::source_location loc = std::source_location::current());
// An information line over the full width: margin 14 by 10, corner radius 10, accent tint; a light bulb
// glyph in the accent colour, then the text, always wrapped.
void callout(std::string_view text, std::source_location loc = std::source_location::current());
// How a framed container looks: inner margins, corner radius, fill and stroke (packed colours as
// ImGui's IM_COL32; 0 draws no fill, a stroke width of 0 no stroke).
struct FrameLook {
    float margin_x = 12;   // left and right
    float margin_y = 12;   // top and bottom
    float rounding = 10;
    std::uint32_t fill = 0;
    std::uint32_t stroke = 0;
    float stroke_width = 1;
};
// The body inside a frame of that look over the full available width; the body's Ui is as wide as the
// frame allows (rows and column sets it leaves open are closed when it returns).
void framed(const FrameLook& look, BodyRef body, std::source_location loc = std::source_location::current());
// A horizontal line across the available width, in the border colour, in the middle of `spacing`
// points of height.
void separator(float spacing = 6, std::source_location loc = std::source_location::current());
// The text in a framed box (margin 6) whose scroll area is lines x 15 points high and as wide as the
// space, wrapped at its width (a line longer than 1,000 bytes is broken there as well); it scrolls
// when the text is longer and keeps the end in view while scrolled to the end. The text is laid out
// once per text and width and only the rows in view are drawn, so a frame costs the same however
// long it is (a program's whole output, say). In scroll_box.cpp.
void scroll_box(std::string_view text, std::int64_t lines, std::source_location loc = std::source_location::current());

// ---- buttons ----

// A standard button; true in the frame it is clicked. Registered as a script label.
bool button(std::string_view text, std::source_location loc = std::source_location::current());
// Accent-filled, white strong text, corner radius 8, at least 30 high (38.5 in touch mode).
bool button_primary(std::string_view text, std::source_location loc = std::source_location::current());
// A frameless button showing an icon glyph at 15 points, at least 26 x 26 (38.5 in touch mode); the
// tooltip, when not empty, shows on hover and is registered beside the glyph.
bool icon_button(std::string_view glyph, std::string_view tooltip,
                 std::source_location loc = std::source_location::current());
// A label that is highlighted while selected; true in the frame it is clicked. Registered.
bool selectable(std::string_view text, bool selected, std::source_location loc = std::source_location::current());
// A tick box with the text beside it; a click anywhere on either flips `checked`. Its id comes from
// ("tarq-check", name), so it stays put whatever is drawn before it; registered for scripts under the
// text and the name. True in the frame the user changed it.
bool checkbox(std::string_view text, std::string_view name, bool& checked,
              std::source_location loc = std::source_location::current());

// ---- the rest ----

// A busy indicator: an arc turning once a second in a square of the interactive height, in the
// secondary text colour. While drawn it asks for about 30 frames a second, so it turns in an idle window.
void spinner(std::source_location loc = std::source_location::current());

// A 26 x 26 circle coloured from the name with its initial, the name as a tooltip. Not clickable.
void avatar(std::string_view name, std::source_location loc = std::source_location::current());
// Which of the six avatar colours a name gets: 1 for the empty name, else a hash of its bytes mod 6.
int avatar_colour_index(std::string_view name);
// The name's first character upper-cased in full ("ß" gives "SS"); "?" for the empty name.
Text avatar_initial(std::string_view name);

// A window titled `title` fixed at the centre of the screen, with the text and an "  OK  " button
// (registered as "OK"). True in the frame OK is clicked; it stays for as long as the caller draws it.
// A text taller than the screen allows scrolls in its own region above the button.
bool message_box(std::string_view title, std::string_view text,
                 std::source_location loc = std::source_location::current());
// A window titled `title` fixed at the centre of the screen, exactly `width` points wide and as tall
// as the body draws, without a close button; one at a time (its place is kept by one id, whatever the
// title). Nothing behind it is dimmed or blocked.
void dialog_window(std::string_view title, float width, BodyRef body,
                   std::source_location loc = std::source_location::current());

// ---- pictures ----

// The RGBA pixels of a width x height picture given row by row from the top: each value clamped to
// 0..1 and coloured between the stops 0 rgb(8,10,30), 0.35 rgb(20,140,200), 0.7 rgb(240,190,60) and
// 1 white, fully opaque. Fails with "image: <count> values don't make a <w>x<h> picture".
Image image_pixels(const std::vector<double>& values, std::int64_t width, std::int64_t height,
                   std::source_location loc = std::source_location::current());
// Draws that picture at one pixel per point, sampled nearest so every pixel stays a sharp square. The
// k-th picture of a frame uses the texture "tarq-img-" + k, made once and refreshed on later frames.
void image(const std::vector<double>& values, std::int64_t width, std::int64_t height,
           std::source_location loc = std::source_location::current());

// Puts the text on the system clipboard when this frame ends; outside a frame, nothing.
void copy_text(std::string_view text);
// The width of the window's drawing area in points; 0 outside a frame (and on other threads).
double window_width();

} // namespace tarq
