// The order of start-up and exit, and the start instant.
#include "runtime/startup.h"

#include "runtime/failure.h"
#include "runtime/platform/threads.h"
#include "runtime/profile.h"
#include "runtime/run_folder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tarq {
namespace {

// Taken by program_start before any other thread exists; a reader that comes first (a test binary
// without our main) takes it instead.
std::chrono::steady_clock::time_point start_instant() {
    static const auto s_start = std::chrono::steady_clock::now();
    return s_start;
}

// Prints the error line of whatever is being thrown: a failure shows its message and position.
void report_current_exception() {
    try {
        throw;
    } catch (const Failure& failure) {
        panic_hook(failure);
    } catch (const std::exception& error) {
        panic_hook_exception(error);
    } catch (...) {
        panic_hook_unknown();
    }
}

// A failure that escapes a thread's top ends the process; it still gets its error line.
[[noreturn]] void terminate_with_error_line() {
    if (std::current_exception())
        report_current_exception();
    std::_Exit(101);
}

} // namespace

double seconds_since_start() {
    auto elapsed = std::chrono::steady_clock::now() - start_instant();
    return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

void program_start(void (*entry)()) {
    start_instant();
    // A closed pipe or a file-size limit is a failed write with a message, never the end of the
    // run with every unsaved edit lost. Before any thread starts, so every thread inherits it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Without a thread this run sweeps nothing; that is all.
    thread_start_detached(
        [] {
            try {
                run_folders_sweep();
            } catch (...) {
                report_current_exception();
            }
        },
        "tarq-tmp");
    std::set_terminate(terminate_with_error_line);
    try {
        entry();
    } catch (...) {
        report_current_exception();
        // Keep what the program already printed: stdout to a pipe is fully buffered here.
        std::fflush(stdout);
        std::_Exit(101);
    }
    main_exit();
}

void main_exit() {
    run_folder_remove();
    profile_report(seconds_since_start());
    std::fflush(stdout);
    // _Exit, not exit: job threads still running must not see static objects destroyed under them.
    std::_Exit(0);
}

} // namespace tarq
