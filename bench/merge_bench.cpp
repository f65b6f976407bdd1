// Three-way merges of 10,000-line files: Studio's sync merge in process, and the merge3 command
// beside `git merge-file -p` on the same three files. Inputs:
//   a) each side rewrites its own block of 1,000 lines (both merges must give the same bytes);
//   b) the largest tables the differ builds (both middles 1,000 x 2,000, their lines in common);
//   c) each side changes every 100th line, the two sides apart: past the table, so the differ's
//      O(ND) search answers it.
#include "studio/sync/sync.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kLines = 10'000;

struct Inputs {
    std::string base, mine, theirs;
    std::string folder; // base.txt, mine.txt, theirs.txt
};

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

std::vector<std::string> base_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back("line " + std::to_string(i) + " of the shared notes, with a few words on it");
    return lines;
}

Inputs write_inputs(const std::string& name, const std::vector<std::string>& base, const std::vector<std::string>& mine,
                    const std::vector<std::string>& theirs) {
    Inputs in{join(base), join(mine), join(theirs), {}};
    in.folder = (std::filesystem::temp_directory_path() / ("tarq-merge-bench-" + name)).string();
    std::filesystem::create_directories(in.folder);
    std::ofstream(in.folder + "/base.txt", std::ios::binary) << in.base;
    std::ofstream(in.folder + "/mine.txt", std::ios::binary) << in.mine;
    std::ofstream(in.folder + "/theirs.txt", std::ios::binary) << in.theirs;
    return in;
}

// Replaces `count` lines from `at` by `with` new lines of the side's own.
std::vector<std::string> rewrite_block(std::vector<std::string> lines, int at, int count, int with, const std::string& side) {
    std::vector<std::string> fresh;
    for (int i = 0; i < with; ++i)
        fresh.push_back(side + " wrote line " + std::to_string(i));
    lines.erase(lines.begin() + at, lines.begin() + at + count);
    lines.insert(lines.begin() + at, fresh.begin(), fresh.end());
    return lines;
}

const Inputs& own_blocks() {
    static const Inputs in = [] {
        auto base = base_lines();
        return write_inputs("a", base, rewrite_block(base, 1000, 1000, 1000, "mine"),
                            rewrite_block(base, 6000, 1000, 1000, "theirs"));
    }();
    return in;
}

// After each of 1,000 lines from `at`, a line of the side's own: middles of 1,000 x 2,000 with every
// base line still in them, so the differ fills its whole table.
std::vector<std::string> interleave_block(std::vector<std::string> lines, int at, const std::string& side) {
    std::vector<std::string> out(lines.begin(), lines.begin() + at);
    for (int i = at; i < at + 1000; ++i) {
        out.push_back(lines[i]);
        out.push_back(side + " added a line after " + std::to_string(i));
    }
    out.insert(out.end(), lines.begin() + at + 1000, lines.end());
    return out;
}

const Inputs& largest_tables() {
    static const Inputs in = [] {
        auto base = base_lines();
        return write_inputs("b", base, interleave_block(base, 1000, "mine"), interleave_block(base, 6000, "theirs"));
    }();
    return in;
}

const Inputs& scattered() {
    static const Inputs in = [] {
        auto base = base_lines(), mine = base, theirs = base;
        for (int i = 0; i < kLines; i += 100) {
            mine[i] += " (mine)";
            theirs[i + 50] += " (theirs)";
        }
        return write_inputs("c", base, mine, theirs);
    }();
    return in;
}

void merge_in_process(benchmark::State& state, const Inputs& in) {
    std::string merged;
    bool ok = false;
    for (auto _ : state) {
        ok = studio::sync_merge_texts(in.base, in.mine, in.theirs, merged);
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["merged"] = ok ? 1 : 0;
}

void BM_InProcess_OwnBlocks(benchmark::State& state) { merge_in_process(state, own_blocks()); }
void BM_InProcess_LargestTables(benchmark::State& state) { merge_in_process(state, largest_tables()); }
void BM_InProcess_ScatteredLines(benchmark::State& state) { merge_in_process(state, scattered()); }
BENCHMARK(BM_InProcess_OwnBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcess_LargestTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcess_ScatteredLines)->Unit(benchmark::kMillisecond);

// Runs the program, its standard output into `out`; the exit code.
int run(const std::vector<std::string>& argv, std::string& out) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out.clear();
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ours(const Inputs& in) {
    return {TARQ_BUILD_DIR "/bench/merge3", in.folder + "/base.txt", in.folder + "/mine.txt", in.folder + "/theirs.txt"};
}
std::vector<std::string> gits(const Inputs& in) {
    return {"git", "merge-file", "-p", in.folder + "/mine.txt", in.folder + "/base.txt", in.folder + "/theirs.txt"};
}

void command(benchmark::State& state, const std::vector<std::string>& argv) {
    std::string out;
    int code = 0;
    for (auto _ : state)
        code = run(argv, out);
    state.counters["exit"] = code;
    state.counters["bytes"] = double(out.size());
}

void BM_Command_Merge3_OwnBlocks(benchmark::State& state) {
    std::string a, b;
    if (run(ours(own_blocks()), a) != 0 || run(gits(own_blocks()), b) != 0 || a != b) {
        state.SkipWithError("merge3 and git merge-file disagree on the own-blocks merge");
        return;
    }
    command(state, ours(own_blocks()));
}
void BM_Command_ReferenceGit_OwnBlocks(benchmark::State& state) { command(state, gits(own_blocks())); }
void BM_Command_Merge3_ScatteredLines(benchmark::State& state) { command(state, ours(scattered())); }
void BM_Command_ReferenceGit_ScatteredLines(benchmark::State& state) { command(state, gits(scattered())); }
BENCHMARK(BM_Command_Merge3_OwnBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command_ReferenceGit_OwnBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command_Merge3_ScatteredLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command_ReferenceGit_ScatteredLines)->Unit(benchmark::kMillisecond);

} // namespace
