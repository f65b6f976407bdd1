// Holds TerminalScreen to what libvterm's own screen shows for the same bytes: a raw libvterm screen
// with the same scroll-back rules is fed the same chunks, and after each chunk both are compared cell
// for cell, with the cursor and the scroll-back. Streams come from a small grammar with fixed seeds, and
// from a table of named edge cases.
// Sections: reference · comparer · stream generator · named cases · random streams
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/utf8.h"

#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tarq;

namespace {

// ---- reference ----

// libvterm's screen as TerminalScreen used it before it had a grid of its own: alternate screen on,
// UTF-8, and a scroll-back of kTerminalScrollbackLines lines, each kept without its trailing blank cells.
class ReferenceScreen {
public:
    ReferenceScreen(std::uint16_t rows, std::uint16_t cols) {
        static const VTermScreenCallbacks callbacks = {
            .damage = nullptr,
            .moverect = nullptr,
            .movecursor = nullptr,
            .settermprop = &ReferenceScreen::on_termprop,
            .bell = nullptr,
            .resize = nullptr,
            .sb_pushline = &ReferenceScreen::on_pushline,
            .sb_popline = &ReferenceScreen::on_popline,
        };
        m_vt = vterm_new(rows, cols);
        vterm_set_utf8(m_vt, 1);
        vterm_output_set_callback(m_vt, &ReferenceScreen::on_output, this);
        m_screen = vterm_obtain_screen(m_vt);
        m_state = vterm_obtain_state(m_vt);
        vterm_screen_set_callbacks(m_screen, &callbacks, this);
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
        vterm_screen_get_cell(m_screen, VTermPos{0, 0}, &m_blank);
    }
    ~ReferenceScreen() { vterm_free(m_vt); }
    ReferenceScreen(const ReferenceScreen&) = delete;
    ReferenceScreen& operator=(const ReferenceScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(m_vt, bytes.data(), bytes.size()); }
    // As TerminalScreen resizes, and xterm: the scroll margins go back to the whole screen (the side
    // ones with their mode on, which is then put back), the cursor staying where it is.
    void resize(std::uint16_t rows, std::uint16_t cols) {
        vterm_set_size(m_vt, rows, cols);
        m_replies.clear();
        feed("\x1b[?69$p");
        std::string margins = m_replies == "\x1b[?69;1$y" ? "\x1b[r\x1b[s" : "\x1b[r\x1b[?69h\x1b[s\x1b[?69l";
        const VTermPos pos = cursor_position();
        margins += "\x1b[" + std::to_string(std::clamp(pos.row, 0, rows - 1) + 1) + ";" +
                   std::to_string(std::clamp(pos.col, 0, cols - 1) + 1) + "H";
        feed(margins);
    }

    std::uint16_t rows() const { return size().first; }
    std::uint16_t cols() const { return size().second; }
    bool alternate() const { return m_alternate; }

    TerminalCursor cursor() const {
        VTermPos pos = cursor_position();
        return {std::uint16_t(std::max(pos.row, 0)), std::uint16_t(std::max(pos.col, 0))};
    }
    // A resize to fewer rows that pushes rows from above the cursor moves the cursor that far up, off
    // the top of the screen: libvterm then drops what is printed there, and an erase or an insert there
    // writes through a null cell.
    bool cursor_above_screen() const { return cursor_position().row < 0; }

    TerminalCell cell(std::uint16_t row, std::uint16_t col) const {
        VTermScreenCell cell{};
        if (!vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell))
            return {};
        return to_cell(cell);
    }

