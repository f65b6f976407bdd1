// The URL launcher on Linux: xdg-open started with posix_spawnp and reaped on a thread of its own.
#include "runtime/platform/launcher.h"

#include "runtime/platform/fs.h"
#include "runtime/platform/process.h"
#include "runtime/platform/threads.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarq {

namespace {

// Without a thread the started program stays a zombie until we end: waiting here could hold the
// caller for as long as it runs.
void reap_later(pid_t pid, const char* thread_name) {
    auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    thread_start_detached(reap, thread_name);
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!folder.empty() && ::access((std::string(folder) + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// A started program that nobody reads: its streams go nowhere, so it never holds a pipe of ours.
void streams_on_dev_null(SpawnSetup& setup) {
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
}

} // namespace

int open_url(std::string_view url) {
    auto argument = os_path(url);
    if (url.empty() || !argument || url.front() == '-')
        return EINVAL;
    SpawnSetup setup(POSIX_SPAWN_SETSID);
    if (setup.error())
        return setup.error();
    streams_on_dev_null(setup);
    char program[] = "xdg-open";
    char* argv[] = {program, argument->data(), nullptr};
    pid_t pid = -1;
    if (int error = posix_spawnp(&pid, program, setup.actions(), setup.attr(), argv, environ))
        return error;
    // Not a job: a browser that xdg-open hands over to may keep running for hours, and nobody waits
    // for its answer. The thread only keeps xdg-open from staying behind as a zombie.
    reap_later(pid, "tarq-open-url");
    return 0;
}

int open_program(std::string_view program, std::string_view folder, std::string_view console_wrapper) {
    auto path = os_path(program);
    auto where = os_path(folder);
    auto wrapper = os_path(console_wrapper);
    if (!path || !where || !wrapper || !program.starts_with('/'))
        return EINVAL;
    SpawnSetup setup(POSIX_SPAWN_SETSID);
    if (setup.error())
        return setup.error();
    streams_on_dev_null(setup);
    if (!where->empty())
        posix_spawn_file_actions_addchdir_np(setup.actions(), where->c_str());
    std::string terminal = "x-terminal-emulator", dash_e = "-e";
    const bool in_terminal = !wrapper->empty() && on_path(terminal);
    std::vector<char*> argv;
    if (in_terminal)
        argv = {terminal.data(), dash_e.data(), wrapper->data()};
    argv.push_back(path->data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Only the terminal is looked up on PATH; the program is named by its full path.
    const int error = in_terminal ? posix_spawnp(&pid, terminal.c_str(), setup.actions(), setup.attr(), argv.data(), environ)
                                  : posix_spawn(&pid, path->c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (error)
        return error;
    reap_later(pid, "tarq-open-app");
    return 0;
}

} // namespace tarq
