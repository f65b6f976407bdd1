// The job table, the running-program table and the three kinds of job thread.
// Sections: tables · job threads · programs · starting and polling
#include "runtime/jobs.h"

#include "runtime/failure.h"
#include "runtime/http.h"
#include "runtime/output_tail.h"
#include "runtime/platform/os_error.h"
#include "runtime/platform/process.h"
#include "runtime/platform/threads.h"
#include "runtime/repaint.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tarq {
namespace {

// ---- tables ----

// Each start gets a generation; a job thread stores its result only while its start is still the
// newest one of the name, so an earlier run of a reused name can't end the later start.
struct JobEntry {
    std::uint64_t generation = 0;
    std::optional<JobResult> result; // empty while pending
};

struct JobTable {
    std::mutex lock;
    std::map<std::string, JobEntry, std::less<>> jobs;
    std::uint64_t last_generation = 0;
};

struct RunningProgram {
    pid_t pid = 0;
    std::uint64_t generation = 0;   // of the start that runs it
};

// The process ids of job programs that have not been reaped yet. An id stays listed from the start
// until its program has ended and is removed before the program is reaped, so an id read under the
// lock still names our program (or its zombie), never a stranger that reused the number.
struct RunningProcs {
    std::mutex lock;
    std::map<std::string, RunningProgram, std::less<>> programs;
    // A stop asked for a start whose program was not listed yet: carried out when it is.
    std::map<std::string, std::uint64_t, std::less<>> stop_requests;
};

// Never freed: job threads may still use them while the process exits.
JobTable& job_table() {
    static auto* s_table = new JobTable;
    return *s_table;
}

RunningProcs& running_procs() {
    static auto* s_procs = new RunningProcs;
    return *s_procs;
}

std::uint64_t mark_pending(const std::string& name) {
    auto& table = job_table();
    std::lock_guard guard(table.lock);
    auto& entry = table.jobs[name];
    entry.generation = ++table.last_generation;
    entry.result.reset();
    return entry.generation;
}

void store_result(const std::string& name, std::uint64_t generation, JobResult result) {
    {
        auto& table = job_table();
        std::lock_guard guard(table.lock);
        auto& entry = table.jobs[name];
        if (entry.generation != generation)
            return; // a newer start of the name owns the entry now
        entry.result = std::move(result);
    }
    repaint_notify();
}

// ---- job threads ----

// The work of one start; it gets the start's generation.
using JobWork = std::function<JobResult(std::uint64_t generation)>;
// The result stored when the work raised a failure, from the failure's message.
using FailedResult = std::function<JobResult(const std::string& message)>;

void job_thread(const std::string& name, std::uint64_t generation, const JobWork& work, const FailedResult& failed) {
    JobResult result;
    // A failure ends the work, not the job: it still stores a result so nobody polls it forever.
    try {
        result = work(generation);
    } catch (const Failure& failure) {
        panic_hook(failure);
        result = failed(failure.message());
    } catch (const std::exception& error) {
        panic_hook_exception(error);
        result = failed(error.what());
    } catch (...) {
        panic_hook_unknown();
        result = failed("error");
    }
    store_result(name, generation, std::move(result));
}

void start_job(std::string_view name, JobWork work, FailedResult failed, std::source_location loc) {
    std::string owned(name);
    auto generation = mark_pending(owned);
    int error = thread_start_detached([owned, generation, work = std::move(work), failed = std::move(failed)] {
        job_thread(owned, generation, work, failed);
    });
    if (error != 0)
        fail("failed to spawn thread: " + os_error_text(error), loc);
}

// A job whose failure reads "couldn't run {label}: {message}" with status -1.
void start_job_named(std::string_view name, std::string_view label, std::source_location loc, JobWork work) {
    std::string prefix = "couldn't run " + std::string(label) + ": ";
    start_job(
        name, std::move(work),
        [prefix](const std::string& message) {
            return JobResult{-1, prefix + message};
        },
        loc);
}

// ---- programs ----

// Lists a started program in RunningProcs for as long as it is unreaped.
class RunningEntry {
public:
    RunningEntry(const std::string& name, std::uint64_t generation, ChildProgram& child)
        : m_name(name), m_child(child) {
        auto& procs = running_procs();
        std::lock_guard guard(procs.lock);
        // An earlier start whose thread comes here late must not take the place of a newer one's
        // program: the newer one could then never be stopped.
        auto listed = procs.programs.find(m_name);
        if (listed == procs.programs.end() || listed->second.generation < generation)
            procs.programs[m_name] = {m_child.pid(), generation};
        // A stop that came before the program was listed is carried out now.
        auto request = procs.stop_requests.find(m_name);
        if (request != procs.stop_requests.end() && request->second == generation) {
            procs.stop_requests.erase(request);
            process_group_signal(m_child.pid(), SIGKILL);
        }
    }
    ~RunningEntry() { leave(); }
    RunningEntry(const RunningEntry&) = delete;
    RunningEntry& operator=(const RunningEntry&) = delete;

