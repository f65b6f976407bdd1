#pragma once
// The loop profile: time spent inside each timed loop, per thread, and the report printed at exit.
#include "runtime/failure.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarq {

struct LoopStats {
    std::string kind;        // the loop statement: "for", "while", ...
    double seconds = 0;      // total time inside the loop, nested loops included
    std::uint64_t count = 0; // how often the loop ran
};

// Loop statistics by source position (file index * 100000 + line).
using ProfileTable = std::map<std::uint32_t, LoopStats>;

// The calling thread's table; each thread has its own.
ProfileTable& profile_table();
// Adds one run of the loop at the position to the calling thread's table.
void profile_add(std::uint32_t position, std::string_view kind, double seconds);

// Times one run of a loop, from construction to destruction, into the calling thread's table.
class LoopTimer {
public:
    LoopTimer(std::uint32_t position, std::string_view kind)
        : m_position(position), m_kind(kind), m_start(std::chrono::steady_clock::now()) {}
    ~LoopTimer() {
        profile_add(m_position, m_kind,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count());
    }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

private:
    std::uint32_t m_position;
    std::string_view m_kind;
    std::chrono::steady_clock::time_point m_start;
};

// The program's source files, for the file names of the report; the map must outlive the run.
// Without one, every position names the file "?". Main thread, before the report.
void profile_source_map(const SourceMap* map);

// The report of a table over a run of `total` seconds: a header and the twelve rows with the most
// seconds; the empty text for an empty table.
std::string profile_report_text(const ProfileTable& table, double total, const SourceMap& map);
// Prints the calling thread's report to standard error; nothing when no loop was timed. At exit.
void profile_report(double total);

} // namespace tarq
