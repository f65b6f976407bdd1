// The page view: the open page's buffer drawn line by line as a small dashboard, with task rows that
// tick on a click. Boards are drawn by page_board.cpp.
// Sections: colours and sizes · task rows · progress and metrics · the page
#include "studio/projects/page_view.h"

#include "studio/projects/page_text.h"
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/utf8.h"
#include "runtime/window/automation.h"
#include "runtime/window/chat.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/script_input.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>

namespace studio {
using namespace tarq;

namespace {

// ---- colours and sizes ----

constexpr ColourPair kMainText = palette::kText;
constexpr ColourPair kSecondary = palette::kTextDim;
constexpr ColourPair kAccent = palette::kAccent;
constexpr ColourPair kCardFill = palette::kSurface;
constexpr ColourPair kCardStroke = palette::kBorder;
constexpr ColourPair kBarTrack = palette::kSurface;
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);

constexpr float kTaskTextSize = 14;
// The box spans 6 to 22 (centre 14, half a side 8), which leaves a gap of 8 before the text.
constexpr float kTaskTextLeft = 30;   // from the row's left edge
constexpr float kTaskTextTop = 4;
// The left offset of 30 plus 4 free at the right edge; it has to grow with kTaskTextLeft.
constexpr float kTaskWrapInset = 34;
constexpr float kTaskMinTextHeight = 20;
// 4 above the text, as in kTaskTextTop, and 4 below.
constexpr float kTaskExtraHeight = 8;
constexpr float kBoxSide = 16;
// Half of the smallest row, (20 + 8) / 2, so the box is centred beside one line and stays level
// with the first line when text wraps.
constexpr float kBoxCentre = 14;      // from the row's top-left, both ways
constexpr float kCheckSize = 11;
constexpr char32_t kCheckGlyph = 0xE182;
// Also the shortest fill progress_draw paints.
constexpr float kBarHeight = 6;
constexpr float kBarMinWidth = 96;

// Fills the registry only while a script drives the window; otherwise the call does nothing.
void register_script_label(std::string_view text, const ImRect& rect) {
    if (window_scripted())
        label_register(text, Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, current_clip_rect());
}

// The glyph at that size with its ink box, not its line, centred on the point: icon glyphs sit high
// on their line.
void glyph_centred(ImDrawList& draw, char32_t code, float size, ImVec2 centre, ImU32 colour) {
    Text glyph;
    utf8_append(glyph, code);
    ImFont* font = richtext_font(FontFamily::Proportional, size);
    const ImFontGlyph* found = font->FindGlyphNoFallback(ImWchar(code));
    // The position used when the font lacks the glyph: a square of the asked size, centred on the
    // point.
    ImVec2 at = centre - ImVec2(size / 2, size / 2);
    if (found && font->FontSize > 0) {
        const float scale = size / font->FontSize;
        // The middle of the ink, scaled from the font's own size to the asked one. At size 11 in a
        // font of 22, ink from 2 to 20 has its middle at 22 * 0.5 / 2 = 5.5.
        const ImVec2 ink((found->X0 + found->X1) * scale / 2, (found->Y0 + found->Y1) * scale / 2);
        // Adding 0.5 before the floor rounds to whole pixels: a centre of 100 less 5.5 gives 95.
        at = ImVec2(ImFloor(centre.x - ink.x + 0.5f), ImFloor(centre.y - ink.y + 0.5f));
    }
    draw.AddText(font, size, at, colour, glyph.data(), glyph.data() + glyph.size());
}

} // namespace

// ---- task rows ----

bool task_row_draw(std::string_view text, bool done) {
    // Draws the row and reports the click without changing the page: the caller knows the line and
    // rewrites it later. The text is laid out first because its wrapped height decides the size of
    // the item.
    Ui& ui = current_ui();
    const float width = ui.available().GetWidth();
    RichText job;
    job.append(text, {.size = kTaskTextSize, .colour = theme_u32(done ? kSecondary : kMainText)});
    // Stays positive in a column narrower than the inset.
    job.wrap_width = std::max(width - kTaskWrapInset, 1.0f);
    const auto layout = richtext_layout(job);

    const float height = std::max(layout->size.y, kTaskMinTextHeight) + kTaskExtraHeight;
    UiItem item = ui_add_item(ui, ImVec2(width, height), ItemSense::Click);
    // Comes before the visibility test, so rows scrolled out of view are registered too.
    if (!ImGui::GetCurrentWindow()->SkipItems)
        register_script_label(text, item.rect);
    if (!item.visible)
        return false;
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(item.rect, item.id, &hovered, &held);

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImRect& rect = item.rect;
    if (hovered)
        draw.AddRectFilled(rect.Min, rect.Max, theme_u32(kCardFill), 6);
    const ImVec2 box_centre = rect.Min + ImVec2(kBoxCentre, kBoxCentre);
    const ImVec2 half(kBoxSide / 2, kBoxSide / 2);
    const ImVec2 text_at = rect.Min + ImVec2(kTaskTextLeft, kTaskTextTop);
    if (done) {
        draw.AddRectFilled(box_centre - half, box_centre + half, theme_u32(kAccent), 4);
        glyph_centred(draw, kCheckGlyph, kCheckSize, box_centre, kWhite);
        // Half the layout's height, floored so that the one-pixel strike falls on a whole pixel.
        const float y = ImFloor(text_at.y + layout->size.y / 2);
        draw.AddRectFilled(ImVec2(text_at.x, y), ImVec2(text_at.x + layout->size.x, y + 1), theme_u32(kSecondary));
    } else {
        draw.AddRect(box_centre - half, box_centre + half, theme_u32(kSecondary), 4, 0, 1.5f);
    }
    if (!text.empty())
        richtext_paint(draw, text_at, *layout);
    return clicked || (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left));
}

