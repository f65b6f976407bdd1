// The emulator screen: libvterm's state layer for the escape sequences, our own grid and scroll-back,
// and a small scanner for the modes libvterm keeps to itself (cursor keys, mouse reports, bracketed
// paste). Sections: mode scanner · cells · screen · snapshots · sharing
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/utf8.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace tarq {
namespace {

// ---- mode scanner ----

// libvterm acts on DECSET/DECRST for these modes but reports none of them, so we follow the same
// sequences ourselves. Only CSI ? Pm h/l and the two resets matter; the state survives chunk ends.
// It also marks the final bytes of the few sequences the feed has to step around (see `feed`), and
// knows when libvterm is between sequences and characters, so bytes of our own can go in.
enum class Marked : std::uint8_t { None, Repeat, Alignment, Reset, Restore, AtRest };

class ModeScanner {
public:
    // Scans from `at` to the first final byte of a marked sequence, or with `until_rest` to the first
    // byte before which nothing is unfinished; returns its offset and what is there, or the end of the
    // bytes and None.
    std::pair<std::size_t, Marked> scan(std::string_view bytes, std::size_t at, TerminalModes& modes, bool until_rest) {
        for (; at < bytes.size(); ++at) {
            if (until_rest && at_rest())
                return {at, Marked::AtRest};
            if (Marked marked = step(static_cast<unsigned char>(bytes[at]), modes); marked != Marked::None)
                return {at, marked};
        }
        return {bytes.size(), until_rest && at_rest() ? Marked::AtRest : Marked::None};
    }

    bool at_rest() const { return m_phase == Phase::Ground && m_utf8_left == 0; }

private:
    enum class Phase : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    static constexpr std::size_t kMaxSequence = 64;

    Marked step(unsigned char byte, TerminalModes& modes) {
        switch (m_phase) {
        case Phase::Ground:
            if (byte == 0x1B) {
                m_phase = Phase::Escape;
                m_utf8_left = 0;
            } else if (byte >= 0x80 && byte <= 0xBF) {
                m_utf8_left -= m_utf8_left > 0 ? 1 : 0;
            } else {
                m_utf8_left = byte >= 0xC2 && byte <= 0xDF ? 1 : byte >= 0xE0 && byte <= 0xEF ? 2 : byte >= 0xF0 && byte <= 0xF4 ? 3 : 0;
            }
            return Marked::None;
        case Phase::Escape:
            m_phase = Phase::Ground;
            if (byte == '[') {
                m_phase = Phase::Csi;
                m_sequence.clear();
            } else if (byte == ']' || byte == 'P') {
                m_phase = Phase::String;   // OSC, DCS
            } else if (byte >= 0x20 && byte <= 0x2F) {
                m_phase = Phase::EscapeIntermediate;
                m_hash = byte == '#';
            } else if (byte == '8') {
                return Marked::Restore;   // DECRC
            } else if (byte == 'c') {
                reset(modes);
                return Marked::Reset;
            } else if (byte == 0x1B) {
                m_phase = Phase::Escape;
            }
            return Marked::None;
        case Phase::EscapeIntermediate:
            if (byte == 0x1B) {
                m_phase = Phase::Escape;
            } else if (byte >= 0x30 && byte <= 0x7E) {
                m_phase = Phase::Ground;
                if (m_hash && byte == '8')
                    return Marked::Alignment;   // DECALN
            } else if (byte < 0x20 || byte > 0x2F) {
                m_phase = Phase::Ground;
            }
            return Marked::None;
        case Phase::String:
            if (byte == 0x1B)
                m_phase = Phase::StringEscape;
            else if (byte == 0x07 || byte == 0x18 || byte == 0x1A)
                m_phase = Phase::Ground;
            return Marked::None;
        case Phase::StringEscape:
            if (byte == '\\') {
                m_phase = Phase::Ground;   // ST
                return Marked::None;
            }
            m_phase = Phase::Escape;   // the string ended; the escape begins another sequence
            return step(byte, modes);
        case Phase::Csi:
            if (byte == 0x1B) {
                m_phase = Phase::Escape;
            } else if (byte == 0x18 || byte == 0x1A || byte >= 0x80) {
                m_phase = Phase::Ground;   // cancelled, or not a sequence after all
            } else if (byte >= 0x20 && byte <= 0x3F) {
                if (m_sequence.size() < kMaxSequence)
                    m_sequence.push_back(static_cast<char>(byte));
                else
                    m_overlong = true;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                if (!m_overlong)
                    dispatch(static_cast<char>(byte), modes);
                m_overlong = false;
                m_phase = Phase::Ground;
                if (byte == 'b')
                    return Marked::Repeat;
                // SCORC, and the private resets that give back a saved cursor (1048, 1049)
                return byte == 'u' || (byte == 'l' && !m_sequence.empty() && m_sequence[0] == '?') ? Marked::Restore
                                                                                                   : Marked::None;
            }
            // Other C0 controls inside a sequence are carried out and the sequence goes on.
            return Marked::None;
        }
        return Marked::None;
    }

    void dispatch(char final_byte, TerminalModes& modes) {
        if (m_sequence == "!" && final_byte == 'p') {
            modes.application_cursor = false;   // DECSTR resets the cursor keys; mouse and paste modes stay
            return;
        }
        if (m_sequence.empty() || m_sequence[0] != '?' || (final_byte != 'h' && final_byte != 'l'))
            return;
        bool on = final_byte == 'h';
        std::uint32_t value = 0;
        bool digits = false, valid = true;
        for (std::size_t i = 1; i <= m_sequence.size(); ++i) {
            char c = i < m_sequence.size() ? m_sequence[i] : ';';
            if (c >= '0' && c <= '9') {
                value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
                digits = true;
            } else if (c == ';') {
                if (digits && valid)
                    set_mode(value, on, modes);
                value = 0;
                digits = false;
                valid = true;
            } else {
                valid = false;   // sub-parameters or intermediates: not a mode we follow
            }
        }
    }

    static void set_mode(std::uint32_t mode, bool on, TerminalModes& modes) {
        auto mouse = [&](MouseMode which) { modes.mouse = on ? which : MouseMode::None; };
        auto encoding = [&](MouseEncoding which) {
            if (on)
                modes.encoding = which;
            else if (modes.encoding == which)
                modes.encoding = MouseEncoding::Default;
        };
        switch (mode) {
        case 1: modes.application_cursor = on; break;
        case 9: mouse(MouseMode::Press); break;
        case 1000: mouse(MouseMode::PressRelease); break;
        case 1002: mouse(MouseMode::ButtonMotion); break;
        case 1003: mouse(MouseMode::AnyMotion); break;
        case 1005: encoding(MouseEncoding::Utf8); break;
        case 1006: encoding(MouseEncoding::Sgr); break;
        case 2004: modes.bracketed_paste = on; break;
        default: break;
        }
    }

    static void reset(TerminalModes& modes) {
        modes.application_cursor = false;
        modes.bracketed_paste = false;
        modes.mouse = MouseMode::None;
        modes.encoding = MouseEncoding::Default;
    }

    Phase m_phase = Phase::Ground;
    std::string m_sequence;
    bool m_overlong = false;
    bool m_hash = false;        // an escape sequence with '#' as its intermediate
    int m_utf8_left = 0;        // continuation bytes still to come of a UTF-8 character
};

// ---- cells ----

struct Cell {
    TerminalCell shown;   // inverse as written, before the screen-wide reverse video
    bool protected_cell = false;
};
using Row = std::vector<Cell>;

TerminalColor to_color(const VTermColor& color, bool is_default) {
    TerminalColor out;
    if (is_default)
        return out;
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        out.kind = TerminalColor::Kind::Indexed;
        out.index = color.indexed.idx;
    } else {
        out.kind = TerminalColor::Kind::Rgb;
        out.red = color.rgb.red;
        out.green = color.rgb.green;
        out.blue = color.rgb.blue;
    }
    return out;
}

bool is_empty(const TerminalCell& cell) { return cell.length == 0 && !cell.right_half; }

// What a line may drop at its end before going into the scroll-back: nothing printed, nothing coloured.
bool is_blank(const TerminalCell& cell, bool reverse_video) {
    return is_empty(cell) && cell.bg.kind == TerminalColor::Kind::Default && cell.inverse == reverse_video;
}

} // namespace

