// The file built-ins over POSIX calls. Writes go through a fresh temporary file beside the target
// and a rename, and never through a link; reads turn every failure into the empty text.
// Sections: helpers · reading · writing · moving and deleting · folders and listings · time
#include "runtime/files.h"

#include "runtime/base64_decode.h"
#include "runtime/failure.h"
#include "runtime/hash.h"
#include "runtime/numbers.h"
#include "runtime/platform/fs.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarq {
namespace {

// ---- helpers ----

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now; the error text of a failed close, else "".
    Text close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) != 0 && errno != EINTR ? os_error_text(errno) : Text();
    }

private:
    int m_fd;
};

// The text of an errno-style failure for a path the system cannot take.
Text nul_path_error() { return os_error_text(EINVAL); }

// The path without trailing "/" (the root stays "/").
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

// The folder part of a path ("" when it has none).
std::string parent_of(std::string_view path) {
    path = without_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    return std::string(without_trailing_slashes(path.substr(0, slash == 0 ? 1 : slash)));
}

bool is_folder_following_links(const std::string& path) {
    struct stat entry;
    return ::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// ---- reading ----

// The whole content of a regular file; nothing for anything else or on any error.
std::optional<std::string> read_regular_file(std::string_view path, bool follow_links) {
    auto os = os_path(path);
    if (!os)
        return std::nullopt;
    // Non-blocking open: a pipe with no writer must not hang the caller before fstat turns it away.
    Fd fd(::open(os->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
    struct stat entry;
    if (fd.get() < 0 || ::fstat(fd.get(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return std::nullopt;
    try {
        // One allocation of the reported size; the file may still have grown or shrunk since.
        std::string bytes(static_cast<std::size_t>(entry.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < bytes.size()) {
            bytes.resize(got);
            return bytes;
        }
        // Read on to the end: some files (those under /proc) report no size at all.
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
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

Text utf8_or_empty(std::optional<std::string> bytes) {
    return bytes && utf8_valid(*bytes) ? std::move(*bytes) : Text();
}

// ---- writing ----

std::atomic<std::uint64_t> s_save_counter{0};

// "." + name + ".tarq-" + pid + suffix + ".tmp", in the target's folder.
std::string temp_path_beside(std::string_view target, std::string_view suffix) {
    auto slash = target.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    std::string path(folder);
    path += '.';
    path += utf8_lossy(name);
    path += ".tarq-";
    path += std::to_string(::getpid());
    path += suffix;
    path += ".tmp";
    return path;
}

// Writes every byte; the error text, else "".
Text write_all(int fd, std::string_view bytes) {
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
    return Text();
}

// A new file only: neither an existing file nor a link planted at the name is ever opened.
int create_new_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

enum class StaleTemp { Remove, Keep };

// Writes the bytes to a new temporary file and renames it over the target; the error text, else
// "". A temporary file this call made is gone afterwards either way.
Text replace_through_temp(const std::string& target, const std::string& temp, std::string_view bytes,
                          StaleTemp stale) {
    int raw = create_new_file(temp);
    if (raw < 0 && errno == EEXIST && stale == StaleTemp::Remove) {
        // Left by a crashed earlier run with our process id; unlink removes a link, not its target.
        ::unlink(temp.c_str());
        raw = create_new_file(temp);
    }
    if (raw < 0)
        return os_error_text(errno);
    Fd fd(raw);
    Text error = write_all(fd.get(), bytes);
    Text close_error = fd.close();
    if (error.empty())
        error = close_error;
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        error = os_error_text(errno);
    if (!error.empty())
        ::unlink(temp.c_str());
    return error;
}

// The target opened as it stands; a link there fails instead of being written through.
Text write_direct(const std::string& target, std::string_view bytes) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return os_error_text(errno);
    Text error = write_all(fd.get(), bytes);
    Text close_error = fd.close();
    return error.empty() ? close_error : error;
}

// ---- moving and deleting ----

// The path's components as the system reads them: a leading "/" or ".", then every name; empty
// parts and later "." parts do not count.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.starts_with('/'))
        parts.push_back("/");
    else if (path == "." || path.starts_with("./"))
        parts.push_back(".");
    Splitter names(path, "/");
    while (auto name = names.next())
        if (!name->empty() && *name != ".")
            parts.push_back(*name);
    return parts;
}

bool has_parent_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool delete_refused(std::string_view path) {
    if (trim_white_space(path).empty() || !os_path(path) || has_parent_segment(path))
        return true;
    auto parts = path_components(path);
    if (parts.size() < 3)
        return true;
    if (auto home = home_from_env()) {
        // An empty home has no components, so it matches nothing and guards nothing.
        auto home_parts = path_components(*home);
        if (parts == home_parts)
            return true;
        parts.pop_back();
        if (parts == home_parts)
            return true;
    }
    return false;
}

// Empties the open folder and closes it. Entries are unlinked without following them; only what
// opens as a real folder (O_NOFOLLOW) is descended into, so a link swapped in meanwhile is not.
void remove_folder_contents(int folder_fd) {
    DIR* folder = ::fdopendir(folder_fd);
    if (!folder) {
        ::close(folder_fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    for (const auto& name : names) {
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        int child = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            remove_folder_contents(child);
        ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(folder);
}

// ---- folders and listings ----

// Makes the folder and its missing parents; 0 or the errno of the step that failed.
int make_folders(const std::string& path) {
    if (path.empty())
        return 0;
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    int code = errno;
    if (code == ENOENT) {
        std::string parent = parent_of(path);
        if (parent.empty() || parent == path)
            return code;
        if (int parent_code = make_folders(parent))
            return parent_code;
        if (::mkdir(path.c_str(), 0777) == 0)
            return 0;
        code = errno;
    }
    return is_folder_following_links(path) ? 0 : code;
}

// The next entry name other than "." and ".."; nothing at the end or on a read error.
std::optional<std::string_view> list_dir_next(DIR* folder) {
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            return name;
    }
    return std::nullopt;
}

} // namespace

// ---- reading ----

Text file_read_text(std::string_view path) { return utf8_or_empty(read_regular_file(path, false)); }

Text file_read_utf8(std::string_view path) { return utf8_or_empty(read_regular_file(path, true)); }

FileText file_read_utf8_checked(std::string_view path) {
    auto bytes = read_regular_file(path, true);
    if (bytes)
        return utf8_valid(*bytes) ? FileText{FileRead::Ok, std::move(*bytes)} : FileText{FileRead::NotUtf8, {}};
    // Asked after the read failed, so an ordinary file never pays for a second system call.
    auto os = os_path(path);
    struct stat entry;
    if (os && ::stat(os->c_str(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return {FileRead::Missing, {}};
    return {FileRead::Unreadable, {}};
}

Text file_read_b64(std::string_view path) {
    auto bytes = read_regular_file(path, true);
    return bytes ? base64_encode(Base64::Standard, *bytes) : Text();
}

// ---- writing ----

void file_write(std::string_view path, std::string_view text, std::source_location loc) {
    auto target = os_path(path);
    if (!target)
        fail("can't write file " + quote_text(path) + ": " + nul_path_error(), loc);
    if (replace_through_temp(*target, temp_path_beside(*target, ""), text, StaleTemp::Remove).empty())
        return;
    // The temporary file could not be made or renamed (a folder in its way, a full or read-only
    // folder): the target itself may still take the bytes.
    Text error = write_direct(*target, text);
    if (!error.empty())
        fail("can't write file " + quote_text(path) + ": " + error, loc);
}

void save_b64(std::string_view path, std::string_view base64, std::source_location loc) {
    auto decoded = base64_decode_strict(trim_white_space(base64));
    if (!decoded.error.empty())
        fail("save_b64: not base64: " + decoded.error, loc);
    auto target = os_path(path);
    if (!target)
        fail("save_b64 " + Text(path) + ": " + nul_path_error(), loc);
    // A number of our own per call, so concurrent saves of one target never share a temporary file.
    auto suffix = "-" + std::to_string(s_save_counter.fetch_add(1));
    Text error = replace_through_temp(*target, temp_path_beside(*target, suffix), decoded.bytes, StaleTemp::Keep);
    if (!error.empty())
        fail("save_b64 " + Text(path) + ": " + error, loc);
}

// ---- moving and deleting ----

void move_path(std::string_view from, std::string_view to, std::source_location loc) {
    auto source = os_path(from);
    auto destination = os_path(to);
    auto failed = [&](const Text& error) {
        fail("move_path " + Text(from) + " -> " + Text(to) + ": " + error, loc);
    };
    if (!source || !destination)
        failed(nul_path_error());
    make_folders(parent_of(*destination));
    if (::rename(source->c_str(), destination->c_str()) != 0)
        failed(os_error_text(errno));
}

void delete_path(std::string_view path, std::source_location loc) {
    if (delete_refused(path))
        fail("delete_path: refusing to delete " + Text(path), loc);
    // Without a trailing "/", which would make the system follow a link at the end of the path.
    std::string target(without_trailing_slashes(path));
    struct stat entry;
    if (::stat(target.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode) || is_link(target)) {
        ::unlink(target.c_str());
        return;
    }
    int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        remove_folder_contents(folder);
    ::rmdir(target.c_str());
}

void file_delete(std::string_view path) {
    if (auto os = os_path(path))
        ::unlink(os->c_str());
}

bool path_exists(std::string_view path) {
    auto os = os_path(path);
    struct stat entry;
    return os && ::stat(os->c_str(), &entry) == 0;
}

// ---- folders and listings ----

void make_dir(std::string_view path, std::source_location loc) {
    auto os = os_path(path);
    if (!os)
        fail("make_dir " + Text(path) + ": " + nul_path_error(), loc);
    if (int code = make_folders(*os))
        fail("make_dir " + Text(path) + ": " + os_error_text(code), loc);
}

std::vector<Text> list_dir(std::string_view folder) {
    auto os = os_path(folder);
    DIR* reader = os ? ::opendir(os->c_str()) : nullptr;
    if (!reader)
        return {};
    std::vector<Text> names;
    while (auto name = list_dir_next(reader))
        names.push_back(utf8_lossy(*name));
    ::closedir(reader);
    std::sort(names.begin(), names.end());   // std::string compares bytes as unsigned
    return names;
}

Text list_files_recursive(std::string_view folder, std::string_view prefix, Text listing) {
    if (!path_free_of_links(folder))
        return listing;
    for (const auto& name : list_dir(path_resolve(folder))) {
        if (name.starts_with('.'))
            continue;
        Text child = Text(folder) + "/" + name;
        Text full = path_resolve(child);
        if (is_link(full))
            continue;
        if (is_folder(full))
            listing = list_files_recursive(child, Text(prefix) + name + "/", std::move(listing));
        else if (is_plain_file(full))
            listing.append(prefix).append(name).append("\n");
    }
    return listing;
}

// ---- time ----

Text temp_dir() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? utf8_lossy(folder) : Text("/tmp");
}

double now_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return unix_seconds(now.tv_sec, now.tv_nsec);
}

double unix_seconds(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0)
        return 0.0;
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds / 100 * 100) / 1e9;
}

} // namespace tarq
