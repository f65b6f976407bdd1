// Inputs bound to state keys: single-line fields, the chat box and the text dialog's body.
// Sections: looks · width · single-line inputs · chat input · text dialog
#include "runtime/window/inputs.h"

#include "runtime/state.h"
#include "runtime/utf8.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"
#include "runtime/window/text_field.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include "imgui_internal.h"

#include <algorithm>

namespace tarq {

// ---- looks ----

namespace {
constexpr float kFieldMarginX = 8;
// Touch mode makes fields taller, not wider: with a 14 point font a line is 14 + 2 * 6 = 26 points
// high, and 14 + 2 * 11.5 = 37 with touch.
float field_margin_y() { return touch_mode() ? 11.5f : 6.0f; }

constexpr float kChatMargin = 8;
constexpr float kChatRounding = 10;
constexpr int kChatMinRows = 3;

Rect registry_rect(const ImRect& r) { return Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }
Rect clip_rect() { return registry_rect(ImGui::GetCurrentWindow()->ClipRect); }

// A single-line field's height for the current font.
float single_line_height() { return ImGui::GetFontSize() + 2 * field_margin_y(); }
} // namespace

// ---- width ----

float field_width_for(float available, bool touch, bool in_row) {
    // The cap comes first, the share of a row second. With 800 points free and no touch the width
    // is 560, and in a row 0.6 of that, 336. With 120 free in a row it is 100, the lower bound,
    // and with 80 free it stays 80, so a field never outgrows its space.
    float w = std::min(available, touch ? 680.0f : 560.0f);
    if (in_row)
        w = std::min(w, std::max(0.6f * w, 100.0f));
    return w;
}

float field_width(std::source_location loc) {
    // Uses the same three values as single_line, so it tells the width a field would get if drawn
    // at this place now.
    Ui& ui = current_ui(loc);
    return field_width_for(ui.available().GetWidth(), touch_mode(), ui_row_open());
}

// ---- single-line inputs ----

namespace {
// CallOrder takes the Ui's next id, which depends on the widgets before it. FromKey hashes the
// state key with the Ui's id, so the field keeps its identity when widgets before it come or go;
// the same key used twice in one Ui would give the same id.
enum class FieldId : std::uint8_t { CallOrder, FromKey };

struct SingleLine {
    std::string_view key;
    std::string_view fallback;
    std::string_view hint;
    FieldId id = FieldId::CallOrder;
    bool secret = false;
    bool register_hint = false;
};

// Reads the state into a local buffer, lets text_field edit that, and writes it back. `fallback`
// is what the field starts with when the state has nothing for the key.
Text single_line(const SingleLine& spec, std::source_location loc) {
    Ui& ui = current_ui(loc);
    std::string buffer = state_get_or(spec.key, spec.fallback);
    const float width = field_width_for(ui.available().GetWidth(), touch_mode(), ui_row_open());
    const ImGuiID seed = spec.id == FieldId::CallOrder ? ui.next_id() : ImHashData(spec.key.data(), spec.key.size(), ui.id());
    const ImRect rect = ui.allocate(ImVec2(width, single_line_height()));

    // The hint is outside text: ImGui would cut it at a NUL, so it goes through a terminated copy.
    const std::string hint(spec.hint);
    // The space was allocated by the Ui, not by ImGui's layout, so ImGui's cursor has to be put
    // there by hand.
    ImGui::SetCursorScreenPos(rect.Min);
    text_field(seed, buffer,
               {.hint = hint.c_str(),
                .size = rect.GetSize(),
                .padding = ImVec2(kFieldMarginX, field_margin_y()),
                .flags = spec.secret ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None});
    const Rect item = registry_rect(rect), clip = clip_rect();
    field_focus_check(spec.key, item, clip);
    // Only input_hint asks for this, so its fields are registered under their hint; the other two
    // kinds are not.
    if (spec.register_hint)
        field_register(spec.hint, item, clip);

    // Written on each draw, edited or not, so the state holds the fallback text from the first
    // draw on.
    state_set(spec.key, buffer);
    return buffer;
}
} // namespace

Text input(std::string_view key, std::string_view fallback, std::source_location loc) {
    return single_line({.key = key, .fallback = fallback, .hint = key}, loc);
}

Text input_hint(std::string_view key, std::string_view hint, std::source_location loc) {
    return single_line({.key = key, .fallback = "", .hint = hint, .id = FieldId::FromKey, .register_hint = true}, loc);
}

// An empty hint falls back to the key's name, so the field still says what belongs in it.
Text input_secret(std::string_view key, std::string_view hint, std::source_location loc) {
    return single_line({.key = key, .fallback = "", .hint = hint.empty() ? key : hint, .secret = true}, loc);
}

// ---- chat input ----

namespace {
// The padding of multi-line fields inside their frame.
constexpr ImVec2 kMultilinePadding{4, 2};

float chat_field_height(const std::string& text) {
    // Counts line breaks, so a trailing one already opens a new row. With a 14 point font, five
    // lines need 5 * 14 + 4 = 74 points; an empty text still gets three rows, 46 points.
    const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
    return float(std::max(lines, kChatMinRows)) * ImGui::GetFontSize() + 2 * kMultilinePadding.y;
}

// Enter without modifiers, taken out of this frame's input: the event list (for the shortcuts asked
// later in the frame) and ImGui's view of the key (for the text field).
bool take_plain_enter() {
    // Both Enter keys are checked without stopping at the first, so each one pressed is taken
    // away. Enter with a modifier, such as Shift+Enter, is left for the field.
    bool pressed = false;
    for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeypadEnter}) {
        if (ImGui::IsKeyPressed(key, true) && ImGui::GetIO().KeyMods == ImGuiMod_None) {
            pressed = true;
            ImGui::SetKeyOwner(key, ImHashStr("tarq-chat-send"), ImGuiInputFlags_LockThisFrame);
        }
    }
    if (!pressed)
        return false;
    // Outside a shell frame there is no event list, and only ImGui's side is handled. Releases
    // stay in the list.
    if (ShellFrame* frame = ShellFrame::current())
        std::erase_if(frame->input().events, [](const InputEvent& e) {
            return e.kind == InputKind::Key && e.pressed && (e.key == ImGuiKey_Enter || e.key == ImGuiKey_KeypadEnter)
                   && !e.modifiers.any();
        });
    return true;
}
} // namespace