// ---- screen ----

// libvterm's state layer interprets the bytes and hands us glyphs, erases and scrolls; the grid is our
// own. Each row is its own vector, so a scroll moves rows, not cells, and a line going into the
// scroll-back is copied once, as it stands.
struct TerminalScreen::State {
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    std::uint16_t rows = 1, cols = 1;
    std::array<std::vector<Row>, 2> screens;   // main, alternate
    bool alternate = false;
    bool reverse_video = false;                // DECSCNM: every cell shows inverted
    bool cursor_visible = true;
    TerminalCell pen;                          // colours, bold and inverse of what is written next; no characters
    int repeat_width = 0;                      // width of the glyph a REP would repeat
    bool aligning = false;                     // DECALN is filling the screen
    bool margins_pending = false;              // resized inside a sequence: reset_margins once it ends
    // Oldest line first; each line without its trailing blank cells, reverse video already applied.
    std::deque<Row> scrollback;
    std::size_t view_offset = 0;
    TerminalModes scanned;
    ModeScanner scanner;
    std::string replies;
    // Changes for snapshots: a count of changes, the count at which each row last changed, and a
    // count of lines that went into or came back from the scroll-back.
    std::uint64_t changes = 0;
    std::vector<std::uint64_t> row_changed;
    std::uint64_t scrollback_changes = 0;

