// The plain widgets: labels, badge, card, callout, scroll box, buttons, selectable, avatar, message box,
// dialog window.
// Each measures itself, takes its rect from the current Ui, then uses ImGui's item and button
// behaviour and draws on the window's draw list. Text is drawn with AddText, never as a format.
// Sections: colours and sizes · text · labels · frames · buttons · avatar · message box and
//           dialog window · queries
#include "runtime/window/widgets.h"

#include "runtime/unicode.h"
#include "runtime/utf8.h"
#include "runtime/window/automation.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/script_input.h"
#include "runtime/window/theme.h"
#include "runtime/window/window_shadow.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarq {

// ---- colours and sizes ----

namespace {
namespace colours {
// The accent at alpha 26 (light) and 30 (dark), premultiplied: badge and callout fills.
constexpr ColourPair kAccentTint{{22, 9, 1, 26}, {30, 16, 7, 30}};
constexpr ColourPair kCardFill = palette::kSurface;
constexpr ColourPair kCardBorder = palette::kBorder;
constexpr std::uint32_t kAvatarInitial = IM_COL32(20, 20, 26, 255);
constexpr std::uint32_t kWhite = IM_COL32(255, 255, 255, 255);
constexpr std::array<std::uint32_t, 6> kAvatarPalette{
    IM_COL32(255, 138, 61, 255),  IM_COL32(122, 162, 247, 255), IM_COL32(158, 206, 106, 255),
    IM_COL32(199, 146, 234, 255), IM_COL32(127, 219, 202, 255), IM_COL32(240, 113, 120, 255),
};
} // namespace colours

constexpr float kCardMargin = 12;
constexpr float kFrameRounding = 10;
constexpr ImVec2 kBadgeMargin{8, 2};
constexpr float kBadgeRounding = 20;
constexpr ImVec2 kCalloutMargin{14, 10};
constexpr float kScrollBoxMargin = 6;
constexpr float kScrollBoxLine = 15;
constexpr float kPrimaryRounding = 8;
constexpr float kIconSize = 15;
constexpr float kAvatarSide = 26;
constexpr float kAvatarInitialSize = 13;
constexpr std::string_view kCalloutGlyph = "\xee\x8b\x9c"; // U+E2DC, Phosphor's light bulb

float primary_min_height() { return touch_mode() ? 38.5f : 30.0f; }
float icon_min_side() { return touch_mode() ? 38.5f : 26.0f; }

// The widget's rect and the visible part of its window, for the script harness; one flag test when no
// script runs.
void register_label(std::string_view text, const ImRect& rect) {
    if (window_scripted())
        label_register(text, Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, current_clip_rect());
}

std::uint32_t text_colour() { return ImGui::GetColorU32(ImGuiCol_Text); }
// The scheme gives every widget state the text colour as its foreground, so strong text, which takes
// the pressed state's foreground, is drawn in the text colour too.
std::uint32_t strong_text_colour() { return text_colour(); }
} // namespace

// ---- text ----

namespace {

thread_local LabelFont s_body_font = LabelFont::Body; // what BodyTextStyle made of the body style

TextStyle style_of(LabelFont font) {
    if (font == LabelFont::Body)
        font = s_body_font;
    switch (font) {
    case LabelFont::Small:
        return TextStyle::Small;
    case LabelFont::Body:
        return TextStyle::Body;
    case LabelFont::Button:
        return TextStyle::Button;
    case LabelFont::Heading:
        return TextStyle::Heading;
    case LabelFont::Monospace:
        return TextStyle::Monospace;
    }
    return TextStyle::Body;
}

// A text measured for drawing: which baked font, at what size, wrapped where (0: not at all).
struct TextRun {
    std::string_view text;
    ImFont* font;
    float size;
    float wrap;
    float letter_spacing;
    ImVec2 extent;
};


// Letter-spaced text is laid out on one line: it is for short captions.
ImVec2 spaced_extent(std::string_view text, ImFont* font, float size, float spacing) {
    float width = 0;
    std::size_t at = 0, count = 0;
    while (at < text.size()) {
        std::size_t start = at;
        utf8_next(text, at);
        width += font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + start, text.data() + at).x;
        ++count;
    }
    if (count > 1)
        width += spacing * float(count - 1);
    return ImVec2(width, size);
}

struct WrappedLine {
    std::size_t begin;
    std::size_t end;
    float width;
};

