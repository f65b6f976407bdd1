#pragma once
// Named background jobs: HTTP requests, processes and program runs, each on a thread of its own,
// polled by name from the main thread. Starting a job replaces an earlier one of the same name.
#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarq {

void job_start_http(std::string_view name, std::string_view url, std::string_view body, std::vector<Text> headers);
void job_start_process(std::string_view name, std::string_view folder, std::string_view program,
                       std::vector<Text> args);
void job_start_run(std::string_view name, std::string_view folder, std::string_view program, std::vector<Text> args);
// Ends the whole process group of a running run job.
void job_stop_run(std::string_view name);

// True when a job of that name exists and has finished.
bool job_done(std::string_view name);
// -1 no such job, -2 running, else the stored status.
std::int64_t job_status(std::string_view name);
// The finished job's output; empty while it runs or when there is none.
Text job_result(std::string_view name);
// True while any job is pending (the window keeps a frame coming then).
bool job_any_pending();

} // namespace tarq
