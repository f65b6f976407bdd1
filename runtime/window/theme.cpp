// The light-theme flag and the ImGui style built from it and the touch scale.
// Sections: flags · style
#include "runtime/window/theme.h"

#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>
#include <utility>

namespace tarq {

// ---- flags ----

namespace {
bool s_light = false; // main thread only
} // namespace

Rgba unmultiplied(Rgba c) {
    if (c.a == 255 || c.a == 0)
        return c;
    auto channel = [a = c.a](std::uint8_t v) { return std::uint8_t(std::min(255, (v * 255 + a / 2) / a)); };
    return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

bool theme_light() { return s_light; }

Rgba theme_colour(const ColourPair& pair) { return s_light ? pair.light : pair.dark; }

std::uint32_t theme_u32(const ColourPair& pair) {
    Rgba c = unmultiplied(theme_colour(pair));
    return std::uint32_t(c.a) << 24 | std::uint32_t(c.b) << 16 | std::uint32_t(c.g) << 8 | c.r;
}

// ---- style ----

namespace {

ImVec4 to_imgui(Rgba c) {
    Rgba s = unmultiplied(c);
    return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

ImVec4 pick(const ColourPair& pair) { return to_imgui(theme_colour(pair)); }

void apply_sizes(ImGuiStyle& style, const ThemeSizes& sizes, float body_size) {
    style.WindowPadding = ImVec2(sizes.window_margin, sizes.window_margin);
    style.ItemSpacing = ImVec2(sizes.item_spacing.x, sizes.item_spacing.y);
    // ImGui's framed widgets are the font plus twice the vertical padding high: pad them out to the
    // interactive height; our own buttons use button_padding with that height as their minimum.
    style.FramePadding = ImVec2(sizes.button_padding.x, (sizes.interact_height - body_size) / 2);
    style.ScrollbarSize = sizes.scroll_width;
}

void apply_visuals(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    const ImVec4 transparent(0, 0, 0, 0);
    const ImVec4 background = pick(palette::kBackground), surface = pick(palette::kSurface);
    const ImVec4 hovered = pick(palette::kHovered), pressed = pick(palette::kPressed);
    const ImVec4 border = pick(palette::kBorder), accent = pick(palette::kAccent);
    const ImVec4 text = pick(palette::kText);

    const std::pair<ImGuiCol, ImVec4> slots[] = {
        {ImGuiCol_Text, text},
        {ImGuiCol_WindowBg, background},
        {ImGuiCol_ChildBg, transparent},
        {ImGuiCol_PopupBg, background},
        {ImGuiCol_Border, border},
        {ImGuiCol_BorderShadow, transparent},
        {ImGuiCol_FrameBg, surface},
        {ImGuiCol_FrameBgHovered, hovered},
        {ImGuiCol_FrameBgActive, pressed},
        {ImGuiCol_TitleBg, surface},
        {ImGuiCol_TitleBgActive, surface},
        {ImGuiCol_TitleBgCollapsed, surface},
        {ImGuiCol_MenuBarBg, surface},
        {ImGuiCol_ScrollbarBg, transparent}, // drawn over the content
        {ImGuiCol_ScrollbarGrab, hovered},
        {ImGuiCol_ScrollbarGrabHovered, pressed},
        {ImGuiCol_ScrollbarGrabActive, pressed},
        {ImGuiCol_CheckMark, text},
        {ImGuiCol_SliderGrab, pressed},
        {ImGuiCol_SliderGrabActive, accent},
        {ImGuiCol_Button, surface},
        {ImGuiCol_ButtonHovered, hovered},
        {ImGuiCol_ButtonActive, pressed},
        {ImGuiCol_Header, hovered}, // an open widget
        {ImGuiCol_HeaderHovered, hovered},
        {ImGuiCol_HeaderActive, pressed},
        {ImGuiCol_Separator, border},
        {ImGuiCol_SeparatorHovered, accent},
        {ImGuiCol_SeparatorActive, accent},
        {ImGuiCol_ResizeGrip, transparent},
        {ImGuiCol_ResizeGripHovered, hovered},
        {ImGuiCol_ResizeGripActive, pressed},
        {ImGuiCol_Tab, surface},
        {ImGuiCol_TabHovered, hovered},
        {ImGuiCol_TabActive, pressed},
        {ImGuiCol_TabUnfocused, surface},
        {ImGuiCol_TabUnfocusedActive, hovered},
        {ImGuiCol_TableHeaderBg, surface},
        {ImGuiCol_TableBorderStrong, border},
        {ImGuiCol_TableBorderLight, border},
        {ImGuiCol_TextSelectedBg, pick(palette::kSelection)},
        {ImGuiCol_DragDropTarget, accent},
        {ImGuiCol_NavHighlight, accent},
    };
    for (const auto& [slot, colour] : slots)
        style.Colors[slot] = colour;

    // Every widget state has the same corners and a one-point border.
    style.FrameRounding = kWidgetRounding;
    style.GrabRounding = kWidgetRounding;
    style.TabRounding = kWidgetRounding;
    style.ScrollbarRounding = kWidgetRounding;
    style.FrameBorderSize = 1;
    style.WindowRounding = kWindowRounding;
    style.WindowBorderSize = 1;
    style.PopupRounding = kMenuRounding;
    style.PopupBorderSize = 1;
}

} // namespace

void draw_shadow(ImDrawList& draw, Vec2 min, Vec2 max, float rounding, const Shadow& shadow) {
    constexpr int kLayers = 15;
    const Rgba colour = unmultiplied(shadow.colour);
    // Each layer carries an equal share of the alpha, so the middle, covered by every layer, comes
    // close to the full shadow colour and the edge fades out over the blur radius.
    const int share = std::max(1, int(colour.a) / kLayers);
    const ImU32 layer = IM_COL32(colour.r, colour.g, colour.b, share);
    for (int i = kLayers; i >= 1; --i) {
        float grow = shadow.spread + shadow.blur * 0.5f * float(i) / kLayers;
        draw.AddRectFilled(ImVec2(min.x + shadow.offset.x - grow, min.y + shadow.offset.y - grow),
                           ImVec2(max.x + shadow.offset.x + grow, max.y + shadow.offset.y + grow), layer,
                           rounding + grow);
    }
}

void theme_apply(ImGuiContext& ctx) {
    ImGuiStyle style = ctx.Style;
    apply_sizes(style, theme_sizes(), text_style_size(TextStyle::Body));
    apply_visuals(style);
    ctx.Style = style;
}

void theme_set(std::string_view name, std::source_location loc) {
    current_ui(loc);
    s_light = name == "light";
    theme_apply(*ImGui::GetCurrentContext());
}

} // namespace tarq
