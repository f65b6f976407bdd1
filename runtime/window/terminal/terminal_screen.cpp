// The emulator screen: libvterm for the grid and the escape sequences, our own scroll-back, and a small
// scanner for the modes libvterm keeps to itself (cursor keys, mouse reports, bracketed paste).
// Sections: mode scanner · scroll-back · screen
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/utf8.h"

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace tarq {
namespace {

// ---- mode scanner ----

// libvterm acts on DECSET/DECRST for these modes but reports none of them, so we follow the same
// sequences ourselves. Only CSI ? Pm h/l and the two resets matter; the state survives chunk ends.
class ModeScanner {
public:
    void scan(std::string_view bytes, TerminalModes& modes) {
        for (unsigned char byte : bytes)
            step(byte, modes);
    }

private:
    enum class Phase : std::uint8_t { Ground, Escape, Csi };
    static constexpr std::size_t kMaxSequence = 64;

    void step(unsigned char byte, TerminalModes& modes) {
        switch (m_phase) {
        case Phase::Ground:
            if (byte == 0x1B)
                m_phase = Phase::Escape;
            return;
        case Phase::Escape:
            if (byte == '[') {
                m_phase = Phase::Csi;
                m_sequence.clear();
            } else if (byte == 'c') {
                reset(modes);
                m_phase = Phase::Ground;
            } else if (byte != 0x1B) {
                m_phase = Phase::Ground;
            }
            return;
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
            }
            // Other C0 controls inside a sequence are carried out and the sequence goes on.
            return;
        }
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
};

// ---- scroll-back ----

constexpr std::uint32_t kRightHalf = 0xFFFFFFFFu;   // how libvterm marks the second column of a wide character

bool is_blank(const VTermScreenCell& cell) {
    return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse;
}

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

TerminalCell to_cell(const VTermScreenCell& cell) {
    TerminalCell out;
    if (cell.chars[0] == kRightHalf) {
        out.right_half = true;
    } else {
        while (out.length < VTERM_MAX_CHARS_PER_CELL && cell.chars[out.length] != 0) {
            out.chars[out.length] = static_cast<char32_t>(cell.chars[out.length]);
            ++out.length;
        }
    }
    out.bold = cell.attrs.bold;
    out.inverse = cell.attrs.reverse;
    out.fg = to_color(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    out.bg = to_color(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    return out;
}

} // namespace

// ---- screen ----

struct TerminalScreen::State {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    // Oldest line first; each line without its trailing blank cells.
    std::deque<std::vector<VTermScreenCell>> scrollback;
    std::size_t view_offset = 0;
    bool alternate = false;
    bool cursor_visible = true;
    TerminalModes scanned;
    ModeScanner scanner;
    std::string replies;
    VTermScreenCell blank{};

    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<State*>(user);
        if (prop == VTERM_PROP_ALTSCREEN)
            self->alternate = value->boolean != 0;
        else if (prop == VTERM_PROP_CURSORVISIBLE)
            self->cursor_visible = value->boolean != 0;
        return 1;
    }

    static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<State*>(user);
        std::vector<VTermScreenCell> line;
        if (self->scrollback.size() >= kTerminalScrollbackLines) {
            line = std::move(self->scrollback.front());   // reuse the oldest line's storage
            self->scrollback.pop_front();
        }
        int used = cols;
        while (used > 0 && is_blank(cells[used - 1]))
            --used;
        line.assign(cells, cells + used);
        self->scrollback.push_back(std::move(line));
        return 1;
    }

    static int on_popline(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<State*>(user);
        if (self->scrollback.empty())
            return 0;
        const auto& line = self->scrollback.back();
        int kept = std::min(cols, static_cast<int>(line.size()));
        std::copy_n(line.begin(), kept, cells);
        std::fill(cells + kept, cells + cols, self->blank);
        self->scrollback.pop_back();
        self->view_offset = std::min(self->view_offset, self->scrollback.size());
        return 1;
    }

    static void on_output(const char* bytes, std::size_t length, void* user) {
        static_cast<State*>(user)->replies.append(bytes, length);
    }

    std::size_t scrollback_lines() const { return alternate ? 0 : scrollback.size(); }
};

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols) : m_state(std::make_unique<State>()) {
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &State::on_termprop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = &State::on_pushline,
        .sb_popline = &State::on_popline,
    };
    State& s = *m_state;
    s.vt = vterm_new(std::max<int>(rows, 1), std::max<int>(cols, 1));
    vterm_set_utf8(s.vt, 1);
    vterm_output_set_callback(s.vt, &State::on_output, &s);
    s.screen = vterm_obtain_screen(s.vt);
    s.state = vterm_obtain_state(s.vt);
    vterm_screen_set_callbacks(s.screen, &callbacks, &s);
    vterm_screen_enable_altscreen(s.screen, 1);
    vterm_screen_reset(s.screen, 1);
    vterm_screen_get_cell(s.screen, VTermPos{0, 0}, &s.blank);
}

