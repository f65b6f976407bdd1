// The code editor: a scroll area on both axes with the line-number gutter and the text, kept in an
// EditorBuffer of its own per key. Only the lines in view are coloured and drawn, so a file of a
// million lines or a line of millions of bytes costs a frame what a screenful costs.
// Sections: looks · editors by key · colouring · keys · pointer · following · drawing · the editor
#include "runtime/window/editor/editor.h"

#include "runtime/state.h"
#include "runtime/utf8.h"
#include "runtime/window/editor/editor_buffer.h"
#include "runtime/window/fonts.h"
#include "runtime/window/highlight.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"
#include "runtime/window/text_field.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widget_focus.h"

#include "imgui_internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace tarq {

// ---- looks ----

namespace {
constexpr ColourPair kEditorBackground{{252, 251, 249}, {14, 15, 19}};
// The secondary text colour faded to 70 %.
constexpr ColourPair kGutterColour{{74, 74, 84, 179}, {98, 100, 112, 179}};

constexpr float kGutterLead = 10; // before the line numbers
constexpr float kGutterGap = 6;   // between the numbers and the text
constexpr float kTextTop = 4;     // above the first line

std::uint32_t colour_u32(const Rgba& c) { return IM_COL32(c.r, c.g, c.b, 255); } // opaque: no unmultiplying
} // namespace

// ---- editors by key ----

namespace {
// The coloured stretches of the lines in view, kept while the text, the palette and the view stay.
struct ColouredRun {
    std::size_t line = 0;
    std::size_t begin = 0, end = 0; // bytes of the text
    double x = 0;                   // from the line's start
    Rgba colour;
};

struct ColouredView {
    std::uint64_t generation = ~0ull;
    bool light = false;
    std::size_t first = 0, last = 0;
    long long window = -1; // which stretch of long lines is in view
    std::vector<ColouredRun> runs;
};

// Token starts along one long line, so that colouring a stretch far into it starts near it. Found as
// far along the line as colouring has needed; an edit keeps those before it.
struct TokenMarks {
    std::size_t line = std::size_t(-1);
    std::vector<std::size_t> starts; // offsets from the line's start; the first is 0
    bool complete = false;           // the whole line is scanned
};

struct Editor {
    Editor(CharAdvance advance, std::string_view text) : buffer(std::move(advance), text) {}
    EditorBuffer buffer;
    const ImFont* font = nullptr;
    int glyphs = 0; // a font that grows between frames gives its new glyphs their own widths
    float size = 0;
    std::uint64_t last_drawn = 0; // the count of editors drawn, for the least recently drawn
    int last_frame = 0;           // ImGui's frame count then
    const ImGuiContext* context = nullptr;
    ColouredView coloured;
    TokenMarks marks[2];
    std::size_t next_marks = 0;
    double preferred_x = -1;   // where up and down aim, kept across short lines
    bool dragging = false;
    // What the view followed last: it follows the cursor only when the cursor or the text moved, so a
    // wheel scroll is not undone.
    std::size_t followed_cursor = std::size_t(-1);
    std::uint64_t followed_generation = ~0ull;
    // The key's revision in the store that the buffer holds: a frame reads the stored text only when
    // someone else wrote it since.
    std::uint64_t seen_revision = 0;
};

// Editors kept by key; the least recently drawn goes when there are more, and one not drawn for a
// while goes too, so that a large text closed in one does not stay twice in memory.
constexpr std::size_t kEditorsKept = 8;
constexpr int kEditorIdleFrames = 600;
std::map<std::string, std::unique_ptr<Editor>, std::less<>> s_editors;
std::uint64_t s_draw_count = 0;

CharAdvance advance_of(ImFont* font, float size) {
    const float scale = size / font->FontSize;
    return [font, scale](char32_t c) {
        // ImGui draws nothing for a CR.
        if (c == '\r')
            return 0.0f;
        return font->GetCharAdvance(ImWchar(c <= IM_UNICODE_CODEPOINT_MAX ? c : IM_UNICODE_CODEPOINT_INVALID)) * scale;
    };
}

void forget_oldest_editor() {
    auto oldest = s_editors.begin();
    for (auto it = s_editors.begin(); it != s_editors.end(); ++it)
        if (it->second->last_drawn < oldest->second->last_drawn)
            oldest = it;
    s_editors.erase(oldest);
}

void forget_idle_editors() {
    const int now = ImGui::GetFrameCount();
    // An editor of another ImGui context (a window closed before) measured with that context's fonts.
    std::erase_if(s_editors, [&](const auto& entry) {
        const int last = entry.second->last_frame;
        return entry.second->context != GImGui || now < last || now - last > kEditorIdleFrames;
    });
}

// The editor on the key, made from the stored text on first use, remeasured when the font changed, and
// given the stored text when it was written from outside since the last frame. `fresh`: made now;
// `stored_empty`: the key held the empty text (or none) when it was read.
Editor& editor_for(std::string_view key, ImFont* font, float size, bool& fresh, bool& stored_empty) {
    const std::uint64_t revision = state_revision(key);
    forget_idle_editors();
    auto found = s_editors.find(key);
    fresh = found == s_editors.end();
    if (!fresh && (found->second->font != font || found->second->size != size
                   || found->second->glyphs != font->Glyphs.Size)) {
        // Widths belong to the font: measure again.
        found->second->buffer.remeasure(advance_of(font, size));
        found->second->coloured = {};
    } else if (fresh) {
        if (s_editors.size() >= kEditorsKept)
            forget_oldest_editor();
        state_read(key, [&](std::string_view stored) {
            stored_empty = stored.empty();
            found = s_editors.emplace(std::string(key), std::make_unique<Editor>(advance_of(font, size), stored)).first;
        });
    }
    Editor& editor = *found->second;
    if (!fresh && editor.seen_revision != revision) {
        // A text stored from outside (a reload, a teammate's version) replaces what is shown.
        state_read(key, [&](std::string_view stored) {
            stored_empty = stored.empty();
            editor.buffer.assign(stored);
        });
        // What the colouring found belongs to the text before; the store has the new one already.
        if (editor.buffer.take_change().changed)
            std::fill(std::begin(editor.marks), std::end(editor.marks), TokenMarks{});
    }
    editor.seen_revision = revision;
    editor.font = font;
    editor.glyphs = font->Glyphs.Size;
    editor.size = size;
    editor.last_drawn = ++s_draw_count;
    editor.last_frame = ImGui::GetFrameCount();
    editor.context = GImGui;
    return editor;
}
} // namespace