    std::size_t scrollback_lines() const { return m_alternate ? 0 : m_scrollback.size(); }
    // Column `col` of scroll-back line `line`, the oldest first.
    TerminalCell scrollback_cell(std::size_t line, std::uint16_t col) const {
        const auto& cells = m_scrollback[line];
        return col < cells.size() ? to_cell(cells[col]) : TerminalCell{};
    }

private:
    VTermPos cursor_position() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(m_state, &pos);
        return pos;
    }

    std::pair<std::uint16_t, std::uint16_t> size() const {
        int rows = 0, cols = 0;
        vterm_get_size(m_vt, &rows, &cols);
        return {std::uint16_t(rows), std::uint16_t(cols)};
    }

    static bool is_blank(const VTermScreenCell& cell) {
        return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse;
    }

    static TerminalColor to_color(const VTermColor& color, bool is_default) {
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

    static TerminalCell to_cell(const VTermScreenCell& cell) {
        TerminalCell out;
        if (cell.chars[0] == 0xFFFFFFFFu) {   // libvterm's mark for the second column of a wide character
            out.right_half = true;
        } else {
            while (out.length < VTERM_MAX_CHARS_PER_CELL && cell.chars[out.length] != 0) {
                out.chars[out.length] = char32_t(cell.chars[out.length]);
                ++out.length;
            }
        }
        out.bold = cell.attrs.bold;
        out.inverse = cell.attrs.reverse;
        out.fg = to_color(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
        out.bg = to_color(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
        return out;
    }

    static void on_output(const char* bytes, std::size_t length, void* user) {
        static_cast<ReferenceScreen*>(user)->m_replies.append(bytes, length);
    }

    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_ALTSCREEN)
            static_cast<ReferenceScreen*>(user)->m_alternate = value->boolean != 0;
        return 1;
    }

    static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
        auto& scrollback = static_cast<ReferenceScreen*>(user)->m_scrollback;
        if (scrollback.size() >= kTerminalScrollbackLines)
            scrollback.pop_front();
        int used = cols;
        while (used > 0 && is_blank(cells[used - 1]))
            --used;
        scrollback.emplace_back(cells, cells + used);
        return 1;
    }

    static int on_popline(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<ReferenceScreen*>(user);
        if (self->m_scrollback.empty())
            return 0;
        const auto& line = self->m_scrollback.back();
        int kept = std::min(cols, int(line.size()));
        std::copy_n(line.begin(), kept, cells);
        std::fill(cells + kept, cells + cols, self->m_blank);
        self->m_scrollback.pop_back();
        return 1;
    }

    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    VTermState* m_state = nullptr;
    std::deque<std::vector<VTermScreenCell>> m_scrollback;   // the oldest line first
    VTermScreenCell m_blank{};
    bool m_alternate = false;
    std::string m_replies;
};

// ---- comparer ----

// One step of a stream: bytes to feed, or a resize.
struct Step {
    std::string bytes;
    std::uint16_t rows = 0, cols = 0;   // a resize when rows != 0
};

Step resize_to(std::uint16_t rows, std::uint16_t cols) { return {{}, rows, cols}; }

// One byte inside a literal quoted with `quote`.
std::string escape_byte(unsigned char byte, char quote) {
    switch (byte) {
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\\': return "\\\\";
    default: break;
    }
    if (byte == static_cast<unsigned char>(quote))
        return std::string("\\") + quote;
    if (byte >= 0x20 && byte < 0x7F)
        return std::string(1, char(byte));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    return hex;
}

// The bytes as a C++ string literal; long runs of one byte are written as std::string(n, 'c') so that
// a flood stays readable and can still be pasted.
std::string escaped(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i])
            ++run;
        if (run >= 16) {
            out += "\" + std::string(" + std::to_string(run) + ", '" + escape_byte(byte, '\'') + "') + \"";
            i += run;
            continue;
        }
        std::string one = escape_byte(byte, '"');
        out += one;
        ++i;
        if (one.starts_with("\\x") && i < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[i])))
            out += "\"\"";   // ends the hex escape before a digit that would extend it
    }
    return out + "\"";
}

std::string describe(const TerminalCell& cell) {
    auto colour = [](const TerminalColor& c) {
        switch (c.kind) {
        case TerminalColor::Kind::Default: return std::string("default");
        case TerminalColor::Kind::Indexed: return "#" + std::to_string(c.index);
        case TerminalColor::Kind::Rgb:
            return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
        }
        return std::string("?");
    };
    std::ostringstream out;
    out << "{chars";
    for (std::uint8_t i = 0; i < cell.length; ++i)
        out << " U+" << std::hex << std::uppercase << std::uint32_t(cell.chars[i]) << std::dec;
    if (cell.length == 0)
        out << " none";
    out << (cell.right_half ? ", right half" : "") << (cell.bold ? ", bold" : "") << (cell.inverse ? ", inverse" : "")
        << ", fg " << colour(cell.fg) << ", bg " << colour(cell.bg) << "}";
    return out.str();
}

