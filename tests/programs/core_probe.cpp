// A child program for the Core-request tests that need a process of their own, because the Core's
// address is read once per process. CORE_PROBE picks the scenario:
//   "address": prints the address in use.
//   "silent": with a device record stored, starts a background request against TARQ_CORE_URL and
//   waits for it; prints how long the start and the job (which renews the session) took, the job's
//   status and the start of its output; then a blocking post: how long it took, its status and the
//   sentence Studio shows for it.
#include "runtime/entry.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "studio/account/account.h"
#include "studio/account/core.h"
#include "studio/account/device.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void silent_core() {
    tarq::keychain_set(studio::device_entry_name(), R"({"id":"d-1","secret":"00ff","email":"ada@example.com"})");
    auto start = std::chrono::steady_clock::now();
    studio::core_request("check", "/v1/check", "{}");
    std::printf("start %.3f\n", seconds_since(start));
    auto job_start = std::chrono::steady_clock::now();
    while (!tarq::job_done("check") && seconds_since(job_start) < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("job %.1f\nstatus %lld\n", seconds_since(job_start), static_cast<long long>(tarq::job_status("check")));
    std::printf("output %s\n", tarq::job_result("check").substr(0, 24).c_str());
    auto post_start = std::chrono::steady_clock::now();
    tarq::Text answer = studio::core_post("/v1/terms", "{}");
    std::printf("post %.1f\nstatus %lld\n", seconds_since(post_start), static_cast<long long>(tarq::LastHttpStatus));
    std::printf("text %s\n", studio::core_error_text(answer, std::int64_t(tarq::LastHttpStatus)).c_str());
}

} // namespace

void tarq_main() {
    const char* scenario = std::getenv("CORE_PROBE");
    std::string_view which = scenario ? scenario : "";
    if (which == "address")
        std::printf("%s\n", studio::core_base_url().c_str());
    else if (which == "silent")
        silent_core();
    std::fflush(stdout);
}
