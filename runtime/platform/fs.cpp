// Path handover, the temp folder, whole writes and reads, and the temporary-file-then-rename write.
#include "runtime/platform/fs.h"

#include "runtime/utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarq {

std::optional<std::string> os_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

std::string_view final_name_path(std::string_view path) {
    for (;;) {
        if (path.size() > 1 && path.ends_with('/'))
            path.remove_suffix(1);
        else if (path.size() > 2 && path.ends_with("/."))
            path.remove_suffix(1);
        else if (path == "/.")
            return "/";
        else
            return path;
    }
}

std::string temp_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

Fd::~Fd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string Fd::close() {
    int fd = m_fd;
    m_fd = -1;
    // Linux frees the descriptor even when close reports EINTR; retrying would close a stranger's.
    return ::close(fd) != 0 && errno != EINTR ? os_error_text(errno) : std::string();
}

std::string fd_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error_text(errno);
        if (n == 0)
            return "failed to write whole buffer";
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::string();
}

namespace {

// Reads from where the descriptor stands to its end into one allocation of the expected size and
// one byte more; the file may still have grown or shrunk since its size was taken. A regular
// file's read comes back short only at its end, so there a short read saves the read that would
// find the end; anything else (a pipe, a file under /proc) is read until a read gives nothing.
std::optional<std::string> read_to_end(int fd, std::size_t expected, bool short_read_ends) {
    try {
        std::string bytes(expected + 1, '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::size_t asked = bytes.size() - got;
            ssize_t n = ::read(fd, bytes.data() + got, asked);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
            if (n == 0 || (short_read_ends && static_cast<std::size_t>(n) < asked)) {
                bytes.resize(got);
                return bytes;
            }
        }
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return bytes;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> fd_read_all(int fd) {
    struct stat entry;
    if (::fstat(fd, &entry) != 0)
        return read_to_end(fd, 0, false);
    return fd_read_all(fd, entry);
}

std::optional<std::string> fd_read_all(int fd, const struct stat& entry) {
    // Files under /proc report no size; theirs is found by reading.
    const bool sized = S_ISREG(entry.st_mode) && entry.st_size > 0;
    return read_to_end(fd, sized ? static_cast<std::size_t>(entry.st_size) : 0, sized);
}

std::string temp_path_beside(std::string_view target) {
    static std::atomic<std::uint64_t> s_counter{0};
    auto slash = target.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    std::string path(folder);
    path += '.';
    path += utf8_lossy(name);
    path += ".tarq-";
    path += std::to_string(::getpid());
    path += '-';
    path += std::to_string(s_counter.fetch_add(1));
    path += ".tmp";
    return path;
}

namespace {

// A new file only: neither an existing file nor a link planted at the name is ever opened.
int create_new_file(const std::string& path, mode_t mode) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

} // namespace

std::string replace_through_temp(const std::string& target, const std::string& temp, std::string_view bytes,
                                 const ReplaceRule& rule, int* create_errno) {
    if (create_errno)
        *create_errno = 0;
    // A rewritten script stays executable and a private file stays private.
    std::optional<mode_t> mode = rule.mode;
    struct stat existing;
    if (!mode && ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;
    // Created no wider than it ends up, so the content is never readable by more than it will be.
    mode_t create_mode = mode ? *mode : 0666;
    int raw = create_new_file(temp, create_mode);
    if (raw < 0 && errno == EEXIST && rule.clear_stale_temp) {
        // Left by a crashed earlier run with our process id; unlink removes a link, not its target.
        ::unlink(temp.c_str());
        raw = create_new_file(temp, create_mode);
    }
    if (raw < 0) {
        if (create_errno)
            *create_errno = errno;
        return os_error_text(errno);
    }
    Fd fd(raw);
    // The umask may have taken bits the old file had.
    std::string error = mode && ::fchmod(fd.get(), *mode) != 0 ? os_error_text(errno) : std::string();
    if (error.empty())
        error = fd_write_all(fd.get(), bytes);
    if (error.empty() && rule.sync && ::fsync(fd.get()) != 0)
        error = os_error_text(errno);
    std::string close_error = fd.close();
    if (error.empty())
        error = close_error;
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        error = os_error_text(errno);
    if (!error.empty())
        ::unlink(temp.c_str());
    return error;
}

std::string rewrite_in_place(const std::string& target, std::string_view bytes) {
    // No O_TRUNC: the old bytes stay until the new ones are sure to fit.
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return os_error_text(errno);
    struct stat entry;
    if (::fstat(fd.get(), &entry) != 0)
        return os_error_text(errno);
    if (!S_ISREG(entry.st_mode))
        return "not a regular file";
    if (!bytes.empty()) {
        int code;
        do
            code = ::posix_fallocate(fd.get(), 0, off_t(bytes.size()));
        while (code == EINTR);
        if (code != 0)
            return os_error_text(code);
    }
    std::string error = fd_write_all(fd.get(), bytes);
    if (error.empty() && ::ftruncate(fd.get(), off_t(bytes.size())) != 0)
        error = os_error_text(errno);
    if (error.empty() && ::fsync(fd.get()) != 0)
        error = os_error_text(errno);
    std::string close_error = fd.close();
    return error.empty() ? close_error : error;
}

} // namespace tarq