EditorBuffer* code_editor_buffer(std::string_view key) {
    auto found = s_editors.find(key);
    return found == s_editors.end() ? nullptr : &found->second->buffer;
}

// ---- colouring ----

namespace {
// The line's bytes up to its "\n" (a CR before it included: the colouring treats it as the scanner
// does the whole text).
std::string_view scanned_line(const EditorBuffer& buffer, std::size_t line) {
    const std::size_t begin = buffer.line_begin(line);
    const std::size_t end = line + 1 < buffer.line_count() ? buffer.line_begin(line + 1) - 1 : buffer.text().size();
    return std::string_view(buffer.text()).substr(begin, end - begin);
}

bool ends_in_backslash(const EditorBuffer& buffer, std::size_t line) {
    const std::string_view bytes = scanned_line(buffer, line);
    return line + 1 < buffer.line_count() && !bytes.empty() && bytes.back() == '\\';
}

// Whether the line starts inside a string that the lines before carried on. Only a line ending in a
// backslash can carry one, so this looks back over such lines alone.
bool starts_in_string(const EditorBuffer& buffer, std::size_t line) {
    std::size_t from = line;
    while (from > 0 && ends_in_backslash(buffer, from - 1))
        --from;
    bool in_string = false;
    std::vector<CodeToken> scratch;
    for (std::size_t l = from; l < line; ++l) {
        scratch.clear();
        in_string = code_line_tokens(scanned_line(buffer, l), 0, in_string, std::string_view::npos, scratch);
    }
    return in_string;
}

// The line's token marks, found at least as far as `needed` (an offset from the line's start).
const TokenMarks& token_marks(Editor& editor, std::size_t line, bool in_string, std::size_t needed) {
    TokenMarks* found = nullptr;
    for (TokenMarks& marks : editor.marks)
        if (marks.line == line)
            found = &marks;
    if (!found) {
        found = &editor.marks[editor.next_marks++ % std::size(editor.marks)];
        *found = {line, {0}, false};
    }
    TokenMarks& marks = *found;
    // In steps, so that the tokens of a whole long line are never held at once.
    constexpr std::size_t kStep = 4096;
    const std::string_view bytes = scanned_line(editor.buffer, line);
    std::vector<CodeToken> tokens;
    while (!marks.complete && marks.starts.back() <= needed) {
        const std::size_t start = marks.starts.back();
        tokens.clear();
        code_line_tokens(bytes, start, in_string && start == 0, start + kStep, tokens);
        if (tokens.empty() || tokens.back().end >= bytes.size()) {
            marks.complete = true;
            break;
        }
        marks.starts.push_back(tokens.back().end);
    }
    return marks;
}

// The text changed from byte `from` on: token marks before it stay (a token that ends before a byte
// never looked at it), those after it and on later lines go.
void forget_marks_from(Editor& editor, std::size_t from) {
    const std::size_t line = editor.buffer.line_of(from);
    const std::size_t offset = from - editor.buffer.line_begin(line);
    for (TokenMarks& marks : editor.marks) {
        if (marks.line == std::size_t(-1) || marks.line < line)
            continue;
        if (marks.line > line) {
            marks = {};
            continue;
        }
        while (marks.starts.size() > 1 && marks.starts.back() >= offset)
            marks.starts.pop_back();
        marks.complete = false;
    }
}

// The coloured runs of one line's bytes [from, to) (offsets from the line's start), neighbouring
// tokens of one colour joined.
void colour_line(Editor& editor, std::size_t line, std::size_t from, std::size_t to, bool light,
                 std::vector<ColouredRun>& out) {
    const EditorBuffer& buffer = editor.buffer;
    const std::string_view bytes = scanned_line(buffer, line);
    const std::size_t begin = buffer.line_begin(line);
    to = std::min(to, buffer.line_end(line) - begin); // the CR of a CR LF is not drawn
    if (from >= to)
        return;
    const bool in_string = starts_in_string(buffer, line);
    std::size_t start = 0;
    if (bytes.size() > kLongLine) {
        const auto& starts = token_marks(editor, line, in_string, from).starts;
        start = *(std::upper_bound(starts.begin(), starts.end(), from) - 1);
    }
    static thread_local std::vector<CodeToken> s_tokens;
    s_tokens.clear();
    code_line_tokens(bytes, start, in_string && start == 0, to, s_tokens);
    double x = -1;
    for (const CodeToken& token : s_tokens) {
        const std::size_t a = std::max(token.begin, from), b = std::min(token.end, to);
        if (a >= b)
            continue;
        const Rgba colour = code_colour(token.token, light);
        if (!out.empty() && out.back().line == line && out.back().end == begin + a && out.back().colour == colour) {
            out.back().end = begin + b;
            continue;
        }
        if (x < 0)
            x = buffer.width_to(line, begin + a);
        else
            x = out.back().x + buffer.measure(std::string_view(buffer.text()).substr(out.back().begin, out.back().end - out.back().begin));
        out.push_back({line, begin + a, begin + b, x, colour});
    }
}

// The runs of lines [first, last) whose part between `left` and `right` (points from the lines'
// start) is in view; long lines are coloured only around it.
const std::vector<ColouredRun>& coloured_view(Editor& editor, std::size_t first, std::size_t last, double left,
                                              double right) {
    constexpr double kWindow = 2048; // points of a long line coloured at once
    const long long window = left <= 0 ? 0 : (long long)(left / kWindow);
    const bool light = theme_light();
    ColouredView& view = editor.coloured;
    if (view.generation == editor.buffer.generation() && view.light == light && view.first == first && view.last == last
        && view.window == window)
        return view.runs;
    view = {editor.buffer.generation(), light, first, last, window, {}};
    const double from_x = double(window) * kWindow - kWindow, to_x = double(window + 2) * kWindow + right - left;
    const EditorBuffer& buffer = editor.buffer;
    for (std::size_t line = first; line < last; ++line) {
        const std::size_t begin = buffer.line_begin(line);
        std::size_t from = 0, to = buffer.line_end(line) - begin;
        if (to > kLongLine) {
            from = from_x <= 0 ? 0 : buffer.offset_at(line, from_x) - begin;
            to = buffer.offset_at(line, to_x) - begin;
        }
        colour_line(editor, line, from, to, light, view.runs);
    }
    return view.runs;
}
} // namespace

