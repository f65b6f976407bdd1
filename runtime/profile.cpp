// The per-thread loop profile and its report.
#include "runtime/profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace tarq {
namespace {

// Runs of timed loops are summed by source position in a thread-local table, which needs no lock
// because no other thread adds to it. At the end the table is ranked by seconds and written to
// stderr as text. Only the source map pointer is shared between threads, so it is atomic. Loops
// timed on a thread other than the reporting one don't appear.
constexpr std::size_t k_report_rows = 12;
constexpr double k_hot_share = 0.2;

std::atomic<const SourceMap*> s_source_map{nullptr};

std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

ProfileTable& profile_table() {
    thread_local ProfileTable s_table;
    return s_table;
}

void profile_add(std::uint32_t position, std::string_view kind, double seconds) {
    auto& stats = profile_table()[position];
    // A zero count marks an entry that operator[] has just made, so the first run's kind stays for
    // later runs.
    if (stats.count == 0)
        stats.kind = kind;
    stats.seconds += seconds;
    ++stats.count;
}

void profile_source_map(const SourceMap* map) {
    s_source_map.store(map);
}

std::string profile_report_text(const ProfileTable& table, double total, const SourceMap& map) {
    if (table.empty())
        return {};
    // The rows point into the table's map nodes, so the table must stay unchanged until the text
    // is built.
    std::vector<std::pair<std::uint32_t, const LoopStats*>> rows;
    for (const auto& [position, stats] : table)
        rows.emplace_back(position, &stats);
    // Stable, so loops with equal seconds keep the map's ascending position order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second->seconds > b.second->seconds; });

    std::string out = "\n── Tarq profile: " + formatted("%.3f", total)
                      + " s total · time inside each loop (includes loops inside it) ──\n";
    for (std::size_t i = 0; i < std::min(rows.size(), k_report_rows); ++i) {
        const auto& [position, stats] = rows[i];
        double share = stats->seconds / total;
        bool loop = stats->kind == "for" || stats->kind == "while";
        std::string kind = stats->kind;
        if (kind.size() < 8)
            kind.resize(8, ' ');
        out += "  " + formatted("%6.1f", share * 100) + "%  " + formatted("%8.4f", stats->seconds) + " s  " + kind + " "
               + std::string(source_file_name(map, position)) + ":" + std::to_string(position % 100000) + "  ×"
               + std::to_string(stats->count);
        // Strictly above: 2 s of 10 s gets no hint, 2.5 s does.
        if (loop && share > k_hot_share)
            out += "  ← hot: if each step is independent, try `par for` (or `gpu for` for huge numeric work)";
        out += '\n';
    }
    return out;
}

void profile_report(double total) {
    static const SourceMap s_no_files;
    const SourceMap* map = s_source_map.load();
    auto text = profile_report_text(profile_table(), total, map ? *map : s_no_files);
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace tarq
