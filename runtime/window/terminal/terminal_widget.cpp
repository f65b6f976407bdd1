// The terminal built-in over Dear ImGui: placing the widget, keyboard focus, forwarding the frame's
// input to the program, and painting the frame, the rows, the cursor, the scrollbar and the notes.
// Sections: events · text · placing and focus · input · drawing · the built-in
#include "runtime/window/terminal/terminal_widget.h"

#include "runtime/window/richtext.h"
#include "runtime/window/registry.h"
#include "runtime/window/script_input.h"
#include "runtime/window/shell.h"
#include "runtime/window/terminal/terminal_colours.h"
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widget_focus.h"

#include "imgui_internal.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace tarq {

// ---- events ----

namespace {

std::optional<Key> terminal_key(ImGuiKey key) {
    // The keypad's Enter is the same key to a program.
    return key == ImGuiKey_KeypadEnter ? Key::Enter : key_from_imgui(key);
}

// Ctrl+V without Shift: the window pastes on it, but in a terminal it is the program's key (0x16).
bool is_program_paste_key(const InputEvent& e) {
    return is_clipboard_key(e, InputKind::Paste) && e.key == ImGuiKey_V && !e.modifiers.shift;
}

} // namespace

TerminalKeyboard terminal_keyboard_bytes(const std::vector<InputEvent>& events, const TerminalModes& modes) {
    TerminalKeyboard out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        switch (e.kind) {
        case InputKind::Paste:
            // The window sends the paste right after the key it came with.
            if (i > 0 && is_program_paste_key(events[i - 1]))
                break;
            out.bytes += terminal_paste_bytes(e.text, modes.bracketed_paste);
            break;
        case InputKind::Text:
            out.bytes += e.text;
            break;
        case InputKind::Key: {
            if (!e.pressed)
                break;
            auto key = terminal_key(e.key);
            if (!key)
                break;
            TerminalKeyBytes bytes = terminal_key_bytes(*key, key_mods(e.modifiers), modes.application_cursor);
            out.bytes += bytes.bytes;
            if (bytes.page != TerminalPageMove::None)
                out.page = bytes.page;
            break;
        }
        default:
            // Copy and cut: there is no selection to copy, and nothing for the program.
            break;
        }
    }
    return out;
}

std::string terminal_button_reports(const std::vector<InputEvent>& events, const TerminalModes& modes,
                                    const TerminalGeometry& geometry, TerminalSize size) {
    std::string out;
    if (modes.mouse == MouseMode::None)
        return out;
    const Rect rect{geometry.left, geometry.top, geometry.right, geometry.bottom};
    for (const InputEvent& e : events) {
        if (e.kind != InputKind::PointerButton || e.button != PointerButton::Primary || !rect.contains(e.pos.x, e.pos.y))
            continue;
        if (!e.pressed && modes.mouse == MouseMode::Press)
            continue;
        const TerminalCellPos cell = terminal_pointer_cell(e.pos.x, e.pos.y, geometry, size);
        out += terminal_mouse_report(std::uint8_t(modes.encoding), kMouseReportPrimary, cell.col, cell.row, e.pressed);
    }
    return out;
}

float terminal_wheel_delta(const std::vector<InputEvent>& events) {
    float dy = 0;
    for (const InputEvent& e : events)
        if (e.kind == InputKind::Wheel)
            dy += e.delta.y;
    return dy;
}

std::string terminal_badge_text(std::uint64_t lines) {
    // The count is never followed by a singular form.
    return "\u2191 " + std::to_string(lines) + " lines up  \u00b7  scroll down or type to return";
}

// ---- text ----

