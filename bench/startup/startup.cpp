// Start-up time and peak memory of whole window programs, timed from outside: each run forks, execs
// the program with TARQ_UI_FRAMES=1 (it draws its first frame and exits) and waits for it, reading its
// peak resident memory from wait4's rusage. Runs alternate between a program and its reference, after
// one warm-up run of each, and the medians are printed with their ratio, pair by pair.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/startup [--runs N] [PROGRAM REFERENCE]...
//
// Without pairs it measures the widget gallery against bench/bare_window. Children get
// LIBGL_ALWAYS_SOFTWARE=1 (Mesa's software renderer, as the UI tests use) unless it is set.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    double peak_mib = 0;
};

// One run of the program; false (with a line on stderr) when it cannot start or does not exit with 0.
bool run_once(const std::string& program, Run& run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "startup: fork: %s\n", std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execv(program.c_str(), argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::fprintf(stderr, "startup: wait4: %s\n", std::strerror(errno));
        return false;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_mib = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup: %s ended with %s %d\n", program.c_str(),
                     WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return false;
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Measures the pair and prints its medians and ratios; false when a run failed.
bool measure_pair(const std::string& program, const std::string& reference, int runs) {
    Run run;
    if (!run_once(program, run) || !run_once(reference, run))
        return false;
    std::vector<double> times[2], peaks[2];
    for (int i = 0; i < runs; ++i)
        for (int which = 0; which < 2; ++which) {
            if (!run_once(which == 0 ? program : reference, run))
                return false;
            times[which].push_back(run.seconds);
            peaks[which].push_back(run.peak_mib);
        }
    const double time_a = median(times[0]), time_b = median(times[1]);
    const double peak_a = median(peaks[0]), peak_b = median(peaks[1]);
    std::printf("%-24s %12s %14s\n", "", "median time", "median peak");
    std::printf("%-24s %10.3f s %10.1f MiB\n", base_name(program).c_str(), time_a, peak_a);
    std::printf("%-24s %10.3f s %10.1f MiB\n", base_name(reference).c_str(), time_b, peak_b);
    std::printf("%-24s %12.2f %14.2f\n\n", "ratio", time_a / time_b, peak_a / peak_b);
    return true;
}

std::string build_dir() {
    const char* dir = std::getenv("TARQ_BUILD_DIR");
    return dir && *dir ? dir : TARQ_BUILD_DIR;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            programs.push_back(argv[i]);
    }
    if (programs.empty())
        programs = {build_dir() + "/tests/widget_gallery", build_dir() + "/bench/bare_window"};
    if (programs.size() % 2 != 0) {
        std::fprintf(stderr, "usage: startup [--runs N] [PROGRAM REFERENCE]...\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "startup: no display; run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
        return 2;
    }
    setenv("TARQ_UI_FRAMES", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::printf("%d runs of each after a warm-up, alternating\n\n", runs);
    for (std::size_t i = 0; i < programs.size(); i += 2)
        if (!measure_pair(programs[i], programs[i + 1], runs))
            return 1;
    return 0;
}
