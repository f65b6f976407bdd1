// A program whose job fails inside its thread: the job still finishes, and the program goes on.
#include "runtime/entry.h"
#include "runtime/failure.h"
#include "runtime/jobs.h"

#include <chrono>
#include <cstdio>
#include <thread>

void tarq_main() {
    tarq::job_start_task("export", "the export", []() -> tarq::JobResult { tarq::fail("disk on fire"); });
    while (!tarq::job_done("export"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("%lld %s\n", static_cast<long long>(tarq::job_status("export")), tarq::job_result("export").c_str());
    std::printf("still running\n");
}
