// My Apps as a developer meets it, under Xvfb against a local Core: two published projects, one
// installed; Install on the other, Open on the first, and the developers' app the Core lists.
#include "tests/support/studio_session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kEmail = "ada@example.com";
constexpr const char* kMain = "fn main():\n    print(\"hi\")\n";

// An ofstream makes no folders, so the parents are created first; a file already there is replaced
// whole.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Lays out on disk a project whose v1 is live, with no publish run through Studio. The draft and
// the kept v1 hold the same source, so the draft has no edits against it.
void publish(const fs::path& project) {
    write(project / "main.tq", kMain);
    write(project / ".tarq" / "versions" / "v1" / "main.tq", kMain);
    write(project / ".tarq" / "live.json", R"({"version":1,"history":[{"v":"1","note":"","when":"1700000000"}]})");
}

// Looks every 50 ms until the deadline. The last look after the loop catches a file made during
// the final sleep, and a timeout of 0 still looks once.
bool appears(const fs::path& path, double timeout_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

TEST(PublishMyApps, InstallTheOtherAppOpenTheFirstAndSeeTheDevelopersApp) {
    StudioSession studio;
    studio.sign_in(kEmail);
    studio.core().accept_publish_license(kEmail);
    studio.core().set_role(kEmail, "developer");
    studio.core().set_studio_apps(R"([{"name":"Team board","space":"sp-team"}])");
    const fs::path alpha = studio.root() / "alpha", beta = studio.root() / "beta";
    publish(alpha);
    publish(beta);
    // alpha as placing leaves it: the program, and the record naming it.
    const fs::path program = alpha / "Desktop app" / "alpha";
    // The script creates opened.txt by a relative name, so finding it in alpha proves both that
    // the program ran and that it ran in the project's folder.
    write(program, "#!/bin/sh\n: > opened.txt\n");
    // A file written through ofstream has no execute bit, and the script could not be started
    // without it.
    fs::permissions(program, fs::perms::owner_all);
    write(alpha / ".tarq" / "app.txt", program.string() + "\n");

    UiRunResult run = studio.run("wait 3; run 1000; wait 2; shot before.ppm; tap Install; run 8000; wait 3; "
                                 "shot installed.ppm; tap Open #1; wait 2; move 120 680; scroll 40; wait 3; scroll 40; wait 3; shot developers.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;
    EXPECT_TRUE(run.image("before.ppm"));
    EXPECT_TRUE(run.image("installed.ppm"));
    EXPECT_TRUE(run.image("developers.ppm"));

    // The setup gave beta no app.txt, so this record can only come from the tapped Install.
    EXPECT_EQ(read_file(beta / ".tarq" / "app.txt"), (beta / "Desktop app" / "beta").string() + "\n");
    // The opened program is a process of its own and may write late, hence the wait.
    EXPECT_TRUE(appears(alpha / "opened.txt", 10)) << "Open started the installed program in its project";
    const std::string paths = studio.core().received_paths();
    EXPECT_NE(paths.find("/v1/studio/apps"), std::string::npos) << paths;
    EXPECT_NE(paths.find("/v1/compile"), std::string::npos) << paths;
}

} // namespace
