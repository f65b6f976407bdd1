/*
 * Starts small helper programs as child processes and judges the runtime by what each leaves
 * behind: its exit code, the text on its two output streams and, in two tests, a process or
 * directory that outlives it. Environment variables choose a helper's behaviour or tell it where
 * to write. The last test differs, as it calls the runtime's clock directly in the test process.
 */
#include "runtime/startup.h"

#include "tests/support/support.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

using namespace tarq::testing;

TEST(ProgramExit, FailureOnMainThreadExitsWith101AfterOneErrorLine) {
    auto child = run_child({test_program("fails_on_main")});
    EXPECT_EQ(child.exit_code, 101);
    // One line, the first failure's; the timed loop's report is an exit step and does not print.
    EXPECT_TRUE(
        std::regex_match(child.err, std::regex("Tarq runtime error at tests/programs/fails_on_main\\.cpp:[0-9]+: "
                                               "the index is -1 \\(negative\\)\n")))
        << child.err;
    // The text has no line feed, so it arrives only if pending output is still written out when
    // the program fails.
    EXPECT_EQ(child.out, "printed before");
}

TEST(ProgramExit, NormalReturnExitsWithZeroAndLeavesJobProgramsRunning) {
    TempDir dir;
    auto pid_file = dir.str() + "/pid";
    auto child = run_child({test_program("exits_normally")}, {{"TARQ_TEST_PID_FILE", pid_file}});
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.err, "");
    std::istringstream out(child.out);
    // Both starting values fail the checks below, so a child that prints nothing cannot pass.
    double started_after = -1;
    pid_t job_pid = 0;
    out >> started_after >> job_pid;
    EXPECT_GE(started_after, 0.0);
    EXPECT_LT(started_after, 30.0);
    // This has to stop the test before the kill calls: a pid of 0 would signal the test's own
    // process group, and -1 every process it may signal.
    ASSERT_GT(job_pid, 1) << child.out;
    // The exit neither waited for the job's program nor stopped it.
    EXPECT_EQ(kill(job_pid, 0), 0) << "errno " << errno;
    // The job's program outlives the child, so the test must end it itself.
    kill(job_pid, SIGKILL);
}

TEST(ProgramExit, ReportsMainThreadLoopsOnStandardError) {
    auto child = run_child({test_program("times_loops")});
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, "");
    // The whole report must match, row order included. Only the first loop's time and the two
    // counts are fixed. A dot does not match a line feed, so each group covers exactly one row.
    ASSERT_TRUE(std::regex_match(
        child.err,
        std::regex(
            "\n── Tarq profile: [0-9]+\\.[0-9]{3} s total · time inside each loop \\(includes loops inside it\\) ──\n"
            "(  [ 0-9.]{6,}%    3\\.5000 s  while    loops\\.tq:3  ×2  ← hot: .*\n)"
            "(  [ 0-9.]{6,}%  [ 0-9.]{8} s  for      main\\.tq:12  ×1.*\n)")))
        << child.err;
}

TEST(ProgramExit, FailedJobStoresItsResultAndTheProgramGoesOn) {
    struct Case {
        // The first member goes to the helper through the environment. The second is a pattern for
        // the whole error output: a failure names its source line, an exception gets ?:0 in that
        // place.
        std::string with, line;
    } cases[] = {
        {"failure", "Tarq runtime error at tests/programs/job_fails\\.cpp:[0-9]+: disk on fire\n"},
        {"exception", "Tarq runtime error at \\?:0: disk on fire\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.with);
        auto child = run_child({test_program("job_fails")}, {{"JOB_FAILS_WITH", c.with}});
        EXPECT_EQ(child.exit_code, 0);
        EXPECT_EQ(child.out, "-1 couldn't run the export: disk on fire\nstill running\n");
        EXPECT_TRUE(std::regex_match(child.err, std::regex(c.line))) << child.err;
    }
}

// A file-size limit or a pipe nobody reads would end the process with every unsaved edit: the
// runtime ignores both signals from the start, so such writes fail with a message instead.
TEST(ProgramStart, WritesPastAFileSizeLimitOrIntoAClosedPipeFailAndTheProgramGoesOn) {
    TempDir dir;
    std::string file = (dir.path() / "big.tq").string();
    auto child = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "write-past-limits"}, {"PROBE_FILE", file}});
    // By default SIGXFSZ and SIGPIPE end a process, so a zero exit code already shows that neither
    // did.
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_NE(child.out.find("file: can't write file \"" + file + "\": File too large (os error 27)\n"), std::string::npos)
        << child.out;
    EXPECT_NE(child.out.find("pipe: Broken pipe (os error 32)\n"), std::string::npos) << child.out;
    EXPECT_NE(child.out.find("still running\n"), std::string::npos) << child.out;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});   // no temporary file left
}

TEST(StartInstant, SecondsSinceStartGrowAndNeverGoBack) {
    double first = tarq::seconds_since_start();
    double second = tarq::seconds_since_start();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The second reading was taken before the sleep, so the difference covers all 50 ms. The bound
    // of 0.049 leaves 1 ms for clock rounding.
    EXPECT_GE(tarq::seconds_since_start() - second, 0.049);
}
