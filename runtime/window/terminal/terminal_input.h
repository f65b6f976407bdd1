#pragma once
// What a terminal sends its program for keys, pastes, mouse buttons and wheel turns, in xterm's
// conventions, and how page moves and the wheel move the view through the scroll-back.
// No toolkit here: the widget reads the frame's events and calls these.
#include "runtime/window/keys.h"
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/window/terminal/terminal_session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarq {

// Points from the widget's top-left corner to the top-left of cell (0, 0).
inline constexpr float kTerminalInsetX = 8;
inline constexpr float kTerminalInsetY = 6;
// The most wheel lines one frame turns into arrow keys or wheel reports.
inline constexpr int kTerminalWheelReportCap = 30;

// Where a terminal lies this frame, in window points.
struct TerminalGeometry {
    float left = 0, top = 0, right = 0, bottom = 0;
    float cell_width = 0, cell_height = 0;
};

enum class TerminalPageMove : std::uint8_t { None, Up, Down };

struct TerminalKeyBytes {
    std::string bytes;
    TerminalPageMove page = TerminalPageMove::None; // Shift+Page Up/Down move the view instead of sending
};

// The bytes of a key press with `held` down (command is Ctrl): arrows as ESC O x in application cursor
// mode and ESC [ x otherwise, Shift+Tab ESC [Z, Shift+Enter ESC CR, Ctrl+Insert ESC [2;5~, Ctrl+letter
// its control code (not with Alt, whose combinations arrive as text; not Ctrl+Shift+C and Ctrl+Shift+V,
// which copy and paste); nothing for keys that arrive as text or mean nothing.
TerminalKeyBytes terminal_key_bytes(Key key, const KeyMods& held, bool application_cursor);

// A pasted text with CR LF and then LF turned into CR and every ESC byte taken out, so that it can
// neither end a bracketed paste early nor act as keys. In bracketed paste mode it is wrapped in
// ESC [200~ and ESC [201~.
std::string terminal_paste_bytes(std::string_view text, bool bracketed);

// One mouse report. SGR (encoding 2): ESC [< button ; col ; row, then M pressed or m released. Any
// other encoding: ESC [ M and three bytes: button + 32 pressed (35 released), col + 32 and row + 32,
// each 255 from 223 on. `col` and `row` count from 1.
std::string terminal_mouse_report(std::uint8_t encoding, std::uint8_t button, std::uint32_t col, std::uint32_t row,
                                  bool pressed);

// Mouse buttons as reports number them.
inline constexpr std::uint8_t kMouseReportPrimary = 0;
inline constexpr std::uint8_t kMouseReportWheelUp = 64;
inline constexpr std::uint8_t kMouseReportWheelDown = 65;

struct TerminalCellPos {
    std::uint32_t col = 1; // from 1
    std::uint32_t row = 1;
    friend bool operator==(const TerminalCellPos&, const TerminalCellPos&) = default;
};

// The cell under a point, held within the terminal's cells.
TerminalCellPos terminal_pointer_cell(float x, float y, const TerminalGeometry& geometry, TerminalSize size);

// The view offset after a page move: rows - 1 lines further back (Up) or forward (Down), held within
// 0..scrollback.
std::size_t terminal_page_offset(std::size_t offset, TerminalPageMove move, std::uint16_t rows,
                                 std::size_t scrollback);

struct TerminalWheel {
    std::string bytes;              // for the program: wheel reports or arrow keys
    bool moved_view = false;        // the view offset changed to `offset`
    std::size_t offset = 0;
};

// One frame's wheel turn of `dy` points (positive away from the user). Whole cell heights of the
// remainder become lines; the fraction stays in `remainder`. With mouse reports on they become wheel
// reports at `at`, on the alternate screen arrow keys (at most 30 either way); on the main screen they
// move the view back (positive) or forward, and a view back at the live end keeps no upward remainder.
TerminalWheel terminal_wheel(float dy, float cell_height, float& remainder, std::size_t offset, std::size_t scrollback,
                             const TerminalModes& modes, TerminalCellPos at);

} // namespace tarq
