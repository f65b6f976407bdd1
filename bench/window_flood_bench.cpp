// A terminal flooded with output in a real window: a program prints as fast as it can into a terminal
// of 24 x 80 cells or one that fills the window, and every frame's time is noted until the program
// ends. Two floods: `seq`, whose lines are short and plain, and coloured lines with a few colour
// changes each, as build tools and loggers print them (cat of a file). Reports the frame time p50 and
// p99 and the longest frame, and the throughput beside libvterm with its own screen fed the same bytes
// directly (and beside our own emulator fed them directly), at the same size, in the same run. Needs a
// display: run it under `xvfb-run -a`.
#include "runtime/window/script/app.h"
#include "runtime/window/fonts.h"
#include "runtime/window/shell.h"
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/window/terminal/terminal_widget.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 400'000;

enum Kind : int { kPlain = 0, kColoured = 1 };
enum Room : int { kSmall = 0, kWhole = 1 };

struct Flood {
    std::string id;
    std::string program;
    std::vector<Text> args;
    bool small = false;
    int frames_seen = 0;
    std::vector<double> frame_ms;
    Clock::time_point started, last_frame, ended;
    bool running = false;
    TerminalSize size;
};
Flood s_flood;

// Room for 24 x 80 cells: the widget keeps 16 points across and 12 down for its margins.
ImVec2 small_room() {
    ImFont* font = text_style_font(TextStyle::Monospace);
    const ImVec2 cell = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, "M");
    return ImVec2(16 + 80 * cell.x + 0.5f, 12 + 24 * cell.y + 0.5f);
}

void draw_terminal() {
    if (!s_flood.small)
        return terminal(s_flood.id, s_flood.program, s_flood.args, "");
    Ui& parent = current_ui();
    const ImVec2 room = small_room();
    const ImVec2 at = parent.available().Min;
    Ui child = ui_child(parent, ImRect(at, ImVec2(at.x + room.x, at.y + room.y)), Flow::TopDown, CrossAlign::Min);
    with_ui(child, [] { terminal(s_flood.id, s_flood.program, s_flood.args, ""); });
}

void flood_frame() {
    const Clock::time_point now = Clock::now();
    if (s_flood.running)
        s_flood.frame_ms.push_back(std::chrono::duration<double, std::milli>(now - s_flood.last_frame).count());
    s_flood.last_frame = now;
    // The fonts take effect in the second frame; the terminal is sized from them.
    if (++s_flood.frames_seen < 3) {
        if (ShellFrame* frame = ShellFrame::current())
            frame->repaint_after(0);
        return;
    }
    draw_terminal();

    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(std::string_view(s_flood.id));
    if (found == map.sessions.end())
        return;
    if (!s_flood.running && found->second->running->load()) {
        s_flood.running = true;
        s_flood.started = now;
        s_flood.size = found->second->size;
    }
    if (s_flood.running && !found->second->running->load()) {
        s_flood.ended = Clock::now();
        ShellFrame::current()->close();
    }
}

// What `seq` prints, as the pseudo-terminal hands it over (each line end made CR LF).
std::string seq_output() {
    std::string out;
    for (int i = 1; i <= kLines; ++i) {
        out += std::to_string(i);
        out += "\r\n";
    }
    return out;
}

// Log lines with four colour changes and a reset each, about 90 bytes.
std::string coloured_lines(const char* line_end) {
    static const char* const kLevels[] = {"\x1b[32mINFO \x1b[0m", "\x1b[33mWARN \x1b[0m", "\x1b[1;31mERROR\x1b[0m"};
    std::string out;
    for (int i = 1; i <= kLines; ++i) {
        out += "\x1b[2m12:04:";
        out += std::to_string(10 + i % 50);
        out += "\x1b[0m ";
        out += kLevels[i % 3];
        out += " request \x1b[1;34m/api/items/";
        out += std::to_string(i);
        out += "\x1b[0m took \x1b[38;5;208m";
        out += std::to_string(i % 997);
        out += "ms\x1b[0m";
        out += line_end;
    }
    return out;
}

