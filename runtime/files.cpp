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
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarq {
namespace {

// ---- helpers ----

// The message part of every failure about a path holding a NUL byte.
constexpr std::string_view s_nul_path = "path contains a NUL byte";

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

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

// ---- reading ----

// Error numbers of our own for read_regular_file, beside the system's.
constexpr int s_not_regular = -1; // a pipe, device or socket
constexpr int s_is_link = -2;     // a link where links are not followed

// The regular file opened for reading with its fstat; -1 for anything else or on any error, with
// the reason in `code`: the system's error number, EISDIR for a folder, or one of ours above.
int open_regular_file(std::string_view path, bool follow_links, struct stat& entry, int& code) {
    code = 0;
    auto os = os_path(path);
    if (!os) {
        code = EINVAL;
        return -1;
    }
    // Non-blocking open: a pipe with no writer must not hang the caller before fstat turns it away.
    int fd = ::open(os->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        code = errno == ELOOP && !follow_links ? s_is_link : errno;
        return -1;
    }
    if (::fstat(fd, &entry) != 0)
        code = errno;
    else if (!S_ISREG(entry.st_mode))
        code = S_ISDIR(entry.st_mode) ? EISDIR : s_not_regular;
    if (code != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole content of a regular file; nothing for anything else or on any error, with the reason
// in *error when asked for, as open_regular_file gives it.
std::optional<std::string> read_regular_file(std::string_view path, bool follow_links, int* error = nullptr) {
    int ignored = 0;
    int& code = error ? *error : ignored;
    struct stat entry;
    Fd fd(open_regular_file(path, follow_links, entry, code));
    if (fd.get() < 0)
        return std::nullopt;
    errno = 0;
    auto bytes = fd_read_all(fd.get(), entry);
    if (!bytes)
        code = errno ? errno : ENOMEM;   // no errno: the memory for the bytes ran out
    return bytes;
}

FileRead read_outcome(int code) { return code == ENOENT || code == ENOTDIR ? FileRead::Missing : FileRead::Unreadable; }

Text read_error_text(int code) {
    if (code == s_is_link)
        return "it is a symbolic link";
    if (code == s_not_regular)
        return "it is not a regular file";
    return os_error_text(code);
}

Text utf8_or_empty(std::optional<std::string> bytes) {
    return bytes && utf8_valid(*bytes) ? std::move(*bytes) : Text();
}

// ---- writing ----

// The temporary file could not be made for want of a right to write in the folder: the target
// itself may still take the bytes. Any other failure (a full disk, a file-size limit, an I/O
// error) is the caller's to hear, with the file as it was.
bool folder_refuses_new_files(int create_errno) { return create_errno == EACCES || create_errno == EPERM; }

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

bool delete_refused(std::string_view path, std::string_view target) {
    if (trim_white_space(path).empty() || has_parent_segment(path))
        return true;
    std::string_view last = target.substr(target.rfind('/') == std::string_view::npos ? 0 : target.rfind('/') + 1);
    if (last == "." || last == "..")
        return true;
    auto parts = path_components(target);
    if (parts.size() < 3)
        return true;
    if (parts == path_components(workspace_root()))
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

// The folders from the one being removed down to where the walk is, each as its name in its parent
// and its identity, so the way back up can be checked.
struct WalkLevel {
    std::string name;
    dev_t device;
    ino_t inode;
};

bool same_folder(int fd, const WalkLevel& level) {
    struct stat entry;
    return ::fstat(fd, &entry) == 0 && entry.st_dev == level.device && entry.st_ino == level.inode;
}

// Opens the folder entry `name` of the open folder without following a link; nullptr and errno.
DIR* open_subfolder(int parent_fd, const std::string& name) {
    int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        int code = errno;
        ::close(fd);
        errno = code;
    }
    return folder;
}

// Removes the folder `name` of the open parent with everything in it; the error text, else "".
// Only the folder being worked on is open (and its parent while climbing back), never one
// descriptor per level: a tree of any depth goes whole. Entries are unlinked without following
// them, and the climb back through ".." is checked against the folder it came from, so a folder
// moved meanwhile stops the walk instead of leading it elsewhere.
Text remove_folder_tree(int parent_fd, const std::string& name, const struct stat& top) {
    DIR* folder = open_subfolder(parent_fd, name);
    if (!folder)
        return errno == ENOENT ? Text() : os_error_text(errno);
    std::vector<WalkLevel> levels{{name, top.st_dev, top.st_ino}};
    if (!same_folder(::dirfd(folder), levels.back())) {
        ::closedir(folder);
        return "the folder was replaced while it was being deleted";
    }
    for (;;) {
        int fd = ::dirfd(folder);
        std::optional<std::string> subfolder;
        ::rewinddir(folder);
        while (dirent* entry = ::readdir(folder)) {
            std::string_view entry_name = entry->d_name;
            if (entry_name == "." || entry_name == "..")
                continue;
            if (::unlinkat(fd, entry->d_name, 0) == 0 || errno == ENOENT)
                continue;
            if (errno != EISDIR) {
                Text error = os_error_text(errno);
                ::closedir(folder);
                return error;
            }
            subfolder = std::string(entry_name);
            break;
        }
        if (subfolder) {
            struct stat entry;
            DIR* child = ::fstatat(fd, subfolder->c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
                             ? open_subfolder(fd, *subfolder)
                             : nullptr;
            if (!child) {
                Text error = errno == ENOENT ? Text() : os_error_text(errno);
                if (!error.empty()) {
                    ::closedir(folder);
                    return error;
                }
                continue;   // gone meanwhile
            }
            levels.push_back({*subfolder, entry.st_dev, entry.st_ino});
            ::closedir(folder);
            folder = child;
            if (!same_folder(::dirfd(folder), levels.back())) {
                ::closedir(folder);
                return "a folder was replaced while it was being deleted";
            }
            continue;
        }
        // This folder is empty now: climb to its parent and remove it there.
        if (levels.size() == 1) {
            ::closedir(folder);
            if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                return os_error_text(errno);
            return Text();
        }
        int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::closedir(folder);
        if (up < 0)
            return os_error_text(errno);
        WalkLevel done = std::move(levels.back());
        levels.pop_back();
        if (!same_folder(up, levels.back())) {
            ::close(up);
            return "a folder was moved while it was being deleted";
        }
        if (::unlinkat(up, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            Text error = os_error_text(errno);
            ::close(up);
            return error;
        }
        folder = ::fdopendir(up);
        if (!folder) {
            Text error = os_error_text(errno);
            ::close(up);
            return error;
        }
    }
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
    return path_is_folder(path) ? 0 : code;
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
    int code = 0;
    auto bytes = read_regular_file(path, true, &code);
    if (bytes)
        return utf8_valid(*bytes) ? FileText{FileRead::Ok, std::move(*bytes)} : FileText{FileRead::NotUtf8, {}};
    if (code == ENOENT || code == ENOTDIR)
        return {FileRead::Missing, {}};
    return {FileRead::Unreadable, {}};
}

FileBytes file_read_bytes(std::string_view path) {
    int code = 0;
    auto bytes = read_regular_file(path, false, &code);
    if (bytes)
        return {FileRead::Ok, std::move(*bytes), {}};
    return {read_outcome(code), {}, read_error_text(code)};
}

namespace {

// Reads what the regular file gives, up to `size` bytes, retrying interrupted reads; -1 on an error.
ssize_t read_some(int fd, char* into, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

bool files_same_bytes(std::string_view a, std::string_view b) {
    int code_a = 0, code_b = 0;
    struct stat entry_a, entry_b;
    Fd fd_a(open_regular_file(a, false, entry_a, code_a));
    Fd fd_b(open_regular_file(b, false, entry_b, code_b));
    if (fd_a.get() < 0 || fd_b.get() < 0)
        return fd_a.get() < 0 && fd_b.get() < 0 && read_outcome(code_a) == read_outcome(code_b);
    if (entry_a.st_size != entry_b.st_size)
        return false;
    // Two buffers per thread, reused, each starting a memory page: a read copies from the page
    // cache, and a destination a few bytes past a page start (as a fresh allocation tends to be)
    // makes that copy stall on every page.
    constexpr std::size_t chunk = 64 * 1024;
    struct PageAligned {
        void operator()(char* buffer) const { ::operator delete[](buffer, std::align_val_t{4096}); }
    };
    thread_local std::unique_ptr<char[], PageAligned> s_buffers(
        static_cast<char*>(::operator new[](2 * chunk, std::align_val_t{4096})));
    char* const into_a = s_buffers.get();
    char* const into_b = s_buffers.get() + chunk;
    const auto size = static_cast<std::uint64_t>(entry_a.st_size);
    std::uint64_t got = 0;
    for (;;) {
        const ssize_t n_a = read_some(fd_a.get(), into_a, chunk), n_b = read_some(fd_b.get(), into_b, chunk);
        if (n_a < 0 || n_b < 0)
            return n_a < 0 && n_b < 0;
        if (n_a != n_b || std::memcmp(into_a, into_b, static_cast<std::size_t>(n_a)) != 0)
            return false;
        got += static_cast<std::uint64_t>(n_a);
        // A regular file's read comes back short only at its end: at the size both had, that
        // saves the read that would find the end.
        if (n_a == 0 || (static_cast<std::size_t>(n_a) < chunk && got == size))
            return true;
    }
}

Text file_read_b64(std::string_view path) {
    auto bytes = read_regular_file(path, true);
    return bytes ? base64_encode(Base64::Standard, *bytes) : Text();
}

// ---- writing ----

Text try_file_write(std::string_view path, std::string_view text) {
    if (holds_nul(path))
        return "can't write file " + quote_text(path) + ": " + Text(s_nul_path);
    std::string target(path);
    int create_errno = 0;
    std::string error = replace_through_temp(target, temp_path_beside(target), text, {}, &create_errno);
    if (!error.empty() && folder_refuses_new_files(create_errno))
        error = rewrite_in_place(target, text);
    return error.empty() ? Text() : "can't write file " + quote_text(path) + ": " + Text(error);
}

Text try_save_b64(std::string_view path, std::string_view base64, std::optional<unsigned> mode) {
    auto decoded = base64_decode_strict(trim_white_space(base64));
    if (!decoded.error.empty())
        return "save_b64: not base64: " + decoded.error;
    if (holds_nul(path))
        return "save_b64 " + quote_text(path) + ": " + Text(s_nul_path);
    std::string target(path);
    Text error = replace_through_temp(target, temp_path_beside(target), decoded.bytes,
                                      ReplaceRule{.mode = mode ? std::optional<mode_t>(*mode) : std::nullopt, .sync = false,
                                                  .clear_stale_temp = false});
    return error.empty() ? Text() : "save_b64 " + Text(path) + ": " + error;
}

Text try_file_write_synced(std::string_view path, std::string_view text) {
    if (holds_nul(path))
        return "can't write file " + quote_text(path) + ": " + Text(s_nul_path);
    std::string target(path);
    std::string error = replace_through_temp(target, temp_path_beside(target), text,
                                             ReplaceRule{.mode = std::nullopt, .sync = true, .clear_stale_temp = true});
    return error.empty() ? Text() : "can't write file " + quote_text(path) + ": " + error;
}

void file_write(std::string_view path, std::string_view text, std::source_location loc) {
    if (Text error = try_file_write(path, text); !error.empty())
        fail(std::move(error), loc);
}

void save_b64(std::string_view path, std::string_view base64, std::optional<unsigned> mode, std::source_location loc) {
    if (Text error = try_save_b64(path, base64, mode); !error.empty())
        fail(std::move(error), loc);
}

// ---- moving and deleting ----

Text try_move_path(std::string_view from, std::string_view to) {
    if (holds_nul(from) || holds_nul(to))
        return "move_path " + quote_text(from) + " -> " + quote_text(to) + ": " + Text(s_nul_path);
    std::string destination(to);
    make_folders(parent_of(destination));
    if (::rename(std::string(from).c_str(), destination.c_str()) != 0)
        return "move_path " + Text(from) + " -> " + Text(to) + ": " + os_error_text(errno);
    return Text();
}

Text try_delete_path(std::string_view path) {
    if (holds_nul(path))
        return "delete_path: refusing to delete " + quote_text(path) + ": " + Text(s_nul_path);
    std::string_view target = final_name_path(path);
    if (delete_refused(path, target))
        return "delete_path: refusing to delete " + Text(path);
    auto failed = [&](const Text& error) { return "delete_path " + Text(path) + ": " + error; };
    // The last name is removed from its parent, so whatever it is (a link above all) is never followed.
    std::string parent = parent_of(target);
    std::string name(target.substr(target.rfind('/') + 1));
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0)
        return errno == ENOENT ? Text() : failed(os_error_text(errno));
    struct stat entry;
    if (::fstatat(parent_fd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Text() : failed(os_error_text(errno));
    if (S_ISDIR(entry.st_mode)) {
        Text error = remove_folder_tree(parent_fd.get(), name, entry);
        return error.empty() ? Text() : failed(error);
    }
    if (::unlinkat(parent_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return failed(os_error_text(errno));
    return Text();
}

void move_path(std::string_view from, std::string_view to, std::source_location loc) {
    if (Text error = try_move_path(from, to); !error.empty())
        fail(std::move(error), loc);
}

void delete_path(std::string_view path, std::source_location loc) {
    if (Text error = try_delete_path(path); !error.empty())
        fail(std::move(error), loc);
}

void file_delete(std::string_view path) {
    if (auto os = os_path(path))
        ::unlink(os->c_str());
}

FileStatus file_status(std::string_view path, bool follow_links) {
    FileStatus status;
    auto os = os_path(path);
    if (!os) {
        status.error = EINVAL;
        return status;
    }
    struct stat entry;
    if ((follow_links ? ::stat(os->c_str(), &entry) : ::lstat(os->c_str(), &entry)) != 0) {
        status.error = errno;
        return status;
    }
    status.kind = S_ISREG(entry.st_mode)   ? EntryKind::File
                  : S_ISDIR(entry.st_mode) ? EntryKind::Folder
                  : S_ISLNK(entry.st_mode) ? EntryKind::Link
                                           : EntryKind::Other;
    status.size = entry.st_size > 0 ? static_cast<std::uint64_t>(entry.st_size) : 0;
    status.mtime_seconds = entry.st_mtim.tv_sec;
    status.mtime_nanoseconds = entry.st_mtim.tv_nsec;
    return status;
}

bool path_exists(std::string_view path) {
    auto os = os_path(path);
    struct stat entry;
    return os && ::stat(os->c_str(), &entry) == 0;
}

std::optional<FileStamp> file_stamp(std::string_view path) {
    auto os = os_path(path);
    struct stat entry;
    if (!os || ::stat(os->c_str(), &entry) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(entry.st_size),
                     static_cast<std::int64_t>(entry.st_mtim.tv_sec) * 1'000'000'000 + entry.st_mtim.tv_nsec};
}

// ---- folders and listings ----

Text try_make_dir(std::string_view path) {
    if (holds_nul(path))
        return "make_dir " + quote_text(path) + ": " + Text(s_nul_path);
    if (int code = make_folders(std::string(path)))
        return "make_dir " + Text(path) + ": " + os_error_text(code);
    return Text();
}

void make_dir(std::string_view path, std::source_location loc) {
    if (Text error = try_make_dir(path); !error.empty())
        fail(std::move(error), loc);
}

std::vector<Text> list_dir(std::string_view folder) {
    auto os = os_path(folder);
    DIR* reader = os ? ::opendir(os->c_str()) : nullptr;
    if (!reader)
        return {};
    std::vector<Text> names;
    while (auto name = list_dir_next(reader))
        names.push_back(utf8_valid(*name) ? Text(*name) : utf8_lossy(*name));
    ::closedir(reader);
    std::sort(names.begin(), names.end());   // std::string compares bytes as unsigned
    return names;
}

namespace {

// How many folders of one walk stay open at once. A folder deeper than that is opened afresh from
// the root, so a tree of any depth is walked whole without running out of descriptors.
constexpr int s_open_levels = 32;

// A folder's entry as its listing gives it: the name and, when the file system tells, its kind.
struct ListedEntry {
    Text name;
    unsigned char type; // DT_REG, DT_DIR, DT_LNK... or DT_UNKNOWN
    bool operator<(const ListedEntry& other) const { return name < other.name; }
};

// Opens the entry `name` of the open folder as a folder, never through a link at it; -1 else.
int open_folder_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder below the root from the root down, one part at a time and never through a
// link, so no part of its path can be swapped for one on the way; -1 when it can't.
int open_below_root(const Text& root, std::string_view below) {
    auto os_root = os_path(root);
    int fd = os_root ? ::open(os_root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    Splitter parts(below, "/");
    while (auto part = parts.next()) {
        if (fd < 0)
            return -1;
        if (part->empty())
            continue;
        auto name = os_path(*part);
        int next = name ? open_folder_at(fd, name->c_str()) : -1;
        ::close(fd);
        fd = next;
    }
    return fd;
}

// What the entry is, not following a link at it: DT_DIR, DT_REG or DT_UNKNOWN for anything else.
unsigned char entry_type_at(int folder, const char* name) {
    struct stat entry;
    if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(entry.st_mode) ? DT_DIR : S_ISREG(entry.st_mode) ? DT_REG : DT_UNKNOWN;
}

struct FolderWalk {
    const Text& root;
    const std::function<void(const Text& relative, const Text& full)>& visit;
};

// Walks the open folder (taking it over) the way visit_files_below describes; `below` is its path
// below the root. Every subfolder is opened from this folder's descriptor (past the open levels,
// from the root down) without following a link, so a folder swapped for a link during the walk
// leads nowhere and no path needs a check.
void visit_open_folder(const FolderWalk& walk, int fd, const Text& below, const Text& prefix, int depth) {
    // Closed however the walk ends, a visitor that raises included.
    struct CloseFolder {
        void operator()(DIR* folder) const { ::closedir(folder); }
    };
    std::unique_ptr<DIR, CloseFolder> reader(::fdopendir(fd));
    if (!reader) {
        ::close(fd);
        return;
    }
    std::vector<ListedEntry> entries;
    while (dirent* entry = ::readdir(reader.get())) {
        std::string_view name = entry->d_name;
        // A name path_resolve would refuse lands on ".tarq-refused", never on the file itself;
        // list_dir's replaced form of a name that is not UTF-8 could name another entry.
        if (name.starts_with('.') || holds_refused_byte(name) || !utf8_valid(name))
            continue;
        entries.push_back({Text(name), entry->d_type});
    }
    std::sort(entries.begin(), entries.end());
    if (depth >= s_open_levels)
        reader.reset();
    const Text full_folder = walk.root + "/" + below;
    for (const ListedEntry& entry : entries) {
        const Text full = full_folder + "/" + entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN)
            type = reader ? entry_type_at(::dirfd(reader.get()), entry.name.c_str()) : entry_type_at(AT_FDCWD, full.c_str());
        if (type == DT_DIR) {
            const Text child = below + "/" + entry.name;
            int child_fd =
                reader ? open_folder_at(::dirfd(reader.get()), entry.name.c_str()) : open_below_root(walk.root, child);
            if (child_fd >= 0)
                visit_open_folder(walk, child_fd, child, prefix + entry.name + "/", depth + 1);
        } else if (type == DT_REG) {
            walk.visit(prefix + entry.name, full);
        }
    }
}

} // namespace

void visit_files_below(std::string_view folder, std::string_view prefix,
                       const std::function<void(const Text& relative, const Text& full)>& visit) {
    const Text root = workspace_root();
    const Text full = path_resolve(folder);
    const Text below = full.substr(std::min(full.size(), root.size() + 1));
    if (below.empty())
        return;   // "" names no folder below the root
    int fd = open_below_root(root, below);
    if (fd >= 0)
        visit_open_folder(FolderWalk{root, visit}, fd, below, Text(prefix), 0);
}

Text list_files_recursive(std::string_view folder, std::string_view prefix, Text listing) {
    visit_files_below(folder, prefix, [&](const Text& relative, const Text&) { listing.append(relative).append("\n"); });
    return listing;
}

// ---- time ----

Text temp_dir() { return utf8_lossy(temp_folder()); }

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