// ---- keys ----

namespace {
// What the window's clipboard gives, with CR LF as LF and without control characters other than
// line breaks and tabs.
std::string clipboard_text() {
    const char* text = ImGui::GetClipboardText();
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r')
            continue;
        if (c >= 0x20 || c == '\n' || c == '\t')
            out.push_back(char(c));
    }
    return out;
}

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(key, true); }

// The line `delta` lines away at the preferred x, for up, down and paging.
void move_lines(Editor& editor, long long delta, bool extend) {
    EditorBuffer& buffer = editor.buffer;
    const std::size_t line = buffer.line_of(buffer.cursor());
    if (editor.preferred_x < 0)
        editor.preferred_x = buffer.width_to(line, buffer.cursor());
    const long long target = std::clamp((long long)line + delta, 0LL, (long long)buffer.line_count() - 1);
    std::size_t offset;
    if (target == (long long)line && delta != 0)
        offset = delta < 0 ? 0 : buffer.text().size(); // past the first or last line: its start or end
    else
        offset = buffer.offset_at(std::size_t(target), editor.preferred_x);
    const double keep = editor.preferred_x;
    buffer.set_cursor(offset, extend);
    editor.preferred_x = keep;
}

// The keys and typed characters of the frame, as ImGui's multi-line field takes them.
void edit_step(Editor& editor, ImGuiWindow* area, float line_height, bool& leave) {
    ImGuiIO& io = ImGui::GetIO();
    EditorBuffer& buffer = editor.buffer;
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
    const double preferred = editor.preferred_x;
    editor.preferred_x = -1;

    // AltGr is Ctrl+Alt on many layouts: its characters are typed; Ctrl alone types nothing.
    if (!(ctrl && !alt))
        for (ImWchar c : io.InputQueueCharacters) {
            if (c == '\t' || c < 0x20 || c == 0x7F)
                continue; // Tab comes as its key; other controls type nothing
            std::string typed;
            utf8_append(typed, char32_t(c));
            buffer.type(typed);
        }
    io.InputQueueCharacters.resize(0);

    const int rows = std::max(1, int((area->InnerRect.GetHeight() - 2 * kTextTop) / line_height));
    auto keep_preferred = [&] { editor.preferred_x = preferred; };
    if (pressed(ImGuiKey_LeftArrow)) {
        if (buffer.has_selection() && !shift)
            buffer.set_cursor(buffer.selection().first, false);
        else
            buffer.set_cursor(ctrl ? buffer.previous_word(buffer.cursor()) : buffer.previous_char(buffer.cursor()), shift);
    } else if (pressed(ImGuiKey_RightArrow)) {
        if (buffer.has_selection() && !shift)
            buffer.set_cursor(buffer.selection().second, false);
        else
            buffer.set_cursor(ctrl ? buffer.next_word(buffer.cursor()) : buffer.next_char(buffer.cursor()), shift);
    } else if (pressed(ImGuiKey_UpArrow) || pressed(ImGuiKey_DownArrow)) {
        const int direction = pressed(ImGuiKey_UpArrow) ? -1 : 1;
        keep_preferred();
        if (ctrl)
            ImGui::SetScrollY(area, std::clamp(area->Scroll.y + float(direction) * line_height, 0.0f, area->ScrollMax.y));
        else
            move_lines(editor, direction, shift);
    } else if (pressed(ImGuiKey_PageUp) || pressed(ImGuiKey_PageDown)) {
        // By the lines in view, keeping the column where the target line is long enough.
        keep_preferred();
        move_lines(editor, pressed(ImGuiKey_PageUp) ? -rows : rows, shift);
    } else if (pressed(ImGuiKey_Home)) {
        buffer.set_cursor(ctrl ? 0 : buffer.line_begin(buffer.line_of(buffer.cursor())), shift);
    } else if (pressed(ImGuiKey_End)) {
        buffer.set_cursor(ctrl ? buffer.text().size() : buffer.line_end(buffer.line_of(buffer.cursor())), shift);
    } else if (pressed(ImGuiKey_Delete) && shift && !ctrl) {
        if (buffer.has_selection()) { // cut
            ImGui::SetClipboardText(buffer.selected_text().c_str());
            buffer.erase_forward(false);
        }
    } else if (pressed(ImGuiKey_Delete)) {
        buffer.erase_forward(ctrl);
    } else if (pressed(ImGuiKey_Backspace)) {
        buffer.erase_back(ctrl);
    } else if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter)) {
        buffer.type("\n");
    } else if (pressed(ImGuiKey_Tab) && !ctrl && !shift && !alt) {
        buffer.type("\t");
    } else if (pressed(ImGuiKey_Escape)) {
        leave = true;
    } else if (ctrl && pressed(ImGuiKey_A)) {
        buffer.select_all();
    } else if ((ctrl && pressed(ImGuiKey_C)) || (ctrl && pressed(ImGuiKey_Insert))) {
        if (buffer.has_selection())
            ImGui::SetClipboardText(buffer.selected_text().c_str());
    } else if (ctrl && pressed(ImGuiKey_X)) {
        if (buffer.has_selection()) {
            ImGui::SetClipboardText(buffer.selected_text().c_str());
            buffer.erase_forward(false);
        }
    } else if ((ctrl && pressed(ImGuiKey_V)) || (shift && pressed(ImGuiKey_Insert))) {
        const std::string text = clipboard_text();
        if (!text.empty())
            buffer.type(text);
    } else if (ctrl && ((shift && pressed(ImGuiKey_Z)) || pressed(ImGuiKey_Y))) {
        buffer.redo();
    } else if (ctrl && pressed(ImGuiKey_Z)) {
        buffer.undo();
    } else {
        keep_preferred();
    }
}
} // namespace