    std::vector<Row>& grid() { return screens[alternate ? 1 : 0]; }
    const std::vector<Row>& grid() const { return screens[alternate ? 1 : 0]; }

    // An erased cell takes the whole pen, as libvterm's own screen gives it.
    Cell blank() const { return Cell{pen}; }

    void mark_changed(int from, int to) {
        ++changes;
        for (int row = std::max(from, 0); row < std::min<int>(to, rows); ++row)
            row_changed[std::size_t(row)] = changes;
    }

    void mark_all_changed() {
        ++changes;
        row_changed.assign(rows, changes);
    }

    TerminalCell shown(const Cell& cell) const {
        TerminalCell out = cell.shown;
        out.inverse = out.inverse != reverse_video;
        return out;
    }

    void push_line(const Row& row) {
        int used = cols;
        while (used > 0 && is_blank(row[std::size_t(used - 1)].shown, reverse_video))
            --used;
        Row line;
        if (scrollback.size() >= kTerminalScrollbackLines) {
            line = std::move(scrollback.front());   // reuse the oldest line's storage
            scrollback.pop_front();
        }
        line.assign(row.begin(), row.begin() + used);
        if (reverse_video)
            for (Cell& cell : line)
                cell.shown.inverse = !cell.shown.inverse;
        scrollback.push_back(std::move(line));
        ++scrollback_changes;
    }

    // The newest scroll-back line into `row`, padded with empty cells.
    bool pop_line(Row& row) {
        if (scrollback.empty())
            return false;
        const Row& line = scrollback.back();
        const std::size_t kept = std::min<std::size_t>(cols, line.size());
        std::copy_n(line.begin(), kept, row.begin());
        std::fill(row.begin() + std::ptrdiff_t(kept), row.end(), Cell{});
        for (std::size_t col = 0; col < kept; ++col) {
            row[col].shown.inverse = row[col].shown.inverse != reverse_video;
            row[col].protected_cell = false;
        }
        scrollback.pop_back();
        view_offset = std::min(view_offset, scrollback.size());
        ++scrollback_changes;
        return true;
    }

    void erase(VTermRect rect, bool selective) {
        const Cell cell = blank();
        auto& screen = grid();
        for (int row = std::max(rect.start_row, 0); row < std::min<int>(rect.end_row, rows); ++row)
            for (int col = std::max(rect.start_col, 0); col < std::min<int>(rect.end_col, cols); ++col) {
                Cell& at = screen[std::size_t(row)][std::size_t(col)];
                if (!selective || !at.protected_cell)
                    at = cell;
            }
        mark_changed(rect.start_row, rect.end_row);
    }

