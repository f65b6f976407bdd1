#pragma once
// The Linux side of files and paths: how a path text is handed to the system, the temp folder, and
// the few descriptor-level steps every writer and reader of the runtime shares (whole writes, whole
// reads, a temporary file renamed over its target). Any thread.
#include "runtime/platform/os_error.h"
#include "runtime/text.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

struct stat;

namespace tarq {

// The path as the system takes it, or nothing when it holds a NUL byte: the system would stop
// reading at the NUL and act on another path.
std::optional<std::string> os_path(std::string_view path);

// The path with trailing "/" and "/." dropped, so that its last part names the entry itself:
// "p/link/./" and "p/link//." both end at "link", never inside the folder a link points to.
std::string_view final_name_path(std::string_view path);

// The system's temp folder: TMPDIR when set and not empty, else "/tmp"; no "/" is added.
std::string temp_folder();

// An open descriptor, closed when the object goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now; the error text of a failed close, else "".
    std::string close();

private:
    int m_fd;
};

// Writes every byte, retrying interrupted and short writes; the error text, else "". A write
// that makes no progress is "failed to write whole buffer".
std::string fd_write_all(int fd, std::string_view bytes);
// Reads the open file from where it stands to its end, taking its reported size as the first
// guess (files under /proc report none); nothing on a read error or when memory runs out.
std::optional<std::string> fd_read_all(int fd);
// As fd_read_all, for a descriptor whose fstat the caller already holds.
std::optional<std::string> fd_read_all(int fd, const struct stat& entry);

// "." + the target's file name + ".tarq-" + this process's id + "-" + n + ".tmp", in the target's
// folder: the name of a write's temporary file. n comes from one process-wide counter, so two
// writes of one target at the same time (two threads) never share a temporary file.
std::string temp_path_beside(std::string_view target);

struct ReplaceRule {
    // The new file's exact mode; without one it takes the mode of the regular file it replaces
    // (0666 less the umask for a new file).
    std::optional<mode_t> mode;
    bool sync = false;              // fsync before the rename
    bool clear_stale_temp = true;   // a leftover temporary name of ours is removed (never followed)
};

// Writes the bytes to a new temporary file (created exclusively, never through a link) and
// renames it over the target; the error text, else "". A temporary file this call made is gone
// afterwards either way, and on any failure the target is as it was. When the temporary file could
// not be created at all, *create_errno (when given) gets the reason; else it is set to 0.
std::string replace_through_temp(const std::string& target, const std::string& temp, std::string_view bytes,
                                 const ReplaceRule& rule = {}, int* create_errno = nullptr);

// Rewrites the target in place, for a folder where no temporary file can be made: the new size is
// reserved first (posix_fallocate), so a full disk or a file-size limit fails before any byte of
// the target changes. The error text, else "". Never writes through a link.
std::string rewrite_in_place(const std::string& target, std::string_view bytes);

} // namespace tarq
