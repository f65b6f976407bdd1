// Programs started with posix_spawnp and read through two pipes drained together with poll.
#include "runtime/platform/process.h"

#include "runtime/numbers.h"
#include "runtime/platform/os_error.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarq {
namespace {

// How long the pipes are still read once the program has ended: enough for what it wrote last,
// short enough that a helper it left behind cannot hold the job.
constexpr std::chrono::milliseconds s_grace{250};
// Where no pidfd can be had, how often the program's end is looked for meanwhile.
constexpr int s_exit_check_ms = 50;

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Starts the program with the two pipes' writing ends as its fds 1 and 2; returns 0 or the error.
int spawn(const ProgramLaunch& launch, int out_write, int err_write, pid_t& pid) {
    std::vector<char*> argv;
    for (const auto& item : launch.argv)
        argv.push_back(const_cast<char*>(item.c_str()));
    argv.push_back(nullptr);
    const char* program = launch.argv.empty() ? "" : launch.argv.front().c_str();

    SpawnSetup setup(launch.own_group ? POSIX_SPAWN_SETPGROUP : 0);
    if (setup.error())
        return setup.error();
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), out_write, 1);
    posix_spawn_file_actions_adddup2(setup.actions(), err_write, 2);
    if (launch.folder)
        posix_spawn_file_actions_addchdir_np(setup.actions(), launch.folder->c_str());
    if (launch.own_group)
        posix_spawnattr_setpgroup(setup.attr(), 0);
    return posix_spawnp(&pid, program, setup.actions(), setup.attr(), argv.data(), environ);
}

} // namespace

SpawnSetup::SpawnSetup(short extra_flags) {
    if ((m_error = posix_spawn_file_actions_init(&m_actions)))
        return;
    m_have_actions = true;
    if ((m_error = posix_spawnattr_init(&m_attr)))
        return;
    m_have_attr = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &all);
    posix_spawnattr_setflags(&m_attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

SpawnSetup::~SpawnSetup() {
    if (m_have_attr)
        posix_spawnattr_destroy(&m_attr);
    if (m_have_actions)
        posix_spawn_file_actions_destroy(&m_actions);
}

ChildProgram::ChildProgram(const ProgramLaunch& launch) : m_folder(launch.folder) {
    // Close-on-exec, so programs that other threads start at the same time don't hold our pipes open.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        m_start_error = errno;
        return;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        m_start_error = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }
    m_out = out_pipe[0];
    m_err = err_pipe[0];
    m_start_error = spawn(launch, out_pipe[1], err_pipe[1], m_pid);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (m_start_error != 0) {
        m_pid = -1;
        close_pipes();
        return;
    }
    // The program is unreaped until reap(), so its id cannot name another process meanwhile.
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
}

std::string ChildProgram::start_error_text() const {
    if (m_start_error == 0)
        return std::string();
    // posix_spawn reports a failed change of folder with the same error as a missing program.
    if (m_folder) {
        struct stat entry;
        if (::stat(m_folder->c_str(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return "the folder " + quote_text(*m_folder) + " does not exist";
        if (::stat(m_folder->c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
            return "the folder " + quote_text(*m_folder) + " is not a folder";
    }
    return os_error_text(m_start_error);
}

ChildProgram::~ChildProgram() {
    close_pipes();
    close_fd(m_pidfd);
    if (m_pid > 0 && !m_reaped) {
        std::int64_t ignored;
        reap(ignored);
    }
}

void ChildProgram::close_pipes() {
    close_fd(m_out);
    close_fd(m_err);
}

bool ChildProgram::has_ended() {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
}

int ChildProgram::drain(std::string& out, std::string& err) {
    return drain_to([&](int stream, std::string_view bytes) { (stream == 1 ? out : err).append(bytes); });
}

int ChildProgram::drain_to(const std::function<void(int stream, std::string_view bytes)>& sink) {
    using Clock = std::chrono::steady_clock;
    pollfd fds[3] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}, {m_pidfd, POLLIN, 0}};
    char buffer[65536];
    std::optional<Clock::time_point> ended_at;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int timeout_ms = m_pidfd >= 0 ? -1 : s_exit_check_ms;
        if (ended_at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ended_at + s_grace - Clock::now());
            if (left.count() <= 0)
                break;
            timeout_ms = static_cast<int>(left.count());
        }
        int ready = poll(fds, 3, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            close_pipes();
            return error;
        }
        if (!ended_at && (fds[2].revents != 0 || (m_pidfd < 0 && has_ended()))) {
            ended_at = Clock::now();
            fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sink(i + 1, std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                // The last writer closed its end: this stream has ended.
                close_fd(i == 0 ? m_out : m_err);
                fds[i].fd = -1;
            } else if (errno != EINTR && errno != EAGAIN) {
                int error = errno;
                close_pipes();
                return error;
            }
        }
    }
    // Whatever still holds the writing ends gets a broken pipe from here on.
    close_pipes();
    return 0;
}

int ChildProgram::wait_ended() {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

int ChildProgram::reap(std::int64_t& exit_code) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        int error = errno;
        m_reaped = error == ECHILD; // nothing left to reap
        return error;
    }
    m_reaped = true;
    exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return 0;
}

int process_group_signal(pid_t group, int signal) {
    // kill() reads 0 and -1 as "our own group" and "every process we may signal".
    if (group <= 1)
        return EINVAL;
    return kill(-group, signal) == 0 ? 0 : errno;
}

} // namespace tarq