namespace {

constexpr float kCellTextSize = 13;
constexpr float kBadgeTextSize = 11.5f;
constexpr float kNoteTextSize = 12;
constexpr Rgba kFailureColour{240, 110, 110};
constexpr std::string_view kEndedNote = "the program ended";

ImU32 packed(Rgba colour) {
    const Rgba c = unmultiplied(colour);
    return IM_COL32(c.r, c.g, c.b, c.a);
}

RichFormat format_of(FontFamily family, float size, Rgba colour, Rgba background = kTransparent) {
    return {.family = family, .size = size, .colour = packed(colour), .background = packed(background)};
}

// One line of one format, laid out through the shared cache.
std::shared_ptr<const RichLayout> laid_out(FontFamily family, float size, Rgba colour, std::string_view text) {
    RichText job;
    job.append(text, format_of(family, size, colour));
    return richtext_layout(job);
}

// One screen row as one layout: a section per run, its background painted behind its glyphs. The
// layout cache keeps the rows that did not change since the last frame.
void paint_row(ImDrawList& draw, ImVec2 pos, const std::vector<TerminalRun>& runs) {
    RichText job;
    for (const TerminalRun& run : runs)
        job.append(run.text, format_of(FontFamily::Monospace, kCellTextSize, run.colours.text, run.colours.background));
    const auto layout = richtext_layout(job);
    if (!layout->runs.empty())
        richtext_paint(draw, pos, *layout);
}

struct Cell {
    float width = 0;
    float height = 0;
};

// The advance of "M" and the row height of the monospace family at 13 points.
Cell measure_cell() {
    const auto layout = laid_out(FontFamily::Monospace, kCellTextSize, {}, "M");
    return {layout->size.x, layout->size.y};
}

} // namespace

// ---- placing and focus ----

namespace {

// The size the Ui offers, or the screen's where it offers no bounded room; placed in the Ui.
ImRect place_widget(Ui& ui) {
    const ImRect available = ui.available();
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const TerminalWidgetSize size =
        terminal_widget_size(available.GetWidth(), available.GetHeight(), screen.x, screen.y);
    return ui_add_item(ui, ImVec2(size.width, size.height), ItemSense::None).rect;
}

// Click to focus; a click anywhere else lets go, even on ground that takes no focus itself. While
// focused, the keys that would move or drop the focus stay with the terminal.
bool focus_step(ImGuiID widget, bool hovered, bool clicked, bool start) {
    return widget_focus_step(widget, hovered, clicked, start,
                             {ImGuiKey_Tab, ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow,
                              ImGuiKey_RightArrow, ImGuiKey_Escape});
}

} // namespace

// ---- input ----

namespace {

// The screen's modes, read under its lock.
TerminalModes modes_of(TerminalSession& session) {
    ScreenLock lock(*session.screen);
    return session.screen->screen.modes();
}

// The view `offset` lines back, on the screen and in the session alike. Caller holds the screen lock.
void show_lines_back(TerminalSession& session, std::size_t offset) {
    session.screen->screen.set_view_offset(offset);
    session.scroll_offset = offset;
}

void keyboard_step(TerminalSession& session, const std::vector<InputEvent>& events, const TerminalModes& modes) {
    const TerminalKeyboard keyboard = terminal_keyboard_bytes(events, modes);
    if (keyboard.page != TerminalPageMove::None) {
        ScreenLock lock(*session.screen);
        show_lines_back(session, terminal_page_offset(session.scroll_offset, keyboard.page, session.size.rows,
                                                      session.screen->screen.scrollback_lines()));
    }
    if (keyboard.bytes.empty())
        return;
    // Whatever is typed goes with the live view, also over a page move of the same frame.
    session.wheel_remainder = 0;
    {
        ScreenLock lock(*session.screen);
        show_lines_back(session, 0);
    }
    terminal_write(session, keyboard.bytes);
}

void pointer_step(TerminalSession& session, const std::vector<InputEvent>& events, const TerminalGeometry& geometry,
                  bool hovered, const TerminalModes& modes) {
    const std::string reports = terminal_button_reports(events, modes, geometry, session.size);
    if (!reports.empty())
        terminal_write(session, reports);

    const float dy = terminal_wheel_delta(events);
    if (!hovered || dy == 0)
        return;
    ImVec2 at = ImGui::GetIO().MousePos;
    if (!ImGui::IsMousePosValid(&at))
        at = ImVec2((geometry.left + geometry.right) / 2, (geometry.top + geometry.bottom) / 2);
    const TerminalCellPos cell = terminal_pointer_cell(at.x, at.y, geometry, session.size);
    TerminalWheel wheel;
    {
        ScreenLock lock(*session.screen);
        TerminalScreen& screen = session.screen->screen;
        wheel = terminal_wheel(dy, geometry.cell_height, session.wheel_remainder, session.scroll_offset,
                               screen.scrollback_lines(), screen.modes(), cell);
        if (wheel.moved_view)
            show_lines_back(session, wheel.offset);
    }
    if (!wheel.bytes.empty())
        terminal_write(session, wheel.bytes);
}

} // namespace