// The reference: libvterm fed directly, with its own screen and a scroll-back that keeps the last
// 5,000 lines as a terminal keeps them.
class LibvtermTerminal {
public:
    explicit LibvtermTerminal(TerminalSize size) : m_vt(vterm_new(size.rows, size.cols)) {
        static const VTermScreenCallbacks callbacks = {
            .damage = nullptr,
            .moverect = nullptr,
            .movecursor = nullptr,
            .settermprop = nullptr,
            .bell = nullptr,
            .resize = nullptr,
            .sb_pushline = &LibvtermTerminal::push_line,
            .sb_popline = nullptr,
        };
        vterm_set_utf8(m_vt, 1);
        VTermScreen* screen = vterm_obtain_screen(m_vt);
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_reset(screen, 1);
    }
    ~LibvtermTerminal() { vterm_free(m_vt); }
    LibvtermTerminal(const LibvtermTerminal&) = delete;
    LibvtermTerminal& operator=(const LibvtermTerminal&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(m_vt, bytes.data(), bytes.size()); }
    std::size_t scrollback_lines() const { return m_scrollback.size(); }

private:
    static int push_line(int cols, const VTermScreenCell* cells, void* user) {
        auto& lines = static_cast<LibvtermTerminal*>(user)->m_scrollback;
        std::vector<VTermScreenCell> line;
        if (lines.size() >= kTerminalScrollbackLines) {
            line = std::move(lines.front());
            lines.pop_front();
        }
        while (cols > 0 && cells[cols - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cells[cols - 1].bg) &&
               !cells[cols - 1].attrs.reverse)
            --cols;
        line.assign(cells, cells + cols);
        lines.push_back(std::move(line));
        return 1;
    }

    VTerm* m_vt;
    std::deque<std::vector<VTermScreenCell>> m_scrollback;
};

template <typename Emulator>
double direct_feed_seconds(const std::string& bytes, TerminalSize size) {
    constexpr std::size_t kChunk = 16384;
    Emulator emulator(size);
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk)
        emulator.feed(std::string_view(bytes).substr(at, kChunk));
    benchmark::DoNotOptimize(emulator.scrollback_lines());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Our own emulator fed directly, to show what the window costs beside it.
struct OwnEmulator {
    explicit OwnEmulator(TerminalSize size) : screen(size.rows, size.cols) {}
    void feed(std::string_view bytes) { screen.feed(bytes); }
    std::size_t scrollback_lines() const { return screen.scrollback_lines(); }
    TerminalScreen screen;
};

// One direct feed swings by a third from run to run on a quiet machine: the reference is the median
// of a few.
template <typename Emulator>
double direct_median_seconds(const std::string& bytes, TerminalSize size) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run)
        runs.push_back(direct_feed_seconds<Emulator>(bytes, size));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_WindowFlood(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return state.SkipWithError("needs a display: run under xvfb-run -a");
    const bool coloured = state.range(0) == kColoured;
    const bool small = state.range(1) == kSmall;
    const std::string bytes = coloured ? coloured_lines("\r\n") : seq_output();
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("tarq-flood-" + std::to_string(::getpid()) + ".txt")).string();
    if (coloured) {
        std::ofstream(file, std::ios::binary) << coloured_lines("\n");
    }
    for (auto _ : state) {
        s_flood = {};
        s_flood.id = std::string("flood-") + (coloured ? "coloured-" : "plain-") + (small ? "small" : "whole");
        s_flood.small = small;
        s_flood.program = coloured ? "cat" : "seq";
        s_flood.args = coloured ? std::vector<Text>{file} : std::vector<Text>{"1", std::to_string(kLines)};
        window_run("Terminal flood", flood_frame);
        terminal_close(s_flood.id);
    }
    std::filesystem::remove(file);
    if (!s_flood.running || s_flood.frame_ms.empty())
        return state.SkipWithError("the flood never started");
    const double window_seconds = std::chrono::duration<double>(s_flood.ended - s_flood.started).count();
    const double direct_seconds = direct_median_seconds<LibvtermTerminal>(bytes, s_flood.size);
    const double emulator_seconds = direct_median_seconds<OwnEmulator>(bytes, s_flood.size);
    state.counters["frames"] = double(s_flood.frame_ms.size());
    state.counters["p50_ms"] = percentile(s_flood.frame_ms, 0.50);
    state.counters["p99_ms"] = percentile(s_flood.frame_ms, 0.99);
    state.counters["longest_ms"] = *std::max_element(s_flood.frame_ms.begin(), s_flood.frame_ms.end());
    state.counters["window_MB/s"] = double(bytes.size()) / 1e6 / window_seconds;
    state.counters["direct_MB/s"] = double(bytes.size()) / 1e6 / direct_seconds;
    state.counters["vs_direct"] = direct_seconds / window_seconds;
    state.counters["emulator_MB/s"] = double(bytes.size()) / 1e6 / emulator_seconds;
    state.counters["vs_emulator"] = emulator_seconds / window_seconds;
    state.SetLabel(std::string(coloured ? "coloured " : "plain ") + std::to_string(s_flood.size.rows) + "x" +
                   std::to_string(s_flood.size.cols) + " cells");
}

} // namespace

// One window per run of a case: one iteration each. Arguments: plain or coloured, 24 x 80 or the window.
BENCHMARK(BM_WindowFlood)
    ->ArgsProduct({{kPlain, kColoured}, {kSmall, kWhole}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
