// Terminal sessions: starting a program on a pseudo-terminal, the reader thread, writing to the
// program without ever waiting, resizing, closing, and the map of live sessions.
// Sections: descriptors · writer · starting · reader thread · sessions · sizes
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/failure.h"
#include "runtime/platform/os_error.h"
#include "runtime/platform/process.h"
#include "runtime/repaint.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarq {
namespace {

// ---- descriptors ----

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reaps the child, waiting when `flags` is 0. True once it is reaped (or no longer ours to reap).
bool reap_child(int child, int flags) {
    for (;;) {
        pid_t got = ::waitpid(child, nullptr, flags);
        if (got < 0 && errno == EINTR)
            continue;
        return got != 0;
    }
}

// A descriptor (close-on-exec) that becomes readable when the process exits; -1 on kernels without
// one. Through syscall: this glibc's header declares pidfd_open without C linkage.
int open_pidfd(int pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0u);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// ---- ending a session ----

// How long the programs of a closed terminal get to end on a hang-up before they are killed.
constexpr auto kHangupGrace = std::chrono::milliseconds(300);

// The session of a /proc/<pid>/stat line: the sixth field, counted after the name in parentheses,
// which may hold spaces and parentheses itself. -1 when the line is not one.
pid_t session_of_stat(std::string_view stat) {
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return -1;
    std::string_view rest = stat.substr(close + 1);
    // state, parent, group, session
    for (int field = 0; field < 4; ++field) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return -1;
        rest = rest.substr(start);
        if (field == 3)
            break;
        std::size_t end = rest.find(' ');
        if (end == std::string_view::npos)
            return -1;
        rest = rest.substr(end);
    }
    pid_t session = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), session);
    return error == std::errc() && end != rest.data() ? session : -1;
}

// The processes of session `session`, as /proc lists them now.
std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        std::string_view name = entry->d_name;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;   // it ended meanwhile
        char stat[512];
        ssize_t got = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (got > 0 && session_of_stat(std::string_view(stat, std::size_t(got))) == session)
            members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// Hangs up every process of the terminal's session (background jobs too, stopped ones woken so they
// see it), then kills what is left after the grace. The wait runs on a thread of its own, so closing
// never holds the window. Pidfds name the processes found, so a number taken over meanwhile by
// another program is never signalled; the second look catches what was started during the grace.
// Processes that left the session (setsid) are not found.
void end_session(pid_t session) {
    if (session <= 1 || session == ::getsid(0))
        return;
    std::vector<int> handles;
    for (pid_t pid : session_members(session)) {
        int handle = open_pidfd(pid);
        if (handle < 0)
            continue;
        ::syscall(SYS_pidfd_send_signal, handle, SIGHUP, nullptr, 0u);
        ::syscall(SYS_pidfd_send_signal, handle, SIGCONT, nullptr, 0u);
        handles.push_back(handle);
    }
    std::thread([session, handles = std::move(handles)] {
        std::this_thread::sleep_for(kHangupGrace);
        for (int handle : handles) {
            ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0u);
            ::close(handle);
        }
        for (pid_t pid : session_members(session))
            if (int handle = open_pidfd(pid); handle >= 0) {
                ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0u);
                ::close(handle);
            }
    }).detach();
}

} // namespace

// ---- writer ----

// Owns the master side. Writes go through a capped queue on the non-blocking master, so a program
// that stops reading never stalls the window; the reader thread finishes the queue when room appears.
class TerminalWriter {
public:
    TerminalWriter(int master, int wake) : m_master(master), m_wake(wake) {}
    ~TerminalWriter() {
        close_fd(m_master);
        close_fd(m_wake);
    }
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    void send(std::string_view bytes) {
        std::lock_guard lock(m_mutex);
        if (m_master < 0 || bytes.empty() || queued() + bytes.size() > kTerminalWriteQueueCap)
            return;   // a half-written key sequence or paste would be worse than none
        m_queue.append(bytes);
        drain_locked();
        if (queued() > 0)
            wake();   // the reader thread waits for room and writes the rest
    }

    void drain() {
        std::lock_guard lock(m_mutex);
        drain_locked();
    }

    // Read without the lock by the reader thread to decide whether to wait for room.
    std::size_t pending() const { return m_pending.load(std::memory_order_relaxed); }

