#pragma once
// The light or dark colour scheme, and the style built from it and the size scale (scale.h). Widgets
// pick the light or dark colour of a pair at the moment they draw, from the one process-wide
// light-theme flag.
#include "runtime/window/scale.h"

#include <cstdint>
#include <source_location>
#include <string_view>

struct ImDrawList;
struct ImGuiContext;

namespace tarq {

// 8-bit RGBA with premultiplied alpha (an opaque colour is its own premultiplied form).
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One colour for the light scheme and one for the dark.
struct ColourPair {
    Rgba light;
    Rgba dark;
};

// The roles of the scheme that theme_apply installs and that widgets draw with.
namespace palette {
inline constexpr ColourPair kBackground{{244, 242, 239}, {20, 21, 27}};  // window and panel fill
inline constexpr ColourPair kSurface{{234, 231, 227}, {29, 31, 39}};     // inactive widgets, faint background
inline constexpr ColourPair kHovered{{225, 221, 216}, {38, 41, 52}};     // hovered and open widgets
inline constexpr ColourPair kPressed{{214, 209, 203}, {48, 52, 66}};
inline constexpr ColourPair kBorder{{222, 218, 212}, {36, 38, 48}};
inline constexpr ColourPair kText{{28, 28, 34}, {231, 231, 236}};
inline constexpr ColourPair kTextDim{{105, 105, 120}, {140, 143, 160}};  // secondary text: hints, captions
inline constexpr ColourPair kAccent{{217, 89, 11}, {255, 138, 61}};      // links, selection border
inline constexpr ColourPair kSelection{{51, 20, 2, 60}, {70, 37, 16, 70}};
inline constexpr ColourPair kDeepest{{248, 246, 243}, {11, 12, 15}};     // text fields, code
inline constexpr ColourPair kEditor{{252, 251, 249}, {14, 15, 19}};      // the editor, the centre and bottom panels
inline constexpr ColourPair kWarning{{255, 100, 0}, {255, 143, 0}};
inline constexpr ColourPair kError{{255, 0, 0}, {255, 0, 0}};
inline constexpr ColourPair kCursor{{0, 83, 125}, {192, 222, 255}};      // text cursor
// Black at alpha 90 and 110, for toast, popup and window shadows.
inline constexpr Rgba kShadowSoft{0, 0, 0, 90};
inline constexpr Rgba kShadowWindow{0, 0, 0, 110};
} // namespace palette

// The straight-alpha form that ImGui draws with (each channel divided by alpha, rounded).
Rgba unmultiplied(Rgba colour);

// The light-theme flag: false (dark) until theme_set("light"). Main thread.
bool theme_light();
// The pair's colour for the scheme in use now. Main thread.
Rgba theme_colour(const ColourPair& pair);
// The same, packed as ImGui's IM_COL32 (straight alpha), for draw lists. Main thread.
std::uint32_t theme_u32(const ColourPair& pair);

// Shapes shared by the style and by widgets that draw their own.
inline constexpr float kWidgetRounding = 7;
inline constexpr float kWindowRounding = 12;
inline constexpr float kMenuRounding = 8;
inline constexpr float kToastRounding = 10;

struct Shadow {
    Vec2 offset;
    float blur;
    float spread;
    Rgba colour;
};
inline constexpr Shadow kWindowShadow{{0, 10}, 30, 0, palette::kShadowWindow};
inline constexpr Shadow kPopupShadow{{0, 6}, 18, 0, palette::kShadowSoft}; // menus, popups and toasts

// Draws the shadow of a rounded box (ImGui has no blur: layers of growing, fainter boxes stand in).
// Draw it before the box itself. Inside a frame.
void draw_shadow(ImDrawList& draw, Vec2 min, Vec2 max, float rounding, const Shadow& shadow);

// Light-theme flag = (name is exactly "light"; "Light", "dark" and "" give dark), then theme_apply on
// the current context. Fails outside a frame. Main thread.
void theme_set(std::string_view name, std::source_location loc = std::source_location::current());
// Installs the style of the current flag and touch mode as the context's style: text colours, widget
// fills and borders, corners, spacing and sizes. Depends on nothing else, so applying it twice gives
// the same style. Between or inside frames; main thread.
void theme_apply(ImGuiContext& ctx);

} // namespace tarq
