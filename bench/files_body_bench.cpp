// The files body and its SHA-256 (auto-preview's once-a-second fingerprint) for a project of 300
// sources, 3 MB, beside the reference: the same files read with plain POSIX calls into one buffer
// and one SHA-256 of those bytes.
#include "studio/projects/projects.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/state.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 300;
constexpr std::size_t kFileBytes = 10'000;

// A private HOME with the project "bench": 30 folders of 10 sources each. The full paths, in the
// order the body lists them.
const std::vector<std::string>& project_files() {
    static const std::vector<std::string> files = [] {
        std::string home = (std::filesystem::temp_directory_path() / "tarq-files-body-XXXXXX").string();
        if (!::mkdtemp(home.data()))
            std::abort();
        ::setenv("HOME", home.c_str(), 1);
        // Code as people write it: the starter program's lines, over and over.
        const std::string lines[] = {
            "# Your first Tarq program. Press Preview (Cmd+R).\n", "fn main():\n", "    var hits = 0\n",
            "    par for i in 0..10000000:\n", "        let x = rand(2 * i)\n", "        let y = rand(2 * i + 1)\n",
            "        if x * x + y * y < 1.0:\n", "            hits += 1\n",
            "    print(\"pi is about\", 4.0 * float(hits) / 10000000.0)\n"};
        std::string text;
        for (std::size_t i = 0; text.size() + lines[i % 9].size() <= kFileBytes; ++i)
            text += lines[i % 9];
        std::vector<std::string> paths;
        for (int folder = 0; folder < kFiles / 10; ++folder)
            for (int file = 0; file < 10; ++file) {
                std::string dir = home + "/Desktop/Tarq Studio/bench/m" + std::to_string(folder / 10) + std::to_string(folder % 10);
                std::filesystem::create_directories(dir);
                paths.push_back(dir + "/f" + std::to_string(file) + ".tq");
                tarq::file_write(paths.back(), text);
            }
        tarq::state_set("proj", "bench");
        return paths;
    }();
    return files;
}

void BM_FilesBodyAndItsHash(benchmark::State& state) {
    project_files();
    std::size_t bytes = 0;
    for (auto _ : state) {
        tarq::Text body = studio::files_body("");
        benchmark::DoNotOptimize(tarq::sha256_hex(body));
        bytes = body.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_FilesBodyAndItsHash)->Unit(benchmark::kMillisecond);

void BM_ReferencePosixReadsAndOneHash(benchmark::State& state) {
    const auto& files = project_files();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string all; // a fresh text each time, as the body is
        for (const std::string& path : files) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char buffer[16384];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                all.append(buffer, std::size_t(n));
            ::close(fd);
        }
        benchmark::DoNotOptimize(tarq::sha256_hex(all));
        bytes = all.size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_ReferencePosixReadsAndOneHash)->Unit(benchmark::kMillisecond);

} // namespace