// ---- drawing ----

namespace {

struct DrawState {
    const ImRect& rect;
    const TerminalGeometry& geometry;
    const TerminalColours& colours;
    bool focused;
    bool hovered;
};

void draw_frame(ImDrawList& draw, const DrawState& d) {
    constexpr float kRounding = 10;
    draw.AddRectFilled(d.rect.Min, d.rect.Max, packed(d.colours.background), kRounding);
    draw.AddRect(d.rect.Min, d.rect.Max, packed(d.focused ? d.colours.accent : d.colours.border), kRounding, 0, 1.0f);
}

// The view never shows more scroll-back than the screen holds; returns how much that is. Caller holds
// the screen lock.
std::size_t settle_view(TerminalSession& session) {
    const std::size_t lines = session.screen->screen.scrollback_lines();
    // Held in the session too: past the end (the alternate screen came, the screen grew) the badge and
    // the thumb would speak of lines that cannot be shown.
    show_lines_back(session, std::min<std::uint64_t>(session.scroll_offset, lines));
    return lines;
}

struct ScreenDrawn {
    std::uint16_t rows = 0;
    std::size_t scrollback = 0;
};

// Rows and the cursor, and the view held within the scroll-back. The rows are read under the screen
// lock and laid out and painted after it, so that the reader thread is kept from the screen only
// while they are read, not for the whole of the drawing.
ScreenDrawn draw_screen(ImDrawList& draw, const DrawState& d, TerminalSession& session) {
    const ImVec2 origin(d.geometry.left + kTerminalInsetX, d.geometry.top + kTerminalInsetY);
    const float cw = d.geometry.cell_width, ch = d.geometry.cell_height;
    static thread_local std::vector<std::vector<TerminalRun>> s_rows; // reused: no allocation per row and frame
    ScreenDrawn drawn;
    std::uint16_t& rows = drawn.rows;
    bool show_cursor = false;
    TerminalCursor cursor;
    {
        ScreenLock lock(*session.screen);
        const TerminalScreen& screen = session.screen->screen;
        rows = screen.rows();
        if (s_rows.size() < rows)
            s_rows.resize(rows);
        for (std::uint16_t row = 0; row < rows; ++row)
            terminal_row_runs(screen, row, d.colours, s_rows[row]);
        show_cursor = !screen.modes().cursor_hidden && session.scroll_offset == 0;
        cursor = screen.cursor();
        drawn.scrollback = settle_view(session);
    }
    for (std::uint16_t row = 0; row < rows; ++row)
        paint_row(draw, ImVec2(origin.x, origin.y + float(row) * ch), s_rows[row]);
    if (!show_cursor)
        return drawn;
    const ImVec2 min(origin.x + float(cursor.col) * cw, origin.y + float(cursor.row) * ch);
    const ImVec2 max(min.x + cw, min.y + ch);
    constexpr float kRounding = 2;
    if (d.focused)
        draw.AddRectFilled(min, max, packed(colour_times(d.colours.accent, 0.85f)), kRounding);
    else
        draw.AddRect(min, max, packed(d.colours.muted), kRounding, 0, 1.0f);
    return drawn;
}

void draw_scrollbar(ImDrawList& draw, const DrawState& d, std::uint64_t offset, std::size_t scrollback,
                    std::uint16_t rows) {
    if (scrollback == 0)
        return;
    const float top = d.rect.Min.y + 8, bottom = d.rect.Max.y - 8, track = bottom - top;
    const float total = float(scrollback) + float(rows);
    const float height = std::max(float(rows) * track / total, 24.0f);
    const float thumb_top = top + (1 - float(offset) / float(scrollback)) * (track - height);
    const Rgba fill = colour_times(d.colours.muted, offset > 0 || d.hovered ? 0.8f : 0.35f);
    draw.AddRectFilled(ImVec2(d.rect.Max.x - 7, thumb_top), ImVec2(d.rect.Max.x - 3, thumb_top + height), packed(fill), 2);
}

void draw_badge(ImDrawList& draw, const DrawState& d, std::uint64_t offset) {
    if (offset == 0)
        return;
    const auto text = laid_out(FontFamily::Proportional, kBadgeTextSize, d.colours.text, terminal_badge_text(offset));
    const ImVec2 size = text->size;
    const ImVec2 min(d.rect.Max.x - size.x - 24, d.rect.Max.y - size.y - 20);
    const ImVec2 max(d.rect.Max.x - 4, d.rect.Max.y - 8);
    constexpr float kRounding = 6;
    draw.AddRectFilled(min, max, packed(colour_times(d.colours.background, 0.95f)), kRounding);
    draw.AddRect(min, max, packed(d.colours.border), kRounding, 0, 1.0f);
    richtext_paint(draw, ImVec2(min.x + 10, min.y + 6), *text);
}

void draw_ended_note(ImDrawList& draw, const DrawState& d) {
    const auto note = laid_out(FontFamily::Proportional, kNoteTextSize, d.colours.muted, kEndedNote);
    const ImVec2 centre((d.rect.Min.x + d.rect.Max.x) / 2, d.rect.Max.y - 18);
    richtext_paint(draw, ImVec2(centre.x - note->size.x / 2, centre.y - note->size.y / 2), *note);
}

void draw_terminal(const DrawState& d, TerminalSession& session) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(d.rect.Min, d.rect.Max, true);
    draw_frame(draw, d);
    const ScreenDrawn drawn = draw_screen(draw, d, session);
    draw_scrollbar(draw, d, session.scroll_offset, drawn.scrollback, drawn.rows);
    draw_badge(draw, d, session.scroll_offset);
    if (!session.running->load() && !d.focused)
        draw_ended_note(draw, d);
    draw.PopClipRect();
}

