// A fresh comparison of a project (300 files, 3 MB) with its identical live version, beside the
// reference: every file of both trees read with plain POSIX calls. The Publish and installed-app
// cards compare on the main thread every 2 s, so the two should stay close.
#include "studio/publish/publish.h"

#include "runtime/paths.h"
#include "runtime/state.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;
constexpr std::size_t kFileBytes = 10'000;

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(fd);
}

// A private HOME with the project "bench" in 30 folders and its version 1, the same files; their
// paths relative to the project.
const std::vector<std::string>& project_files() {
    static const std::vector<std::string> files = [] {
        std::string home = (fs::temp_directory_path() / "tarq-draft-changes-XXXXXX").string();
        if (!::mkdtemp(home.data()))
            std::abort();
        // The private HOME goes when the run ends, so runs leave no trees behind.
        static std::string s_home;
        s_home = home;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(s_home, ignored);
        });
        ::setenv("HOME", home.c_str(), 1);
        const std::string root = home + "/Desktop/Tarq Studio/bench";
        std::vector<std::string> made;
        for (int i = 0; i < kFiles; ++i) {
            std::string relative = "src" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".tq";
            const std::string bytes(kFileBytes, static_cast<char>('a' + i % 26));
            write_file(root + "/" + relative, bytes);
            write_file(root + "/.tarq/versions/v1/" + relative, bytes);
            made.push_back(relative);
        }
        write_file(root + "/.tarq/live.json", R"({"version":1,"history":[{"v":"1","note":"","when":"1"}]})");
        return made;
    }();
    return files;
}

void BM_DraftChangesFresh(benchmark::State& state) {
    project_files();
    for (auto _ : state) {
        tarq::state_set("chg:bench:t", "");
        if (!studio::draft_changes_get("bench").empty())
            std::abort();
    }
}
BENCHMARK(BM_DraftChangesFresh)->Unit(benchmark::kMillisecond);

// The reference: every file of both trees opened and read whole.
void BM_PosixReadBothTrees(benchmark::State& state) {
    project_files();   // sets HOME, so the root is the bench's when this runs alone
    const std::string root = tarq::workspace_root() + "/bench";
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& relative : project_files())
            for (const std::string& path : {root + "/" + relative, root + "/.tarq/versions/v1/" + relative}) {
                int in = ::open(path.c_str(), O_RDONLY);
                struct stat entry;
                ::fstat(in, &entry);
                buffer.resize(static_cast<std::size_t>(entry.st_size));
                if (::read(in, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
                    std::abort();
                ::close(in);
            }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_PosixReadBothTrees)->Unit(benchmark::kMillisecond);

} // namespace
