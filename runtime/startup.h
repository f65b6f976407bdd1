#pragma once
// Process start-up and exit around the program's own entry.

namespace tarq {

// Seconds on the monotonic clock since the start instant; never negative. Any thread.
double seconds_since_start();

// Start-up in order: the start instant, SIGPIPE and SIGXFSZ ignored, the detached sweep thread "tarq-tmp", the failure handler,
// then the program's entry, then main_exit. A failure that leaves the entry prints its error line
// and ends the process with exit code 101, skipping the exit steps. Main thread; never returns.
[[noreturn]] void program_start(void (*entry)());

// The exit steps: remove the run folder, print the loop profile (when loops were timed), flush
// standard output, end the process with exit code 0 without waiting for other threads or stopping
// the programs jobs started. Main thread; never returns.
[[noreturn]] void main_exit();

} // namespace tarq