// The assignee is joined to the text itself, so it wraps with it and becomes part of the label a
// script sees. In a shared board open tasks skip this and call task_row_draw directly, since a
// drop-down names the assignee there.
bool page_task_row_draw(std::string_view t) {
    Text row = task_text(t);
    const Text who = task_assignee(t);
    if (!who.empty())
        row += "   " + icon("users") + " " + who;
    return task_row_draw(row, is_done_task(t));
}

namespace {

// ---- progress and metrics ----

void progress_draw(std::string_view t, const PageStats& stats) {
    // Worked out once for the percentage and the bar, so the two agree.
    const double share = progress_value(last_pipe_field(t), stats);
    // One tall row centres the label and the percentage alike; our plain rows put items at their top.
    row_start_tall();
    label(first_pipe_field(t, "progress:"));
    label_dim(progress_percent(share));
    row_end();

    Ui& ui = current_ui();
    // Takes the free width but at least 96, even where that is wider than the space left.
    UiItem bar = ui_add_item(ui, ImVec2(std::max(ui.available().GetWidth(), kBarMinWidth), kBarHeight),
                             ItemSense::None);
    if (bar.visible) {
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        draw.AddRectFilled(bar.rect.Min, bar.rect.Max, theme_u32(kBarTrack), 3);
        // Even 0 % shows a dot.
        const float fill = std::max(float(share) * bar.rect.GetWidth(), kBarHeight);
        // A bar 200 wide at a share of 0.25 is filled for 50; at 0 the fill is 6 by 6, which the
        // rounding of 3 turns into a dot.
        draw.AddRectFilled(bar.rect.Min, ImVec2(bar.rect.Min.x + fill, bar.rect.Max.y), theme_u32(kAccent), 3);
    }
    ui.add_space(4);
}

// The run of metric lines from `first`, `count` of them, as one row of cards.
void metric_row_draw(const std::vector<Text>& lines, std::size_t first, std::size_t count, const PageStats& stats) {
    // The caller has checked that all `count` lines exist and are metric lines; nothing here tests
    // it again.
    const FrameLook look{.margin_x = 14, .margin_y = 12, .rounding = 12, .fill = theme_u32(kCardFill),
                         .stroke = theme_u32(kCardStroke), .stroke_width = 1};
    columns_start(std::int64_t(count));
    for (std::size_t k = 0; k < count; ++k) {
        const Text t = text_trim(lines[first + k]);
        const Text name = first_pipe_field(t, "metric:");
        const Text value = metric_value(last_pipe_field(t), stats);
        framed(look, [&] { metric_card_body(name, value); });
        // Only between cards: a call after the last one would step past the columns that were
        // opened.
        if (k + 1 < count)
            next_column();
    }
    columns_end();
}

} // namespace

// ---- the page ----

void page_view_draw() {
    const Text path = state_get("file");
    const std::vector<Text> lines = text_lines(state_get(buf_key(path)));
    // Counted over the whole page before anything is drawn, so an "auto" value at the top includes
    // the tasks further down.
    const PageStats stats = page_stats(lines);

    std::optional<std::size_t> toggle; // acted on once the page is drawn
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Text t = text_trim(lines[i]);
        const LineKind kind = page_line_kind(t);
        switch (kind) {
        case LineKind::Title:
            heading(line_shown_text(t, kind));
            current_ui().add_space(4);
            break;
        case LineKind::Heading: {
            current_ui().add_space(8);
            TextLook look;
            look.font = LabelFont::Heading;
            label_styled(line_shown_text(t, kind), look);
            break;
        }
        case LineKind::Task:
            if (page_task_row_draw(t))
                toggle = i;
            break;
        case LineKind::Progress:
            progress_draw(t, stats);
            break;
        case LineKind::Metric: {
            std::size_t count = 1;
            // Must be the same prefix test as page_line_kind makes. A blank line ends the run, and
            // metrics after it start a new row of cards.
            while (i + count < lines.size() && text_trim(lines[i + count]).starts_with("metric:"))
                ++count;
            metric_row_draw(lines, i, count, stats);
            current_ui().add_space(6);
            i += count - 1;
            break;
        }
        case LineKind::Callout:
            callout(line_shown_text(t, kind));
            current_ui().add_space(4);
            break;
        case LineKind::Divider:
            current_ui().add_space(4);
            separator(6);
            current_ui().add_space(4);
            break;
        case LineKind::Board:
            // The board returns the index of its end line, which the loop's step then skips;
            // without one it returns the number of lines and the loop ends. Ticks inside the board
            // are handled there and never reach `toggle`.
            i = page_board_draw(lines, i, path);
            break;
        case LineKind::Blank:
            current_ui().add_space(6);
            break;
        // Paragraphs only, since page_line_kind never returns the kinds meant for boards. An "::
        // end" without a board is shown as plain text.
        default:
            label(t);
            break;
        }
    }
    // `lines` still holds the old text, so the new tick shows when the next frame reads the buffer
    // again.
    if (toggle)
        page_task_toggle(path, *toggle);
}

} // namespace studio