std::uint32_t chat_field_id(std::string_view key) { return ui_pair_id("tarq-chat", key); }

void chat_input_field(std::string& text, std::uint32_t id, std::string_view hint, std::string_view label,
                      std::source_location loc) {
    Ui& ui = current_ui(loc);
    // The height follows the text as it was before this frame's typing, so a new line makes the
    // field grow one frame later.
    const ImRect rect = ui.allocate(ImVec2(ui.available().GetWidth(), chat_field_height(text)));
    const std::string terminated_hint(hint);
    ImGui::SetCursorScreenPos(rect.Min);
    text_field(id, text,
               {.hint = terminated_hint.c_str(),
                .size = rect.GetSize(),
                .padding = kMultilinePadding,
                .flags = ImGuiInputTextFlags(ImGuiInputTextFlags_Multiline),
                .frameless = true});
    field_focus_check(label, registry_rect(rect), clip_rect());
}

Text chat_input(std::string_view key, std::string_view hint, bool busy, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ImGuiID id = chat_field_id(key);
    const bool focused = text_field_focused(id);
    // Must run before the field is drawn, or the field would take Enter as a line break. The focus
    // test comes first, so Enter meant for other widgets is not taken.
    const bool send = focused && take_plain_enter();
    std::string buffer = state_get_or(key, "");

    // The frame's size is known before drawing: the field's rows follow the text.
    const float width = ui.available().GetWidth();
    // The margins are added here and taken off again below: for an empty text at 14 points, 46 +
    // 16 = 62 outside leaves the 46 that chat_input_field allocates inside.
    const ImRect frame = ui.allocate(ImVec2(width, chat_field_height(buffer) + 2 * kChatMargin));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(frame.Min, frame.Max, theme_u32(palette::kDeepest), kChatRounding);
    draw->AddRect(frame.Min, frame.Max, theme_u32(focused ? palette::kAccent : palette::kBorder), kChatRounding, 0, 1.0f);
    ImRect field_space = frame;
    field_space.Expand(-kChatMargin);
    Ui inside = ui_child(ui, field_space, Flow::TopDown, CrossAlign::Min);
    with_ui(inside, [&] { chat_input_field(buffer, id, hint, key, loc); });

    // While busy, Enter has been taken all the same: the text stays in the field, without a line
    // break, until it can be sent.
    if (send && !busy) {
        std::string_view message = trim_white_space(buffer);
        if (!message.empty()) {
            // `message` is a view into the local buffer, so the result needs a copy of its own.
            // The state is cleared in place of being written back.
            Text sent(message);
            state_set(key, "");
            return sent;
        }
    }
    state_set(key, buffer);
    // An empty result means that nothing was sent; a blank message never gets past the test above,
    // so the two cannot be confused.
    return Text();
}

