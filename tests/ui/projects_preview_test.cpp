// Preview as a user does it, under Xvfb against a local Core: ctrl+r builds the project, the output
// panel shows what the program printed and the finished line, and the next ctrl+r is taken because
// the run has ended.
#include "tests/support/studio_session.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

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
    const fs::path pid_file = studio.home() / "test-copy.pid";
    const std::string program = "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\necho started\nexec sleep 60\n";
    studio.core().force("/v1/compile", 200,
                        "{\"ok\":true," + tarq::json_pair("program", tarq::base64_encode(tarq::Base64::Standard, program)) +
                            "}");
    // Docked: the assistant card is in the right panel, so the preview card's Stop is not on screen.
    UiRunResult run = studio.run("wait 3; key ctrl+r; run 3000; tap Stop; run 1500");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;
    std::ifstream in(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << "the test copy ran";
    EXPECT_NE(::kill(pid, 0), 0) << "Stop ended it";
    if (::kill(pid, 0) == 0)
        ::kill(pid, SIGKILL);
}

} // namespace
