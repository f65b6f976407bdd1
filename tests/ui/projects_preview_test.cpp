// Preview as a user does it, under Xvfb against a local Core: ctrl+r builds the project, the output
// panel shows what the program printed and the finished line, and the next ctrl+r is taken because
// the run has ended.
#include "tests/support/studio_session.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// The output panel's text box: above the status line, right of the project library.
int differing_in_output(const Ppm& a, const Ppm& b) {
    int n = 0;
    for (int y = a.height - 26 - 160; y < a.height - 34; ++y)
        for (int x = 262; x < 600; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST(ProjectsPreview, CtrlRRunsTheProgramAndShowsItsLinesAndTheFinishedLine) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    fs::create_directories(main.parent_path());
    std::ofstream(main) << "fn main():\n    print(\"Hello from the test copy\")\n    print(\"second line\", 42)\n";

    UiRunResult run = studio.run("wait 3; run 500; shot before.ppm; key ctrl+r; run 5000; shot after.ppm; "
                                 "key ctrl+r; run 5000");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    int compiles = 0;
    for (const auto& request : studio.core().received())
        if (request.path == "/v1/compile") {
            ++compiles;
            EXPECT_EQ(tarq::json_text(request.body, "target"), "linux");
        }
    EXPECT_EQ(compiles, 2) << "the second ctrl+r is taken once the first run has ended";

    auto before = run.image("before.ppm"), after = run.image("after.ppm");
    ASSERT_TRUE(before && after);
    EXPECT_GT(differing_in_output(*before, *after), 300) << "the program's lines replace the hint";
}

TEST(ProjectsPreview, TheOutputPanelsStopEndsARunningTestCopy) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    fs::create_directories(main.parent_path());
    std::ofstream(main) << "fn main():\n    print(\"hi\")\n";
    const std::string program = "#!/bin/sh\necho started\nexec sleep 60\n";
    studio.core().force("/v1/compile", 200,
                        "{\"ok\":true," + tarq::json_pair("program", tarq::base64_encode(tarq::Base64::Standard, program)) +
                            "}");
    // Docked: the assistant card is in the right panel, so the preview card's Stop is not on screen.
    UiRunResult run = studio.run("wait 3; key ctrl+r; run 3000; shot running.ppm; tap Stop; run 1500; shot stopped.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;
    // "Running hello…" gives way to the program's line and "■ Stopped" while Studio still runs.
    auto running = run.image("running.ppm"), stopped = run.image("stopped.ppm");
    ASSERT_TRUE(running && stopped);
    EXPECT_GT(differing_in_output(*running, *stopped), 100);
}

// True while a process runs whose command line is exactly these words.
bool process_running(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& word : words)
        wanted += word + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (read_file(entry.path() / "cmdline") == wanted)
            return true;
    }
    return false;
}

TEST(ProjectsPreview, ARunningTestCopyEndsWhenStudioQuits) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    fs::create_directories(main.parent_path());
    // The stand-in program sleeps for a time no other test uses.
    std::ofstream(main) << "fn main():\n    print(\"started\")\n    # stand-in: sleep 97.31\n";
    UiRunResult run = studio.run("wait 3; run 500; key ctrl+r; run 4000");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_NE(studio.core().received_paths().find("/v1/compile"), std::string::npos);
    // Studio has quit; its test copy must not outlive it.
    bool gone = false;
    for (int tries = 0; tries < 40 && !gone; ++tries) {
        gone = !process_running({"sleep", "97.31"});
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone);
}

} // namespace
