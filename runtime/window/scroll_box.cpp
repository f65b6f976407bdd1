// The scroll box: rows laid out once per text and width, only the rows in view drawn.
#include "runtime/window/widgets.h"

#include "runtime/window/fonts.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tarq {

namespace {

constexpr float kMargin = 6;
constexpr float kLineHeight = 15;
// Longer lines are broken here too, so that no row costs more than that much to wrap and draw.
constexpr std::size_t kRowBytes = 1000;

struct Row {
    std::size_t begin = 0, end = 0; // bytes of the text, without the line break
    float top = 0;                  // from the top of the content
};

struct Layout {
    std::string text;
    float wrap = -1;
    float size = 0;
    std::vector<Row> rows;
    float height = 0;
};

// By the box's id; a box not drawn for a while keeps its layout, as few boxes exist.
std::map<ImGuiID, Layout> s_layouts;

void lay_out(Layout& layout, std::string_view text, ImFont* font, float size, float wrap) {
    layout.text.assign(text);
    layout.wrap = wrap;
    layout.size = size;
    layout.rows.clear();
    fonts_note_text(text);
    const std::string_view all = layout.text;
    float top = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t line_end = std::min(all.find('\n', at), all.size());
        std::size_t begin = at;
        do {
            std::size_t end = line_end;
            if (end - begin > kRowBytes) {
                end = begin + kRowBytes;
                // Back to the start of a character.
                while (end > begin && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80)
                    --end;
                if (end == begin)
                    end = begin + kRowBytes;
            }
            const float height = std::max(
                font->CalcTextSizeA(size, FLT_MAX, wrap, all.data() + begin, all.data() + end).y, size);
            layout.rows.push_back({begin, end, top});
            top += height;
            begin = end;
        } while (begin < line_end);
        if (line_end >= all.size())
            break;
        at = line_end + 1;
    }
    layout.height = top;
}

} // namespace

void scroll_box(std::string_view text, std::int64_t lines, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const float width = ui.available().GetWidth();
    // ImGui reads a child height of 0 as "the rest of the window": keep at least a point.
    const float area_height = std::max(float(std::clamp<std::int64_t>(lines, 0, 100000)) * kLineHeight, 1.0f);
    const ImVec2 area(std::max(width - 2 * kMargin, 1.0f), area_height);
    UiItem item = ui_add_item(ui, area + ImVec2(2 * kMargin, 2 * kMargin), ItemSense::None);
    if (!item.visible)
        return;
    ImGui::GetWindowDrawList()->AddRect(item.rect.Min, item.rect.Max, ImGui::GetColorU32(ImGuiCol_Border),
                                        kWidgetRounding, 0, 1.0f);
    ImGui::SetCursorScreenPos(item.rect.Min + ImVec2(kMargin, kMargin));
    if (ImGui::BeginChild(item.id, area, ImGuiChildFlags_None, ImGuiWindowFlags_NoSavedSettings)) {
        ImFont* font = text_style_font(TextStyle::Body);
        const float size = text_style_size(TextStyle::Body);
        // The scroll bar takes its part of the width once the text is taller than the box.
        const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        Layout& layout = s_layouts[item.id];
        if (layout.wrap != wrap || layout.size != size || layout.text != text)
            lay_out(layout, text, font, size, wrap);

        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float scroll = ImGui::GetScrollY();
        const std::vector<Row>& rows = layout.rows;
        // The first row that reaches into view, then rows until one starts below it.
        auto first = std::upper_bound(rows.begin(), rows.end(), scroll,
                                      [](float y, const Row& row) { return y < row.top; });
        if (first != rows.begin())
            --first;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const std::uint32_t colour = ImGui::GetColorU32(ImGuiCol_Text);
        const char* base = layout.text.data();
        for (auto row = first; row != rows.end() && row->top < scroll + area_height; ++row)
            draw->AddText(font, size, ImVec2(origin.x, origin.y + row->top), colour, base + row->begin,
                          base + row->end, wrap);
        ImGui::Dummy(ImVec2(wrap, layout.height));
        // Scrolled to the end (or never scrolled yet): stay there as the text grows.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
            ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
}

} // namespace tarq
