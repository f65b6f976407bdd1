// A program that returns normally while a job's program is still running. It prints how long
// after the start its entry ran and the process id of the job's program, which it leaves behind.
#include "runtime/entry.h"
#include "runtime/jobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

void tarq_main() {
    std::printf("%.6f\n", tarq::seconds_since_start());
    std::string pid_file = std::getenv("TARQ_TEST_PID_FILE");
    tarq::job_start_process("left", "/", "sh",
                            {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 60", pid_file});
    // The job's program is known to run once it wrote its id.
    std::string pid;
    for (int i = 0; i < 6000 && pid.empty(); ++i) {
        std::ifstream(pid_file) >> pid;
        if (pid.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("%s\n", pid.c_str());
}