// ---- pointer ----

namespace {
struct Placement {
    ImFont* font;
    float size;   // font size in points, also the line height
    double left;  // screen x of the lines' start
    double top;   // screen y of the first line's top
    ImRect clip;  // what is visible of the text
};

std::size_t line_at_y(const EditorBuffer& buffer, const Placement& at, float y) {
    const double line = std::floor((double(y) - at.top) / at.size);
    return line <= 0 ? 0 : std::min(buffer.line_count() - 1, std::size_t(line));
}

std::size_t offset_at_point(const EditorBuffer& buffer, const Placement& at, ImVec2 point) {
    const std::size_t line = line_at_y(buffer, at, point.y);
    return buffer.offset_at(line, double(point.x) - at.left);
}

void pointer_step(Editor& editor, const Placement& at, bool clicked) {
    EditorBuffer& buffer = editor.buffer;
    const ImGuiIO& io = ImGui::GetIO();
    if (clicked) {
        const std::size_t offset = offset_at_point(buffer, at, io.MousePos);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            const auto [begin, end] = buffer.word_at(offset);
            buffer.set_cursor(begin, false);
            buffer.set_cursor(end, true);
        } else {
            buffer.set_cursor(offset, io.KeyShift);
        }
        editor.preferred_x = -1;
        editor.dragging = true;
    } else if (editor.dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)
            buffer.set_cursor(offset_at_point(buffer, at, io.MousePos), true);
    } else {
        editor.dragging = false;
    }
}
} // namespace

