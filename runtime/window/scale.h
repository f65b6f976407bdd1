#pragma once
// The sizes the window layer draws at: the text styles, the normal or touch size scale and the touch
// zoom. The theme, the Ui and the fonts all read them here, so that none of the three needs another
// for its sizes.
namespace tarq {

// The text styles: small 12, body 14, button 14, heading 19 points proportional; monospace 13.5 points.
enum class TextStyle { Small, Body, Button, Heading, Monospace };

// The style's size in points.
float text_style_size(TextStyle style);

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Sizes in points for the normal or the touch scale.
struct ThemeSizes {
    float window_margin;    // inner margin of windows, every side
    Vec2 item_spacing;      // between items
    Vec2 button_padding;    // around a button's text
    float interact_height;  // least height of interactive widgets
    float check_box;        // outer box of check boxes, radio buttons and collapsing headers
    float check_mark;       // the mark inside it
    float scroll_width;     // scroll bars float over the content
};
inline constexpr ThemeSizes kNormalSizes{14, {8, 6}, {10, 5}, 26, 14, 8, 8};
inline constexpr ThemeSizes kTouchSizes{14, {10, 10}, {14, 10}, 38.5f, 20, 11, 5};

// The sizes for the scale in use (touch_mode). Any thread.
const ThemeSizes& theme_sizes();

// Every point is drawn this many times larger in touch mode.
inline constexpr float kTouchZoom = 1.15f;

// True when TARQ_TOUCH is exactly "1". The variable is read on the first call only. Any thread.
bool touch_mode();

} // namespace tarq