    // Moves the rectangle's contents `downward` rows up (negative: down) and `rightward` columns left,
    // and erases what they leave. Lines scrolled off the top of the whole-width main screen go into the
    // scroll-back. A move as large as the rectangle only erases it.
    void scroll(VTermRect rect, int downward, int rightward) {
        rect.start_row = std::max(rect.start_row, 0);
        rect.end_row = std::min<int>(rect.end_row, rows);
        rect.start_col = std::max(rect.start_col, 0);
        rect.end_col = std::min<int>(rect.end_col, cols);
        const int height = rect.end_row - rect.start_row, width = rect.end_col - rect.start_col;
        if (height <= 0 || width <= 0)
            return;
        if (std::abs(downward) >= height || std::abs(rightward) >= width) {
            erase(rect, false);
            return;
        }
        auto& screen = grid();
        if (rightward == 0 && rect.start_col == 0 && rect.end_col == cols) {
            const auto first = screen.begin() + rect.start_row, last = screen.begin() + rect.end_row;
            if (downward > 0) {
                if (!alternate && rect.start_row == 0)
                    for (int row = 0; row < downward; ++row)
                        push_line(screen[std::size_t(row)]);
                std::rotate(first, first + downward, last);
            } else {
                std::rotate(first, last + downward, last);
            }
        } else {
            move_cells(rect, downward, rightward);
        }
        VTermRect vacated = rect;
        if (downward > 0)
            vacated.start_row = rect.end_row - downward;
        else if (downward < 0)
            vacated.end_row = rect.start_row - downward;
        if (rightward > 0)
            vacated.start_col = rect.end_col - rightward;
        else if (rightward < 0)
            vacated.end_col = rect.start_col - rightward;
        erase(vacated, false);
        mark_changed(rect.start_row, rect.end_row);
    }

    // Part of the width, or sideways: cells move within and between rows.
    void move_cells(VTermRect rect, int downward, int rightward) {
        auto& screen = grid();
        const int height = rect.end_row - rect.start_row, width = rect.end_col - rect.start_col;
        const int move_rows = height - std::abs(downward), move_cols = width - std::abs(rightward);
        const int dest_col = rect.start_col + std::max(-rightward, 0), src_col = rect.start_col + std::max(rightward, 0);
        auto move_row = [&](int dest_row, int src_row) {
            Row& from = screen[std::size_t(src_row)];
            Row& to = screen[std::size_t(dest_row)];
            auto begin = from.begin() + src_col, end = begin + move_cols;
            if (&from == &to && dest_col > src_col)
                std::copy_backward(begin, end, to.begin() + dest_col + move_cols);
            else
                std::copy(begin, end, to.begin() + dest_col);
        };
        const int dest_row = rect.start_row + std::max(-downward, 0), src_row = rect.start_row + std::max(downward, 0);
        if (downward > 0)
            for (int row = 0; row < move_rows; ++row)
                move_row(dest_row + row, src_row + row);
        else
            for (int row = move_rows - 1; row >= 0; --row)
                move_row(dest_row + row, src_row + row);
    }

    // Rows and columns beyond the new size are cut off and new ones are blank; on the main screen,
    // fewer rows first push as many top rows into the scroll-back as keep the text and the cursor on
    // screen, and more rows take lines back from it, as libvterm's own screen does.
    void resize_grid(int new_rows, int new_cols, VTermPos* delta) {
        if (!alternate && new_rows < rows) {
            const VTermPos cursor = cursor_position();
            int row = rows - 1;
            for (; row >= new_rows; --row) {
                const Row& cells = grid()[std::size_t(row)];
                if (cursor.row == row || !std::all_of(cells.begin(), cells.end(), [](const Cell& c) { return is_empty(c.shown); }))
                    break;
            }
            const int pushed = row + 1 - new_rows;
            if (pushed > 0) {
                scroll(VTermRect{0, rows, 0, cols}, pushed, 0);
                // The cursor stops at the top row: libvterm would carry it above the screen and write
                // outside its own line table.
                delta->row -= std::min(pushed, cursor.row);
            }
        }
        const Cell cell = blank();
        for (auto& screen : screens) {
            screen.resize(std::size_t(new_rows), Row(std::size_t(new_cols), cell));
            for (Row& row : screen)
                row.resize(std::size_t(new_cols), cell);
        }
        const int old_rows = rows;
        rows = static_cast<std::uint16_t>(new_rows);
        cols = static_cast<std::uint16_t>(new_cols);
        if (!alternate)
            for (int row = old_rows; row < new_rows; ++row) {
                auto& screen = grid();
                std::rotate(screen.begin(), screen.end() - 1, screen.end());
                if (!pop_line(screen.front())) {
                    std::rotate(screen.begin(), screen.begin() + 1, screen.end());
                    break;
                }
                ++delta->row;
            }
        mark_all_changed();
    }