    // Waits for the program to end (unreaped), then takes its id off the list unless a newer
    // program of the same name replaced it. 0 or the error number of the wait.
    int leave() {
        if (m_left)
            return 0;
        m_left = true;
        m_child.close_pipes();
        int error = m_child.wait_ended();
        auto& procs = running_procs();
        std::lock_guard guard(procs.lock);
        auto it = procs.programs.find(m_name);
        if (it != procs.programs.end() && it->second.pid == m_child.pid())
            procs.programs.erase(it);
        return error;
    }

private:
    std::string m_name;
    ChildProgram& m_child;
    bool m_left = false;
};

// The preview run keeps the end of its output only: a program that prints without end must not
// fill the memory, nor its output the window.
constexpr std::size_t kRunKeptLines = 10'000;
constexpr std::size_t kRunKeptBytes = std::size_t(2) << 20;

// Runs a job's program to its end: exit code and output, or -1 and the start failure.
JobResult run_program(const std::string& name, std::uint64_t generation, const ProgramLaunch& launch,
                      const std::string& start_failure, bool tail_only) {
    ChildProgram child(launch);
    if (child.start_error())
        return {-1, start_failure + child.start_error_text()};
    RunningEntry running(name, generation, child);
    std::string out, err;
    OutputTail out_tail(kRunKeptLines, kRunKeptBytes), err_tail(kRunKeptLines, kRunKeptBytes);
    int read_error = tail_only ? child.drain_to([&](int stream, std::string_view bytes) {
        (stream == 1 ? out_tail : err_tail).append(bytes);
    })
                               : child.drain(out, err);
    int wait_error = running.leave();
    std::int64_t exit_code = -1;
    int reap_error = child.reap(exit_code);
    if (read_error != 0)
        fail("couldn't read the program's output: " + os_error_text(read_error));
    if (int error = wait_error ? wait_error : reap_error)
        return {-1, start_failure + os_error_text(error)};
    if (!tail_only)
        return {exit_code, utf8_lossy(out) + utf8_lossy(err)};
    // The two streams' ends together, within the same limits.
    OutputTail both(kRunKeptLines, kRunKeptBytes);
    both.append(utf8_lossy(out_tail.text()));
    both.append(utf8_lossy(err_tail.text()));
    std::string kept = std::move(both.text());
    const std::uint64_t dropped = out_tail.dropped_lines() + err_tail.dropped_lines() + both.dropped_lines();
    return {exit_code, output_with_dropped_note(std::move(kept), dropped, kRunKeptLines)};
}

void start_program_job(std::string_view name, ProgramLaunch launch, std::string start_failure,
                       std::source_location loc, bool tail_only = false) {
    // Every job program leads its own process group, so a stop reaches whatever it started too.
    launch.own_group = true;
    std::string program = launch.argv.front();
    start_job_named(name, program, loc,
                    [name = std::string(name), launch = std::move(launch),
                     start_failure = std::move(start_failure), tail_only](std::uint64_t generation) {
                        return run_program(name, generation, launch, start_failure, tail_only);
                    });
}

} // namespace

// ---- starting and polling ----

void job_start_http(std::string_view name, std::string_view url, std::string_view body, std::vector<Text> headers,
                    std::source_location loc) {
    job_start_http_limited(name, url, body, std::move(headers), HttpLimits{}, loc);
}

void job_start_http_limited(std::string_view name, std::string_view url, std::string_view body,
                            std::vector<Text> headers, const HttpLimits& limits, std::source_location loc) {
    start_job(
        name,
        [url = std::string(url), body = std::string(body), headers = std::move(headers), limits](std::uint64_t) {
            auto reply = http_send_limited(url, body, headers, limits);
            return JobResult{static_cast<std::int64_t>(reply.status), std::move(reply.body)};
        },
        [](const std::string& message) {
            return JobResult{0, "network error: " + message};
        },
        loc);
}

void job_start_process(std::string_view name, std::string_view folder, std::string_view program, std::vector<Text> args,
                       std::source_location loc) {
    ProgramLaunch launch;
    launch.argv.emplace_back(program);
    for (auto& arg : args)
        launch.argv.push_back(std::move(arg));
    launch.folder = std::string(folder);
    start_program_job(name, std::move(launch), "couldn't start " + std::string(program) + ": ", loc);
}

void job_start_run(std::string_view program, std::source_location loc) {
    ProgramLaunch launch;
    launch.argv.emplace_back(program);
    start_program_job("run", std::move(launch), "couldn't start the program: ", loc, true);
}

void job_start_task(std::string_view name, std::string_view label, std::function<JobResult()> work,
                    std::source_location loc) {
    start_job_named(name, label, loc, [work = std::move(work)](std::uint64_t) { return work(); });
}

bool job_stop_run() {
    std::uint64_t generation = 0;
    {
        auto& table = job_table();
        std::lock_guard guard(table.lock);
        auto it = table.jobs.find("run");
        if (it == table.jobs.end() || it->second.result)
            return false;
        generation = it->second.generation;
    }
    auto& procs = running_procs();
    std::lock_guard guard(procs.lock);
    auto it = procs.programs.find("run");
    if (it != procs.programs.end() && it->second.generation == generation) {
        // Signalled under the lock: the id leaves the list before its program is reaped, so it is ours.
        return process_group_signal(it->second.pid, SIGKILL) == 0;
    }
    // Started, but its thread has not listed the program yet: it ends as soon as it is listed.
    procs.stop_requests["run"] = generation;
    return true;
}

bool job_done(std::string_view name) {
    auto& table = job_table();
    std::lock_guard guard(table.lock);
    auto it = table.jobs.find(name);
    return it != table.jobs.end() && it->second.result.has_value();
}

std::int64_t job_status(std::string_view name) {
    auto& table = job_table();
    std::lock_guard guard(table.lock);
    auto it = table.jobs.find(name);
    if (it == table.jobs.end())
        return kJobMissing;
    return it->second.result ? it->second.result->status : kJobPending;
}

Text job_result(std::string_view name) {
    auto& table = job_table();
    std::lock_guard guard(table.lock);
    auto it = table.jobs.find(name);
    return it != table.jobs.end() && it->second.result ? it->second.result->output : Text();
}

bool job_any_pending() {
    auto& table = job_table();
    std::lock_guard guard(table.lock);
    return std::any_of(table.jobs.begin(), table.jobs.end(),
                       [](const auto& job) { return !job.second.result.has_value(); });
}

} // namespace tarq
