// The preview road with real runs: compile answers forced at a real local Core, or built by it; the
// program written, run and reported; Stop and Restart; the clock fixed where times are shown.
#include "studio/projects/projects.h"
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// The Core, the state store and the studio clock are shared by all tests in the process, while ws
// is new for each test, so SetUp and TearDown put the shared parts back. Nothing moves the preview
// on by itself here: a test calls build_step() in place of the frames, and only the started jobs
// run between two calls.
class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record("ada@example.com"));
        // State outlives a test, so a "running" phase or a restart request left by one would steer
        // the first build_step() of the next.
        for (const char* key : {"proj", "phase", "output", "core.status", "core.token", "core.token_exp", "terms.ok",
                                "boot", "override.path", "tabs", "file", "selected", "view", "t0", "t1", "exe",
                                "run.stopped", "preview.restart"})
            state_set(key, "");
        // A forced answer that an earlier test never used would otherwise serve this test's first
        // compile. The log is emptied so that compile_bodies() counts this test's requests alone.
        core().post("/test/unforce", "{}");
        core().clear_log();
        ws.write("p/main.tq", "fn main():\n    print(\"hi\")\n");
        state_set("proj", "p");
    }
    // A test may end with its program still running or its clock still fixed. The result of the
    // stop is dropped because having nothing to stop is normal here.
    void TearDown() override {
        (void)job_stop_run();
        studio_now_set(std::nullopt);
    }

    static LocalCore& core() { return tarq::testing::process_local_core(); }

    // The next compile answers with this program, whatever the sources.
    static void force_program(std::string_view script) {
        core().force("/v1/compile", 200,
                     "{\"ok\":true," + json_pair("program", base64_encode(Base64::Standard, script)) + "}");
    }

    // Runs `frame` until it answers true; false when that never came.
    static bool frames_until(const std::function<bool()>& frame) {
        // The limit is measured on steady_clock, which studio_now_set() doesn't touch, so a test
        // that fixes the time still gives up after 30 seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!frame()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Runs the build step until `done`.
    static bool step_until(const std::function<bool()>& done) {
        // `done` is asked before each step, so a state that already holds costs no step, and the
        // state is left as the deciding step made it. A wait for the empty phase therefore means
        // something only after a build has set another phase.
        return frames_until([&] {
            if (done())
                return true;
            build_step();
            return false;
        });
    }
    static bool phase_is(std::string_view phase) {
        return step_until([phase] { return state_get("phase") == phase; });
    }
    // The main screen's order: the build step, then the restart request on the phase it left. True in
    // the frame that started the new build.
    static bool restart_frame() {
        build_step();
        // The phase is read after build_step(), so a run that this very frame ended is seen as
        // ended. Read earlier, it would still be the phase the frame began with and the restart
        // would come a frame late.
        return preview_restart_step(state_get("phase"));
    }
    static std::vector<std::string> compile_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : core().received())
            if (request.path == "/v1/compile")
                bodies.push_back(request.body);
        return bodies;
    }

    // Builds and runs the forced program to its end: the program file it ran.
    static std::string preview_to_end() {
        // EXPECT is used because ASSERT can't return from a function with a result; a failed wait
        // still hands back whatever path there is. "exe" is read between the two waits, before the
        // steps that end the run can change it.
        preview_build_start();
        EXPECT_TRUE(phase_is("running")) << state_get("output");
        const std::string program = state_get("exe");
        EXPECT_TRUE(phase_is("")) << state_get("output");
        return program;
    }

    TempWorkspace ws;
};