TerminalScreen::~TerminalScreen() { vterm_free(m_state->vt); }

void TerminalScreen::feed(std::string_view bytes) {
    State& s = *m_state;
    vterm_input_write(s.vt, bytes.data(), bytes.size());
    s.scanner.scan(bytes, s.scanned);
    s.view_offset = std::min(s.view_offset, s.scrollback_lines());
}

std::string TerminalScreen::take_replies() { return std::exchange(m_state->replies, {}); }

void TerminalScreen::resize(std::uint16_t rows, std::uint16_t cols) {
    vterm_set_size(m_state->vt, std::max<int>(rows, 1), std::max<int>(cols, 1));
    m_state->view_offset = std::min(m_state->view_offset, m_state->scrollback_lines());
}

std::uint16_t TerminalScreen::rows() const {
    int rows = 0, cols = 0;
    vterm_get_size(m_state->vt, &rows, &cols);
    return static_cast<std::uint16_t>(rows);
}

std::uint16_t TerminalScreen::cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(m_state->vt, &rows, &cols);
    return static_cast<std::uint16_t>(cols);
}

TerminalModes TerminalScreen::modes() const {
    TerminalModes modes = m_state->scanned;
    modes.alternate_screen = m_state->alternate;
    modes.cursor_hidden = !m_state->cursor_visible;
    return modes;
}

TerminalCursor TerminalScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(m_state->state, &pos);
    return {static_cast<std::uint16_t>(std::max(pos.row, 0)), static_cast<std::uint16_t>(std::max(pos.col, 0))};
}

std::size_t TerminalScreen::scrollback_lines() const { return m_state->scrollback_lines(); }

std::size_t TerminalScreen::view_offset() const { return m_state->view_offset; }

void TerminalScreen::set_view_offset(std::size_t lines) {
    m_state->view_offset = std::min(lines, m_state->scrollback_lines());
}

TerminalCell TerminalScreen::visible_cell(std::uint16_t row, std::uint16_t col) const {
    const State& s = *m_state;
    if (row >= rows() || col >= cols())
        return {};
    std::size_t back = std::min(s.view_offset, s.scrollback_lines());
    if (row < back) {
        const auto& line = s.scrollback[s.scrollback.size() - back + row];
        return col < line.size() ? to_cell(line[col]) : TerminalCell{};
    }
    VTermScreenCell cell{};
    if (!vterm_screen_get_cell(s.screen, VTermPos{static_cast<int>(row - back), col}, &cell))
        return {};
    return to_cell(cell);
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

// ---- sharing ----

std::string terminal_feed_shared(SharedScreen& shared, std::string_view bytes) {
    std::unique_lock lock(shared.mutex);
    for (std::size_t at = 0; at < bytes.size(); at += kTerminalFeedSlice) {
        shared.screen.feed(bytes.substr(at, kTerminalFeedSlice));
        if (shared.waiting.load(std::memory_order_relaxed) == 0 || at + kTerminalFeedSlice >= bytes.size())
            continue;
        // A mutex is not fair: unlocked and locked again at once, it would stay ours. Wait until the
        // window has it.
        lock.unlock();
        while (shared.waiting.load(std::memory_order_relaxed) > 0)
            std::this_thread::yield();
        lock.lock();
    }
    return shared.screen.take_replies();
}

} // namespace tarq