// The right half of a wide character is compared by its flag alone: TerminalScreen gives it the
// glyph's colours, libvterm whatever the cell had before.
bool same_cell(const TerminalCell& got, const TerminalCell& want) {
    if (got.right_half || want.right_half)
        return got.right_half == want.right_half;
    return got == want;
}

// Feeds a TerminalScreen and the reference the same steps, in the same random chunks, and compares
// them after each chunk. The first difference fails the test with everything needed to replay it.
class Comparer {
public:
    Comparer(std::string name, std::uint32_t seed, std::uint16_t rows, std::uint16_t cols)
        : m_name(std::move(name)), m_seed(seed), m_random(seed), m_screen(rows, cols), m_reference(rows, cols) {
        m_log << "TerminalScreen(" << rows << ", " << cols << ")\n";
    }

    // False once a difference was reported.
    bool run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            if (step.rows != 0) {
                m_screen.resize(step.rows, step.cols);
                m_reference.resize(step.rows, step.cols);
                m_log << "resize(" << step.rows << ", " << step.cols << ")\n";
                if (!compare(Scrollback::All))
                    return false;
                // Output after that would crash libvterm or go nowhere; the stream puts the cursor back.
                if (m_reference.cursor_above_screen()) {
                    m_log << "// libvterm's cursor is above the screen\n";
                    feed("\x1b[1;" + std::to_string(m_reference.cursor().col + 1) + "H");
                }
                continue;
            }
            for (std::size_t at = 0; at < step.bytes.size();) {
                std::string_view chunk = std::string_view(step.bytes).substr(at, chunk_length(step.bytes.size() - at));
                at += chunk.size();
                feed(chunk);
                if (!compare(at == step.bytes.size() ? Scrollback::All : Scrollback::Newest))
                    return false;
            }
        }
        return true;
    }

    std::size_t scrollback_lines() const { return m_screen.scrollback_lines(); }

private:
    // Every scroll-back line after a whole step; within a step only the newest screenful, which is
    // where a chunk's changes land, so that a flood of chunks stays cheap.
    enum class Scrollback { Newest, All };

    // Chunks of 1 to 4 bytes half the time, so that escape sequences and UTF-8 are split often.
    std::size_t chunk_length(std::size_t left) {
        std::uint32_t kind = m_random() % 10;
        std::size_t length = kind < 5 ? 1 + m_random() % 4 : kind < 9 ? 5 + m_random() % 36 : left;
        return std::min(length, left);
    }

    void feed(std::string_view chunk) {
        m_screen.feed(chunk);
        m_reference.feed(chunk);
        m_log << "feed(" << escaped(chunk) << ")\n";
    }

    bool compare(Scrollback which) {
        ++m_checks;
        if (m_screen.rows() != m_reference.rows() || m_screen.cols() != m_reference.cols())
            return fail("size " + std::to_string(m_screen.rows()) + "x" + std::to_string(m_screen.cols()) + " vs libvterm " +
                        std::to_string(m_reference.rows()) + "x" + std::to_string(m_reference.cols()));
        const std::uint16_t rows = m_reference.rows(), cols = m_reference.cols();
        for (std::uint16_t row = 0; row < rows; ++row)
            for (std::uint16_t col = 0; col < cols; ++col)
                if (!same_cell(m_screen.visible_cell(row, col), m_reference.cell(row, col)))
                    return fail("screen row " + std::to_string(row) + ", column " + std::to_string(col) + ": " +
                                describe(m_screen.visible_cell(row, col)) + " vs libvterm " +
                                describe(m_reference.cell(row, col)));
        TerminalCursor got = m_screen.cursor(), want = m_reference.cursor();
        if (got != want)
            return fail("cursor " + std::to_string(got.row) + "," + std::to_string(got.col) + " vs libvterm " +
                        std::to_string(want.row) + "," + std::to_string(want.col));
        if (m_screen.modes().alternate_screen != m_reference.alternate())
            return fail(std::string("alternate screen ") + (m_screen.modes().alternate_screen ? "on" : "off") +
                        " vs libvterm " + (m_reference.alternate() ? "on" : "off"));
        const std::size_t lines = m_reference.scrollback_lines();
        if (m_screen.scrollback_lines() != lines)
            return fail("scroll-back of " + std::to_string(m_screen.scrollback_lines()) + " lines vs libvterm " +
                        std::to_string(lines));
        return compare_scrollback(which == Scrollback::All ? 0 : lines - std::min<std::size_t>(lines, rows));
    }

    // Scroll-back lines from `first` (the oldest is 0) to the newest, a screenful at a time through the
    // scrolled-back view: with the view back n lines, visible row r shows line lines - n + r.
    bool compare_scrollback(std::size_t first) {
        const std::uint16_t rows = m_reference.rows(), cols = m_reference.cols();
        const std::size_t lines = m_reference.scrollback_lines();
        bool same = true;
        for (std::size_t top = first; top < lines && same; top += rows) {
            m_screen.set_view_offset(lines - top);
            for (std::uint16_t row = 0; row < rows && top + row < lines && same; ++row)
                for (std::uint16_t col = 0; col < cols && same; ++col) {
                    TerminalCell got = m_screen.visible_cell(row, col), want = m_reference.scrollback_cell(top + row, col);
                    if (!same_cell(got, want))
                        same = fail("scroll-back line " + std::to_string(top + row) + " of " + std::to_string(lines) +
                                    " (oldest 0), column " + std::to_string(col) + ": " + describe(got) + " vs libvterm " +
                                    describe(want));
                }
        }
        m_screen.set_view_offset(0);
        return same;
    }

    bool fail(const std::string& what) {
        ADD_FAILURE() << m_name << ", seed " << m_seed << ", check " << m_checks << " (after the last step below): " << what
                      << "\nTerminalScreen vs libvterm. Steps so far, each feed one chunk:\n"
                      << m_log.str();
        return false;
    }

    std::string m_name;
    std::uint32_t m_seed;
    std::mt19937 m_random;
    TerminalScreen m_screen;
    ReferenceScreen m_reference;
    std::ostringstream m_log;
    std::size_t m_checks = 0;
};