// The lines of a text wrapped at the width: a line breaks only at spaces (which go at the break) and
// after hyphens, so "tarq.example" or "a/b" stay whole; a word wider than the width breaks where it
// must; a line feed always breaks.
std::vector<WrappedLine> wrap_lines(std::string_view text, ImFont* font, float size, float wrap) {
    std::vector<WrappedLine> lines;
    const float scale = font->FontSize > 0 ? size / font->FontSize : 1.0f;
    std::size_t at = 0;
    std::size_t start = 0;
    float x = 0;
    // The last place the line may break: where its ink ends, where the next line starts, its width.
    std::size_t break_end = std::string_view::npos, break_resume = 0;
    float break_width = 0;
    bool in_spaces = false;
    auto end_line = [&](std::size_t end, std::size_t resume, float width) {
        lines.push_back({start, end, width});
        start = at = resume;
        x = 0;
        break_end = std::string_view::npos;
        in_spaces = false;
    };
    while (at < text.size()) {
        const std::size_t glyph = at;
        const char32_t cp = utf8_next(text, at);
        if (cp == '\n') {
            end_line(glyph, at, x);
            continue;
        }
        const ImWchar wc = cp <= IM_UNICODE_CODEPOINT_MAX ? ImWchar(cp) : ImWchar(IM_UNICODE_CODEPOINT_INVALID);
        const float advance = cp == '\r' ? 0.0f : font->GetCharAdvance(wc) * scale;
        if (cp == ' ') {
            // Spaces may hang past the width; the next line starts after the last of them.
            if (!in_spaces) {
                break_end = glyph;
                break_width = x;
            }
            break_resume = at;
            in_spaces = true;
            x += advance;
            continue;
        }
        in_spaces = false;
        if (glyph > start && x + advance > wrap) {
            if (break_end != std::string_view::npos && break_end > start)
                end_line(break_end, break_resume, break_width);
            else
                end_line(glyph, glyph, x);
            continue;
        }
        x += advance;
        if (cp == '-') {
            break_end = break_resume = at;
            break_width = x;
        }
    }
    // A text that ends with a line feed ends there, as unwrapped text is measured.
    if (start < text.size() || lines.empty())
        lines.push_back({start, text.size(), x});
    return lines;
}

TextRun measure(std::string_view text, ImFont* font, float size, float wrap, float letter_spacing) {
    fonts_note_text(text, font);
    TextRun run{text, font, size, wrap, letter_spacing, {}};
    if (letter_spacing != 0) {
        run.wrap = 0;
        run.extent = spaced_extent(text, font, size, letter_spacing);
    } else if (wrap > 0) {
        const std::vector<WrappedLine> lines = wrap_lines(text, font, size, wrap);
        float width = 0;
        for (const WrappedLine& line : lines)
            width = std::max(width, line.width);
        run.extent = ImVec2(width, size * float(lines.size()));
    } else {
        run.extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    }
    return run;
}

TextRun measure_look(std::string_view text, const TextLook& look, float wrap) {
    TextStyle style = style_of(look.font);
    float size = look.size.value_or(text_style_size(style));
    // A proportional size of no style of its own comes from the baked font rich text would take.
    ImFont* font = look.font == LabelFont::Monospace || size == text_style_size(style)
                       ? text_style_font(style)
                       : richtext_font(FontFamily::Proportional, size);
    return measure(text, font, size, wrap, look.letter_spacing);
}

TextLook look_at(LabelFont font, float size) {
    TextLook look;
    look.font = font;
    look.size = size;
    return look;
}

