// Co-Op members as real Studio processes under one Xvfb of the fixture's own.
#include "tests/support/coop_members.h"

#include "studio/sync/path_filter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarq::testing {

namespace fs = std::filesystem;

// Runs a virtual X display and any number of Studio processes on it, and starts, watches, kills
// and reaps them by index. The constructor forks Xvfb and blocks until it reports its display
// number, which each later start passes on as DISPLAY. A member must be added before it is
// started, and its index stays valid because members are not removed. The pid ties the calls
// together: it is above 0 from a start until running() or kill9() has reaped the process, and -1
// otherwise.
CoopMembers::CoopMembers(LocalCore& core) : m_core(core) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    m_xvfb = fork();
    if (m_xvfb < 0)
        throw std::runtime_error("fork failed");
    if (m_xvfb == 0) {
        // A process group of its own keeps signals sent to the test's group, such as Ctrl-C in a
        // terminal, away from Xvfb.
        setpgid(0, 0);
        close(pipe_fds[0]);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        // The write end stays open across exec, so Xvfb can be given it by number.
        const std::string fd = std::to_string(pipe_fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // With this copy open, the read below would never see end of file if Xvfb died, and would
    // block for good.
    close(pipe_fds[1]);
    // Xvfb writes the display number it took once it listens.
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_fds[0]);
    if (number.empty()) {
        // The destructor does not run for a constructor that throws, so the child is ended and
        // reaped here.
        kill(m_xvfb, SIGKILL);
        waitpid(m_xvfb, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    m_display = ":" + number;
}

CoopMembers::~CoopMembers() {
    // Members go first, while their display still exists.
    for (std::size_t i = 0; i < m_members.size(); ++i)
        kill9(i);
    if (m_xvfb > 0) {
        kill(m_xvfb, SIGKILL);
        waitpid(m_xvfb, nullptr, 0);
    }
}

std::size_t CoopMembers::add(const std::string& email) {
    Member member{std::make_unique<StudioSession>(m_core), email};
    member.session->sign_in(email);
    // May move the members in memory: a reference from email() does not outlast this, while one
    // from session() does, as the session is held by pointer.
    m_members.push_back(std::move(member));
    return m_members.size() - 1;
}

void CoopMembers::start(std::size_t index, UiRunOptions options) {
    Member& member = m_members.at(index);
    // running() also reaps a Studio that ended by itself, which is what lets it be started again.
    if (member.pid > 0 && running(index))
        throw std::runtime_error("member " + std::to_string(index) + " runs already");
    options.env["DISPLAY"] = m_display;
    member.pid = member.session->start(options, member.session->folder() / "stderr.txt");
}

void CoopMembers::kill9(std::size_t index) {
    Member& member = m_members.at(index);
    // More than a shortcut: kill() with -1 would signal every process the user may signal, and
    // with 0 the test's own group.
    if (member.pid <= 0)
        return;
    kill(member.pid, SIGKILL);
    waitpid(member.pid, nullptr, 0);
    member.pid = -1;
}

bool CoopMembers::running(std::size_t index) {
    Member& member = m_members.at(index);
    if (member.pid <= 0)
        return false;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the process lives. An exit code of 3 is stored as 3, an
    // end by SIGSEGV (11) as 128 + 11 = 139.
    if (waitpid(member.pid, &status, WNOHANG) == member.pid) {
        member.last_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        member.pid = -1;
        return false;
    }
    return true;
}

std::string CoopMembers::err(std::size_t index) const {
    return read_file(m_members.at(index).session->folder() / "stderr.txt");
}

std::map<std::string, std::string> CoopMembers::files(std::size_t index, const std::string& project) const {
    std::map<std::string, std::string> out;
    const fs::path top = fs::path(root(index)) / project;
    std::error_code error;
    // is_directory follows links, so the link check has to come first.
    if (fs::is_symlink(top, error) || !fs::is_directory(top, error))
        return out;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string path = fs::relative(it->path(), top).generic_string();
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            // Only the top ".tarq" is cut off here; a deeper one is walked and left to the path
            // filter.
            if (path == ".tarq")
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && studio::sync_path_allowed(path))
            out[path] = read_file(it->path());
    }
    return out;
}

bool CoopMembers::wait_until(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the time, so even 0 seconds gives it one check, and one more
    // follows the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace tarq::testing
