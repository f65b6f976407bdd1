// A program whose job fails inside its thread: the job still finishes, and the program goes on.
#include "runtime/entry.h"
#include "runtime/failure.h"
#include "runtime/jobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

// JOB_FAILS_WITH=exception makes the work throw a standard exception instead of a runtime failure.
void tarq_main() {
    const char* with = std::getenv("JOB_FAILS_WITH");
    bool exception = with && std::string_view(with) == "exception";
    tarq::job_start_task("export", "the export", [exception]() -> tarq::JobResult {
        if (exception)
            throw std::runtime_error("disk on fire");
        tarq::fail("disk on fire");
    });
    while (!tarq::job_done("export"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("%lld %s\n", static_cast<long long>(tarq::job_status("export")), tarq::job_result("export").c_str());
    std::printf("still running\n");
}
