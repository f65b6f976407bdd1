// The window's containers: edge panels and the centre as ImGui child windows at rects our layout
// computes, the centred column, scroll areas, and the pop-out window.
// Sections: edge panels · centre and column · scroll areas · pop-out window
#include "runtime/window/panels.h"

#include "runtime/window/frame_host.h"
#include "runtime/window/panel_sizes.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/theme.h"
#include "runtime/window/widgets.h"
#include "runtime/window/window_shadow.h"

#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>

namespace tarq {

namespace {

Rect registry_rect(const ImRect& rect) { return {rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}; }

// ---- edge panels ----

enum class Edge : std::uint8_t { Top, Bottom, Left, Right };

struct PanelLook {
    std::string_view prefix; // of the id pair
    std::string_view side;   // of the script area
    Edge edge;
    ImVec2 margin;           // left and right, top and bottom
    ColourPair fill;
    bool one_line;           // one line of items centred vertically, else top-down
    bool outlined = false;   // a 1-point border all round
};

constexpr PanelLook kTop{"tarq-top", "top", Edge::Top, {12, 6}, palette::kBackground, true};
constexpr PanelLook kStatus{"tarq-status", "status", Edge::Bottom, {12, 3}, palette::kBackground, true};
constexpr PanelLook kLeft{"tarq-left", "left", Edge::Left, {8, 10}, palette::kBackground, false};
constexpr PanelLook kRight{"tarq-right", "right", Edge::Right, {12, 10}, palette::kBackground, false};
constexpr PanelLook kBottom{"tarq-bottom", "bottom", Edge::Bottom, {12, 8}, palette::kEditor, false};
constexpr PanelLook kStrip{"tarq-strip", "footer", Edge::Bottom, {6, 6}, palette::kBackground, false, true};

constexpr float kTopHeight = 46;
constexpr float kStatusHeight = 26;
constexpr float kGrab = 3;
constexpr float kPopoutMinWidth = 360;
constexpr float kPopoutMinHeight = 240; // the resize handle reaches this far to either side of the edge

// The strip of `avail` along the edge, `extent` deep, and what is left beside it. A strip deeper than
// the space keeps its depth (it runs out of the window, clipped); what is left is then empty.
struct Strip {
    ImRect taken;
    ImRect rest;
};

Strip cut_strip(const ImRect& avail, Edge edge, float extent) {
    const ImVec2 a = avail.Min, b = avail.Max;
    switch (edge) {
    case Edge::Top: {
        float y = a.y + extent;
        return {ImRect(a, ImVec2(b.x, y)), ImRect(ImVec2(a.x, std::min(y, b.y)), b)};
    }
    case Edge::Bottom: {
        float y = b.y - extent;
        return {ImRect(ImVec2(a.x, y), b), ImRect(a, ImVec2(b.x, std::max(y, a.y)))};
    }
    case Edge::Left: {
        float x = a.x + extent;
        return {ImRect(a, ImVec2(x, b.y)), ImRect(ImVec2(std::min(x, b.x), a.y), b)};
    }
    case Edge::Right: {
        float x = b.x - extent;
        return {ImRect(ImVec2(x, a.y), b), ImRect(a, ImVec2(std::max(x, a.x), b.y))};
    }
    }
    return {};
}

bool is_vertical(Edge edge) { return edge == Edge::Left || edge == Edge::Right; }

// The inner edge of the strip: where the separator runs and the panel is dragged.
ImRect inner_edge(const ImRect& strip, Edge edge, float reach) {
    switch (edge) {
    case Edge::Top:
        return ImRect(strip.Min.x, strip.Max.y - reach, strip.Max.x, strip.Max.y + reach);
    case Edge::Bottom:
        return ImRect(strip.Min.x, strip.Min.y - reach, strip.Max.x, strip.Min.y + reach);
    case Edge::Left:
        return ImRect(strip.Max.x - reach, strip.Min.y, strip.Max.x + reach, strip.Max.y);
    case Edge::Right:
        return ImRect(strip.Min.x - reach, strip.Min.y, strip.Min.x + reach, strip.Max.y);
    }
    return strip;
}

// The panel's size along its depth this frame: what the user dragged it to (kept in the enclosing
// window's ImGui storage under the panel's id), held within the limits; the drag handle is handled
// first, so that a drag shows in the frame it happens.
float resizable_extent(ImGuiID id, const ImRect& avail, Edge edge, const PanelExtent& limits, bool& handle_active) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float extent = std::clamp(storage->GetFloat(id, limits.initial), limits.min, limits.max);