bool is_icon_glyph(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// An icon glyph's ink box in points, relative to where its line starts; nothing when the font lacks it.
std::optional<ImRect> glyph_box(const TextRun& run, char32_t cp) {
    const ImFontGlyph* glyph = run.font->FindGlyphNoFallback(ImWchar(cp));
    if (!glyph || run.font->FontSize <= 0)
        return std::nullopt;
    const float scale = run.size / run.font->FontSize;
    return ImRect(glyph->X0 * scale, glyph->Y0 * scale, glyph->X1 * scale, glyph->Y1 * scale);
}

// Whole points, so that a shifted glyph stays as sharp as the text beside it.
float snapped(float offset) { return std::round(offset); }

bool may_hold_icon(std::string_view text) {
    // U+E000 to U+F8FF begin with the bytes EE or EF in UTF-8.
    return text.find('\xee') != std::string_view::npos || text.find('\xef') != std::string_view::npos;
}

// Moves every icon glyph drawn from `first_vertex` on so that its own box, not the line it sits on, is
// centred on the line's middle: the icon font draws its glyphs above the text's middle. A glyph is
// told by its place in the font atlas, so this holds however the text was wrapped.
void centre_icons(ImDrawList* draw, int first_vertex, const TextRun& run) {
    if (!may_hold_icon(run.text))
        return;
    struct Shift {
        const ImFontGlyph* glyph;
        float dy;
    };
    std::vector<Shift> shifts;
    for (std::size_t at = 0; at < run.text.size();) {
        const char32_t cp = utf8_next(run.text, at);
        if (!is_icon_glyph(cp))
            continue;
        const ImFontGlyph* glyph = run.font->FindGlyphNoFallback(ImWchar(cp));
        const auto box = glyph_box(run, cp);
        if (glyph && box && std::none_of(shifts.begin(), shifts.end(), [&](const Shift& s) { return s.glyph == glyph; }))
            shifts.push_back({glyph, snapped(run.size / 2 - box->GetCenter().y)});
    }
    // A glyph is four vertices, its top left first.
    for (int v = first_vertex; v + 4 <= draw->VtxBuffer.Size; v += 4) {
        ImDrawVert* quad = &draw->VtxBuffer[v];
        for (const Shift& shift : shifts)
            if (quad->uv.x == shift.glyph->U0 && quad->uv.y == shift.glyph->V0) {
                for (int corner = 0; corner < 4; ++corner)
                    quad[corner].pos.y += shift.dy;
                break;
            }
    }
}

// Letter-spaced: each glyph at the exact running advance from a start on a whole pixel, as ImGui
// places the glyphs of one text (placing each as a text of its own would round every one of them).
void draw_spaced(ImDrawList* draw, ImVec2 pos, std::uint32_t colour, const TextRun& run) {
    const float scale = run.size / run.font->FontSize;
    const float x0 = std::trunc(pos.x), y = std::trunc(pos.y);
    float x = 0;
    draw->PushTextureID(run.font->ContainerAtlas->TexID);
    for (std::size_t at = 0; at < run.text.size();) {
        const char32_t cp = utf8_next(run.text, at);
        const ImFontGlyph* glyph =
            run.font->FindGlyph(ImWchar(cp <= IM_UNICODE_CODEPOINT_MAX ? cp : IM_UNICODE_CODEPOINT_INVALID));
        if (!glyph)
            continue;
        if (glyph->Visible) {
            draw->PrimReserve(6, 4);
            draw->PrimRectUV(ImVec2(x0 + x + glyph->X0 * scale, y + glyph->Y0 * scale),
                             ImVec2(x0 + x + glyph->X1 * scale, y + glyph->Y1 * scale), ImVec2(glyph->U0, glyph->V0),
                             ImVec2(glyph->U1, glyph->V1), glyph->Colored ? (colour | ~IM_COL32_A_MASK) : colour);
        }
        x += glyph->AdvanceX * scale + run.letter_spacing;
    }
    draw->PopTextureID();
}

// `icons_on_middle`: icon glyphs moved onto the middle of their line (false: placed by the caller).
void draw_text(ImDrawList* draw, ImVec2 pos, std::uint32_t colour, const TextRun& run, bool icons_on_middle = true) {
    if (run.letter_spacing != 0)
        return draw_spaced(draw, pos, colour, run);
    const char* begin = run.text.data();
    const int first_vertex = draw->VtxBuffer.Size;
    if (run.wrap > 0) {
        for (const WrappedLine& line : wrap_lines(run.text, run.font, run.size, run.wrap)) {
            draw->AddText(run.font, run.size, pos, colour, begin + line.begin, begin + line.end);
            pos.y += run.size;
        }
    } else {
        draw->AddText(run.font, run.size, pos, colour, begin, begin + run.text.size());
    }
    if (icons_on_middle)
        centre_icons(draw, first_vertex, run);
}

// Where a text of one icon glyph goes so that the glyph's own box is centred in the rect; nothing for
// any other text.
std::optional<ImVec2> lone_icon_position(const TextRun& run, const ImRect& rect) {
    std::size_t at = 0;
    const char32_t cp = run.text.empty() ? 0 : utf8_next(run.text, at);
    if (at != run.text.size() || !is_icon_glyph(cp))
        return std::nullopt;
    const auto box = glyph_box(run, cp);
    if (!box)
        return std::nullopt;
    const ImVec2 centre = rect.GetCenter();
    return ImVec2(snapped(centre.x - box->GetCenter().x), snapped(centre.y - box->GetCenter().y));
}

// The wrap width of a label in this Ui: its available width where it wraps (at least a point, so
// that a full row still wraps rather than running on), else none.
float label_wrap(const Ui& ui, LabelWrap wrap, float margins = 0) {
    if (wrap != LabelWrap::Always && !ui.wraps_text())
        return 0;
    return std::max(ui.available().GetWidth() - margins, 1.0f);
}

void place_label(Ui& ui, std::string_view text, const TextLook& look) {
    TextRun run = measure_look(text, look, label_wrap(ui, look.wrap));
    UiItem item = ui_add_item(ui, run.extent, ItemSense::None);
    if (!item.visible)
        return;
    const std::uint32_t colour = look.colour ? *look.colour : look.strong ? strong_text_colour() : text_colour();
    draw_text(ImGui::GetWindowDrawList(), item.rect.Min, colour, run);
}

void tooltip_on_hover(std::string_view text) {
    if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
        return;
    if (ImGui::BeginTooltip()) {
        fonts_note_text(text);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

} // namespace

// ---- labels ----

BodyTextStyle::BodyTextStyle(LabelFont font) : m_previous(s_body_font) {
    s_body_font = font == LabelFont::Body ? m_previous : font;
}

BodyTextStyle::~BodyTextStyle() { s_body_font = m_previous; }

void label_styled(std::string_view text, const TextLook& look, std::source_location loc) {
    place_label(current_ui(loc), text, look);
}

void label(std::string_view text, std::source_location loc) { label_styled(text, TextLook{}, loc); }

void label_dim(std::string_view text, std::source_location loc) {
    TextLook look;
    look.colour = theme_u32(palette::kTextDim);
    label_styled(text, look, loc);
}

void label_small(std::string_view text, std::source_location loc) {
    TextLook look;
    look.font = LabelFont::Small;
    label_styled(text, look, loc);
}

void label_accent(std::string_view text, std::source_location loc) {
    TextLook look;
    look.colour = theme_u32(palette::kAccent);
    look.strong = true;
    label_styled(text, look, loc);
}

void heading(std::string_view text, std::source_location loc) {
    TextLook look;
    look.font = LabelFont::Heading;
    look.size = 22.0f;
    look.strong = true;
    // Also in a row (a title beside its badge): a long heading keeps to its column.
    look.wrap = LabelWrap::Always;
    label_styled(text, look, loc);
}

void caption(std::string_view text, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextLook look;
    look.font = LabelFont::Small;
    look.size = 11.0f;
    look.colour = theme_u32(palette::kTextDim);
    look.letter_spacing = 0.8f;
    look.strong = true;
    place_label(ui, text_upper(text), look);
}

void badge(std::string_view text, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextRun run = measure_look(text, look_at(LabelFont::Small, 11.5f),
                               label_wrap(ui, LabelWrap::Default, 2 * kBadgeMargin.x));
    UiItem item = ui_add_item(ui, run.extent + kBadgeMargin * 2, ItemSense::None);
    if (!item.visible)
        return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(item.rect.Min, item.rect.Max, theme_u32(colours::kAccentTint), kBadgeRounding);
    draw_text(draw, item.rect.Min + kBadgeMargin, theme_u32(palette::kAccent), run);
}

// ---- frames ----

namespace {
// A card's two draw channels. Each depth of nested cards keeps its splitter from frame to frame, so that
// its buffers are not allocated and freed again in every frame; a body that fails still has its
// drawing merged back into the window's.
class CardChannels {
public:
    explicit CardChannels(ImDrawList* draw) : m_draw(draw) {
        if (s_splitters.size() <= s_depth)
            s_splitters.push_back(std::make_unique<ImDrawListSplitter>());
        m_splitter = s_splitters[s_depth++].get();
        m_splitter->Split(draw, 2);
        m_splitter->SetCurrentChannel(draw, 1);
    }
    ~CardChannels() {
        merge();
        --s_depth;
    }
    CardChannels(const CardChannels&) = delete;
    CardChannels& operator=(const CardChannels&) = delete;

    ImDrawListSplitter& splitter() { return *m_splitter; }
    void merge() {
        if (!m_merged)
            m_splitter->Merge(m_draw);
        m_merged = true;
    }

private:
    static thread_local std::vector<std::unique_ptr<ImDrawListSplitter>> s_splitters;
    static thread_local std::size_t s_depth;
    ImDrawList* m_draw;
    ImDrawListSplitter* m_splitter;
    bool m_merged = false;
};
thread_local std::vector<std::unique_ptr<ImDrawListSplitter>> CardChannels::s_splitters;
thread_local std::size_t CardChannels::s_depth = 0;
} // namespace

void card(BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImVec2 margin(kCardMargin, kCardMargin);
    const ImRect avail = ui.available();
    ImRect inner_max(avail.Min + margin, ImMax(avail.Max - margin, avail.Min + margin));
    Ui inner = ui_child(ui, inner_max, Flow::TopDown, CrossAlign::Min);
    inner.set_min_width(inner_max.GetWidth());

    // The fill goes under the body, but its size is known only after the body: draw the body on a
    // second channel and the fill on the first.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    CardChannels channels(draw);
    with_ui(inner, body);
    channels.splitter().SetCurrentChannel(draw, 0);
    ImRect outer(inner.min_rect().Min - margin, inner.min_rect().Max + margin);
    draw->AddRectFilled(outer.Min, outer.Max, theme_u32(colours::kCardFill), kFrameRounding);
    draw->AddRect(outer.Min, outer.Max, theme_u32(colours::kCardBorder), kFrameRounding, 0, 1.0f);
    channels.merge();
    ui_take_rect(ui, outer);
}

void callout(std::string_view text, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const float width = ui.available().GetWidth();
    const float inner_width = std::max(width - 2 * kCalloutMargin.x, 0.0f);
    TextRun glyph = measure_look(kCalloutGlyph, TextLook{}, 0);
    const float gap = ui.spacing().x;
    TextRun body = measure_look(text, TextLook{}, std::max(inner_width - glyph.extent.x - gap, 1.0f));
    const float height = std::max(glyph.extent.y, body.extent.y) + 2 * kCalloutMargin.y;
    UiItem item = ui_add_item(ui, ImVec2(width, height), ItemSense::None);
    if (!item.visible)
        return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(item.rect.Min, item.rect.Max, theme_u32(colours::kAccentTint), kFrameRounding);
    const ImVec2 start = item.rect.Min + kCalloutMargin;
    draw_text(draw, start, theme_u32(palette::kAccent), glyph);
    draw_text(draw, ImVec2(start.x + glyph.extent.x + gap, start.y), text_colour(), body);
}

void scroll_box(std::string_view text, std::int64_t lines, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const float width = ui.available().GetWidth();
    // ImGui reads a child height of 0 as "the rest of the window": keep at least a point.
    const float area_height = std::max(float(std::clamp<std::int64_t>(lines, 0, 100000)) * kScrollBoxLine, 1.0f);
    const ImVec2 area(std::max(width - 2 * kScrollBoxMargin, 1.0f), area_height);
    UiItem item = ui_add_item(ui, area + ImVec2(2 * kScrollBoxMargin, 2 * kScrollBoxMargin), ItemSense::None);
    if (!item.visible)
        return;
    ImGui::GetWindowDrawList()->AddRect(item.rect.Min, item.rect.Max, ImGui::GetColorU32(ImGuiCol_Border),
                                        kWidgetRounding, 0, 1.0f);
    ImGui::SetCursorScreenPos(item.rect.Min + ImVec2(kScrollBoxMargin, kScrollBoxMargin));
    if (ImGui::BeginChild(item.id, area, ImGuiChildFlags_None, ImGuiWindowFlags_NoSavedSettings)) {
        Ui content = ui_window_content(item.id, true);
        TextLook look;
        look.wrap = LabelWrap::Always;
        place_label(content, text, look);
        // Scrolled to the end (or never scrolled yet): stay there as the text grows.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
            ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
}

void framed(const FrameLook& look, BodyRef body, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImVec2 margin(look.margin_x, look.margin_y);
    const ImRect avail = ui.available();
    ImRect inner_max(avail.Min + margin, ImMax(avail.Max - margin, avail.Min + margin));
    Ui inner = ui_child(ui, inner_max, Flow::TopDown, CrossAlign::Min);
    inner.set_min_width(inner_max.GetWidth());

    // As in card: the body on the second channel, the frame drawn under it once its size is known.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    with_ui(inner, body);
    splitter.SetCurrentChannel(draw, 0);
    ImRect outer(inner.min_rect().Min - margin, inner.min_rect().Max + margin);
    if (look.fill != 0)
        draw->AddRectFilled(outer.Min, outer.Max, look.fill, look.rounding);
    if (look.stroke != 0 && look.stroke_width > 0)
        draw->AddRect(outer.Min, outer.Max, look.stroke, look.rounding, 0, look.stroke_width);
    splitter.Merge(draw);
    ui_take_rect(ui, outer);
}

void separator(float spacing, std::source_location loc) {
    Ui& ui = current_ui(loc);
    UiItem item = ui_add_item(ui, ImVec2(ui.available().GetWidth(), std::max(spacing, 1.0f)), ItemSense::None);
    if (!item.visible)
        return;
    const float y = ImFloor(item.rect.GetCenter().y);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(item.rect.Min.x, y), ImVec2(item.rect.Max.x, y + 1),
                                              theme_u32(palette::kBorder));
}

// ---- buttons ----

namespace {

enum class Look : std::uint8_t { Inactive, Hovered, Active };

struct Pressable {
    UiItem item;
    Look look = Look::Inactive;
    bool clicked = false;
};

// Places a clickable item, registers its label for scripts (also when clipped: a script scrolls to it)
// and runs ImGui's button behaviour on it.
Pressable press_item(Ui& ui, ImVec2 size, std::string_view script_label) {
    Pressable p{ui_add_item(ui, size, ItemSense::Click)};
    if (!ImGui::GetCurrentWindow()->SkipItems)
        register_label(script_label, p.item.rect);
    if (!p.item.visible)
        return p;
    bool hovered = false, held = false;
    p.clicked = ImGui::ButtonBehavior(p.item.rect, p.item.id, &hovered, &held);
    p.look = held ? Look::Active : hovered ? Look::Hovered : Look::Inactive;
    return p;
}

// A framed widget of the theme: hovered and pressed ones grow by a point, a pressed one loses its border.
void draw_frame(const ImRect& rect, Look look, std::uint32_t fill, float rounding) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float grow = look == Look::Inactive ? 0.0f : 1.0f;
    const ImVec2 min = rect.Min - ImVec2(grow, grow), max = rect.Max + ImVec2(grow, grow);
    draw->AddRectFilled(min, max, fill, rounding);
    if (look != Look::Active)
        draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), rounding, 0, 1.0f);
}