    // ---- libvterm's state callbacks ----

    static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto* self = static_cast<State*>(user);
        if (!self->aligning)
            self->repeat_width = info->width;
        if (pos.row < 0 || pos.row >= self->rows || pos.col < 0 || pos.col >= self->cols)
            return 0;
        Row& row = self->grid()[std::size_t(pos.row)];
        Cell& cell = row[std::size_t(pos.col)];
        cell.shown = self->pen;
        while (cell.shown.length < VTERM_MAX_CHARS_PER_CELL && info->chars[cell.shown.length] != 0) {
            cell.shown.chars[cell.shown.length] = static_cast<char32_t>(info->chars[cell.shown.length]);
            ++cell.shown.length;
        }
        cell.protected_cell = info->protected_cell;
        for (int col = pos.col + 1; col < std::min<int>(pos.col + info->width, self->cols); ++col) {
            Cell& half = row[std::size_t(col)];
            half.shown = self->pen;
            half.shown.right_half = true;   // its protection stays as it was, as in libvterm's own screen
        }
        self->row_changed[std::size_t(pos.row)] = ++self->changes;
        return 1;
    }

    static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        static_cast<State*>(user)->scroll(rect, downward, rightward);
        return 1;
    }

    static int on_erase(VTermRect rect, int selective, void* user) {
        static_cast<State*>(user)->erase(rect, selective != 0);
        return 1;
    }

    static int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
        TerminalCell& pen = static_cast<State*>(user)->pen;
        switch (attr) {
        case VTERM_ATTR_BOLD: pen.bold = value->boolean != 0; break;
        case VTERM_ATTR_REVERSE: pen.inverse = value->boolean != 0; break;
        case VTERM_ATTR_FOREGROUND: pen.fg = to_color(value->color, VTERM_COLOR_IS_DEFAULT_FG(&value->color)); break;
        case VTERM_ATTR_BACKGROUND: pen.bg = to_color(value->color, VTERM_COLOR_IS_DEFAULT_BG(&value->color)); break;
        default: break;
        }
        return 1;
    }

    static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<State*>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            self->alternate = value->boolean != 0;
            self->mark_all_changed();
            break;
        case VTERM_PROP_REVERSE:
            self->reverse_video = value->boolean != 0;
            self->mark_all_changed();
            break;
        case VTERM_PROP_CURSORVISIBLE: self->cursor_visible = value->boolean != 0; break;
        default: break;
        }
        return 1;
    }

    static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
        static_cast<State*>(user)->resize_grid(std::max(rows, 1), std::max(cols, 1), delta);
        return 1;
    }

    static void on_output(const char* bytes, std::size_t length, void* user) {
        static_cast<State*>(user)->replies.append(bytes, length);
    }

    std::size_t scrollback_lines() const { return alternate ? 0 : scrollback.size(); }

    // libvterm keeps scroll margins that may lie beyond a new size, and its next scroll then reaches
    // outside its own line table. After a resize they go back to the whole screen, as xterm's do (the
    // side ones are set with their mode on, which is then put back as it was), and the cursor stays.
    void reset_margins() {
        std::string bytes = side_margin_mode() ? "\x1b[r\x1b[s" : "\x1b[r\x1b[?69h\x1b[s\x1b[?69l";
        bytes += cursor_to(cursor_position());
        vterm_input_write(vt, bytes.data(), bytes.size());
        margins_pending = false;
    }

    // Whether DECLRMM is on, asked of libvterm itself; the answer is not the program's.
    bool side_margin_mode() {
        static constexpr std::string_view query = "\x1b[?69$p";
        const std::size_t before = replies.size();
        vterm_input_write(vt, query.data(), query.size());
        const bool on = std::string_view(replies).substr(before) == "\x1b[?69;1$y";
        replies.resize(before);
        return on;
    }

    // Where libvterm has the cursor; after a shrink or a restore that may be off the screen.
    VTermPos cursor_position() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(state, &pos);
        return pos;
    }

    // A cursor move to `pos`, brought onto the screen.
    std::string cursor_to(VTermPos pos) const {
        const int row = std::clamp(pos.row, 0, rows - 1), col = std::clamp(pos.col, 0, cols - 1);
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    }

    // Visible row `row` of a view `back` lines scrolled back, into `out` (cols cells).
    void copy_visible_row(std::uint16_t row, std::size_t back, TerminalCell* out) const {
        if (row < back) {
            const Row& line = scrollback[scrollback.size() - back + row];
            for (std::uint16_t col = 0; col < cols; ++col)
                out[col] = col < line.size() ? line[col].shown : TerminalCell{};
            return;
        }
        const Row& cells = grid()[row - back];
        for (std::uint16_t col = 0; col < cols; ++col)
            out[col] = shown(cells[col]);
    }
};

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols) : m_state(std::make_unique<State>()) {
    static const VTermStateCallbacks callbacks = {
        .putglyph = &State::on_putglyph,
        .movecursor = nullptr,
        .scrollrect = &State::on_scrollrect,
        .moverect = nullptr,
        .erase = &State::on_erase,
        .initpen = nullptr,
        .setpenattr = &State::on_setpenattr,
        .settermprop = &State::on_settermprop,
        .bell = nullptr,
        .resize = &State::on_resize,
        .setlineinfo = nullptr,
    };
    State& s = *m_state;
    s.rows = std::max<std::uint16_t>(rows, 1);
    s.cols = std::max<std::uint16_t>(cols, 1);
    for (auto& screen : s.screens)
        screen.assign(s.rows, Row(s.cols));
    s.mark_all_changed();
    s.vt = vterm_new(s.rows, s.cols);
    vterm_set_utf8(s.vt, 1);
    vterm_output_set_callback(s.vt, &State::on_output, &s);
    s.state = vterm_obtain_state(s.vt);
    vterm_state_set_callbacks(s.state, &callbacks, &s);
    vterm_state_reset(s.state, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(m_state->vt); }

// Where libvterm goes wrong on what a program prints, the feed steps around it. Its REP repeats the
// last printed glyph by stepping its width until the cursor reaches the count; with no glyph yet, or
// one of no width, it never gets there: such a repeat is cancelled (CAN instead of its final byte).
// The glyphs DECALN puts and a full reset leave nothing to repeat. A saved cursor is given back even
// where a smaller screen no longer has it, and libvterm then reads outside its own line table: the
// cursor is brought onto the screen at once.
void TerminalScreen::feed(std::string_view bytes) {
    State& s = *m_state;
    auto write = [&](std::string_view part) {
        if (!part.empty())
            vterm_input_write(s.vt, part.data(), part.size());
    };
    for (std::size_t from = 0; from < bytes.size() || s.margins_pending;) {
        const auto [at, marked] = s.scanner.scan(bytes, from, s.scanned, s.margins_pending);
        write(bytes.substr(from, at - from));
        from = at + 1;
        switch (marked) {
        case Marked::None: break;
        case Marked::AtRest:
            s.reset_margins();
            from = at;
            break;
        case Marked::Repeat: write(s.repeat_width > 0 ? bytes.substr(at, 1) : std::string_view("\x18")); break;
        case Marked::Alignment:
            s.aligning = true;
            write(bytes.substr(at, 1));
            s.aligning = false;
            break;
        case Marked::Reset:
            write(bytes.substr(at, 1));
            s.repeat_width = 0;
            break;
        case Marked::Restore: {
            write(bytes.substr(at, 1));
            const VTermPos cursor = s.cursor_position();
            if (cursor.row >= s.rows || cursor.col >= s.cols)
                write(s.cursor_to(cursor));
            break;
        }
        }
        if (marked == Marked::None)
            break;
    }
    s.view_offset = std::min(s.view_offset, s.scrollback_lines());
}

std::string TerminalScreen::take_replies() { return std::exchange(m_state->replies, {}); }

void TerminalScreen::resize(std::uint16_t rows, std::uint16_t cols) {
    State& s = *m_state;
    vterm_set_size(s.vt, std::max<int>(rows, 1), std::max<int>(cols, 1));
    // Bytes of our own go in only between the program's sequences and characters.
    if (s.scanner.at_rest())
        s.reset_margins();
    else
        s.margins_pending = true;
    s.mark_all_changed();
    s.view_offset = std::min(s.view_offset, s.scrollback_lines());
}

std::uint16_t TerminalScreen::rows() const { return m_state->rows; }

std::uint16_t TerminalScreen::cols() const { return m_state->cols; }

TerminalModes TerminalScreen::modes() const {
    TerminalModes modes = m_state->scanned;
    modes.alternate_screen = m_state->alternate;
    modes.cursor_hidden = !m_state->cursor_visible;
    return modes;
}

TerminalCursor TerminalScreen::cursor() const {
    const VTermPos pos = m_state->cursor_position();
    return {static_cast<std::uint16_t>(std::max(pos.row, 0)), static_cast<std::uint16_t>(std::max(pos.col, 0))};
}

std::size_t TerminalScreen::scrollback_lines() const { return m_state->scrollback_lines(); }

std::size_t TerminalScreen::view_offset() const { return m_state->view_offset; }

void TerminalScreen::set_view_offset(std::size_t lines) {
    m_state->view_offset = std::min(lines, m_state->scrollback_lines());
}

TerminalCell TerminalScreen::visible_cell(std::uint16_t row, std::uint16_t col) const {
    const State& s = *m_state;
    if (row >= s.rows || col >= s.cols)
        return {};
    const std::size_t back = std::min(s.view_offset, s.scrollback_lines());
    if (row < back) {
        const Row& line = s.scrollback[s.scrollback.size() - back + row];
        return col < line.size() ? line[col].shown : TerminalCell{};
    }
    return s.shown(s.grid()[row - back][col]);
}

std::string TerminalScreen::visible_row_text(std::uint16_t row) const {
    std::string text;
    for (std::uint16_t col = 0, width = cols(); col < width; ++col) {
        TerminalCell cell = visible_cell(row, col);
        if (cell.right_half)
            continue;
        if (cell.length == 0)
            text.push_back(' ');
        for (std::uint8_t i = 0; i < cell.length; ++i)
            utf8_append(text, cell.chars[i]);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// ---- snapshots ----

void TerminalScreen::update_snapshot(TerminalSnapshot& out) {
    State& s = *m_state;
    const std::uint16_t rows = s.rows, cols = s.cols;
    const std::size_t back = std::min(s.view_offset, s.scrollback_lines());
    bool all = back != out.seen_back || (back > 0 && s.scrollback_changes != out.seen_scrollback_changes);
    if (out.rows != rows || out.cols != cols) {
        out.rows = rows;
        out.cols = cols;
        out.cells.assign(std::size_t(rows) * cols, TerminalCell{});
        out.row_stamps.assign(rows, 0);
        all = true;
    }
    for (std::uint16_t row = 0; row < rows; ++row) {
        // A scrolled-back view shows screen row r as visible row r + back.
        if (!all && (row < back || s.row_changed[row - back] <= out.seen_changes))
            continue;
        s.copy_visible_row(row, back, out.cells.data() + std::size_t(row) * cols);
        out.row_stamps[row] = ++out.stamp;
    }
    out.seen_changes = s.changes;
    out.seen_scrollback_changes = s.scrollback_changes;
    out.seen_back = back;
    out.cursor = cursor();
    out.modes = modes();
    out.scrollback = s.scrollback_lines();
    out.view_offset = s.view_offset;
}

// ---- sharing ----

SharedScreen::SharedScreen(std::uint16_t rows, std::uint16_t cols) : screen(rows, cols) {
    screen.update_snapshot(snapshot);
}

void SharedScreen::publish() {
    std::lock_guard lock(snapshot_mutex);
    screen.update_snapshot(snapshot);
}

} // namespace tarq