// ---- stream generator ----

std::string csi(const std::string& body) { return "\x1b[" + body; }

std::string utf8(char32_t code_point) {
    std::string out;
    utf8_append(out, code_point);
    return out;
}

// Random streams from a small grammar of text, controls and escape sequences, with resizes among them.
// It follows the size only, so positions it aims at (the last column, a region's bottom) fit the screen.
class StreamGenerator {
public:
    StreamGenerator(std::uint32_t seed, std::uint16_t rows, std::uint16_t cols) : m_random(seed), m_rows(rows), m_cols(cols) {}

    std::vector<Step> steps(int count) {
        std::vector<Step> out;
        for (int i = 0; i < count; ++i) {
            if (below(40) == 0) {
                resize(out);
                continue;
            }
            // A few pieces to a step, so that chunks run across pieces.
            std::string bytes;
            for (int pieces = 1 + below(4); pieces > 0; --pieces)
                bytes += piece();
            out.push_back({bytes});
        }
        return out;
    }

private:
    int below(int n) { return int(m_random() % std::uint32_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    std::string number(int lo, int hi) { return std::to_string(between(lo, hi)); }
    // A parameter that is sometimes left out, so that the default applies.
    std::string count(int hi) { return below(5) == 0 ? "" : number(0, hi); }

    // A resize, with the bytes that keep libvterm inside its grid around it.
    void resize(std::vector<Step>& out) {
        const std::uint16_t old_rows = m_rows, old_cols = m_cols;
        m_rows = std::uint16_t(std::clamp(between(m_rows - 4, m_rows + 4), 1, 30));
        m_cols = std::uint16_t(std::clamp(between(m_cols - 8, m_cols + 8), 2, 90));
        out.push_back(resize_to(m_rows, m_cols));
        // Its ESC 8 puts the cursor back where ESC 7 saved it even when that is now off the screen, and
        // then reads past its table of lines; the stream saves the cursor anew after a shrink.
        if (m_rows < old_rows || m_cols < old_cols)
            out.push_back({"\x1b" "7"});
    }

    std::string text(int length) {
        std::string out;
        for (int i = 0; i < length; ++i)
            out.push_back(char(between(0x21, 0x7E)));
        if (length > 0 && below(4) == 0)
            out[std::size_t(below(length))] = ' ';
        return out;
    }

    std::string wide() {
        static const char32_t chars[] = {U'\u4E2D', U'\u6587', U'\u5B57', U'\uFF21', U'\u3042'};
        return utf8(chars[below(5)]);
    }

    std::string sgr() {
        static const char* fixed[] = {"0", "1", "2", "7", "22", "27", "39", "49", ""};
        std::string params;
        for (int n = 1 + below(3); n > 0; --n) {
            if (!params.empty())
                params += ';';
            switch (below(8)) {
            case 0: params += fixed[below(9)]; break;
            case 1: params += number(30, 37); break;
            case 2: params += number(40, 47); break;
            case 3: params += number(90, 97); break;
            case 4: params += number(100, 107); break;
            case 5: params += (below(2) ? "38;5;" : "48;5;") + number(0, 255); break;
            case 6: params += std::string(below(2) ? "38;2;" : "48;2;") + number(0, 255) + ";" + number(0, 255) + ";" + number(0, 255); break;
            default: params += fixed[below(6)]; break;
            }
        }
        return csi(params + "m");
    }

    std::string piece() {
        // Weighted: text and moves most, resets and whole-screen changes least.
        enum Kind { Text, Wide, Combining, Control, LastColumn, Autowrap, Sgr, Move, Erase, Edit, Scroll, Region,
                    Index, SaveCursor, InsertMode, OriginMode, Margins, Protected, Align, Alternate, Reset, Lines };
        static const int weights[] = {10, 4, 3, 8, 3, 1, 6, 6, 4, 4, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 3};
        int total = 0;
        for (int w : weights)
            total += w;
        int roll = below(total), kind = 0;
        while (roll >= weights[kind])
            roll -= weights[kind++];

        switch (Kind(kind)) {
        case Text: return text(between(1, m_cols + 3));
        case Wide: {
            std::string out;
            for (int n = between(1, 4); n > 0; --n)
                out += wide();
            return out;
        }
        case Combining: {
            std::string marks;
            for (int n = below(3) == 0 ? between(2, 8) : 1; n > 0; --n)
                marks += utf8(below(2) ? U'\u0301' : U'\u0308');
            switch (below(3)) {
            case 0: return "e" + marks;
            case 1: return "\r" + marks;   // at line start: nothing to combine with
            default: return wide() + marks;
            }
        }
        case Control: {
            static const char* controls[] = {"\r", "\n", "\b", "\t", "\r\n", "\b\b\b"};
            return controls[below(6)];
        }
        case LastColumn: {
            // Text that wraps at the last column, or a wide character that does not fit there.
            std::string at = csi(number(1, m_rows) + ";" + std::to_string(m_cols - below(2)) + "H");
            return at + (below(2) ? text(between(1, 3)) : wide() + wide());
        }
        case Autowrap: return csi(below(2) ? "?7l" : "?7h");
        case Sgr: return sgr();
        case Move: {
            static const char finals[] = {'A', 'B', 'C', 'D'};
            if (below(3) == 0)
                return csi(count(m_rows + 3) + ";" + count(m_cols + 5) + "H");
            return csi(count(std::max(m_rows, m_cols) + 3) + finals[below(4)]);
        }
        case Erase:
            switch (below(3)) {
            case 0: return csi(count(3) + "J");
            case 1: return csi(count(2) + "K");
            default: return csi(count(m_cols + 2) + "X");
            }
        case Edit: {
            static const char finals[] = {'@', 'P', 'L', 'M'};
            return csi(count(std::max(m_rows, m_cols) + 2) + finals[below(4)]);
        }
        case Scroll: return csi(count(2 * m_rows + 2) + (below(2) ? "S" : "T"));
        case Region: {
            if (below(4) == 0)
                return csi("r");
            int top = below(2) ? 1 : between(1, m_rows);
            int bottom = between(top, m_rows);
            // Then text and line feeds at the region's bottom.
            return csi(std::to_string(top) + ";" + std::to_string(bottom) + "r") + csi(std::to_string(bottom) + ";1H") +
                   text(between(1, 6)) + std::string(std::size_t(between(1, 4)), '\n');
        }
        case Index: {
            static const char* index[] = {"\x1b" "D", "\x1b" "M", "\x1b" "E"};
            return index[below(3)];
        }
        case SaveCursor: return below(2) ? "\x1b" "7" : "\x1b" "8";
        case InsertMode: return csi(below(2) ? "4h" : "4l");
        case OriginMode: return csi(below(2) ? "?6h" : "?6l");
        case Margins: {
            if (below(3) == 0)
                return csi("?69l");
            int left = between(1, m_cols), right = between(left, m_cols);
            return csi("?69h") + csi(std::to_string(left) + ";" + std::to_string(right) + "s");
        }
        case Protected:
            switch (below(4)) {
            case 0: return csi(number(0, 2) + "\"q");
            case 1: return csi("?" + count(2) + "J");
            case 2: return csi("?" + count(2) + "K");
            default: return csi("1\"q") + text(between(1, 5)) + csi("0\"q");
            }
        case Align: return "\x1b#8";
        case Alternate: {
            // Left more often than entered, so that most of a stream runs on the main screen and its
            // scroll-back.
            static const char* modes[] = {"?1049h", "?1047h", "?1049l", "?1047l", "?1049l", "?1047l"};
            return csi(modes[below(6)]);
        }
        case Reset: return below(3) == 0 ? "\x1b" "c" : "";
        case Lines: {
            // Many line feeds at the bottom, each line with a little text.
            std::string out = csi(std::to_string(m_rows) + ";1H");
            for (int n = between(1, 3 * m_rows); n > 0; --n)
                out += text(between(0, 3)) + "\r\n";
            return out;
        }
        }
        return {};
    }

    std::mt19937 m_random;
    std::uint16_t m_rows, m_cols;
};

// ---- named cases ----

// `count` combining acute accents; a cell keeps its character and five marks.
std::string acute(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += utf8(U'\u0301');
    return out;
}

std::string numbered_lines(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i)
        out += "line" + std::to_string(i) + "\r\n";
    return out;
}

struct NamedCase {
    const char* name;
    std::uint16_t rows, cols;
    std::vector<Step> steps;
    std::size_t scrollback;   // lines of scroll-back at the end, so that the case shows what it is named for
};

const NamedCase kNamedCases[] = {
    {"a scroll region at the top sends its lines to the scroll-back", 6, 20,
     {{numbered_lines(0, 5) + "line5"}, {csi("1;3r") + csi("3;1H") + "a\nb\nc\n"}}, 3},
    {"a scroll region below the top keeps its lines", 6, 20,
     {{numbered_lines(0, 5) + "line5"}, {csi("2;4r") + csi("4;1H") + "a\nb\nc\n"}}, 0},
    {"scrolling up more than the screen erases and keeps nothing", 5, 20,
     {{numbered_lines(0, 4) + csi("44m") + csi("9S") + "x"}}, 0},
    {"scrolling down more than the screen erases", 5, 20, {{numbered_lines(0, 4) + csi("2;1H") + csi("9T") + "x"}}, 0},
    {"insert and delete lines inside a region", 8, 20,
     {{numbered_lines(0, 7) + csi("3;6r") + csi("4;1H") + csi("2L") + "in" + csi("5;1H") + csi("3M") + csi("r") +
       csi("1;1H") + csi("L")}},
     0},
    {"a wide character overwritten by a narrow one on its left half", 3, 10,
     {{utf8(U'\u4E2D') + utf8(U'\u6587') + csi("1;1H") + "a" + csi("2;1H") + csi("31m") + utf8(U'\u4E2D') + csi("0m")}},
     0},
    {"a wide character overwritten by a narrow one on its right half", 3, 10,
     {{utf8(U'\u4E2D') + utf8(U'\u6587') + csi("1;2H") + "b" + csi("1;4H") + csi("7m") + "c"}}, 0},
    {"a wide character at the last column wraps", 3, 5,
     {{"abcd" + utf8(U'\u4E2D') + csi("3;5H") + utf8(U'\u6587') + csi("?7l") + csi("1;5H") + utf8(U'\u5B57')}}, 1},
    {"a combining mark on a wide character", 3, 10,
     {{utf8(U'\u4E2D') + acute(1) + "e" + acute(1) + utf8(U'\u0308') + "\r" + acute(1) + csi("2;1H") + "o" + acute(7)}},
     0},
    {"the alternate screen starts erased and gives the main screen back", 5, 20,
     {{numbered_lines(0, 8) + "main"},
      {csi("?1049h") + "alt" + numbered_lines(100, 110) + csi("2S")},
      {csi("?1049l") + csi("?1047h") + "other" + csi("?1047l") + csi("?1049h")},
      {csi("?1049l")}},
     4},
    {"erasing with a coloured pen", 4, 12,
     {{csi("1;7;31;42m") + csi("2J") + csi("0m") + "ab" + csi("4;35;104m") + csi("K") + csi("2;1H") + csi("5X") +
       csi("3;3H") + csi("1J")}},
     0},
    {"protected cells survive selective erases only", 3, 12,
     {{"ab" + csi("1\"q") + "cd" + csi("0\"q") + "ef" + csi("?2K") + csi("2;1H") + csi("1\"q") + "gh" + csi("0\"q") +
       csi("?2J") + csi("3;1H") + csi("1\"q") + "ij" + csi("2J")}},
     0},
    {"a scroll region goes back to the whole screen on a resize", 8, 12,
     {{numbered_lines(0, 3) + "line3" + csi("3;8r")}, resize_to(5, 12), {csi("5;1H") + "x\n\n"}, resize_to(9, 12),
      {csi("9;1H") + "y\n"}},
     1},
    {"a full reset on the alternate screen stays there", 3, 12,
     {{numbered_lines(0, 4) + "main" + csi("?1049h") + "alt" + "\x1b" "c" + "new\r\n\r\n\r\n"}, {csi("?1049l")}}, 2},
    {"fewer rows with the cursor at the bottom push the top rows", 5, 20,
     {{numbered_lines(0, 4) + "line4"}, resize_to(3, 20)}, 2},
    {"fewer rows with blank rows below keep the content", 6, 20, {{"one\r\ntwo"}, resize_to(3, 20)}, 0},
    {"fewer rows with text below the cursor push rows from above it", 6, 20,
     {{numbered_lines(0, 5) + "line5" + csi("3;2H")}, resize_to(2, 20)}, 4},
    {"more rows pull lines back from the scroll-back", 4, 20,
     {{numbered_lines(0, 9)}, resize_to(7, 20), resize_to(12, 20)}, 0},
    {"fewer and more columns", 4, 20,
     {{csi("44m") + numbered_lines(0, 6) + "0123456789abcdefghij"}, resize_to(4, 8), resize_to(4, 30), resize_to(6, 30)}, 1},
    {"resizing on the alternate screen leaves the scroll-back alone", 5, 20,
     {{numbered_lines(0, 8) + csi("?1049h") + "alt\r\nscreen"}, resize_to(3, 10), resize_to(8, 25), {csi("?1049l")},
      resize_to(5, 25)},
     4},
    {"the scroll-back keeps its last lines past its limit", 3, 8,
     {{numbered_lines(0, 5200)}, resize_to(6, 8), resize_to(2, 6)}, kTerminalScrollbackLines},
};

} // namespace