std::uint32_t state_fill(Look look) {
    switch (look) {
    case Look::Inactive:
        return ImGui::GetColorU32(ImGuiCol_Button);
    case Look::Hovered:
        return ImGui::GetColorU32(ImGuiCol_ButtonHovered);
    case Look::Active:
        return ImGui::GetColorU32(ImGuiCol_ButtonActive);
    }
    return 0;
}

ImVec2 button_padding() {
    const Vec2 pad = theme_sizes().button_padding;
    return ImVec2(pad.x, pad.y);
}

ImVec2 padded(const TextRun& run, float min_height) {
    const ImVec2 pad = button_padding();
    return ImVec2(run.extent.x + 2 * pad.x, std::max(run.extent.y + 2 * pad.y, min_height));
}

ImVec2 centred(const ImRect& rect, ImVec2 extent) { return rect.Min + (rect.GetSize() - extent) * 0.5f; }

bool framed_button(std::string_view text, bool primary, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextRun run = measure_look(text, look_at(LabelFont::Button, text_style_size(TextStyle::Button)), 0);
    // One height for both kinds, so that a primary and a plain button in a row share their baseline.
    const float min_height = std::max(primary_min_height(), theme_sizes().interact_height);
    Pressable p = press_item(ui, padded(run, min_height), text);
    if (!p.item.visible)
        return false;
    const std::uint32_t fill = primary ? theme_u32(palette::kAccent) : state_fill(p.look);
    draw_frame(p.item.rect, p.look, fill, primary ? kPrimaryRounding : kWidgetRounding);
    draw_text(ImGui::GetWindowDrawList(), centred(p.item.rect, run.extent),
                     primary ? colours::kWhite : text_colour(), run);
    ImGui::RenderNavHighlight(p.item.rect, p.item.id);
    return p.clicked;
}

} // namespace

