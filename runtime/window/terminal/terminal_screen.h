#pragma once
// The emulator screen of one terminal session: an xterm-compatible grid with a main and an alternate
// screen, 5,000 lines of scroll-back on the main screen, the cursor and the modes the input steps need.
// Not locked itself: a session shares it with its reader thread as a SharedScreen.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

inline constexpr std::size_t kTerminalScrollbackLines = 5000;

enum class MouseMode : std::uint8_t { None, Press, PressRelease, ButtonMotion, AnyMotion };
// Numbered as the mouse reports number them: 0 default, 1 UTF-8, 2 SGR.
enum class MouseEncoding : std::uint8_t { Default = 0, Utf8 = 1, Sgr = 2 };

struct TerminalModes {
    bool application_cursor = false;   // DECCKM
    bool bracketed_paste = false;
    bool alternate_screen = false;
    bool cursor_hidden = false;
    MouseMode mouse = MouseMode::None;
    MouseEncoding encoding = MouseEncoding::Default;
    bool operator==(const TerminalModes&) const = default;
};

struct TerminalColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;                   // Indexed: 0..255
    std::uint8_t red = 0, green = 0, blue = 0; // Rgb
    bool operator==(const TerminalColor&) const = default;
};

struct TerminalCell {
    std::array<char32_t, 6> chars{};   // a base character and combining marks; `length` of them are used
    std::uint8_t length = 0;           // 0: nothing printed here (drawn as a space)
    bool right_half = false;           // the second column of a wide character
    bool bold = false;
    bool inverse = false;
    TerminalColor fg, bg;
    bool operator==(const TerminalCell&) const = default;
};

struct TerminalCursor {
    std::uint16_t row = 0, col = 0;
    bool operator==(const TerminalCursor&) const = default;
};

// A copy of what the screen shows, for drawing without the screen: the visible rows (as visible_cell
// gives them), the cursor, the modes and the scroll-back figures. Brought up to date by
// TerminalScreen::update_snapshot, which copies again only the rows that changed.
struct TerminalSnapshot {
    std::uint16_t rows = 0, cols = 0;
    std::vector<TerminalCell> cells;          // rows x cols, row by row
    std::vector<std::uint64_t> row_stamps;    // per row: the stamp it got when last copied
    std::uint64_t stamp = 0;                  // the last stamp given: a row copied anew gets the next
    TerminalCursor cursor;
    TerminalModes modes;
    std::size_t scrollback = 0;               // scrollback_lines()
    std::size_t view_offset = 0;              // view_offset()

    // How far the screen's changes were taken in; read by update_snapshot only.
    std::uint64_t seen_changes = 0;
    std::uint64_t seen_scrollback_changes = 0;
    std::size_t seen_back = 0;
};

class TerminalScreen {
public:
    TerminalScreen(std::uint16_t rows, std::uint16_t cols);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Interprets program output: text, escape sequences (also split across calls), scrolling into the
    // scroll-back, mode changes. Answers to the program's queries collect for take_replies.
    void feed(std::string_view bytes);
    // Bytes the emulator owes the program (device attributes, cursor reports), emptied by the call.
    std::string take_replies();

    // Both screens get the new size; rows beyond the bottom go to or come back from the scroll-back.
    void resize(std::uint16_t rows, std::uint16_t cols);
    std::uint16_t rows() const;
    std::uint16_t cols() const;

    TerminalModes modes() const;
    TerminalCursor cursor() const;

    // Lines of scroll-back behind the current screen: none while the alternate screen shows.
    std::size_t scrollback_lines() const;
    // How many lines the view is scrolled back; clamped to scrollback_lines().
    std::size_t view_offset() const;
    void set_view_offset(std::size_t lines);

    // The cell at (row, col) of the visible rows: with the view scrolled back n lines, the last n
    // scroll-back lines come first, then the screen's top rows. Outside the grid or past the end of a
    // stored line: an empty cell with default colours.
    TerminalCell visible_cell(std::uint16_t row, std::uint16_t col) const;
    // The visible row's characters as UTF-8, right halves skipped, empty cells as spaces, trailing
    // spaces dropped.
    std::string visible_row_text(std::uint16_t row) const;

    // Copies into `out` the visible rows that changed since out's last update (all of them after a
    // resize, a move of the view, or new scroll-back under a view that is scrolled back), and the
    // cursor, modes and scroll-back figures. A row copied anew gets a new stamp.
    void update_snapshot(TerminalSnapshot& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The screen as a session and its reader thread share it: every use of `screen` holds `mutex`. The
// window draws from `snapshot` instead, so that it needs the screen only to change it (resize, scroll
// the view) or to read the modes for this frame's input; it takes it through ScreenLock, which the
// reader thread sees, so that a flood of output never keeps the window waiting longer than one slice
// of feeding.
struct SharedScreen {
    SharedScreen(std::uint16_t rows, std::uint16_t cols);
    std::mutex mutex;
    TerminalScreen screen;
    std::atomic<int> waiting{0};   // window-thread lockers waiting for `mutex`

    // What the window draws; every use holds `snapshot_mutex`. Lock order: `mutex` first.
    std::mutex snapshot_mutex;
    TerminalSnapshot snapshot;

    // Brings `snapshot` up to date with `screen`. Caller holds `mutex`. Either thread.
    void publish();
};

// The window thread's hold on a shared screen.
class ScreenLock {
public:
    explicit ScreenLock(SharedScreen& shared) : m_shared(shared) {
        m_shared.waiting.fetch_add(1, std::memory_order_relaxed);
        m_shared.mutex.lock();
        m_shared.waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    ~ScreenLock() { m_shared.mutex.unlock(); }
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

private:
    SharedScreen& m_shared;
};

} // namespace tarq
