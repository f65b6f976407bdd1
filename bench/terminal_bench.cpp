// Throughput of the terminal session core: 50 MB of text and colour sequences printed by `cat` through
// the pseudo-terminal, the reader thread and the emulator, beside the emulator fed the same bytes directly.
// Arguments: rows, cols.
#include "runtime/window/terminal/terminal_screen.h"
#include "runtime/window/terminal/terminal_session.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

using namespace tarq;

namespace {

constexpr std::size_t kOutputBytes = 50u * 1000 * 1000;

// Lines of a build log or a colourful tool: plain words, 16-colour, 256-colour and RGB runs, bold.
std::string make_output() {
    static const char* const kPieces[] = {
        "compiling module ",
        "\x1b[1;32mok\x1b[0m ",
        "\x1b[33mwarning:\x1b[0m unused value ",
        "\x1b[38;5;141mspan\x1b[0m ",
        "\x1b[38;2;255;138;61mrgb text\x1b[0m ",
        "\x1b[1;31merror\x1b[0m ",
        "plain words that fill the rest of a line of output ",
        "\x1b[7minverse\x1b[27m ",
    };
    std::string out;
    // The loop ends only after the line that crosses the limit, and the spare room takes that
    // overshoot.
    out.reserve(kOutputBytes + 256);
    for (std::size_t line = 0; out.size() < kOutputBytes; ++line) {
        out += std::to_string(line);
        out += ' ';
        for (std::size_t piece = 0; piece < 5; ++piece)
            out += kPieces[(line + piece * 3) % std::size(kPieces)];
        out += '\n';
    }
    // Cuts the overshoot so that the newline added next makes the size exactly kOutputBytes.
    out.resize(kOutputBytes - 1);
    out += '\n';
    return out;
}

struct OutputFile {
    std::filesystem::path folder;
    std::filesystem::path path;
    std::string bytes;
    OutputFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarq-bench-XXXXXX";
        // mkdtemp writes the final name over the X's, hence the writable string.
        folder = mkdtemp(pattern.data());
        path = folder / "output.txt";
        bytes = make_output();
        // The unnamed stream closes at the end of this statement, so the bytes are flushed before
        // `cat` opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~OutputFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Built on the first call and shared by both benchmarks; the folder goes when statics are
// destroyed at exit.
const OutputFile& output_file() {
    static OutputFile file;
    return file;
}

// Takes the bytes of one iteration. Both benchmarks pass the file's size, so the carriage returns
// added for the emulator don't count and the rates compare directly.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                                benchmark::Counter::kIsRate);
}

TerminalSize size_of(const benchmark::State& state) {
    return {static_cast<std::uint16_t>(state.range(0)), static_cast<std::uint16_t>(state.range(1))};
}

void BM_SessionCat(benchmark::State& state) {
    const OutputFile& file = output_file();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        // A shared hold on the flag lets the wait below read it without the map's lock, which is
        // released with this block.
        std::shared_ptr<std::atomic<bool>> running;
        {
            TerminalMap& map = terminal_map();
            std::lock_guard lock(map.mutex);
            // Taking the waiter's mutex keeps a wake from slipping between its check of the flag
            // and its sleep. Both captured locals outlive the terminal_close() call.
            auto repaint = [&] {
                std::lock_guard wake(mutex);
                changed.notify_all();
            };
            TerminalOpened opened =
                terminal_find_or_start(map, "bench", "cat", {file.path.string()}, "", size_of(state), repaint);
            if (!opened.session) {
                state.SkipWithError(opened.failure.c_str());
                return;
            }
            running = opened.session->running;
        }
        {
            std::unique_lock wait(mutex);
            // Wakes while `cat` still runs go back to sleep, and a run that has already ended
            // passes straight through.
            changed.wait(wait, [&] { return !running->load(); });
        }
        terminal_close("bench");
    }
    report(state, file.bytes.size());
}

// The reference: the emulator alone, fed the bytes the pseudo-terminal would hand over.
void BM_EmulatorFeed(benchmark::State& state) {
    const OutputFile& file = output_file();
    std::string bytes;
    // Lines average over 100 bytes, so one extra byte for each stays within the 2% of spare room.
    bytes.reserve(file.bytes.size() * 102 / 100);
    for (char c : file.bytes) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    constexpr std::size_t kChunk = 16384;
    for (auto _ : state) {
        TerminalSize size = size_of(state);
        // A new screen each time, so no scroll-back carries over from the iteration before.
        TerminalScreen screen(size.rows, size.cols);
        for (std::size_t at = 0; at < bytes.size(); at += kChunk)
            screen.feed(std::string_view(bytes).substr(at, kChunk));
        benchmark::DoNotOptimize(screen.scrollback_lines());
    }
    report(state, file.bytes.size());
}

} // namespace

// Wall time is used because much of the work happens in `cat` and the reader thread, which this
// thread's CPU time would miss.
BENCHMARK(BM_SessionCat)->Args({24, 80})->Args({50, 200})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EmulatorFeed)->Args({24, 80})->Args({50, 200})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