bool button(std::string_view text, std::source_location loc) { return framed_button(text, false, loc); }

bool button_primary(std::string_view text, std::source_location loc) { return framed_button(text, true, loc); }

bool icon_button(std::string_view glyph, std::string_view tooltip, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextRun run = measure_look(glyph, look_at(LabelFont::Body, kIconSize), 0);
    const float side = icon_min_side();
    Pressable p = press_item(ui, ImMax(run.extent, ImVec2(side, side)), glyph);
    if (!tooltip.empty() && !ImGui::GetCurrentWindow()->SkipItems)
        register_label(tooltip, p.item.rect);
    if (!p.item.visible)
        return false;
    // No frame at rest; a hovered or pressed one shows its state behind the glyph.
    if (p.look != Look::Inactive)
        ImGui::GetWindowDrawList()->AddRectFilled(p.item.rect.Min, p.item.rect.Max, state_fill(p.look),
                                                  kWidgetRounding);
    const auto lone = lone_icon_position(run, p.item.rect);
    if (lone)
        draw_text(ImGui::GetWindowDrawList(), *lone, text_colour(), run, false);
    else
        draw_text(ImGui::GetWindowDrawList(), centred(p.item.rect, run.extent), text_colour(), run);
    ImGui::RenderNavHighlight(p.item.rect, p.item.id);
    tooltip_on_hover(tooltip);
    return p.clicked;
}

