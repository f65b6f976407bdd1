// Stands in for xdg-open in tests: put first on PATH under that name, it appends each invocation's
// arguments, joined by tabs, as one line to the file TARQ_OPENER_LOG. With TARQ_OPENER_FACTS set it
// also appends how it was started: whether it leads its own session and where its streams point.
#include "runtime/entry.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void append_line(const char* path, const std::string& line) {
    // One write on an O_APPEND file, so lines of openers started at once never interleave.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        std::_Exit(2);
    std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::_Exit(2);
    ::close(fd);
}

// The arguments after the program name, from /proc (the runtime's entry takes none).
std::string arguments() {
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    std::string all;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    std::string joined;
    std::size_t at = all.find('\0');
    bool first = true;
    while (at != std::string::npos && at + 1 < all.size()) {
        std::size_t end = all.find('\0', at + 1);
        joined += (first ? "" : "\t") + all.substr(at + 1, end - at - 1);
        first = false;
        at = end;
    }
    return joined;
}

bool is_dev_null(int fd) {
    struct stat stream, null;
    return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null) == 0 && stream.st_rdev == null.st_rdev
        && S_ISCHR(stream.st_mode);
}

} // namespace

void tarq_main() {
    const char* log = std::getenv("TARQ_OPENER_LOG");
    if (!log || !*log)
        std::_Exit(2);
    if (const char* facts = std::getenv("TARQ_OPENER_FACTS"); facts && *facts) {
        std::string line = ::getsid(0) == ::getpid() ? "own-session" : "caller-session";
        for (int fd = 0; fd <= 2; ++fd)
            line += is_dev_null(fd) ? " null" : " other";
        append_line(facts, line);
    }
    append_line(log, arguments());
}