TEST(TerminalScreenLibvterm, NamedCasesMatchLibvtermsScreen) {
    for (const NamedCase& c : kNamedCases) {
        SCOPED_TRACE(c.name);
        Comparer comparer(c.name, 1, c.rows, c.cols);
        if (comparer.run(c.steps)) {
            EXPECT_EQ(comparer.scrollback_lines(), c.scrollback);
        }
    }
}

// ---- random streams ----

TEST(TerminalScreenLibvterm, RandomStreamsMatchLibvtermsScreen) {
    struct Stream {
        std::uint32_t seed;
        std::uint16_t rows, cols;
        int steps;
    };
    const Stream streams[] = {
        {1, 4, 10, 400}, {2, 6, 20, 400}, {3, 3, 7, 400}, {4, 10, 40, 300},
        {5, 24, 80, 150}, {6, 2, 5, 400}, {7, 8, 16, 400}, {8, 5, 30, 400},
    };
    for (const Stream& s : streams) {
        std::string name = "random stream " + std::to_string(s.rows) + "x" + std::to_string(s.cols);
        SCOPED_TRACE(name + ", seed " + std::to_string(s.seed));
        Comparer comparer(name, s.seed, s.rows, s.cols);
        comparer.run(StreamGenerator(s.seed, s.rows, s.cols).steps(s.steps));
    }
}