bool selectable(std::string_view text, bool selected, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextRun run = measure_look(text, TextLook{}, 0);
    Pressable p = press_item(ui, padded(run, theme_sizes().interact_height), text);
    if (!p.item.visible)
        return false;
    if (selected)
        draw_frame(p.item.rect, p.look, theme_u32(palette::kSelection), kWidgetRounding);
    else if (p.look != Look::Inactive)
        draw_frame(p.item.rect, p.look, state_fill(p.look), kWidgetRounding);
    ImVec2 pos(p.item.rect.Min.x + button_padding().x, centred(p.item.rect, run.extent).y);
    draw_text(ImGui::GetWindowDrawList(), pos, selected ? theme_u32(palette::kAccent) : text_colour(), run);
    ImGui::RenderNavHighlight(p.item.rect, p.item.id);
    return p.clicked;
}

bool checkbox(std::string_view text, std::string_view name, bool& checked, std::source_location loc) {
    Ui& ui = current_ui(loc);
    TextRun run = measure_look(text, TextLook{}, 0);
    const float box = std::round(run.font->FontSize * 0.9f);
    const float gap = 8;
    const ImRect rect = ui.allocate(ImVec2(box + gap + run.extent.x, std::max(run.extent.y, theme_sizes().interact_height)));
    if (ImGui::GetCurrentWindow()->SkipItems)
        return false;
    const ImGuiID id = ui_pair_id("tarq-check", name);
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::ItemSize(rect.GetSize());
    register_label(text, rect);
    register_label(name, rect);
    if (!ImGui::ItemAdd(rect, id))
        return false;
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    if (clicked)
        checked = !checked;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 box_min(rect.Min.x, std::round(rect.GetCenter().y - box / 2));
    const ImRect square(box_min, box_min + ImVec2(box, box));
    const Look look = held ? Look::Active : hovered ? Look::Hovered : Look::Inactive;
    if (checked) {
        draw->AddRectFilled(square.Min, square.Max, theme_u32(palette::kAccent), 4);
        ImGui::RenderCheckMark(draw, square.Min + ImVec2(box * 0.2f, box * 0.2f), colours::kWhite, box * 0.6f);
    } else {
        draw_frame(square, look, state_fill(look), 4);
    }
    draw_text(draw, ImVec2(square.Max.x + gap, rect.GetCenter().y - run.extent.y / 2), text_colour(), run);
    ImGui::RenderNavHighlight(rect, id);
    return clicked;
}