// ---- following ----

namespace {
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
    ImGui::SetScrollX(area, std::max(scroll.x, 0.0f));
    ImGui::SetScrollY(area, std::max(scroll.y, 0.0f));
    ask_for_frame();
}

ImRect cursor_rect(const EditorBuffer& buffer, const Placement& at) {
    const std::size_t line = buffer.line_of(buffer.cursor());
    const float x = float(std::floor(at.left + buffer.width_to(line, buffer.cursor())));
    const float y = float(at.top + double(line) * at.size);
    return ImRect(ImVec2(x, y), ImVec2(x + 1, y + at.size));
}
} // namespace

// ---- drawing ----

namespace {
std::pair<std::size_t, std::size_t> visible_lines(const EditorBuffer& buffer, const Placement& at) {
    const double top = (double(at.clip.Min.y) - at.top) / at.size;
    const double bottom = (double(at.clip.Max.y) - at.top) / at.size;
    const std::size_t count = buffer.line_count();
    const std::size_t first = top <= 0 ? 0 : std::min(count, std::size_t(top));
    const std::size_t last = bottom <= 0 ? 0 : std::min(count, std::size_t(std::ceil(bottom)) + 1);
    return {first, std::max(first, last)};
}

void draw_selection(ImDrawList& draw, const EditorBuffer& buffer, const Placement& at, std::size_t first,
                    std::size_t last) {
    if (!buffer.has_selection())
        return;
    const auto [begin, end] = buffer.selection();
    const std::uint32_t colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    for (std::size_t line = std::max(first, buffer.line_of(begin)); line < last; ++line) {
        const std::size_t line_begin = buffer.line_begin(line);
        if (line_begin > end)
            break;
        const std::size_t from = std::max(begin, line_begin), to = std::min(end, buffer.line_end(line));
        double x0 = buffer.width_to(line, from), x1 = buffer.width_to(line, to);
        if (end > buffer.line_end(line))
            x1 += at.size * 0.4; // the line break is selected too
        const float y = float(at.top + double(line) * at.size);
        draw.AddRectFilled(ImVec2(float(at.left + x0), y), ImVec2(float(at.left + x1), y + at.size), colour);
    }
}

void draw_code(ImDrawList& draw, const EditorBuffer& buffer, const Placement& at,
               const std::vector<ColouredRun>& runs) {
    const char* text = buffer.text().data();
    for (const ColouredRun& run : runs)
        fonts_note_text(std::string_view(text + run.begin, run.end - run.begin), at.font);
    for (const ColouredRun& run : runs) {
        const double x = at.left + run.x;
        if (x > at.clip.Max.x)
            continue;
        const ImVec2 pos(float(x), float(at.top + double(run.line) * at.size));
        draw.AddText(at.font, at.size, pos, colour_u32(run.colour), text + run.begin, text + run.end);
    }
}

// Line numbers of the lines in view, right-aligned to `digits`.
void draw_gutter(ImDrawList& draw, const Placement& at, std::size_t first, std::size_t last, float right,
                 std::size_t digits) {
    const float digit = at.font->GetCharAdvance('0') * at.size / at.font->FontSize;
    const std::uint32_t colour = theme_u32(kGutterColour);
    for (std::size_t i = first; i < last; ++i) {
        std::string number = std::to_string(i + 1);
        if (number.size() < digits)
            number.insert(0, digits - number.size(), ' ');
        const float x = right - float(number.size()) * digit;
        draw.AddText(at.font, at.size, ImVec2(x, float(at.top + double(i) * at.size)), colour, number.data(),
                     number.data() + number.size());
    }
}
} // namespace

