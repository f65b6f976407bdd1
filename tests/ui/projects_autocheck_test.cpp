// The background check as a user meets it, under Xvfb against a local Core: a broken line in
// hello/main.tq is named in hello/.tarq/problems.md and the status line shows problems, with no
// key pressed; once the file is mended on disk both say no problems and the Core holds the fix lesson.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The left half of the status line, where the check's verdict stands.
int status_differences(const Ppm& a, const Ppm& b) {
    int n = 0;
    for (int y = a.height - 24; y < a.height - 2; ++y)
        for (int x = 0; x < a.width / 2; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

TEST(ProjectsAutocheck, ABrokenLineIsReportedThenTheFixClearsItAndBecomesALesson) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    const fs::path problems = studio.root() / "hello" / ".tarq" / "problems.md";
    fs::create_directories(main.parent_path());
    std::ofstream(main) << "fn main():\n    print(\"hi\"\n";

    // Mends the file on disk while Studio runs, once the problem was reported and photographed.
    std::atomic<bool> reported_before_shot{false};
    std::atomic<bool> stop{false};
    std::thread mender([&] {
        const fs::path shot = studio.folder() / "problems.ppm";
        while (!stop && read_all(problems).find("Tarq found problems") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reported_before_shot = !fs::exists(shot);
        while (!stop && !fs::exists(shot))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the shot written whole
        std::ofstream(main) << "fn main():\n    print(\"hi\")\n";
    });
    UiRunResult run = studio.run("wait 3; run 4000; shot problems.ppm; run 16000; shot clean.ppm");
    stop = true;
    mender.join();
    ASSERT_EQ(run.exit_code, 0) << run.err;

    EXPECT_TRUE(reported_before_shot) << "problems.md had the problem within 4 s";
    const std::string report = read_all(problems);
    EXPECT_TRUE(report.starts_with("# Problems in hello\n\nNone — Tarq accepts every file (checked ")) << report;

    std::string autochecks;
    for (const auto& request : studio.core().received())
        if (request.path == "/v1/autocheck")
            autochecks += request.body + "\n";
    EXPECT_NE(autochecks.find("print(\\\"hi\\\"\\n"), std::string::npos) << autochecks;
    EXPECT_NE(autochecks.find("print(\\\"hi\\\")\\n"), std::string::npos) << autochecks;

    const std::string advances = studio.core().post("/test/advances");
    ASSERT_EQ(tarq::json_len(advances, "items"), 1) << advances;
    EXPECT_EQ(tarq::json_text(advances, "items[0].item.title"), "Compiler errors the Terminal AI hit and then fixed (hello)");
    EXPECT_EQ(tarq::json_text(advances, "items[0].item.errors"), "main.tq:2: ( is not closed on this line");

    auto with_problems = run.image("problems.ppm"), clean = run.image("clean.ppm");
    ASSERT_TRUE(with_problems && clean);
    EXPECT_GT(status_differences(*with_problems, *clean), 50) << "the status line's verdict changed";
}

} // namespace
