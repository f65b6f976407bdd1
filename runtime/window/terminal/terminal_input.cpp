// Keys, pastes, mouse reports and the wheel in xterm's terms, and moving the view through the scroll-back.
#include "runtime/window/terminal/terminal_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarq {

namespace {
constexpr char kEsc = '\x1b';
} // namespace

TerminalKeyBytes terminal_key_bytes(Key key, const KeyMods& held, bool application_cursor) {
    const std::string cursor = application_cursor ? "\x1bO" : "\x1b[";
    switch (key) {
    case Key::Up: return {cursor + "A"};
    case Key::Down: return {cursor + "B"};
    case Key::Right: return {cursor + "C"};
    case Key::Left: return {cursor + "D"};
    case Key::Escape: return {"\x1b"};
    case Key::Tab: return {held.shift ? "\x1b[Z" : "\t"};
    case Key::Backspace: return {"\x7f"};
    case Key::Enter: return {held.shift ? "\x1b\r" : "\r"};
    case Key::Delete: return {"\x1b[3~"};
    case Key::Home: return {"\x1b[H"};
    case Key::End: return {"\x1b[F"};
    case Key::PageUp: return held.shift ? TerminalKeyBytes{{}, TerminalPageMove::Up} : TerminalKeyBytes{"\x1b[5~"};
    case Key::PageDown: return held.shift ? TerminalKeyBytes{{}, TerminalPageMove::Down} : TerminalKeyBytes{"\x1b[6~"};
    // xterm's Insert with Ctrl: Ctrl+Insert is the program's, not a copy.
    case Key::Insert: return {held.command && !held.shift && !held.alt ? "\x1b[2;5~" : ""};
    default: break;
    }
    // Ctrl+Shift+C copies and Ctrl+Shift+V pastes, as in Linux terminals; the program gets neither.
    if ((key == Key::C || key == Key::V) && held.command && held.shift)
        return {};
    // Ctrl with Alt is AltGr on many layouts: its character comes as text input.
    if (key >= Key::A && key <= Key::Z && held.command && !held.alt)
        return {std::string(1, char(1 + int(key) - int(Key::A)))};
    return {};
}

std::string terminal_paste_bytes(std::string_view text, bool bracketed) {
    std::string out;
    out.reserve(text.size() + 12);
    if (bracketed)
        out += "\x1b[200~";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the LF that follows becomes the CR
        // Never an ESC: it could end a bracketed paste early, or act as keys in an unbracketed one.
        if (c == kEsc)
            continue;
        out.push_back(c == '\n' ? '\r' : c);
    }
    if (bracketed)
        out += "\x1b[201~";
    return out;
}

std::string terminal_mouse_report(std::uint8_t encoding, std::uint8_t button, std::uint32_t col, std::uint32_t row,
                                  bool pressed) {
    if (encoding == std::uint8_t(MouseEncoding::Sgr))
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row)
               + (pressed ? "M" : "m");
    // One byte per coordinate: positions past 222 cannot be told apart.
    auto coordinate = [](std::uint32_t v) { return char(v < 223 ? v + 32 : 255); };
    return {kEsc, '[', 'M', char(pressed ? std::uint8_t(button + 32) : 35), coordinate(col), coordinate(row)};
}

TerminalCellPos terminal_pointer_cell(float x, float y, const TerminalGeometry& geometry, TerminalSize size) {
    auto cell = [](float offset, float extent, std::uint16_t count) {
        const float index = std::floor(offset / extent);
        // A NaN (no cell size yet) counts as the first cell.
        const std::uint32_t from_one = index >= 0 ? std::uint32_t(std::min(index, 65535.0f)) + 1 : 1;
        return std::min<std::uint32_t>(from_one, std::max<std::uint16_t>(count, 1));
    };
    return {cell(x - geometry.left - kTerminalInsetX, geometry.cell_width, size.cols),
            cell(y - geometry.top - kTerminalInsetY, geometry.cell_height, size.rows)};
}

std::size_t terminal_page_offset(std::size_t offset, TerminalPageMove move, std::uint16_t rows,
                                 std::size_t scrollback) {
    const std::size_t page = rows > 0 ? rows - 1u : 0u;
    switch (move) {
    case TerminalPageMove::Up: return std::min(scrollback, offset + page);
    case TerminalPageMove::Down: return std::min(scrollback, offset > page ? offset - page : 0);
    case TerminalPageMove::None: break;
    }
    return std::min(scrollback, offset);
}

TerminalWheel terminal_wheel(float dy, float cell_height, float& remainder, std::size_t offset, std::size_t scrollback,
                             const TerminalModes& modes, TerminalCellPos at) {
    TerminalWheel out;
    if (dy == 0 || !(cell_height > 0))
        return out;
    remainder += dy;
    const float whole = std::trunc(remainder / cell_height);
    // Beyond any screen's worth; keeps the conversion defined for an absurd delta.
    const auto lines = static_cast<long long>(std::clamp(whole, -1.0e9f, 1.0e9f));
    if (lines == 0)
        return out;
    remainder -= float(lines) * cell_height;

    if (modes.mouse != MouseMode::None || modes.alternate_screen) {
        const int count = int(std::min<long long>(std::llabs(lines), kTerminalWheelReportCap));
        std::string one;
        if (modes.mouse != MouseMode::None)
            one = terminal_mouse_report(std::uint8_t(modes.encoding), lines > 0 ? kMouseReportWheelUp : kMouseReportWheelDown,
                                        at.col, at.row, true);
        else
            one = std::string(modes.application_cursor ? "\x1bO" : "\x1b[") + (lines > 0 ? "A" : "B");
        for (int i = 0; i < count; ++i)
            out.bytes += one;
        return out;
    }

    const long long wanted = static_cast<long long>(offset) + lines;
    out.offset = wanted <= 0 ? 0 : std::min(scrollback, static_cast<std::size_t>(wanted));
    out.moved_view = true;
    if (out.offset == 0)
        remainder = std::min(remainder, 0.0f);
    return out;
}

} // namespace tarq