// ---- the editor ----

namespace {
// Draws the editor on `key` into `box` and handles its input; `write_back` tells whether its text is
// to be written back (it changed this frame) and `change` what changed.
Editor& code_editor(const ImRect& box, std::string_view key, bool& write_back, EditorBuffer::Change& change) {
    ImFont* font = text_style_font(TextStyle::Monospace);
    ImGui::PushFont(font);
    const float size = ImGui::GetFontSize();
    bool fresh = false, stored_empty = false;
    Editor& editor = editor_for(key, font, size, fresh, stored_empty);
    EditorBuffer& buffer = editor.buffer;
    auto take_change = [&] {
        const EditorBuffer::Change change = buffer.take_change();
        if (change.changed)
            forget_marks_from(editor, change.from);
        return change;
    };
    // A new editor writes its key once, so that an absent key (read as empty) is there from now on;
    // a stored text is already there as it is. A change made through code_editor_buffer since the
    // last frame is written back whole.
    write_back = fresh && stored_empty;
    if (take_change().changed) {
        write_back = true;
        editor.seen_revision = 0;
    }

    const ImGuiID field_id = text_field_id(ui_pair_id("tarq-code", key));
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
        ImGui::PopFont();
        return editor;
    }
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    const float digit = font->GetCharAdvance('0') * size / font->FontSize;
    const std::size_t digits = gutter_digits(buffer.line_count());
    const ImVec2 origin = area->DC.CursorPos;
    const float gutter_right = origin.x + kGutterLead + float(digits) * digit;
    const float text_left = gutter_right + kGutterGap;

