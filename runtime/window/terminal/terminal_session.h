#pragma once
// Terminal sessions: a program on a pseudo-terminal, a reader thread feeding its output into the
// session's screen, and the process-wide map of live sessions by id. No toolkit here: the terminal
// widget draws and forwards input on top of these calls.
#include "runtime/text.h"
#include "runtime/window/terminal/terminal_screen.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tarq {

// Bytes a session holds for a program that is not reading; a write that would go past it is dropped.
inline constexpr std::size_t kTerminalWriteQueueCap = 1 << 20;

// Wakes the window after the reader thread changed the screen. Called on the reader thread.
using RepaintHandle = std::function<void()>;

// The master side, its write queue and the wake-up of the reader thread. Defined in the .cpp.
class TerminalWriter;

struct TerminalSize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    bool operator==(const TerminalSize&) const = default;
};

struct TerminalSession {
    std::shared_ptr<TerminalWriter> writer;               // shared with the reader thread (for replies)
    std::shared_ptr<SharedScreen> screen;                 // shared with the reader thread
    std::shared_ptr<std::atomic<bool>> running;           // cleared by the reader thread at end of output
    int child = -1;                                       // process id; also its process group
    std::uint64_t scroll_offset = 0;                      // lines scrolled back; 0 is the live view
    TerminalSize size;                                    // last applied to the pseudo-terminal and screen
    float wheel_remainder = 0;                            // wheel movement not yet whole lines, in points
};

// How often the reader thread wakes the window: at once for output after a quiet spell (an echo),
// at most once a display refresh while output floods, and once more after the last of a flood.
class RepaintPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(16);

    // The screen changed at `now`: true when the window is to be woken now.
    bool changed(Clock::time_point now);
    // A change not yet shown whose time has come: true once, when the window is to be woken now.
    bool due(Clock::time_point now);
    // How long the reader may wait for output before a held-back change is due: -1 for as long as
    // it takes.
    int wait_ms(Clock::time_point now) const;

private:
    Clock::time_point m_last{};
    bool m_held = false;
};

// Live sessions by id (compared byte for byte). Hold `mutex` for every use; take a session's
// screen mutex only inside it (map before screen).
struct TerminalMap {
    std::mutex mutex;
    std::map<Text, std::unique_ptr<TerminalSession>, std::less<>> sessions;
};

// The process-wide map, created empty on first use. Window thread.
TerminalMap& terminal_map();

struct TerminalOpened {
    TerminalSession* session = nullptr;   // null when starting failed
    bool started = false;                 // true when this call started the program
    Text failure;                         // "couldn't start {program}: {error}", or the pseudo-terminal's error
};

// Finds session `id` or starts `program` with `args` in `cwd` (empty: this process's folder) on a
// pseudo-terminal of `size`, then resizes the session to `size` when it differs. The caller holds
// map.mutex. A failed start stores nothing, so the next call tries again. `repaint` defaults to
// the process-wide repaint notifier. Window thread.
TerminalOpened terminal_find_or_start(TerminalMap& map, std::string_view id, std::string_view program,
                                      const std::vector<Text>& args, std::string_view cwd, TerminalSize size,
                                      RepaintHandle repaint = {});

// Applies a new size to the pseudo-terminal and both screens; true when it differed and was applied.
// A failed pseudo-terminal resize is ignored. Caller holds the map lock.
bool terminal_resize(TerminalSession& session, TerminalSize size);

// Queues bytes for the program and writes what the pseudo-terminal takes now; never waits. Failures
// are ignored. Caller holds the map lock.
void terminal_write(TerminalSession& session, std::string_view bytes);
// Bytes still queued for the program. Caller holds the map lock.
std::size_t terminal_pending_bytes(const TerminalSession& session);

// Types text into session `id` (no line end added); nothing when there is no such session. Window thread.
void terminal_send(std::string_view id, std::string_view text);
// Ends session `id`: removes it, closes the pseudo-terminal and ends every process of the terminal's
// session: a hang-up now, a kill a moment later for those still there. Never waits. The child is
// reaped by the reader thread. Nothing when there is no such session.
void terminal_close(std::string_view id);
// Writes what every session's queue can hand over now. Called once per frame. Window thread.
void terminal_drain_writes();

// The terminal size for a widget rect and cell: (width - 16) / cell width columns and (height - 12) /
// cell height rows, clamped to 20..600 and 5..400.
TerminalSize terminal_size(float rect_width, float rect_height, float cell_width, float cell_height);

struct TerminalWidgetSize {
    float width = 0;
    float height = 0;
};
// The widget's size from the Ui's available size and the window's screen size: the available size
// where it is finite and fits, else the screen width (at least 200) and 0.7 of the screen height;
// never lower than 120.
TerminalWidgetSize terminal_widget_size(float available_width, float available_height, float screen_width,
                                        float screen_height);

// The program a terminal runs when the user has not named one: $SHELL, else /bin/bash.
Text terminal_default_shell();

} // namespace tarq
