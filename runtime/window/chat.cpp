// The chat message body and the metric card body.
// Sections: code blocks · chat message · metric card
#include "runtime/window/chat.h"

#include "runtime/unicode.h"
#include "runtime/window/automation.h"
#include "runtime/window/chat_pieces.h"
#include "runtime/window/highlight.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>

namespace tarq {

namespace {

// Each call lays its content out afresh on the current Ui from its arguments. chat_message_body
// writes the header, then walks the pieces from chat_pieces: prose goes to a rich label, code to
// code_block, and code that chat_code_has_actions accepts also gets a row of two buttons.
// code_block and action_button share one order: lay out the text, claim space of that size with
// ui_add_item, and paint only when the item is visible. metric_card_body just stacks two styled
// labels.
constexpr float kHeaderSize = 12;
constexpr float kProseSize = 13.5f;
constexpr float kCodeSize = 12.5f;
constexpr float kTarqCodeSize = 13.5f; // the Tarq colouring's size
constexpr float kBlockMargin = 8;
constexpr float kBlockRounding = 10;
constexpr float kActionSize = 12.5f;
constexpr float kActionRounding = 6;
constexpr std::string_view kUseGlyph = "\xee\x97\x9c";  // U+E5DC
constexpr std::string_view kCopyGlyph = "\xee\x87\x8a"; // U+E1CA, the "copy" icon

// ImGui's packed colours carry straight alpha, so the colour goes through unmultiplied before it
// is packed.
ImU32 packed(Rgba colour) {
    Rgba c = unmultiplied(colour);
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// ---- code blocks ----

// The code as one always-wrapping label in a frame over the full available width.
void code_block(Ui& ui, const ChatPiece& piece) {
    const float width = ui.available().GetWidth();
    // The margin comes off both sides, and the floor keeps the width positive in a very narrow
    // frame: 10 wide would give -6, so 1 is used.
    const float wrap = std::max(width - 2 * kBlockMargin, 1.0f);
    // The section offsets below index this same view, so the highlighter and the substr calls must
    // both get `code`, not piece.code.
    const std::string_view code = chat_code_shown(piece);
    RichText job;
    if (piece.tarq) {
        const CodeLayout coloured = code_highlight(code, wrap, theme_light());
        for (const CodeSection& section : coloured.sections)
            job.append(code.substr(section.begin, section.end - section.begin),
                       {.family = FontFamily::Monospace, .size = kTarqCodeSize, .colour = packed(section.colour)});
    } else {
        job.append(code, {.family = FontFamily::Monospace, .size = kCodeSize, .colour = theme_u32(palette::kText)});
    }
    job.wrap_width = wrap;
    auto layout = richtext_layout(job);
    // The height is known only after wrapping, so the layout comes first. Space is claimed even
    // for a block that is out of view, which keeps the content after it in place.
    UiItem item = ui_add_item(ui, ImVec2(width, layout->size.y + 2 * kBlockMargin), ItemSense::None);
    if (!item.visible)
        return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Drawn back to front: fill, border, then text, since later calls paint over earlier ones.
    draw->AddRectFilled(item.rect.Min, item.rect.Max, theme_u32(palette::kDeepest), kBlockRounding);
    draw->AddRect(item.rect.Min, item.rect.Max, theme_u32(palette::kBorder), kBlockRounding, 0, 1.0f);
    richtext_paint(*draw, item.rect.Min + ImVec2(kBlockMargin, kBlockMargin), *layout);
}

// A framed button of the theme with the text at 12.5 points, registered as a script label.
bool action_button(Ui& ui, std::string_view text) {
    RichText job;
    job.append(text, {.size = kActionSize, .colour = theme_u32(palette::kText)});
    auto layout = richtext_layout(job);
    const ImVec2 pad = ImVec2(theme_sizes().button_padding.x, theme_sizes().button_padding.y);
    // Padding is added on both sides, and the height never drops below the theme's
    // interact_height.
    const ImVec2 size(layout->size.x + 2 * pad.x, std::max(layout->size.y + 2 * pad.y, theme_sizes().interact_height));
    UiItem item = ui_add_item(ui, size, ItemSense::Click);
    // Also when clipped: a script scrolls to it.
    if (window_scripted() && !ImGui::GetCurrentWindow()->SkipItems) {
        const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
        label_register(text, Rect{item.rect.Min.x, item.rect.Min.y, item.rect.Max.x, item.rect.Max.y},
                       Rect{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y});
    }
    // An item that is not visible skips ButtonBehavior, so it reports no click in this frame.
    if (!item.visible)
        return false;
    bool hovered = false, held = false;
    // Must run before the painting, because it fills in the hovered and held states that choose
    // the colour.
    const bool clicked = ImGui::ButtonBehavior(item.rect, item.id, &hovered, &held);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Held is tested first because a pressed button is usually hovered as well.
    const ImGuiCol fill = held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
    draw->AddRectFilled(item.rect.Min, item.rect.Max, ImGui::GetColorU32(fill), kActionRounding);
    draw->AddRect(item.rect.Min, item.rect.Max, ImGui::GetColorU32(ImGuiCol_Border), kActionRounding, 0, 1.0f);
    // Half of the spare space goes on each side, so the text stays centred when the minimum height
    // wins: text 16 high in a button 24 high starts 4 down.
    richtext_paint(*draw, item.rect.Min + (item.rect.GetSize() - layout->size) * 0.5f, *layout);
    return clicked;
}

} // namespace

// ---- chat message ----

void chat_message_body(std::string_view header, Rgba header_colour, std::string_view message, std::string_view who,
                       bool busy, bool& use, std::source_location loc) {
    Ui& ui = current_ui(loc);
    // Claims the full available width, so a short message still fills its frame.
    ui.set_min_width(ui.available().GetWidth());

    TextLook header_look;
    header_look.size = kHeaderSize;
    header_look.colour = packed(header_colour);
    header_look.strong = true;
    label_styled(header, header_look, loc);

    // Prose through the rich-text cache: a transcript is drawn whole every frame, and its long texts
    // are laid out again only when they or the width change.
    const RichFormat prose{.size = kProseSize, .colour = theme_u32(who == "system" ? palette::kTextDim : palette::kText)};

    for (const ChatPiece& piece : chat_pieces(message)) {
        if (piece.kind == ChatPieceKind::Prose) {
            RichText job;
            job.append(piece.prose, prose);
            // The floor of 1 keeps the wrap width positive when no room is left.
            job.wrap_width = std::max(ui.available().GetWidth(), 1.0f);
            rich_label(job, loc);
            continue;
        }
        code_block(ui, piece);
        if (!chat_code_has_actions(piece, busy))
            continue;
        // The row becomes the current Ui, so it is fetched again for the buttons to land side by
        // side in it; row_end must close it before the next piece is drawn.
        row_start(loc);
        Ui& row = current_ui(loc);
        // `use` is only ever set to true here, so the caller has to clear it beforehand. The glyph
        // and the two blanks are part of the text that action_button registers as the script
        // label.
        if (action_button(row, Text(kUseGlyph) + "  Use in editor"))
            use = true;
        // The clipboard gets piece.code, not the text from chat_code_shown that the block
        // displays.
        if (action_button(row, Text(kCopyGlyph) + "  Copy"))
            copy_text(piece.code);
        row_end(loc);
    }
}

// ---- metric card ----

void metric_card_body(std::string_view name, std::string_view value, std::source_location loc) {
    Ui& ui = current_ui(loc);
    ui.set_min_width(ui.available().GetWidth());

    TextLook name_look;
    name_look.font = LabelFont::Small;
    name_look.size = 11;
    name_look.colour = theme_u32(palette::kTextDim);
    name_look.letter_spacing = 0.6f;
    name_look.strong = true;
    // The full upper-case mapping can lengthen the name, as "ß" becomes "SS". The temporary string
    // lives until label_styled returns.
    label_styled(text_upper(name), name_look, loc);

    TextLook value_look;
    value_look.font = LabelFont::Heading;
    value_look.size = 26;
    value_look.strong = true;
    // No colour is set in value_look, so the value is drawn with TextLook's default.
    label_styled(value, value_look, loc);
}

} // namespace tarq
