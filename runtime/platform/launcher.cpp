// The URL launcher on Linux: xdg-open started with posix_spawnp and reaped on a thread of its own.
#include "runtime/platform/launcher.h"

#include "runtime/platform/fs.h"
#include "runtime/platform/process.h"
#include "runtime/platform/threads.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarq {

int open_url(std::string_view url) {
    auto argument = os_path(url);
    if (url.empty() || !argument || url.front() == '-')
        return EINVAL;
    SpawnSetup setup(POSIX_SPAWN_SETSID);
    if (setup.error())
        return setup.error();
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    char program[] = "xdg-open";
    char* argv[] = {program, argument->data(), nullptr};
    pid_t pid = -1;
    if (int error = posix_spawnp(&pid, program, setup.actions(), setup.attr(), argv, environ))
        return error;
    // Not a job: a browser that xdg-open hands over to may keep running for hours, and nobody waits
    // for its answer. This thread only keeps xdg-open from staying behind as a zombie.
    auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    // Without a thread it stays a zombie until we end: waiting here could hold the caller for as long
    // as the browser runs.
    thread_start_detached(reap, "tarq-open-url");
    return 0;
}

} // namespace tarq
