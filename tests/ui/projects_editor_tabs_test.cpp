// Tabs and saving as a user meets them in Studio under Xvfb, against a local Core: another program
// changes an open file while its tab has edits, and Cmd+S asks which to keep; fifteen tabs in a strip
// narrower than they are, the open one always in view; two projects' main.tq told apart.
#include "tests/support/studio_session.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <csignal>
#include <sstream>
#include <sys/types.h>
#include <thread>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "fn main():\n    print(\"hi\")\n";

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script's complaints ("tap: nothing labelled ..." and the like).
std::vector<std::string> complaints(const UiRunResult& run) { return run.script_lines(); }

TEST(ProjectsEditorTabs, AnotherProgramsChangeIsKeptUntilTheUserChooses) {
    struct Case {
        const char* choice;
        bool mine_kept;
    } cases[] = {{"Overwrite", true}, {"Reload", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        StudioSession studio;
        studio.sign_in("ada@example.com");
        const fs::path main = studio.root() / "hello" / "main.tq";
        write_text(main, kMain);
        // Manual saving: nothing reloads the tab behind the user's back.
        write_text(studio.root() / ".tarq" / "settings.txt", "autosave=off\n");
        // Another program (an AI agent, say) appends a line while Studio runs with the edit unsaved.
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::seconds(7));
            std::ofstream(main, std::ios::app) << "# added by another program\n";
        });
        UiRunResult run = studio.run("wait 3; run 1500; tap buf:hello/main.tq; type #mine; run 9000; key ctrl+s; "
                                     "run 1500; shot ask.ppm; tap " + std::string(c.choice) + "; run 1500");
        other.join();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(complaints(run).empty()) << run.err;
        const std::string disk = text_of(main);
        EXPECT_EQ(disk.find("#mine") != std::string::npos, c.mine_kept) << disk;
        EXPECT_EQ(disk.find("# added by another program") != std::string::npos, !c.mine_kept) << disk;
        auto ask = run.image("ask.ppm");
        ASSERT_TRUE(ask);
    }
}

// The tarq-studio process whose HOME is `home`, once one runs (0 after `wait_s`).
pid_t studio_process(const fs::path& home, double wait_s) {
    const std::string wanted = "HOME=" + home.string();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error).filename() != "tarq-studio")
                continue;
            const std::string environment = text_of(entry.path() / "environ");
            std::size_t at = 0;
            for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
                if (environment.compare(at, end - at, wanted) == 0)
                    return static_cast<pid_t>(std::stoi(name));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

TEST(ProjectsEditorTabs, ClosingTheWindowWithUnsavedTabsAsksFirst) {
    struct Case {
        const char* choice;
        bool saved;
    } cases[] = {{"Save all", true}, {"Discard", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        StudioSession studio;
        studio.sign_in("ada@example.com");
        const fs::path main = studio.root() / "hello" / "main.tq";
        write_text(main, kMain);
        write_text(studio.root() / ".tarq" / "settings.txt", "autosave=off\n");
        // The user closes the window (SDL reads SIGTERM as that) once the edit is made.
        std::thread closer([&] {
            if (const pid_t pid = studio_process(studio.home(), 30)) {
                std::this_thread::sleep_for(std::chrono::seconds(6));
                ::kill(pid, SIGTERM);
            }
        });
        UiRunResult run = studio.run("wait 3; run 1500; tap buf:hello/main.tq; type #unsaved; run 9000; shot ask.ppm; "
                                     "tap " + std::string(c.choice) + "; run 3000; shot late.ppm");
        closer.join();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The box took the choice and the window closed then: the later shot was never taken.
        EXPECT_TRUE(run.image("ask.ppm"));
        EXPECT_FALSE(run.image("late.ppm"));
        EXPECT_EQ(text_of(main).find("#unsaved") != std::string::npos, c.saved) << text_of(main);
    }
}

// Pixels of the open tab's accent line (dark theme) along the top of the tab strip, between x0 and x1.
int open_tab_line(const Ppm& shot, int x0, int x1) {
    int n = 0;
    for (int y = 40; y < 56; ++y)
        for (int x = x0; x < x1; ++x) {
            const Pixel p = shot.at(x, y);
            n += std::abs(p.r - 255) < 12 && std::abs(p.g - 138) < 12 && std::abs(p.b - 61) < 12;
        }
    return n;
}

TEST(ProjectsEditorTabs, FifteenTabsScrollAndTheOpenOneIsAlwaysInView) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    write_text(studio.root() / "hello" / "main.tq", kMain);
    std::string script = "wait 3; run 1000";
    for (int i = 1; i <= 15; ++i) {
        const std::string name = "file" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".tq";
        write_text(studio.root() / "hello" / name, "# " + name + "\n");
        script += "; tap " + name + " in explorer; wait 3";
    }
    // The last opened is in view at the strip's end; the wheel over the strip brings the first back,
    // and a tap on it opens it.
    script += "; run 500; shot last.ppm; move 600 62; scroll -3000; wait 3; run 300; tap file01.tq #2; wait 5; run 500; "
              "shot first.ppm";
    UiRunResult run = studio.run(script);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(complaints(run).empty()) << run.err;
    auto last = run.image("last.ppm"), first = run.image("first.ppm");
    ASSERT_TRUE(last && first);
    // The editor area spans about x 250 to 1040 at this width.
    EXPECT_GT(open_tab_line(*last, 850, 1040), 40) << "file15.tq's tab at the strip's right end";
    EXPECT_EQ(open_tab_line(*last, 250, 850), 0);
    EXPECT_GT(open_tab_line(*first, 250, 450), 40) << "file01.tq's tab at the strip's left end";
    EXPECT_EQ(open_tab_line(*first, 450, 1040), 0);
}

TEST(ProjectsEditorTabs, TabsOfTwoProjectsMainTqSayWhichProject) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    write_text(studio.root() / "hello" / "main.tq", kMain);
    write_text(studio.root() / "other" / "main.tq", kMain);
    UiRunResult run = studio.run("wait 3; run 1000; tap other in explorer; wait 3; tap main.tq in explorer #2; wait 5; "
                                 "run 500; tap main.tq · hello; wait 3; tap main.tq · other; wait 3; run 300");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(complaints(run).empty()) << run.err;
}

} // namespace
