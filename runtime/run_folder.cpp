// The per-run temp folder with its locked marker, its removal at exit, and the sweep of stale ones.
// Sections: names · the run folder · removal · the sweep
#include "runtime/run_folder.h"

#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/platform/fs.h"
#include "runtime/utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Programs that do not name themselves get the default prefix.
__attribute__((weak)) const char* tarq_program_name() { return ""; }

namespace tarq {
namespace {

constexpr const char* s_marker_name = ".tarq-run";
constexpr std::string_view s_marker_text = "Tarq temp folder of one run of a program; removed when it ends\n";
constexpr std::int64_t s_stale_after_ns = 60'000'000'000;

// ---- names ----

bool is_plain_name(std::string_view name) {
    static constexpr std::string_view forbidden("/\\:\0", 4);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(forbidden) == std::string_view::npos;
}

std::int64_t unix_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The open marker as a folder fd's plain-file entry, or -1 (a link, a folder, a fifo: not a marker).
int open_marker(int folder_fd, int flags) {
    int fd = openat(folder_fd, s_marker_name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A real folder of ours, opened without following a link; -1 otherwise.
int open_own_folder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool has_plain_marker(int folder_fd) {
    struct stat st {};
    return fstatat(folder_fd, s_marker_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// ---- the run folder ----

std::once_flag s_cell_once;
std::optional<std::string> s_cell;     // the folder's path, or nothing when it could not be made
std::atomic<bool> s_cell_filled{false};

std::mutex s_marker_mutex;
int s_marker_fd = -1;                   // holds the marker lock for the rest of the run

void keep_marker(int fd) {
    std::lock_guard lock(s_marker_mutex);
    if (s_marker_fd >= 0)
        close(s_marker_fd);
    s_marker_fd = fd;
}

std::optional<std::string> run_folder_create() {
    std::int64_t ns = unix_now_ns();
    std::string name = run_folder_prefix() + std::to_string(getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns);
    std::string path = (std::filesystem::path(temp_folder()) / name).string();
    // The temp folder is shared with other users: the folder must be new and ours alone.
    if (mkdir(path.c_str(), 0700) != 0)
        return std::nullopt;
    int folder_fd = open_own_folder(path);
    if (folder_fd < 0)
        return std::nullopt;
    fchmod(folder_fd, 0700);
    int marker = open_marker(folder_fd, O_WRONLY | O_CREAT | O_EXCL);
    close(folder_fd);
    if (marker < 0)
        return std::nullopt;
    fd_write_all(marker, s_marker_text);   // a failed write is ignored: the folder is used all the same
    // Without the lock the folder still works; it is just not kept from another run's sweep.
    flock(marker, LOCK_EX | LOCK_NB);
    keep_marker(marker);
    return path;
}

const std::optional<std::string>& run_folder() {
    std::call_once(s_cell_once, [] {
        s_cell = run_folder_create();
        s_cell_filled.store(true, std::memory_order_release);
    });
    return s_cell;
}

// ---- removal ----

std::atomic<bool> s_removed{false};

} // namespace

std::string run_folder_prefix_for(std::string_view program_name) {
    std::string_view name = trim_white_space(program_name);
    while (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    name = trim_white_space(name);
    return "tarq-" + std::string(name.empty() ? "tarq-app" : name) + "-";
}

std::string run_folder_prefix() { return run_folder_prefix_for(tarq_program_name()); }

Text temp_file(std::string_view name, std::source_location loc) {
    if (!is_plain_name(name))
        fail("temp_file: give a plain name (no folders), got " + quote_text(name), loc);
    const auto& folder = run_folder();
    if (!folder)
        fail("temp_file: could not make a temp folder in " + utf8_lossy(temp_folder()), loc);
    return utf8_lossy((std::filesystem::path(*folder) / std::string(name)).string());
}

bool is_run_folder(const std::string& path) {
    int fd = open_own_folder(path);
    if (fd < 0)
        return false;
    bool marked = has_plain_marker(fd);
    close(fd);
    return marked;
}

void run_folder_remove() {
    if (!s_cell_filled.load(std::memory_order_acquire) || !s_cell)
        return;
    if (s_removed.exchange(true))
        return;
    keep_marker(-1);
    if (is_run_folder(*s_cell)) {
        std::error_code ignored;
        std::filesystem::remove_all(*s_cell, ignored);
    }
}

// ---- the sweep ----

void run_folders_sweep() {
    const std::string prefix = run_folder_prefix();
    const std::string own_pid = std::to_string(getpid());
    const std::string temp = temp_folder();
    DIR* listing = opendir(temp.c_str());
    if (!listing)
        return;
    while (dirent* entry = readdir(listing)) {
        std::string name = utf8_lossy(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        auto dash = rest.find('-');
        if (dash == std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos)
            continue;
        std::string_view pid = rest.substr(0, dash), stamp = rest.substr(dash + 1);
        if (pid == own_pid || !all_digits(pid) || !all_digits(stamp))
            continue;
        // Work on the raw entry name: the decoded one may differ from what is on disk.
        std::string path = (std::filesystem::path(temp) / entry->d_name).string();
        int folder_fd = open_own_folder(path);
        if (folder_fd < 0)
            continue;
        struct stat marker_st {};
        bool old_enough = fstatat(folder_fd, s_marker_name, &marker_st, AT_SYMLINK_NOFOLLOW) == 0
                          && S_ISREG(marker_st.st_mode)
                          && unix_now_ns() - (std::int64_t(marker_st.st_mtim.tv_sec) * 1'000'000'000
                                              + marker_st.st_mtim.tv_nsec)
                                 >= s_stale_after_ns;
        // A run that is still alive holds the lock, however old its marker.
        int marker = old_enough ? open_marker(folder_fd, O_RDONLY) : -1;
        close(folder_fd);
        if (marker < 0)
            continue;
        bool unlocked = flock(marker, LOCK_EX | LOCK_NB) == 0;
        close(marker);
        if (!unlocked)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    closedir(listing);
}

} // namespace tarq