TEST_F(Preview, RunsEndWithTheirClosingLinesAndLeaveNoProgramFile) {
    // A program killed by a signal is reported as 128 plus the signal's number, so SIGSEGV, 11,
    // gives 139. The empty file and the one without "#!" are both refused by the kernel at exec,
    // so they never run and get code -1. Only the silent success is matched by its start, since
    // its closing line holds a measured time.
    struct Case {
        const char* name;
        const char* script;
        std::string output; // "" : starts with `start` below
        std::string start = "";
    } cases[] = {
        {"exit 3", "#!/bin/sh\necho out\necho err >&2\nexit 3\n", "out\nerr\n\n\n✕ stopped with an error (code 3)"},
        {"SIGSEGV", "#!/bin/sh\necho before\nkill -SEGV $$\n", "before\n\n\n✕ stopped with an error (code 139)"},
        // Not "Exec format error (os error 8)": words a user can act on.
        {"empty program file", "", "The test copy couldn't start: Tarq sent a damaged program.\n\n✕ stopped with an error (code -1)"},
        {"no #! line", "echo from a shell\n",
         "The test copy couldn't start: Tarq sent a damaged program.\n\n✕ stopped with an error (code -1)"},
        {"silent success", "#!/bin/sh\n", "", "\n\n✓ finished in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        force_program(c.script);
        const std::string program = preview_to_end();
        const std::string output = state_get("output");
        if (!c.output.empty())
            EXPECT_EQ(output, c.output);
        else
            EXPECT_TRUE(output.starts_with(c.start)) << output;
        EXPECT_FALSE(program.empty());
        // The path was taken while the program ran, so it still names the file that must be gone
        // now.
        EXPECT_FALSE(fs::exists(program)) << "the program file is deleted when its run ends";
    }
}

TEST_F(Preview, FinishedLineShowsRunAndBuildTimes) {
    force_program("#!/bin/sh\necho done\n");
    studio_now_set(1000.0);
    preview_build_start();
    EXPECT_EQ(state_get("t0"), "1000.000");
    EXPECT_EQ(state_get("output"), "Building p with Tarq…");
    // The clock is moved before any step is taken, so the step that starts the program stamps t1
    // with 1004.040, while t0 keeps the 1000.000 of the build's start.
    studio_now_set(1004.04);
    ASSERT_TRUE(phase_is("running"));
    EXPECT_EQ(state_get("output"), "Running p…");
    EXPECT_EQ(state_get("t1"), "1004.040");
    ASSERT_TRUE(step_until([] { return job_done("run"); }));
    // The end is 1006.3856, so the run took 1006.3856 - 1004.04 = 2.3456 s, shown with three
    // decimals as 2.346. The build took 1004.04 - 1000 = 4.04 s, shown with one decimal as 4.0.
    studio_now_set(1004.04 + 2.3456);
    ASSERT_TRUE(phase_is(""));
    EXPECT_EQ(state_get("output"), "done\n\n\n✓ finished in 2.346 s  ·  built in 4.0 s");
}

// The script prints the mode of its own file, as $0 is the path it was started by. 700 means that
// the owner alone can read, write and run it. The second run must get another name in the same
// folder.
TEST_F(Preview, TheProgramIsPrivateRunnableAndNewEachTime) {
    force_program("#!/bin/sh\nstat -c %a \"$0\"\n");
    const std::string first = preview_to_end();
    EXPECT_TRUE(state_get("output").starts_with("700\n")) << state_get("output");
    force_program("#!/bin/sh\n");
    const std::string second = preview_to_end();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(second).parent_path());
    EXPECT_TRUE(fs::path(first).filename().string().starts_with("tarq-run-"));
    // The prefix "tarq-run-" is 9 characters long and 32 more follow it.
    EXPECT_EQ(fs::path(first).filename().string().size(), 9u + 32u) << "no suffix";
}

TEST_F(Preview, StopEndsWithStoppedAndRestartBuildsAgainInThatFrame) {
    force_program("#!/bin/sh\necho started\nsleep 30\n");
    preview_build_start();
    ASSERT_TRUE(phase_is("running"));
    // With a program running, the restart is only noted in "preview.restart" and the run is asked
    // to stop. The new build has to wait for the frame in which the run's end is collected.
    preview_restart();
    EXPECT_EQ(state_get("preview.restart"), "1");
    ASSERT_TRUE(frames_until(restart_frame));
    // The old run's closing lines are already replaced, because the restart came in the same frame
    // that ended the run.
    EXPECT_EQ(state_get("output"), "Building p with Tarq…");
    EXPECT_EQ(state_get("phase"), "compiling");
    // A mark left at "1" would make the next run's end read as stopped by the user.
    EXPECT_EQ(state_get("run.stopped"), "");
    ASSERT_TRUE(phase_is("")) << "the restart's compile has the Core's own answer";
}

TEST_F(Preview, ARestartAfterTheProgramEndedByItselfDoesNotSayStopped) {
    force_program("#!/bin/sh\necho done\n");
    preview_build_start();
    ASSERT_TRUE(phase_is("running"));
    // frames_until() is used without build_step(), so the program has ended but nobody has
    // collected it: the phase still says "running" when the restart is asked for.
    ASSERT_TRUE(frames_until([] { return job_done("run"); }));
    preview_restart();
    EXPECT_EQ(state_get("preview.restart"), "1");
    EXPECT_EQ(state_get("run.stopped"), "");
    // Only the build step is taken, not restart_frame(), since the restart would replace the
    // closing line checked below with the new build's first line.
    build_step();
    EXPECT_EQ(state_get("output").find("Stopped"), std::string::npos) << state_get("output");
    EXPECT_NE(state_get("output").find("finished in"), std::string::npos) << state_get("output");
}