    const ImRect handle = inner_edge(cut_strip(avail, edge, extent).taken, edge, kGrab);
    const ImGuiID handle_id = ImHashStr("resize", 0, id);
    ImGui::ItemAdd(handle, handle_id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(handle, handle_id, &hovered, &held,
                          ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_NoNavFocus);
    if (hovered || held)
        ImGui::SetMouseCursor(is_vertical(edge) ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (held) {
        // Where the edge is now: the pointer less where it grabbed the handle.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImVec2 edge_at = g.IO.MousePos - g.ActiveIdClickOffset + ImVec2(kGrab, kGrab);
        float wanted = extent;
        switch (edge) {
        case Edge::Top:
            wanted = edge_at.y - avail.Min.y;
            break;
        case Edge::Bottom:
            wanted = avail.Max.y - edge_at.y;
            break;
        case Edge::Left:
            wanted = edge_at.x - avail.Min.x;
            break;
        case Edge::Right:
            wanted = avail.Max.x - edge_at.x;
            break;
        }
        extent = std::clamp(wanted, limits.min, limits.max);
        storage->SetFloat(id, extent);
    }
    handle_active = hovered || held;
    return extent;
}

// The separator on the panel's inner side: its last row or column of points, filled rather than
// stroked, so that it covers whole pixels.
void draw_separator(ImDrawList& draw, const ImRect& strip, Edge edge, ImU32 colour) {
    ImRect line = strip;
    switch (edge) {
    case Edge::Top:
        line.Min.y = strip.Max.y - 1;
        break;
    case Edge::Bottom:
        line.Max.y = strip.Min.y + 1;
        break;
    case Edge::Left:
        line.Min.x = strip.Max.x - 1;
        break;
    case Edge::Right:
        line.Max.x = strip.Min.x + 1;
        break;
    }
    draw.PushClipRect(strip.Min, strip.Max, false);
    draw.AddRectFilled(line.Min, line.Max, colour);
    draw.PopClipRect();
}

// An ImGui child window exactly over `rect`, filled, with the margin as its padding, and the body in
// a fresh Ui over its inner rect.
void child_window(ImGuiID id, const ImRect& rect, ImVec2 margin, ImU32 fill, Flow flow, CrossAlign cross,
                  BodyRef body, void (*decorate)(ImDrawList&, const ImRect&, const void*), const void* data) {
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    // ImGui reads a zero size as "all that is left": a panel squeezed to nothing keeps one point.
    const ImVec2 size = ImMax(rect.GetSize(), ImVec2(1, 1));
    const bool shown = ImGui::BeginChild(id, size, ImGuiChildFlags_AlwaysUseWindowPadding,
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                             | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (shown) {
        if (decorate)
            decorate(*ImGui::GetWindowDrawList(), rect, data);
        const ImRect inner(rect.Min + margin, ImMax(rect.Min + margin, rect.Max - margin));
        Ui ui(inner, flow, cross, id, ImGui::GetStyle().ItemSpacing);
        with_ui(ui, body);
    }
    ImGui::EndChild();
}

struct SeparatorData {
    Edge edge;
    ImU32 colour;
    bool outlined;
};

void decorate_separator(ImDrawList& draw, const ImRect& rect, const void* data) {
    const auto& separator = *static_cast<const SeparatorData*>(data);
    if (separator.outlined) {
        // Inset by half a point, so the 1-point stroke covers the strip's outermost whole pixels.
        draw.PushClipRect(rect.Min, rect.Max, false);
        draw.AddRect(rect.Min + ImVec2(0.5f, 0.5f), rect.Max - ImVec2(0.5f, 0.5f), theme_u32(palette::kBorder), 0, 0, 1);
        draw.PopClipRect();
    }
    draw_separator(draw, rect, separator.edge, separator.colour);
}

// One edge panel: its strip off the Ui's remaining space, its window, its area, and what is left.
void edge_panel(std::string_view name, const PanelLook& look, std::optional<PanelExtent> limits, float fixed,
                BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImRect avail = ui.available();
    const ImGuiID id = ui_pair_id(look.prefix, name);

    bool handle_active = false;
    const float extent = limits ? resizable_extent(id, avail, look.edge, *limits, handle_active) : fixed;
    const Strip strip = cut_strip(avail, look.edge, extent);

    area_register(name, look.side, registry_rect(strip.taken));
    const SeparatorData separator{look.edge,
                                  handle_active ? ImGui::GetColorU32(ImGuiCol_SeparatorHovered)
                                                : theme_u32(palette::kBorder),
                                  look.outlined};
    const Flow flow = !look.one_line ? Flow::TopDown
                      : ui.flow() == Flow::RightToLeft ? Flow::RightToLeft
                                                       : Flow::LeftToRight;
    child_window(id, strip.taken, look.margin, theme_u32(look.fill), flow,
                 look.one_line ? CrossAlign::Centre : CrossAlign::Min, body, decorate_separator, &separator);
    ui.take_edge(strip.taken, strip.rest);
}

} // namespace

void top_panel(std::string_view name, BodyRef body, std::source_location loc) {
    edge_panel(name, kTop, std::nullopt, kTopHeight, body, loc);
}

void status_panel(std::string_view name, BodyRef body, std::source_location loc) {
    BodyTextStyle small(LabelFont::Small);
    edge_panel(name, kStatus, std::nullopt, kStatusHeight, body, loc);
}

void left_panel(std::string_view name, BodyRef body, std::source_location loc) {
    edge_panel(name, kLeft, left_panel_width(current_ui(loc).available().GetWidth()), 0, body, loc);
}

void right_panel(std::string_view name, BodyRef body, std::source_location loc) {
    edge_panel(name, kRight, right_panel_width(current_ui(loc).available().GetWidth()), 0, body, loc);
}

void bottom_panel(std::string_view name, float height, BodyRef body, std::source_location loc) {
    edge_panel(name, kBottom, bottom_panel_height(current_ui(loc).available().GetHeight(), height), 0, body, loc);
}

void bottom_strip(std::string_view name, float height, BodyRef body, std::source_location loc) {
    edge_panel(name, kStrip, std::nullopt, height, body, loc);
}

// ---- centre and column ----

void center_panel(BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImRect avail = ui.available();
    const ImGuiID id = ui_pair_id("tarq-center", "");
    area_register("center", "center", registry_rect(avail));
    child_window(id, avail, ImVec2(0, 0), theme_u32(palette::kEditor), Flow::TopDown, CrossAlign::Min,
                 body, nullptr, nullptr);
    ui.take_edge(avail, ImRect(ImVec2(avail.Min.x, avail.Max.y), avail.Max));
}

void column_centered(float width, BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImRect avail = ui.available();
    const ColumnPlace place = column_centered_place(avail.GetWidth(), width);
    const ImVec2 top_left(avail.Min.x + place.space, avail.Min.y);
    Ui column = ui_child(ui, ImRect(top_left, ImVec2(top_left.x + place.width, avail.Max.y)), Flow::TopDown,
                         CrossAlign::Min);
    column.set_min_width(place.width);
    with_ui(column, body);
    // The group holds the space and the column, from the left edge.
    ui.allocate_rect(ImRect(avail.Min, ImMax(avail.Min, column.min_rect().Max)));
}

// ---- scroll areas ----

void scroll(std::string_view name, BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImRect avail = ui.available();
    const ImGuiID id = ui_pair_id("tarq-scroll", name);
    const bool sticks = name.starts_with("chat");

    ImGui::SetCursorScreenPos(avail.Min);
    const bool shown = ImGui::BeginChild(id, ImMax(avail.GetSize(), ImVec2(1, 1)), ImGuiChildFlags_None,
                                         ImGuiWindowFlags_NoSavedSettings);
    if (shown) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Decided on what the last frame showed: the end was in view.
        const bool at_end = window->Scroll.y >= window->ScrollMax.y - 0.5f;
        Ui content = ui_window_content(id, true);
        with_ui(content, body);
        if (sticks && at_end) {
            const float content_bottom = std::max(window->DC.CursorMaxPos.y, content.min_rect().Max.y);
            if (content_bottom > window->InnerRect.Max.y + 0.5f) {
                // ImGui scrolls at the next Begin: that frame must come even without input.
                ImGui::SetScrollFromPosY(content_bottom - window->Pos.y, 1.0f);
                repaint_after(0);
            }
        }
    }
    ImGui::EndChild();
    ui.allocate_rect(avail);
}

// ---- pop-out window ----

bool popout_window(std::string_view name, std::string_view title, float width, float height, BodyRef body,
                   float clear_right, std::source_location loc) {
    current_ui(loc);
    const ImGuiID id = ui_pair_id("tarq-pop-w", name);
    // ImGui reads "##" and "###" in a window name: the window is named by its id alone and the title is
    // drawn into the title bar here.
    char window_name[32];
    std::snprintf(window_name, sizeof window_name, "###tarq-pop-w-%08X", id);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Centred in what is left of the screen, narrowed to fit there, but never below its least width.
    const float room = std::max(viewport->Size.x - std::max(clear_right, 0.0f), 0.0f);
    const float first_width = std::max(std::min(width, room - 24), kPopoutMinWidth);
    const float centre_x = first_width <= room ? viewport->Pos.x + room / 2 : viewport->GetCenter().x;
    ImGui::SetNextWindowPos(ImVec2(centre_x, viewport->GetCenter().y), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(first_width, height), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(kPopoutMinWidth, kPopoutMinHeight), ImVec2(FLT_MAX, FLT_MAX));
    bool open = true;
    if (ImGui::Begin(window_name, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        shadow_under_window(window, kWindowRounding, kWindowShadow);
        const ImRect bar = window->TitleBarRect();
        ImDrawList* draw = window->DrawList;
        RichText job;
        job.append(title, {.size = ImGui::GetFontSize(), .colour = ImGui::GetColorU32(ImGuiCol_Text)});
        auto layout = richtext_layout(job);
        // Clear of the close button at the right.
        draw->PushClipRect(bar.Min, ImVec2(bar.Max.x - bar.GetHeight(), bar.Max.y), false);
        richtext_paint(*draw, ImVec2(bar.Min.x + ImGui::GetStyle().FramePadding.x,
                                     bar.Min.y + std::floor((bar.GetHeight() - layout->size.y) / 2)), *layout);
        draw->PopClipRect();

        Ui content = ui_window_content(id, false);
        with_ui(content, body);
    }
    ImGui::End();
    return open;
}

} // namespace tarq
