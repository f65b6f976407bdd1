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
};

struct TerminalCursor {
    std::uint16_t row = 0, col = 0;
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

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The screen as a session and its reader thread share it: every use holds `mutex`. The window thread
// takes it through ScreenLock, which the reader thread sees, so that a flood of output never keeps
// the window waiting longer than one slice of feeding.
struct SharedScreen {
    SharedScreen(std::uint16_t rows, std::uint16_t cols) : screen(rows, cols) {}
    std::mutex mutex;
    TerminalScreen screen;
    std::atomic<int> waiting{0};   // window-thread lockers waiting for `mutex`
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

// Bytes the reader thread feeds before it looks whether the window waits for the screen. On a large
// screen every line that scrolls moves the whole grid, so even this much can take a millisecond.
inline constexpr std::size_t kTerminalFeedSlice = 256;

// Feeds output to a shared screen in slices, handing the screen to a waiting window thread between
// them; returns the replies the emulator owes the program. Reader thread.
std::string terminal_feed_shared(SharedScreen& shared, std::string_view bytes);

} // namespace tarq
