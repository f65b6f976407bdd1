#pragma once
// Started programs: argv vectors (never a shell), standard input from /dev/null, standard output
// and standard error through two pipes of their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarq {

struct ProgramLaunch {
    std::vector<std::string> argv;     // argv[0] is the program; a bare name is looked up on PATH
    std::optional<std::string> folder; // working folder; without one, the caller's
    bool own_group = false;            // lead a new process group, so the whole group can be ended
};

// One started program. It stays unreaped until reap(), so its process id (and its group's id) cannot
// be handed to another process while this object still names it.
class ChildProgram {
public:
    // Starts the program; see start_error().
    explicit ChildProgram(const ProgramLaunch& launch);
    // Closes the pipes and, if reap() has not run, waits for the program and reaps it.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // 0 when the program started, else the error number.
    int start_error() const { return m_start_error; }
    // Why it did not start, as the failure line shows it: a missing working folder is named as
    // such ("the folder "/absent" does not exist"), anything else is the system's error text.
    std::string start_error_text() const;
    pid_t pid() const { return m_pid; }
    // Reads both pipes at once, appending to out and err, until both have ended or, once the
    // program itself has ended, for a short grace at most: a process that left its group may keep
    // the pipes open for as long as it likes. 0, or the error number of a failed read (both pipes
    // are closed then).
    int drain(std::string& out, std::string& err);
    // As drain, handing each piece read to the sink with its stream (1 output, 2 error).
    int drain_to(const std::function<void(int stream, std::string_view bytes)>& sink);
    // Closes the reading ends; a program still writing then gets a broken pipe.
    void close_pipes();
    // Waits until the program has ended, leaving it unreaped. 0 or the error number.
    int wait_ended();
    // Reaps the program: exit_code is its exit status, or 128 + signal when a signal ended it.
    // 0 or the error number.
    int reap(std::int64_t& exit_code);

private:
    // True once the program has ended (it stays unreaped).
    bool has_ended();

    pid_t m_pid = -1;
    int m_pidfd = -1;                   // readable once the program has ended; -1 where unsupported
    std::optional<std::string> m_folder;
    int m_start_error = 0;
    int m_out = -1;
    int m_err = -1;
    bool m_reaped = false;
};

// The file actions and attributes of one posix_spawn call, made and released together. The program
// starts with every signal unblocked and at its default action, whatever this process ignores (a
// broken pipe, say) or blocks on its threads; `extra_flags` adds further POSIX_SPAWN_* flags.
class SpawnSetup {
public:
    explicit SpawnSetup(short extra_flags = 0);
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0, or the error number when the actions or attributes could not be made (then use neither).
    int error() const { return m_error; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attr() { return &m_attr; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    bool m_have_actions = false;
    bool m_have_attr = false;
    int m_error = 0;
};

// Sends the signal to every process of the group. 0 or the error number.
int process_group_signal(pid_t group, int signal);

} // namespace tarq