    void resize(TerminalSize size) {
        std::lock_guard lock(m_mutex);
        if (m_master < 0)
            return;
        winsize ws{};
        ws.ws_row = size.rows;
        ws.ws_col = size.cols;
        ::ioctl(m_master, TIOCSWINSZ, &ws);
    }

    // The terminal's foreground process group, 0 when there is none.
    pid_t foreground_group() {
        std::lock_guard lock(m_mutex);
        pid_t group = m_master >= 0 ? ::tcgetpgrp(m_master) : -1;
        return group > 0 ? group : 0;
    }

    // Closes the master and tells the reader thread to end.
    void close() {
        std::lock_guard lock(m_mutex);
        close_fd(m_master);
        m_queue.clear();
        m_head = 0;
        m_pending.store(0, std::memory_order_relaxed);
        m_closed.store(true);
        wake();
    }

    bool closed() const { return m_closed.load(); }
    int wake_fd() const { return m_wake; }

private:
    std::size_t queued() const { return m_queue.size() - m_head; }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(m_wake, &one, sizeof one);
    }

    void drain_locked() {
        while (m_master >= 0 && queued() > 0) {
            ssize_t wrote = ::write(m_master, m_queue.data() + m_head, queued());
            if (wrote > 0) {
                m_head += static_cast<std::size_t>(wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            m_head = m_queue.size();   // the program's side is gone; nothing more will be taken
        }
        if (queued() == 0) {
            m_queue.clear();
            m_head = 0;
        } else if (m_head > m_queue.size() / 2) {
            m_queue.erase(0, m_head);
            m_head = 0;
        }
        m_pending.store(queued(), std::memory_order_relaxed);
    }

    std::mutex m_mutex;
    int m_master;
    int m_wake;   // eventfd the reader thread polls
    std::string m_queue;
    std::size_t m_head = 0;
    std::atomic<std::size_t> m_pending{0};
    std::atomic<bool> m_closed{false};
};

namespace {

// ---- starting ----

struct Started {
    int master = -1;
    int child = -1;
    Text failure;
};

bool names_variable(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

// This process's environment with the terminal's own TERM and COLORTERM.
std::vector<std::string> terminal_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        if (!names_variable(text, "TERM") && !names_variable(text, "COLORTERM"))
            env.emplace_back(text);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("COLORTERM=truecolor");
    return env;
}

// Starts the program as the leader of a new session whose controlling terminal is the slave side, so
// it gets the terminal's signals and job control works inside it. 0 or the error number.
int spawn_on_terminal(const char* slave_name, std::string_view program, const std::vector<Text>& args,
                      std::string_view cwd, pid_t& child) {
    std::vector<std::string> argv_text{std::string(program)};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env = terminal_environment();
    std::vector<char*> argv, envp;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string folder(cwd);

    SpawnSetup setup(POSIX_SPAWN_SETSID);
    if (setup.error())
        return setup.error();
    // Opened after the new session is made and without O_NOCTTY: it becomes the controlling terminal.
    posix_spawn_file_actions_addopen(setup.actions(), 0, slave_name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), 0, 1);
    posix_spawn_file_actions_adddup2(setup.actions(), 0, 2);
    // Nothing of ours leaks into the program: not the window's sockets, not other terminals.
    posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(setup.actions(), folder.c_str());
    const char* name = argv_text.front().c_str();
    return *name ? ::posix_spawnp(&child, name, setup.actions(), setup.attr(), argv.data(), envp.data()) : ENOENT;
}

Started start_program(std::string_view program, const std::vector<Text>& args, std::string_view cwd,
                      TerminalSize size) {
    Started out;
    auto fail_with = [&](Text failure) {
        close_fd(out.master);
        out.failure = std::move(failure);
        return out;
    };
    out.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out.master < 0)
        return fail_with(os_error_text(errno));
    char slave_name[128];
    if (::grantpt(out.master) < 0 || ::unlockpt(out.master) < 0
        || ::ptsname_r(out.master, slave_name, sizeof slave_name) != 0)
        return fail_with(os_error_text(errno));
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    ::ioctl(out.master, TIOCSWINSZ, &ws);

    // Only the child opens the slave side, so it is released with the child and end of output comes.
    pid_t child = -1;
    if (int error = spawn_on_terminal(slave_name, program, args, cwd, child))
        return fail_with("couldn't start " + Text(program) + ": " + os_error_text(error));
    out.child = child;
    return out;
}

