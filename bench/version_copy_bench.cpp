// Publishing's copy of a project into a version folder (300 files, 20 MB, a few large pictures)
// beside the reference: the same tree copied with plain POSIX calls (mkdir, open, read, write).
// Publishing holds the frame while it copies, so the two should stay close.
#include "studio/publish/publish.h"

#include "runtime/files.h"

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

constexpr int kSources = 296;
constexpr std::size_t kSourceBytes = 10'000;
constexpr int kPictures = 4;
constexpr std::size_t kPictureBytes = 4'300'000;

// A private HOME with the project "bench": 30 folders of sources and a folder of pictures. The
// files' paths relative to the project.
const std::vector<std::string>& project_files() {
    static const std::vector<std::string> files = [] {
        std::string home = (fs::temp_directory_path() / "tarq-version-copy-XXXXXX").string();
        if (!::mkdtemp(home.data()))
            std::abort();
        ::setenv("HOME", home.c_str(), 1);
        const std::string root = home + "/Desktop/Tarq Studio/bench";
        std::vector<std::string> made;
        std::string source(kSourceBytes, 'x');
        std::string picture(kPictureBytes, '\0');
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (int i = 0; i < kSources + kPictures; ++i) {
            std::string relative = i < kSources ? "src" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".tq"
                                                : "pictures/p" + std::to_string(i) + ".png";
            fs::create_directories(fs::path(root + "/" + relative).parent_path());
            int fd = ::open((root + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string& bytes = i < kSources ? source : picture;
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                std::abort();
            ::close(fd);
            made.push_back(relative);
        }
        return made;
    }();
    return files;
}

std::string project_root() { return tarq::workspace_root() + "/bench"; }

// The reference: every file read whole and written to a new file, folders made as needed.
void posix_copy(const std::string& from, const std::string& to) {
    std::vector<char> buffer;
    for (const std::string& relative : project_files()) {
        fs::create_directories(fs::path(to + "/" + relative).parent_path());
        int in = ::open((from + "/" + relative).c_str(), O_RDONLY);
        struct stat entry;
        ::fstat(in, &entry);
        buffer.resize(static_cast<std::size_t>(entry.st_size));
        if (::read(in, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
            std::abort();
        ::close(in);
        int out = ::open((to + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(out, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
            std::abort();
        ::close(out);
    }
}

void BM_VersionCopyFiles(benchmark::State& state) {
    project_files();
    int n = 0;
    for (auto _ : state) {
        const std::string version = studio::version_folder_path("bench", ++n);
        if (!studio::version_copy_files("bench", version).done())
            std::abort();
        state.PauseTiming();
        fs::remove_all(tarq::path_resolve(version));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VersionCopyFiles)->Unit(benchmark::kMillisecond);

void BM_PosixCopyReference(benchmark::State& state) {
    project_files();
    int n = 0;
    for (auto _ : state) {
        const std::string version = project_root() + "/.tarq/versions/v" + std::to_string(++n);
        posix_copy(project_root(), version);
        state.PauseTiming();
        fs::remove_all(version);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PosixCopyReference)->Unit(benchmark::kMillisecond);

} // namespace
