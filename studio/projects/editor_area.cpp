// The editor area: the tab strip of the open files, then the open file in the code editor, or a page
// (".tqp") in its card with the View / Edit choice; "Nothing open" when no file is.
// Sections: tab strip · page card · editor area
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/window/editor/editor.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/panels.h"
#include "runtime/window/registry.h"
#include "runtime/window/script_input.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace studio {
using namespace tarq;

namespace {

// ---- tab strip ----

namespace tab_colour {
constexpr ColourPair kOpenFill = palette::kEditor;
constexpr ColourPair kAccent = palette::kAccent;               // the open tab's top line, every tab's icon
constexpr ColourPair kHoverFill{{234, 231, 227}, {29, 31, 39}};
constexpr ColourPair kCloseHover{{225, 221, 216}, {38, 41, 52}};
constexpr ColourPair kOpenName = palette::kText;
constexpr ColourPair kOtherName = palette::kTextDim;           // also the close and unsaved glyphs
} // namespace tab_colour

constexpr float kTabHeight = 34;
constexpr float kTabExtraWidth = 58;   // icon, gaps and close box around the name
constexpr float kNameSize = 13;
constexpr float kIconSize = 14;
constexpr float kCloseSide = 18;
constexpr float kCloseInset = 14;      // close box centre from the right edge

// The unsaved mark: a filled dot as wide as the icon font's dot glyph at 8 points. That glyph is a
// ring in the weight we embed, and the status line's unsaved dot is filled.
constexpr float kUnsavedDotRadius = 3;

enum class TabAction { None, Open, Close };

// Text at that size, centred vertically on the point, its left edge there or centred on it too.
enum class Across { FromLeft, Centred };
void draw_text_at(ImDrawList& draw, std::string_view text, float size, ImVec2 at, Across across, ImU32 colour) {
    ImFont* font = text_style_font(TextStyle::Body);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    const float x = across == Across::Centred ? at.x - extent.x / 2 : at.x;
    draw.AddText(font, size, ImVec2(x, at.y - extent.y / 2), colour, begin, end);
}

// The name a tab shows: the file's, with its project after it where another open tab of another
// project has a file of the same name.
std::vector<Text> tab_names(const std::vector<Text>& tabs) {
    std::map<Text, std::set<Text>, std::less<>> projects_by_name;
    for (const auto& path : tabs)
        projects_by_name[file_name(path)].insert(path_head(path));
    std::vector<Text> names;
    for (const auto& path : tabs) {
        Text name = file_name(path);
        if (projects_by_name[name].size() > 1)
            name += " · " + path_head(path);
        names.push_back(std::move(name));
    }
    return names;
}

TabAction tab_draw(std::string_view name, bool open, bool unsaved, std::optional<ImRect>& open_rect) {
    Ui& ui = current_ui();
    const float width = float(text_width(name)) + kTabExtraWidth;
    UiItem item = ui_add_item(ui, ImVec2(width, kTabHeight), ItemSense::Click);
    // Known also while scrolled out of view, so that the strip can bring it back.
    if (open)
        open_rect = item.rect;
    if (!item.visible)
        return TabAction::None;
    const ImRect& rect = item.rect;
    label_register(name, Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, current_clip_rect());

    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(rect, item.id, &hovered, &held);
    const ImVec2 close_centre(rect.Max.x - kCloseInset, rect.GetCenter().y);
    const ImRect close_box(close_centre - ImVec2(kCloseSide / 2, kCloseSide / 2),
                           close_centre + ImVec2(kCloseSide / 2, kCloseSide / 2));
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    const bool over_close = hovered && pointer_known && close_box.Contains(io.MousePos);

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (open) {
        draw.AddRectFilled(rect.Min, rect.Max, theme_u32(tab_colour::kOpenFill), 8, ImDrawFlags_RoundCornersTop);
        draw.AddRectFilled(ImVec2(rect.Min.x + 8, rect.Min.y), ImVec2(rect.Max.x - 8, rect.Min.y + 2),
                           theme_u32(tab_colour::kAccent));
    } else if (hovered) {
        draw.AddRectFilled(rect.Min + ImVec2(3, 3), rect.Max - ImVec2(3, 3), theme_u32(tab_colour::kHoverFill), 6);
    }
    const float centre_y = rect.GetCenter().y;
    draw_text_at(draw, icon("code"), kIconSize, ImVec2(rect.Min.x + 12, centre_y), Across::FromLeft,
                 theme_u32(tab_colour::kAccent));
    draw_text_at(draw, name, kNameSize, ImVec2(rect.Min.x + 30, centre_y), Across::FromLeft,
                 theme_u32(open ? tab_colour::kOpenName : tab_colour::kOtherName));
    const ImU32 glyph_colour = theme_u32(tab_colour::kOtherName);
    if (over_close) {
        draw.AddRectFilled(close_box.Min, close_box.Max, theme_u32(tab_colour::kCloseHover), 4);
        draw_text_at(draw, icon("x"), 12, close_centre, Across::Centred, glyph_colour);
    } else if (unsaved) {
        draw.AddCircleFilled(close_centre, kUnsavedDotRadius, glyph_colour);
    } else if (open || hovered) {
        draw_text_at(draw, icon("x"), 12, close_centre, Across::Centred, glyph_colour);
    }

    if (clicked)
        return pointer_known && close_box.Contains(io.MousePos) ? TabAction::Close : TabAction::Open;
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle))
        return TabAction::Close;
    return TabAction::None;
}