// The two streams give 30000 + 5 = 30005 lines, so 20005 are dropped and 20006 is the first one
// kept. What stays is 9995 lines of standard output, 20006 to 30000, and then the 5 of standard
// error: the limit covers both together.
TEST_F(Preview, TheOutputKeepsItsLastTenThousandLines) {
    force_program("#!/bin/sh\nseq 1 30000\nseq 1 5 >&2\n");
    (void)preview_to_end();
    const std::string output = state_get("output");
    EXPECT_TRUE(output.starts_with("[… 20005 earlier lines dropped: the output keeps its last 10000 lines]\n20006\n"))
        << output.substr(0, 200);
    EXPECT_NE(output.find("\n30000\n1\n2\n3\n4\n5\n\n\n✓ finished in "), std::string::npos);
    // One line end belongs to the notice, 10000 to the kept lines, and 2 stand before the closing
    // line, which has none of its own.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1 + 10000 + 2);
}

TEST_F(Preview, AnEndlessPrintLoopStaysWithinItsLimits) {
    // Without the limits this fills gigabytes in a second.
    force_program("#!/bin/sh\nexec yes 'an endless line of output'\n");
    // `exec` puts yes in the shell's place, so the process that was started is the one that prints
    // and the one that must be stopped.
    preview_build_start();
    ASSERT_TRUE(phase_is("running"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    preview_stop();
    ASSERT_TRUE(phase_is(""));
    const std::string output = state_get("output");
    // The shift binds tighter than the bar, so the bound is 2 MiB plus 4096 bytes, which leaves
    // room for the notice and the closing line. Ten thousand of these 26-byte lines are only
    // 260000 bytes, well below it.
    EXPECT_LE(output.size(), std::size_t(2) << 20 | 4096);
    EXPECT_TRUE(output.starts_with("[… ")) << output.substr(0, 100);
    EXPECT_NE(output.find("\nan endless line of output\n"), std::string::npos);
    EXPECT_TRUE(output.ends_with("\n\n■ Stopped")) << output.substr(output.size() - 100);
}

TEST_F(Preview, StoppedRunShowsItsOutputAndStopped) {
    force_program("#!/bin/sh\necho started\nsleep 30\n");
    preview_build_start();
    ASSERT_TRUE(phase_is("running"));
    // The program has printed before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The mark is set before the program is stopped, so it is there by the time a step finds the
    // run ended and picks the closing line. job_stop_run() answers true because there was a run to
    // stop.
    state_set("run.stopped", "1");
    ASSERT_TRUE(job_stop_run());
    ASSERT_TRUE(phase_is(""));
    EXPECT_EQ(state_get("output"), "started\n\n\n■ Stopped");
}

TEST_F(Preview, RestartDoesNothingWhileCompilingOrCheckingAndBuildsWhenIdle) {
    for (const char* phase : {"compiling", "checking"}) {
        // The phase is set by hand with no job behind it, so any change to the output could come
        // only from preview_restart(). The request isn't kept for later either: "preview.restart"
        // stays empty.
        state_set("phase", phase);
        state_set("output", "keep");
        preview_restart();
        EXPECT_EQ(state_get("output"), "keep");
        EXPECT_EQ(state_get("preview.restart"), "");
    }
    state_set("phase", "");
    // From the empty phase the build starts inside the call itself, with no restart request and no
    // frame in between.
    preview_restart();
    EXPECT_EQ(state_get("phase"), "compiling");
    ASSERT_TRUE(phase_is("")) << state_get("output");
}

// The background subshell inherits the program's output and holds it open for 20 seconds after the
// parent has exited. Waiting for the output to close would take that long; the 15-second bound
// lies below it, so the run must end with the parent instead.
TEST_F(Preview, ADaemonHoldingTheOutputDoesNotHoldTheRun) {
    force_program("#!/bin/sh\necho parent\n(sleep 20; echo late) &\nexit 0\n");
    const auto started = std::chrono::steady_clock::now();
    preview_to_end();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_TRUE(state_get("output").starts_with("parent\n\n\n✓ finished in ")) << state_get("output");
}

TEST_F(Preview, AnswersWithoutAUsableProgramSaySoInOneSentence) {
    // All these answers come with status 200, so the fault has to be found in the body. In the
    // first, the space after "no" is the bad symbol: code 32 at offset 2, counted from 0. Messages
    // from the Core are shown as they are, without a sentence around them.
    struct Case {
        const char* name;
        std::string body;
        std::string output;
    } cases[] = {
        {"program not base64", R"({"ok":true,"program":"no base64 here!"})",
         "Tarq sent a program Studio can't read (Invalid symbol 32, offset 2.)."},
        {"no program", R"({"ok":true})", "Tarq's answer held no program to run. Try Preview again."},
        {"no ok and no messages", R"({"zip":"UEs="})", "Tarq found problems in p but sent no details. Try Preview again."},
        {"messages", R"({"ok":false,"messages":"main.tq:1: no"})", "main.tq:1: no"},
        {"not JSON", "<html>", "Tarq's answer was incomplete — please try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core().force("/v1/compile", 200, c.body);
        preview_build_start();
        ASSERT_TRUE(phase_is(""));
        EXPECT_EQ(state_get("output"), c.output);
        EXPECT_EQ(state_get("core.status"), "200");
    }
}

TEST_F(Preview, AProgramThatCannotBeWrittenIsReported) {
    // A file size limit smaller than the program fails its write as a full disk would, root or not.
    force_program("#!/bin/sh\necho a program longer than the limit\n");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the code under test can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    preview_build_start();
    rlimit tight = old;
    // Only the soft limit goes down to 8 bytes. The hard limit stays, so the old value can be put
    // back without special rights.
    tight.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept and asserted only after the limit and the handler are restored. An ASSERT
    // here would leave the test at once and keep the 8-byte limit for the rest of the process.
    const bool ended = phase_is("");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(state_get("output").starts_with("Couldn't write the program to run: can't write ")) << state_get("output");
    EXPECT_EQ(state_get("exe"), "");
}

TEST_F(Preview, WithoutMainTqNothingIsSent) {
    fs::remove(ws.at("p/main.tq"));
    // The missing file is noticed inside this call: the phase is still empty right after it, no
    // step is needed, and the Core's log holds no compile request.
    preview_build_start();
    EXPECT_EQ(state_get("output"), "This project has no main.tq — that's where a program starts.");
    EXPECT_EQ(state_get("phase"), "");
    EXPECT_TRUE(compile_bodies().empty());
}

// ---- built by the local Core ----

TEST_F(Preview, TheStartersLiteralLinePrintsWithTheClosingLine) {
    new_project("Starter");
    preview_build_start();
    ASSERT_TRUE(phase_is("running")) << state_get("output");
    ASSERT_TRUE(phase_is(""));
    EXPECT_TRUE(state_get("output").starts_with(
        "pi is about <4.0 * float(hits) / 10000000.0>\n\n\n✓ finished in "))
        << state_get("output");
    const std::vector<std::string> bodies = compile_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The body is compared as text, so the order of its fields counts as well as their values.
    EXPECT_EQ(bodies[0], "{\"files\":" + files_body("") +
                             R"(,"main":"main.tq","app":"Starter","target":"linux","pack":"zip","preview":true})");
}

TEST_F(Preview, ShellTextInALiteralPrintsAsWritten) {
    // This file would appear if a shell ever ran the $( ) or the backticks in the printed text, so
    // its absence at the end proves that neither was carried out.
    const std::string made = ws.at("made");
    // After C++ unescaping, the source holds \"q\" and \\, which print as "q" and a single
    // backslash. The number prints as 7, while the expression comes out in angle brackets, as <x +
    // 1>.
    ws.write("p/main.tq", "fn main():\n    print(\"it's '$(touch " + made + ")' `touch " + made +
                              "` \\\"q\\\" \\\\ ok\", 7, x + 1)\n");
    preview_build_start();
    ASSERT_TRUE(phase_is("running")) << state_get("output");
    ASSERT_TRUE(phase_is(""));
    EXPECT_TRUE(state_get("output").starts_with("it's '$(touch " + made + ")' `touch " + made +
                                                "` \"q\" \\ ok 7 <x + 1>\n\n\n✓ finished in "))
        << state_get("output");
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(Preview, ProblemsLeaveThePhaseEmpty) {
    ws.write("p/main.tq", "fn main():\n    print(\"hi\"\n");
    preview_build_start();
    ASSERT_TRUE(phase_is(""));
    EXPECT_EQ(state_get("output"), "main.tq:2: ( is not closed on this line");
    EXPECT_EQ(state_get("exe"), "");
}

TEST_F(Preview, HooksWriteStandardErrorAndExit) {
    ws.write("p/main.tq", "fn main():\n    print(\"one\")\n    # stand-in: stderr warned\n    # stand-in: exit 4\n"
                          "    print(\"never\")\n");
    core().post("/test/compile_plain");
    preview_build_start();
    ASSERT_TRUE(phase_is("running")) << state_get("output");
    ASSERT_TRUE(phase_is(""));
    EXPECT_EQ(state_get("output"), "one\nwarned\n\n\n✕ stopped with an error (code 4)");
}

TEST_F(Preview, RestartDuringASleepHookBuildsAgainInTheFrameTheRunEnds) {
    // The sleep stands before the print, so the program is still silent and waiting when the
    // restart has to end it.
    ws.write("p/main.tq", "fn main():\n    # stand-in: sleep 30\n    print(\"late\")\n");
    preview_build_start();
    ASSERT_TRUE(phase_is("running")) << state_get("output");
    preview_restart();
    ASSERT_TRUE(frames_until(restart_frame));
    EXPECT_EQ(state_get("output"), "Building p with Tarq…");
    EXPECT_EQ(state_get("phase"), "compiling");
}

} // namespace