// ---- spinner ----

void spinner(std::source_location loc) {
    Ui& ui = current_ui(loc);
    const float side = theme_sizes().interact_height;
    UiItem item = ui_add_item(ui, ImVec2(side, side), ItemSense::None);
    if (!item.visible)
        return;
    // An idle window draws only when asked; the work the spinner stands for may ask only once a second.
    repaint_after(1.0 / 30);
    const float radius = side * 0.5f - 4.0f;
    const float start = float(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * IM_PI);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(item.rect.GetCenter(), radius, start, start + IM_PI * 1.5f, 24);
    draw->PathStroke(theme_u32(palette::kTextDim), ImDrawFlags_None, 2.0f);
}

// ---- avatar ----

int avatar_colour_index(std::string_view name) {
    if (name.empty())
        return 1;
    std::uint32_t h = 7;
    for (unsigned char byte : name)
        h = h * 31u + byte;
    return int(h % 6u);
}

Text avatar_initial(std::string_view name) {
    if (name.empty())
        return "?";
    std::size_t at = 0;
    utf8_next(name, at);
    return text_upper(name.substr(0, at));
}

void avatar(std::string_view name, std::source_location loc) {
    Ui& ui = current_ui(loc);
    UiItem item = ui_add_item(ui, ImVec2(kAvatarSide, kAvatarSide), ItemSense::Hover);
    if (!item.visible)
        return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(item.rect.GetCenter(), kAvatarSide / 2,
                          colours::kAvatarPalette[std::size_t(avatar_colour_index(name))]);
    Text initial = avatar_initial(name);
    TextRun run = measure_look(initial, look_at(LabelFont::Body, kAvatarInitialSize), 0);
    draw_text(draw, centred(item.rect, run.extent), colours::kAvatarInitial, run);
    tooltip_on_hover(name);
}

