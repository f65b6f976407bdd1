// Writing a teammate's 10 KB text: the sync writer (checks, then a temporary file synced to disk
// and renamed), the same temporary-file write without the sync, and the runtime's ordinary
// try_file_write beside them. The figures tell what the fsync costs.
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/platform/fs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A private HOME below the system temp folder with the project "bench"; the text to write.
const std::string& ten_kilobytes() {
    static const std::string text = [] {
        std::string home = (std::filesystem::temp_directory_path() / "tarq-sync-write-XXXXXX").string();
        if (!::mkdtemp(home.data()))
            std::abort();
        ::setenv("HOME", home.c_str(), 1);
        std::filesystem::create_directories(home + "/Desktop/Tarq Studio/bench/notes");
        std::string line = "- [ ] a task a teammate wrote, with a few words of detail\n";
        std::string out;
        while (out.size() + line.size() <= 10'000)
            out += line;
        return out;
    }();
    return text;
}

void BM_SyncWriteReceived(benchmark::State& state) {
    const std::string& text = ten_kilobytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(studio::sync_write_received("bench/notes/plan.md", text));
}
BENCHMARK(BM_SyncWriteReceived)->Unit(benchmark::kMicrosecond);

void BM_TemporaryAndRenameWithoutFsync(benchmark::State& state) {
    const std::string& text = ten_kilobytes();
    const std::string target = tarq::path_resolve("bench/notes/plan.md");
    for (auto _ : state)
        benchmark::DoNotOptimize(tarq::replace_through_temp(target, tarq::temp_path_beside(target), text));
}
BENCHMARK(BM_TemporaryAndRenameWithoutFsync)->Unit(benchmark::kMicrosecond);

void BM_ReferenceTryFileWrite(benchmark::State& state) {
    const std::string& text = ten_kilobytes();
    const std::string target = tarq::path_resolve("bench/notes/plan.md");
    for (auto _ : state)
        benchmark::DoNotOptimize(tarq::try_file_write(target, text));
}
BENCHMARK(BM_ReferenceTryFileWrite)->Unit(benchmark::kMicrosecond);

} // namespace
