#pragma once
// Named background jobs: HTTP requests, processes and the program run, each on a thread of its own,
// polled by name from the main thread. Starting a job replaces an earlier one of the same name: only
// the newest start's result is ever seen under that name.
#include "runtime/http.h"
#include "runtime/text.h"

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>
#include <vector>

namespace tarq {

// A finished job: the HTTP status (0: no answer), the exit code (128 + signal when a signal ended
// the program, -1 when it could not start), and the body or the program's output.
struct JobResult {
    std::int64_t status = 0;
    Text output;
};

// Marks the name pending and sends the POST on a thread of its own; the result is the reply's
// status and body. Fails with "failed to spawn thread: ..." (the name then stays pending). Any thread.
void job_start_http(std::string_view name, std::string_view url, std::string_view body, std::vector<Text> headers,
                    std::source_location loc = std::source_location::current());
// As job_start_http, within the given limits (a total time limit, say).
void job_start_http_limited(std::string_view name, std::string_view url, std::string_view body,
                            std::vector<Text> headers, const HttpLimits& limits,
                            std::source_location loc = std::source_location::current());
// What a job does with the reply on its own thread before storing it as its result: work too slow
// for the window, such as unpacking a program from the reply.
using JobAfter = std::function<JobResult(JobResult reply)>;
// Marks the name pending and runs the program with the arguments in the working folder on a thread
// of its own; the output is its standard output, then its standard error. The job ends when the
// program does: its pipes are read a short while longer (250 ms) for what it wrote last, not for
// as long as a process it left behind keeps them open. Fails as job_start_http.
void job_start_process(std::string_view name, std::string_view folder, std::string_view program, std::vector<Text> args,
                       std::source_location loc = std::source_location::current());
// The same for the preview run: job name "run", no arguments, this process's working folder. Its
// output keeps only its last 10,000 lines (and 2 MiB), after one line saying how many were dropped.
void job_start_run(std::string_view program, std::source_location loc = std::source_location::current());
// Marks the name pending and runs in-process work on a thread of its own; its result is stored.
// A failure inside the work prints its error line (if the run's first) and stores -1 with
// "couldn't run {label}: {message}". Fails as job_start_http. Any thread.
void job_start_task(std::string_view name, std::string_view label, std::function<JobResult()> work,
                    std::source_location loc = std::source_location::current());
// Ends the program of a pending "run" job with every process in its group. True when the signal
// was delivered, or will be as soon as the program of a run just started is up; false when no
// run is going. Any thread.
bool job_stop_run();

// True when a job of that name exists and has stored its result. Any thread.
bool job_done(std::string_view name);
// What job_status answers for a job started and still running (no result stored yet), and for a
// name no job was started under. A stored status is never either: a program that could not start
// stores -1 only as its result, once it is done.
inline constexpr std::int64_t kJobPending = -2;
inline constexpr std::int64_t kJobMissing = -1;
// kJobMissing, kJobPending, else the stored status. Any thread.
std::int64_t job_status(std::string_view name);
// A copy of the stored output; empty while pending or when there is no such job. Any thread.
Text job_result(std::string_view name);
// True while any job is pending (the window keeps a frame coming then). Any thread.
bool job_any_pending();

} // namespace tarq