// ---- message box and dialog window ----

namespace {

// Begins a window fixed at the centre of the screen that fits its content, and draws the title into
// its bar. ImGui reads "##" and "###" in a window name, so the window is named by `name` alone.
// Answers the title's width, or nothing when the window is collapsed away; End it either way.
std::optional<float> begin_centred_window(const char* name, std::string_view title) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
                                   | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin(name, nullptr, flags))
        return std::nullopt;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    const char* title_end = title.data() + title.size();
    fonts_note_text(title);
    const float title_width = font->CalcTextSizeA(font_size, FLT_MAX, 0, title.data(), title_end).x;

    ImRect bar = window->TitleBarRect();
    ImVec2 title_pos(bar.Min.x + style.FramePadding.x, bar.Min.y + (bar.GetHeight() - font_size) / 2);
    window->DrawList->PushClipRect(bar.Min, bar.Max, false);
    window->DrawList->AddText(font, font_size, title_pos, text_colour(), title.data(), title_end);
    window->DrawList->PopClipRect();
    return title_width;
}

} // namespace

bool message_box(std::string_view title, std::string_view text, std::source_location loc) {
    current_ui(loc);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Named by a hash of the title, so that each box is a window of its own.
    char name[32];
    ImFormatString(name, sizeof name, "###tarq-msg-%08X", ImHashData(title.data(), title.size(), 0));
    bool clicked = false;
    const std::optional<float> title_width = begin_centred_window(name, title);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (title_width) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Text wraps only where the window would leave the screen; the window fits its content.
        const ImVec2 start = window->DC.CursorPos;
        const float max_width = std::max(viewport->Size.x - 4 * style.WindowPadding.x, 1.0f);
        Ui content(ImRect(start, start + ImVec2(max_width, viewport->Size.y)), Flow::TopDown, CrossAlign::Min,
                   window->ID, style.ItemSpacing);
        // So that the auto-fitted window shows the whole title.
        ImGui::ItemSize(ImVec2(*title_width + style.FramePadding.x - style.WindowPadding.x, 0));
        with_ui(content, [&] {
            place_label(content, text, TextLook{});
            content.add_space(6);
            clicked = button("  OK  ");
        });
    }
    ImGui::End();
    shadow_under_window(window, kWindowRounding, kWindowShadow);
    return clicked;
}

void dialog_window(std::string_view title, float width, BodyRef body, std::source_location loc) {
    current_ui(loc);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    const bool open = begin_centred_window("###tarq-dialog", title).has_value();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (open) {
        // The body's labels wrap at the window's inner width; its height is the screen's, since the
        // window grows to what the body draws.
        const ImVec2 start = window->DC.CursorPos;
        const float inner = std::max(width - 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
        Ui content(ImRect(start, start + ImVec2(inner, ImGui::GetMainViewport()->Size.y)), Flow::TopDown,
                   CrossAlign::Min, window->ID, ImGui::GetStyle().ItemSpacing);
        with_ui(content, body);
    }
    ImGui::End();
    shadow_under_window(window, kWindowRounding, kWindowShadow);
}

// ---- queries ----

void copy_text(std::string_view text) {
    if (ui_in_frame())
        ui_copy_at_frame_end(text);
}

double window_width() {
    if (!ui_in_frame())
        return 0;
    return ImGui::GetMainViewport()->Size.x;
}

} // namespace tarq