// ---- reader thread ----

struct ReaderHandles {
    int output = -1;   // our own duplicate of the master, closed by the thread
    int exited = -1;   // pidfd of the child, readable once it exits; -1 when the kernel gives none
    int child = -1;
    std::shared_ptr<TerminalWriter> writer;
    std::shared_ptr<SharedScreen> screen;
    std::shared_ptr<std::atomic<bool>> running;
    RepaintHandle repaint;
};

void read_until_end(ReaderHandles& h, bool& reaped) {
    constexpr std::size_t kChunk = 65536;
    std::vector<char> buffer(kChunk);
    RepaintPacer pacer;
    for (;;) {
        pollfd fds[3] = {
            {h.output, static_cast<short>(POLLIN | (h.writer->pending() > 0 ? POLLOUT : 0)), 0},
            {h.writer->wake_fd(), POLLIN, 0},
            {h.exited, POLLIN, 0},
        };
        nfds_t count = h.exited >= 0 ? 3 : 2;
        const int ready = ::poll(fds, count, pacer.wait_ms(RepaintPacer::Clock::now()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (pacer.due(RepaintPacer::Clock::now()))
            h.repaint();
        if (ready == 0)
            continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t ignored_count;
            [[maybe_unused]] auto ignored = ::read(h.writer->wake_fd(), &ignored_count, sizeof ignored_count);
        }
        if (h.writer->closed())
            return;
        if (count == 3 && fds[2].revents) {
            // Reap at once: a background job may keep the output open long after the program ended.
            reaped = reap_child(h.child, WNOHANG);
            close_fd(h.exited);
        }
        if (fds[0].revents & POLLOUT)
            h.writer->drain();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // A pseudo-terminal hands over a few KB a read: take what is there, so that the program
            // refills it while the screen is fed.
            std::size_t got = 0;
            bool ended = false;
            while (got < buffer.size()) {
                const ssize_t n = ::read(h.output, buffer.data() + got, buffer.size() - got);
                if (n > 0) {
                    got += std::size_t(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // End of output; on Linux a pseudo-terminal says EIO once the program's side closed.
                ended = n == 0 || errno != EAGAIN;
                break;
            }
            if (got == 0) {
                if (ended)
                    return;
                continue;
            }
            // In pieces, so that the window is woken while a large screen takes its time over them.
            constexpr std::size_t kPiece = 16384;
            for (std::size_t at = 0; at < got; at += kPiece) {
                std::string replies =
                    terminal_feed_shared(*h.screen, std::string_view(buffer.data() + at, std::min(kPiece, got - at)));
                if (!replies.empty())
                    h.writer->send(replies);   // cursor reports and the like: programs wait for them
                if (pacer.changed(RepaintPacer::Clock::now()))
                    h.repaint();
            }
            if (ended)
                return;
        }
    }
}

void terminal_reader_thread(ReaderHandles h) {
    bool reaped = false;
    try {
        read_until_end(h, reaped);
    } catch (const Failure& failure) {
        panic_hook(failure);
    } catch (...) {
        panic_hook_unknown();
    }
    h.running->store(false);
    h.repaint();
    if (!reaped)
        reap_child(h.child, 0);
    close_fd(h.output);
    close_fd(h.exited);
}

} // namespace

// ---- sessions ----

bool RepaintPacer::changed(Clock::time_point now) {
    if (now - m_last >= kInterval) {
        m_last = now;
        m_held = false;
        return true;
    }
    m_held = true;
    return false;
}

bool RepaintPacer::due(Clock::time_point now) {
    if (!m_held || now - m_last < kInterval)
        return false;
    m_last = now;
    m_held = false;
    return true;
}

int RepaintPacer::wait_ms(Clock::time_point now) const {
    if (!m_held)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_last + kInterval - now);
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

TerminalMap& terminal_map() {
    static auto* map = new TerminalMap;   // lives until the process exits, like the sessions in it
    return *map;
}

TerminalOpened terminal_find_or_start(TerminalMap& map, std::string_view id, std::string_view program,
                                      const std::vector<Text>& args, std::string_view cwd, TerminalSize size,
                                      RepaintHandle repaint) {
    if (auto found = map.sessions.find(id); found != map.sessions.end()) {
        terminal_resize(*found->second, size);
        return {found->second.get(), false, {}};
    }
    Started started = start_program(program, args, cwd, size);
    if (started.child < 0)
        return {nullptr, false, std::move(started.failure)};

    auto give_up = [&](int error) {
        ::kill(-started.child, SIGKILL);
        reap_child(started.child, 0);
        close_fd(started.master);
        return TerminalOpened{nullptr, false, os_error_text(error)};
    };
    int output = ::fcntl(started.master, F_DUPFD_CLOEXEC, 3);
    if (output < 0)
        return give_up(errno);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        int error = errno;
        ::close(output);
        return give_up(error);
    }
    // The flag belongs to the shared open file, so the reader's duplicate is non-blocking too;
    // it waits in poll instead.
    ::fcntl(started.master, F_SETFL, ::fcntl(started.master, F_GETFL) | O_NONBLOCK);

    auto session = std::make_unique<TerminalSession>();
    session->writer = std::make_shared<TerminalWriter>(started.master, wake);
    session->screen = std::make_shared<SharedScreen>(size.rows, size.cols);
    session->running = std::make_shared<std::atomic<bool>>(true);
    session->child = started.child;
    session->size = size;

    ReaderHandles handles;
    handles.output = output;
    handles.exited = open_pidfd(started.child);
    handles.child = started.child;
    handles.writer = session->writer;
    handles.screen = session->screen;
    handles.running = session->running;
    handles.repaint = repaint ? std::move(repaint) : RepaintHandle([] { repaint_notify(); });
    std::thread(terminal_reader_thread, std::move(handles)).detach();

    TerminalSession* stored = session.get();
    map.sessions.emplace(Text(id), std::move(session));
    return {stored, true, {}};
}