// How far the strip is scrolled, in points, and what it last brought into view.
float s_strip_offset = 0;
Text s_strip_shown;
std::size_t s_strip_count = 0;


struct StripActions {
    std::optional<Text> open, close;
};

// The tabs in one row that scrolls sideways when it is wider than the area: the wheel over it
// scrolls, and the open tab is brought into view whenever it or the tab list changes.
StripActions tab_strip_draw(const std::vector<Text>& tabs, const Text& shown_file) {
    Ui& ui = current_ui();
    const ImRect avail = ui.available();
    const ImRect strip(avail.Min, ImVec2(std::max(avail.Max.x, avail.Min.x + 1), avail.Min.y + kTabHeight));
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(strip.Min, strip.Max, false)) {
        const float wheel = io.MouseWheelH != 0 ? -io.MouseWheelH : io.MouseWheel;
        // As far as ImGui scrolls a window for the same turn of the wheel: five lines.
        s_strip_offset -= wheel * 5 * ImGui::GetFontSize();
    }
    s_strip_offset = std::max(s_strip_offset, 0.0f);

    const std::vector<Text> names = tab_names(tabs);
    StripActions actions;
    std::optional<ImRect> open_rect;
    const float origin = strip.Min.x - s_strip_offset;
    Ui row = ui_child(ui, ImRect(ImVec2(origin, strip.Min.y), ImVec2(origin + 1.0e6f, strip.Max.y)), Flow::LeftToRight,
                      CrossAlign::Min);
    ImGui::PushClipRect(strip.Min, strip.Max, true);
    with_ui(row, [&] {
        current_ui().add_space(4);
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const Text& path = tabs[i];
            switch (tab_draw(names[i], path == shown_file, is_unsaved(path), open_rect)) {
            case TabAction::Open: actions.open = path; break;
            case TabAction::Close: actions.close = path; break;
            case TabAction::None: break;
            }
        }
    });
    ImGui::PopClipRect();
    ui_take_rect(ui, strip);

    const float width = strip.GetWidth();
    const float content = std::max(row.min_rect().Max.x - origin, 0.0f);
    float offset = std::clamp(s_strip_offset, 0.0f, std::max(content - width, 0.0f));
    if (shown_file != s_strip_shown || tabs.size() != s_strip_count) {
        s_strip_shown = shown_file;
        s_strip_count = tabs.size();
        if (open_rect) {
            const float left = open_rect->Min.x - origin, right = open_rect->Max.x - origin;
            if (left < offset)
                offset = left;
            else if (right > offset + width)
                offset = right - width;
        }
    }
    if (offset != s_strip_offset) {
        s_strip_offset = offset;
        repaint_after(0);
    }
    return actions;
}

// ---- page card ----

void page_card_draw(std::string_view file) {
    row_start();
    current_ui().add_space(8);
    const Text shown = state_get("page.mode").empty() ? Text("View") : state_get("page.mode");
    state_set("page.mode", segmented({"View", "Edit"}, shown));
    label_dim("  Tick tasks, switch to Edit to change the page, or ask the AI to redesign it.");
    row_end();
    if (state_get("page.mode") == "Edit")
        code_input(buf_key(file));
    else
        scroll("page", page_panel_draw);
}

} // namespace

// ---- editor area ----

void editor_area_draw() {
    const std::vector<Text> tabs = tabs_list();
    const Text shown_file = state_get("file");
    const StripActions actions = tab_strip_draw(tabs, shown_file);
    const std::optional<Text>& to_open = actions.open;
    const std::optional<Text>& to_close = actions.close;
    // Acted on after the strip is drawn, so the list is never changed while it is drawn. A failed
    // save keeps the tab; save_file has said why.
    if (to_close)
        close_tab(*to_close);
    else if (to_open)
        open_file(*to_open);

    const Text file = state_get("file");
    if (file.empty()) {
        current_ui().add_space(80);
        column_centered(420, editor_empty_draw);
        return;
    }
    if (file.ends_with(".tqp"))
        page_card_draw(file);
    else
        code_input(buf_key(file));
}

void editor_empty_draw() {
    heading("Nothing open");
    label_dim("Pick a file in the project library on the left, or create a new project with the + button.");
}

void page_panel_draw() {
    current_ui().add_space(16);
    column_centered(880, page_view_draw);
    current_ui().add_space(40);
}

} // namespace studio
