// How long a save takes to reach a teammate: two real Studio members on loopback, 40 rewrites of a
// file on A's disk a few seconds apart; for each, the time until the relay holds it and until B's
// copy holds it. Prints p50 and p95 of both against the targets (B: p50 <= 2.5 s, p95 <= 4.5 s).
#include "tests/support/coop_members.h"
#include "tests/support/coop_space.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace tarq::testing;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Works on its own copy, so sorting leaves the caller's order alone, and needs at least one value.
// The index is p times the count, rounded down and capped at the last: of 40 values, 0.5 picks
// index 20 and 0.95 picks index 38, the second largest.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    const int rewrites = argc > 1 ? std::atoi(argv[1]) : 40;
    LocalCore& core = process_local_core();
    const std::string a_email = "ann@example.com", b_email = "ben@example.com";
    const std::string space = make_coop_space(core, a_email, b_email, "Garden");
    if (space.empty()) {
        std::fprintf(stderr, "the space could not be made\n");
        return 1;
    }
    CoopMembers members(core);
    const std::size_t a = members.add(a_email), b = members.add(b_email);
    const std::string file_a = members.root(a) + "/Garden/notes.md", file_b = members.root(b) + "/Garden/notes.md";
    // Only A's folder is given the space's id and the file; B starts with neither, so its copy has
    // to come through the sync.
    write_file(members.root(a) + "/Garden/.tarq/space.txt", space + "\n");
    write_file(file_a, "start\n");
    members.start(a);
    members.start(b);
    // The first copy is waited for untimed, which keeps start-up out of the figures.
    if (!CoopMembers::wait_until([&] { return read_file(file_b) == "start\n"; }, 60)) {
        std::fprintf(stderr, "B never got the project\n%s\n", members.err(b).c_str());
        return 1;
    }
    std::vector<double> relay, arrival;
    for (int i = 0; i < rewrites; ++i) {
        // The pause runs through 1, 1.25, 1.5, 1.75 and 2 s, so the writes shift against anything
        // that runs at a fixed period.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 250 * (i % 5)));
        const std::string text = "rewrite " + std::to_string(i) + "\n";
        const std::string sha = tarq::sha256_hex(text);
        const auto start = Clock::now();
        write_file(file_a + ".tmp", text);
        // The rename swaps the whole text in at once, so a reader of file_a never meets a
        // half-written rewrite.
        std::filesystem::rename(file_a + ".tmp", file_a);
        double held = -1;
        const bool arrived = CoopMembers::wait_until(
            [&] {
                // Each text carries its number, so its hash can't match an earlier rewrite. Once
                // held is set, the relay is no longer asked.
                if (held < 0 && core.post("/test/relay/read", "{" + tarq::json_pair("space", space) + "}").find(sha) !=
                                    std::string::npos)
                    held = seconds_since(start);
                return read_file(file_b) == text;
            },
            30);
        if (!arrived) {
            std::fprintf(stderr, "rewrite %d never arrived\n", i);
            return 1;
        }
        arrival.push_back(seconds_since(start));
        // The relay is asked before B's file is read, so a rewrite can reach B without having been
        // seen at the relay; B's time then stands in.
        relay.push_back(held < 0 ? arrival.back() : held);
    }
    std::printf("rewrites %d\n", rewrites);
    std::printf("at the relay: p50 %.2f s, p95 %.2f s\n", percentile(relay, 0.5), percentile(relay, 0.95));
    std::printf("at B:         p50 %.2f s (target 2.5), p95 %.2f s (target 4.5)\n", percentile(arrival, 0.5),
                percentile(arrival, 0.95));
    return 0;
}