void draw_failure(const ImRect& rect, std::string_view failure) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(rect.Min, rect.Max, true);
    richtext_paint(draw, ImVec2(rect.Min.x + 10, rect.Min.y + 10),
                   *laid_out(FontFamily::Monospace, kCellTextSize, kFailureColour, failure));
    draw.PopClipRect();
}

// Writes queued for programs that were not reading go out once a frame, before any new ones.
void drain_once_per_frame() {
    static int s_drained_frame = -1;
    const int frame = ImGui::GetFrameCount();
    if (frame == s_drained_frame)
        return;
    s_drained_frame = frame;
    terminal_drain_writes();
}

} // namespace

// ---- the built-in ----

void terminal(std::string_view id, std::string_view program, const std::vector<Text>& args, std::string_view cwd,
              std::source_location loc) {
    Ui& ui = current_ui(loc);
    drain_once_per_frame();
    const Cell cell = measure_cell();
    const ImRect rect = place_widget(ui);
    const ImGuiID widget = ui_pair_id("tarq-term", id);
    // The interactive item has the session's own id, so its focus survives wherever it is drawn.
    // Inputable, as text fields are: Tab moves the keyboard focus onto it.
    if (!ImGui::GetCurrentWindow()->SkipItems)
        ImGui::ItemAdd(rect, widget, nullptr, ImGuiItemFlags_Inputable);
    // A text field still editing must not keep the terminal from its click: the field lets go itself.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered)
        ImGui::SetHoveredID(widget);
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const TerminalSize size = terminal_size(rect.GetWidth(), rect.GetHeight(), cell.width, cell.height);
    const TerminalGeometry geometry{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, cell.width, cell.height};

    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    const TerminalOpened opened = terminal_find_or_start(map, id, program, args, cwd, size);
    if (!opened.session) {
        draw_failure(rect, opened.failure);
        return;
    }
    TerminalSession& session = *opened.session;

    static const std::vector<InputEvent> s_no_events;
    ShellFrame* shell = ShellFrame::current();
    const std::vector<InputEvent>& events = shell ? shell->input().events : s_no_events;
    const bool focused = focus_step(widget, hovered, clicked, opened.started);
    // Read once: every hold of the screen is one the reader thread has to give way to.
    const TerminalModes modes = modes_of(session);
    if (focused)
        keyboard_step(session, events, modes);
    pointer_step(session, events, geometry, hovered, modes);

    const TerminalColours colours = terminal_colours(theme_light());
    draw_terminal({rect, geometry, colours, focused, hovered}, session);
}

} // namespace tarq