// ---- text dialog ----

namespace {
// Without key repeat, so a held Enter or Escape counts once.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(key, false); }

// A button at the Ui's next place; not registered for scripts.
bool dialog_button(Ui& row, const char* text, bool primary) {
    const ImVec2 text_size = ImGui::CalcTextSize(text);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size(text_size.x + 2 * padding.x, text_size.y + 2 * padding.y);
    // The size is worked out as ImGui's button would do it, because the row needs the space before
    // the button is drawn.
    const ImRect rect = row.allocate(size);
    if (primary) {
        const std::uint32_t accent = theme_u32(palette::kAccent);
        // The accent is set for all three button states, so the primary button does not change
        // colour under the pointer. The four colours pushed here match the four popped below.
        ImGui::PushStyleColor(ImGuiCol_Button, accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, accent);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    }
    ImGui::SetCursorScreenPos(rect.Min);
    const bool clicked = ImGui::Button(text, size);
    if (primary)
        ImGui::PopStyleColor(4);
    return clicked;
}
} // namespace

DialogAnswer text_dialog_body(std::string_view prompt, std::string& buffer, std::source_location loc) {
    Ui& ui = current_ui(loc);
    DialogAnswer answer = DialogAnswer::None;
    label(prompt, loc);

    const ImGuiID seed = ui.next_id();
    const ImRect rect = ui.allocate(ImVec2(ui.available().GetWidth(), single_line_height()));
    ImGui::SetCursorScreenPos(rect.Min);
    text_field(seed, buffer, {.size = rect.GetSize(), .padding = ImVec2(kFieldMarginX, field_margin_y())});
    // Typing goes to the dialog without a click, and a click elsewhere is undone once it is released.
    // Not while a button is held: taking the focus would take OK or Cancel from under the pointer.
    const bool editing = ImGui::IsItemActive();
    // ImGui answers these questions about the last item, so they have to be asked before anything
    // else is drawn. The -1 below likewise means the item just drawn, the text field.
    const bool left = ImGui::IsItemDeactivated();
    if (!editing && !left && !ImGui::IsAnyMouseDown())
        ImGui::SetKeyboardFocusHere(-1);
    // Enter makes a single-line field give up the focus, but so does a click elsewhere; only the
    // two together count as OK.
    if (left && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeypadEnter)))
        answer = DialogAnswer::Ok;

    ui.add_space(6);
    const float row_height = ImGui::GetFrameHeight();
    const ImRect line(ui.cursor(), ImVec2(ui.max_rect().Max.x, ui.cursor().y + row_height));
    Ui row = ui_child(ui, line, Flow::LeftToRight, CrossAlign::Centre);
    bool ok = false, cancel = false;
    with_ui(row, [&] {
        ok = dialog_button(row, "OK", true);
        cancel = dialog_button(row, "Cancel", false);
    });
    // Reports only the part the buttons really used back to the outer Ui, not the full width of
    // the line.
    ui.allocate_rect(row.min_rect());

    // Checked after Enter, so a clicked button or Escape overrides the answer set above. Between
    // the buttons, OK is asked first.
    if (ok)
        answer = DialogAnswer::Ok;
    else if (cancel)
        answer = DialogAnswer::Cancel;
    else if (key_pressed(ImGuiKey_Escape))
        answer = DialogAnswer::Cancel;
    return answer;
}

} // namespace tarq
