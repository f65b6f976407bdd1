// Placeholder until the job table lands.
#include "runtime/jobs.h"

namespace tarq {

void job_start_http(std::string_view, std::string_view, std::string_view, std::vector<Text>) {}
void job_start_process(std::string_view, std::string_view, std::string_view, std::vector<Text>) {}
void job_start_run(std::string_view, std::string_view, std::string_view, std::vector<Text>) {}
void job_stop_run(std::string_view) {}
bool job_done(std::string_view) { return false; }
std::int64_t job_status(std::string_view) { return -1; }
Text job_result(std::string_view) { return {}; }
bool job_any_pending() { return false; }

} // namespace tarq