    // The text's whole extent, and at least the area in view.
    const float view_width = area->InnerRect.GetWidth() - (text_left - origin.x);
    const float field_width = std::floor(std::max(view_width, buffer.widest_line() + 2 * digit));
    const float text_height = float(double(buffer.line_count()) * size) + 2 * kTextTop;
    const float field_height = std::floor(std::max(box.GetHeight() - 8, text_height + 2));
    const ImRect field(ImVec2(text_left, origin.y), ImVec2(text_left + field_width, origin.y + field_height));
    ImGui::ItemSize(ImVec2(field.Max.x - origin.x, field_height));
    ImGui::ItemAdd(field, field_id, nullptr, ImGuiItemFlags_Inputable);
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    bool focused = widget_focus_step(field_id, hovered, clicked, false,
                                     {ImGuiKey_Tab, ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow,
                                      ImGuiKey_RightArrow, ImGuiKey_Escape, ImGuiKey_PageUp, ImGuiKey_PageDown,
                                      ImGuiKey_Home, ImGuiKey_End, ImGuiKey_Enter, ImGuiKey_KeypadEnter,
                                      ImGuiKey_Space});

    // Positions in double: a long text is millions of points high or wide.
    const ImRect clip(ImMax(field.Min, area->InnerClipRect.Min), ImMin(field.Max, area->InnerClipRect.Max));
    const Placement at{font, size, double(area->Pos.x) - double(area->Scroll.x) + double(text_left - origin.x),
                       double(area->Pos.y) - double(area->Scroll.y) + kTextTop, clip};
    if (focused) {
        GImGui->WantTextInputNextFrame = 1; // as a text field does: typed text comes in order with keys
        pointer_step(editor, at, clicked);
        bool leave = false;
        edit_step(editor, area, size, leave);
        if (leave) {
            widget_drop_focus();
            focused = false;
        }
    } else {
        editor.dragging = false;
    }
    change = take_change();

    const auto [first, last] = visible_lines(buffer, at);
    ImDrawList& draw = *area->DrawList;
    draw.PushClipRect(clip.Min, clip.Max);
    draw_selection(draw, buffer, at, first, last);
    draw_code(draw, buffer, at,
              coloured_view(editor, first, last, double(clip.Min.x) - at.left, double(clip.Max.x) - at.left));
    if (focused) {
        const ImRect cursor = cursor_rect(buffer, at);
        draw.AddLine(cursor.Min, ImVec2(cursor.Min.x, cursor.Max.y), theme_u32(palette::kCursor));
        // An input method puts its window at the cursor, as for ImGui's own fields.
        ImGuiContext& g = *GImGui;
        g.PlatformImeData.WantVisible = true;
        g.PlatformImeData.InputPos = ImVec2(cursor.Min.x - 1.0f, cursor.Min.y - size);
        g.PlatformImeData.InputLineHeight = size;
        if (editor.followed_cursor != buffer.cursor() || editor.followed_generation != buffer.generation())
            scroll_to_show(area, cursor, ImVec2(2 * digit, kTextTop));
        editor.followed_cursor = buffer.cursor();
        editor.followed_generation = buffer.generation();
    } else {
        editor.followed_cursor = std::size_t(-1);
    }
    draw.PopClipRect();

    draw.PushClipRect(area->InnerClipRect.Min, area->InnerClipRect.Max);
    draw_gutter(draw, at, first, last, gutter_right, digits);
    draw.PopClipRect();

    // Scripts tap what is visible of the field, not the middle of a text that may be far out of view.
    field_focus_check(key, Rect{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y},
                      Rect{area->ClipRect.Min.x, area->ClipRect.Min.y, area->ClipRect.Max.x, area->ClipRect.Max.y});
    ImGui::EndChild();
    ImGui::PopFont();
    return editor;
}
} // namespace

const Text& code_input(std::string_view key, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const float height = ui.available().GetHeight();
    const ImRect box = ui.allocate(ImVec2(ui.available().GetWidth(), height));
    ImGui::GetWindowDrawList()->AddRectFilled(box.Min, box.Max, theme_u32(kEditorBackground));
    bool write_back = false;
    EditorBuffer::Change change;
    Editor& editor = code_editor(box, key, write_back, change);
    // Written back only when it changed, and then only what changed when the store still holds what the
    // editor last saw: a large text is not copied into the store for every key.
    const std::string& text = editor.buffer.text();
    if (change.changed) {
        const std::size_t end = text.size() - change.tail;
        editor.seen_revision = state_splice(key, editor.seen_revision, change.from, change.tail,
                                            std::string_view(text).substr(change.from, end - change.from));
        write_back = write_back || editor.seen_revision == 0;
    }
    if (write_back) {
        state_set(key, text);
        editor.seen_revision = state_revision(key);
    }
    return text;
}

} // namespace tarq
