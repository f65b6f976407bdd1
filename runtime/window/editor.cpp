// The code editor: a scroll area on both axes with the gutter and an ImGui text field as large as the
// whole text, whose own text is hidden; the coloured text and the cursor are drawn over it, only for
// the lines in view. ImGui edits, selects and hit-tests; we page, keep the cursor in view and colour.
// Sections: looks · measuring · paging and following · drawing · the editor
#include "runtime/window/editor.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/highlight.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"
#include "runtime/window/text_field.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

namespace tarq {

// ---- looks ----

namespace {
constexpr ColourPair kEditorBackground{{252, 251, 249}, {14, 15, 19}};
// The secondary text colour faded to 70 %.
constexpr ColourPair kGutterColour{{74, 74, 84, 179}, {98, 100, 112, 179}};

constexpr float kGutterLead = 10;  // before the line numbers
constexpr float kGutterGap = 6;    // between the numbers and the field
constexpr float kTextLead = 4;     // between the gap and the field's text
constexpr float kTextTop = 4;      // inside the field, above the first line
// The field's own horizontal padding is 0: with any, ImGui would let the field scroll by that much
// under a sideways wheel, apart from the scroll area.
constexpr ImVec2 kFieldPadding{0, kTextTop};

std::uint32_t colour_u32(const Rgba& c) { return IM_COL32(c.r, c.g, c.b, 255); } // opaque: no unmultiplying
} // namespace

// ---- measuring ----

namespace {
// The widest line of a display in a font, remembered while the display stays the cached one.
struct WidthMemo {
    std::shared_ptr<const CodeDisplay> display;
    const ImFont* font = nullptr;
    int glyphs = 0; // a font that grows between frames measures its new glyphs anew
    float size = 0;
    float widest = 0;
};
WidthMemo s_width;

// The advance of every printable ASCII character when the font gives them all the same one (a monospace
// font does), else 0.
float ascii_advance(ImFont* font) {
    const float advance = font->GetCharAdvance(' ');
    for (ImWchar c = '!'; c <= '~'; ++c)
        if (font->GetCharAdvance(c) != advance)
            return 0;
    return advance;
}

float line_width(ImFont* font, float size, float ascii, std::string_view line) {
    if (ascii > 0) {
        // Plain ASCII lines are counted, not measured: typing into a long text measures every line.
        std::size_t columns = 0;
        bool plain = true;
        for (char c : line) {
            if (c == '\t')
                columns += 4; // ImGui's tab is four spaces wide
            else if (c >= ' ' && c <= '~')
                columns += 1;
            else
                plain = false;
        }
        if (plain)
            return float(columns) * ascii * size / font->FontSize;
    }
    return font->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
}

float widest_line(const std::shared_ptr<const CodeDisplay>& display, ImFont* font, float size) {
    if (s_width.display != display || s_width.font != font || s_width.glyphs != font->Glyphs.Size
        || s_width.size != size) {
        const std::string_view text = display->layout.text;
        const float ascii = ascii_advance(font);
        float widest = 0;
        for (const CodeLine& line : display->lines)
            widest = std::max(widest, line_width(font, size, ascii, text.substr(line.begin, line.end - line.begin)));
        s_width = {display, font, font->Glyphs.Size, size, widest};
    }
    return s_width.widest;
}

// The line holding the character at `index` (as the field counts characters).
std::size_t line_of_char(const CodeDisplay& display, std::size_t index) {
    auto after = std::upper_bound(display.lines.begin(), display.lines.end(), index,
                                  [](std::size_t i, const CodeLine& line) { return i < line.first_char; });
    return std::size_t(after - display.lines.begin()) - 1;
}

// Characters in a line, without its line break; the last line ends at the field's text length.
std::size_t line_chars(const CodeDisplay& display, std::size_t line, std::size_t total_chars) {
    const std::size_t end = line + 1 < display.lines.size() ? display.lines[line + 1].first_char - 1 : total_chars;
    return end - display.lines[line].first_char;
}
} // namespace

// ---- paging and following ----

namespace {
struct Selection {
    int cursor = 0;
    int start = 0;
    int end = 0;
};

Selection selection_of(const ImGuiInputTextState& state) { return {state.Stb.cursor, state.Stb.select_start, state.Stb.select_end}; }

// ImGui pages by the field's height, which here is the whole text; page by the lines in view instead,
// keeping the column where the target line is long enough.
void page(ImGuiInputTextState& state, const Selection& before, const CodeDisplay& display, int direction, int rows,
          bool extend) {
    const std::size_t total = std::size_t(state.CurLenW);
    const std::size_t from = std::min(std::size_t(before.cursor), total);
    const std::size_t line = line_of_char(display, from);
    const std::size_t column = from - display.lines[line].first_char;
    const std::ptrdiff_t last = std::ptrdiff_t(display.lines.size()) - 1;
    const std::size_t target = std::size_t(std::clamp(std::ptrdiff_t(line) + direction * rows, std::ptrdiff_t(0), last));
    const int cursor = int(display.lines[target].first_char + std::min(column, line_chars(display, target, total)));
    if (extend) {
        state.Stb.select_start = before.start != before.end ? before.start : before.cursor;
        state.Stb.select_end = cursor;
    } else {
        state.Stb.select_start = state.Stb.select_end = cursor;
    }
    state.Stb.cursor = cursor;
    state.Stb.has_preferred_x = 0;
}

// What the editor being edited showed last, to follow the cursor only when it moves or the text changes
// (a wheel scroll must not be undone).
struct FollowMemo {
    ImGuiID id = 0;
    int cursor = -1;
    std::shared_ptr<const CodeDisplay> display;
};
FollowMemo s_follow;

void ask_for_frame() {
    if (ShellFrame* frame = ShellFrame::current())
        frame->repaint_after(0);
}

// Scrolls the area so that the rect is inside its visible part. ImGui scrolls in the next frame, which
// nothing else may ask for, so this asks for it.
void scroll_to_show(ImGuiWindow* area, const ImRect& rect, ImVec2 margin) {
    const ImRect view = area->InnerRect;
    ImVec2 scroll = area->Scroll;
    if (rect.Min.y - margin.y < view.Min.y)
        scroll.y -= view.Min.y - (rect.Min.y - margin.y);
    else if (rect.Max.y + margin.y > view.Max.y)
        scroll.y += rect.Max.y + margin.y - view.Max.y;
    if (rect.Min.x - margin.x < view.Min.x)
        scroll.x -= view.Min.x - (rect.Min.x - margin.x);
    else if (rect.Max.x + margin.x > view.Max.x)
        scroll.x += rect.Max.x + margin.x - view.Max.x;
    if (scroll.x == area->Scroll.x && scroll.y == area->Scroll.y)
        return;
    ImGui::SetScrollX(area, scroll.x);
    ImGui::SetScrollY(area, scroll.y);
    ask_for_frame();
}
} // namespace

// ---- drawing ----

namespace {
struct Placement {
    ImFont* font;
    float size;      // font size in points, also the line height
    ImVec2 text;     // screen position of the first line's start
    ImRect clip;     // what is visible of the field
};

std::pair<std::size_t, std::size_t> visible_lines(const CodeDisplay& display, const Placement& at) {
    const float top = (at.clip.Min.y - at.text.y) / at.size;
    const float bottom = (at.clip.Max.y - at.text.y) / at.size;
    const std::size_t count = display.lines.size();
    const std::size_t first = top <= 0 ? 0 : std::min(count, std::size_t(top));
    const std::size_t last = bottom <= 0 ? 0 : std::min(count, std::size_t(std::ceil(bottom)) + 1);
    return {first, std::max(first, last)};
}

// The coloured text of the lines in view; neighbouring sections of one colour go out as one run.
void draw_code(ImDrawList& draw, const CodeDisplay& display, const Placement& at) {
    const std::string& text = display.layout.text;
    const auto& sections = display.layout.sections;
    const auto [first, last] = visible_lines(display, at);
    if (first < last)
        fonts_note_text(std::string_view(text).substr(display.lines[first].begin,
                                                      display.lines[last - 1].end - display.lines[first].begin));
    for (std::size_t i = first; i < last; ++i) {
        const CodeLine& line = display.lines[i];
        ImVec2 pos(at.text.x, at.text.y + float(i) * at.size);
        std::size_t s = line.first_section;
        while (s < sections.size() && sections[s].begin < line.end && pos.x < at.clip.Max.x) {
            const std::size_t begin = std::max(sections[s].begin, line.begin);
            const Rgba colour = sections[s].colour;
            std::size_t end = std::min(sections[s].end, line.end);
            for (++s; s < sections.size() && sections[s].begin < line.end && sections[s].colour == colour; ++s)
                end = std::min(sections[s].end, line.end);
            const char* run = text.data() + begin;
            const char* run_end = text.data() + end;
            draw.AddText(at.font, at.size, pos, colour_u32(colour), run, run_end);
            pos.x += at.font->CalcTextSizeA(at.size, FLT_MAX, 0, run, run_end).x;
        }
    }
}

// Line numbers of the lines in view, right-aligned to `digits`.
void draw_gutter(ImDrawList& draw, const CodeDisplay& display, const Placement& at, float right, std::size_t digits) {
    const auto [first, last] = visible_lines(display, at);
    const float digit = at.font->GetCharAdvance('0') * at.size / at.font->FontSize;
    const std::uint32_t colour = theme_u32(kGutterColour);
    for (std::size_t i = first; i < last; ++i) {
        std::string number = std::to_string(i + 1);
        if (number.size() < digits)
            number.insert(0, digits - number.size(), ' ');
        const float x = right - float(number.size()) * digit;
        draw.AddText(at.font, at.size, ImVec2(x, at.text.y + float(i) * at.size), colour, number.data(),
                     number.data() + number.size());
    }
}

// The cursor's rect: where the field's character index falls in the display, measured on the field's
// own characters, as ImGui measures them.
ImRect cursor_rect(const ImGuiInputTextState& state, const CodeDisplay& display, const Placement& at) {
    const std::size_t index = std::min(std::size_t(state.Stb.cursor), std::size_t(state.CurLenW));
    const std::size_t line = line_of_char(display, index);
    const float scale = at.size / at.font->FontSize;
    float x = 0;
    for (std::size_t i = display.lines[line].first_char; i < index; ++i)
        x += at.font->GetCharAdvance(state.TextW[int(i)]) * scale;
    const ImVec2 min(std::floor(at.text.x + x), at.text.y + float(line) * at.size);
    return ImRect(min, ImVec2(min.x + 1, min.y + at.size));
}

// ImGui's multi-line field lives in a child window of its own; text drawn there lies over the
// selection, as the field's own text would.
ImGuiWindow* field_window(ImGuiWindow* area, ImGuiID field_id) {
    for (ImGuiWindow* child : area->DC.ChildWindows)
        if (child->ChildId == field_id)
            return child;
    return area;
}
} // namespace

// ---- the editor ----

namespace {
void code_editor(const ImRect& box, std::string_view key, std::size_t digits, std::string& buffer) {
    const ImGuiID seed = ui_pair_id("tarq-code", key);
    const ImGuiID field_id = text_field_id(seed);

    ImGui::SetCursorScreenPos(box.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // ImGui reads a child size of 0 as "all that is left"; a box squeezed to nothing stays (almost) that.
    const ImVec2 area_size(std::max(box.GetWidth(), 1.0f), std::max(box.GetHeight(), 1.0f));
    const bool open = ImGui::BeginChild(ui_pair_id("tarq-editor", key), area_size, ImGuiChildFlags_None,
                                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (!open) {
        ImGui::EndChild();
        return;
    }
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    ImFont* font = text_style_font(TextStyle::Monospace);
    ImGui::PushFont(font);
    const float size = ImGui::GetFontSize();
    const float digit = font->GetCharAdvance('0') * size / font->FontSize;
    const ImVec2 origin = area->DC.CursorPos;
    const float gutter_right = origin.x + kGutterLead + float(digits) * digit;
    // The field's text starts at its left edge (its padding is 0), where ImGui selects and hit-tests.
    const float field_left = gutter_right + kGutterGap + kTextLead;

    // The field covers the whole text, and at least the area in view: it never scrolls itself.
    auto display = code_layouter(buffer, std::numeric_limits<float>::infinity());
    const float view_width = area->InnerRect.GetWidth() - (field_left - origin.x);
    const float field_width = std::floor(std::max(view_width, widest_line(display, font, size) + 2 * digit));
    const float text_height = float(display->lines.size()) * size + 2 * kTextTop;
    const float field_height = std::floor(std::max(box.GetHeight() - 8, text_height + 2));

    // Paging is ours; note where the cursor was before ImGui moves it.
    const bool was_editing = ImGui::GetActiveID() == field_id;
    const int page_direction = !was_editing ? 0
                               : ImGui::IsKeyPressed(ImGuiKey_PageDown, true) ? 1
                               : ImGui::IsKeyPressed(ImGuiKey_PageUp, true)   ? -1
                                                                              : 0;
    Selection before;
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(field_id); state && was_editing)
        before = selection_of(*state);

    ImGui::SetCursorScreenPos(ImVec2(field_left, origin.y));
    text_field(seed, buffer,
               {.size = ImVec2(field_width, field_height),
                .padding = kFieldPadding,
                .flags = ImGuiInputTextFlags(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_AllowTabInput
                         | ImGuiInputTextFlags_NoHorizontalScroll,
                .frameless = true,
                .text_hidden = true});
    const ImRect field(ImVec2(field_left, origin.y), ImVec2(field_left + field_width, origin.y + field_height));

    display = code_layouter(buffer, std::numeric_limits<float>::infinity());
    const ImRect clip(ImMax(field.Min, area->InnerClipRect.Min), ImMin(field.Max, area->InnerClipRect.Max));
    const Placement at{font, size, ImVec2(field_left, origin.y + kTextTop), clip};
    ImGuiWindow* text_window = field_window(area, field_id);
    ImDrawList& draw = *text_window->DrawList;
    draw.PushClipRect(clip.Min, clip.Max);
    draw_code(draw, *display, at);

    ImGuiInputTextState* state = ImGui::GetInputTextState(field_id);
    if (state && ImGui::GetActiveID() == field_id) {
        const int rows = std::max(1, int((area->InnerRect.GetHeight() - 2 * kTextTop) / size));
        if (page_direction != 0) {
            page(*state, before, *display, page_direction, rows, ImGui::GetIO().KeyShift);
            ask_for_frame(); // ImGui drew this frame's selection before the page was set right
        }
        const ImRect cursor = cursor_rect(*state, *display, at);
        draw.AddLine(cursor.Min, ImVec2(cursor.Min.x, cursor.Max.y), theme_u32(palette::kCursor));
        if (s_follow.id != field_id || s_follow.cursor != state->Stb.cursor || s_follow.display != display)
            scroll_to_show(area, cursor, ImVec2(2 * digit, kTextTop));
        s_follow = {field_id, state->Stb.cursor, display};
    } else if (s_follow.id == field_id) {
        s_follow = {};
    }
    draw.PopClipRect();

    ImDrawList& gutter = *area->DrawList;
    gutter.PushClipRect(area->InnerClipRect.Min, area->InnerClipRect.Max);
    draw_gutter(gutter, *display, at, gutter_right, digits);
    gutter.PopClipRect();

    // Scripts tap what is visible of the field, not the middle of a text that may be far out of view.
    field_focus_check(key, Rect{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y},
                      Rect{area->ClipRect.Min.x, area->ClipRect.Min.y, area->ClipRect.Max.x, area->ClipRect.Max.y});
    ImGui::PopFont();
    ImGui::EndChild();
}
} // namespace

Text code_input(std::string_view key, std::source_location loc) {
    Ui& ui = current_ui(loc);
    std::string buffer = state_get_or(key, "");
    const float height = ui.available().GetHeight();
    const std::size_t digits = gutter_digits(code_line_count(buffer));
    const ImRect box = ui.allocate(ImVec2(ui.available().GetWidth(), height));
    ImGui::GetWindowDrawList()->AddRectFilled(box.Min, box.Max, theme_u32(kEditorBackground));
    code_editor(box, key, digits, buffer);
    state_set(key, buffer);
    return buffer;
}

} // namespace tarq
