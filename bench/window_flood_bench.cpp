// A terminal flooded with output in a real window: `seq` prints as fast as it can into a terminal that
// fills the window, and every frame's time is noted until the program ends. Reports the frame time p50
// and p99 and the longest frame, and the throughput beside the emulator fed the same bytes directly,
// at the same size, in the same run. Needs a display: run it under `xvfb-run -a`.
#include "runtime/window/app.h"
#include "runtime/window/shell.h"
#include "runtime/window/terminal_screen.h"
#include "runtime/window/terminal_session.h"
#include "runtime/window/terminal_widget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace tarq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 400'000;
constexpr const char* kId = "flood";

struct Flood {
    std::vector<double> frame_ms;
    Clock::time_point started, last_frame, ended;
    bool running = false;
    TerminalSize size;
};
Flood s_flood;

void flood_frame() {
    const Clock::time_point now = Clock::now();
    if (s_flood.running)
        s_flood.frame_ms.push_back(std::chrono::duration<double, std::milli>(now - s_flood.last_frame).count());
    s_flood.last_frame = now;
    terminal(kId, "seq", {"1", std::to_string(kLines)}, "");

    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(std::string_view(kId));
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

double direct_feed_seconds(const std::string& bytes, TerminalSize size) {
    constexpr std::size_t kChunk = 16384;
    TerminalScreen screen(size.rows, size.cols);
    const Clock::time_point start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk)
        screen.feed(std::string_view(bytes).substr(at, kChunk));
    benchmark::DoNotOptimize(screen.scrollback_lines());
    return std::chrono::duration<double>(Clock::now() - start).count();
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
    const std::string bytes = seq_output();
    for (auto _ : state) {
        s_flood = {};
        window_run("Terminal flood", flood_frame);
    }
    if (!s_flood.running || s_flood.frame_ms.empty())
        return state.SkipWithError("the flood never started");
    const double window_seconds = std::chrono::duration<double>(s_flood.ended - s_flood.started).count();
    const double direct_seconds = direct_feed_seconds(bytes, s_flood.size);
    state.counters["frames"] = double(s_flood.frame_ms.size());
    state.counters["p50_ms"] = percentile(s_flood.frame_ms, 0.50);
    state.counters["p99_ms"] = percentile(s_flood.frame_ms, 0.99);
    state.counters["longest_ms"] = *std::max_element(s_flood.frame_ms.begin(), s_flood.frame_ms.end());
    state.counters["window_MB/s"] = double(bytes.size()) / 1e6 / window_seconds;
    state.counters["direct_MB/s"] = double(bytes.size()) / 1e6 / direct_seconds;
    state.counters["vs_direct"] = direct_seconds / window_seconds;
    state.SetLabel(std::to_string(s_flood.size.rows) + "x" + std::to_string(s_flood.size.cols) + " cells");
}

} // namespace

// window_run opens one window per process: one iteration.
BENCHMARK(BM_WindowFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