bool terminal_resize(TerminalSession& session, TerminalSize size) {
    if (session.size == size)
        return false;
    session.writer->resize(size);
    {
        ScreenLock lock(*session.screen);
        session.screen->screen.resize(size.rows, size.cols);
    }
    session.size = size;
    return true;
}

void terminal_write(TerminalSession& session, std::string_view bytes) { session.writer->send(bytes); }

std::size_t terminal_pending_bytes(const TerminalSession& session) { return session.writer->pending(); }

void terminal_send(std::string_view id, std::string_view text) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    if (auto found = map.sessions.find(id); found != map.sessions.end())
        terminal_write(*found->second, text);
}

void terminal_close(std::string_view id) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(id);
    if (found == map.sessions.end())
        return;
    std::unique_ptr<TerminalSession> session = std::move(found->second);
    map.sessions.erase(found);
    // The child leads the terminal's session: every program started in the terminal is in it, jobs in
    // groups of their own and programs that ignore the hang-up alike.
    end_session(session->child);
    session->writer->close();
}

void terminal_drain_writes() {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    for (auto& [id, session] : map.sessions)
        if (session->writer->pending() > 0)
            session->writer->drain();
}

// ---- sizes ----

TerminalSize terminal_size(float rect_width, float rect_height, float cell_width, float cell_height) {
    auto cells = [](float extent, float cell, float low, float high) {
        float count = std::floor(extent / cell);
        if (!(count >= low))   // also a NaN from a zero cell
            count = low;
        return static_cast<std::uint16_t>(std::min(count, high));
    };
    return {cells(rect_height - 12.0f, cell_height, 5.0f, 400.0f), cells(rect_width - 16.0f, cell_width, 20.0f, 600.0f)};
}

TerminalWidgetSize terminal_widget_size(float available_width, float available_height, float screen_width,
                                        float screen_height) {
    TerminalWidgetSize size;
    size.width = std::isfinite(available_width) && available_width <= screen_width ? available_width
                                                                                    : std::max(screen_width, 200.0f);
    size.height = std::isfinite(available_height) && available_height <= screen_height ? available_height
                                                                                       : 0.7f * screen_height;
    size.height = std::max(size.height, 120.0f);
    return size;
}

Text terminal_default_shell() {
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? Text(shell) : Text("/bin/bash");
}

} // namespace tarq
