// The URL launcher, with the recording opener first on PATH as xdg-open.
#include "runtime/platform/launcher.h"

#include "tests/support/recording_opener.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tarq {
namespace {

using testing::RecordingOpener;

// Children of this process that have ended and not been reaped.
int zombie_children() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // After the name in parentheses: state, then the parent's id.
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid()
            && state == 'Z')
            ++zombies;
    }
    if (proc)
        ::closedir(proc);
    return zombies;
}

TEST(OpenUrl, HandsTheAddressOverAsOneArgumentUnchanged) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    const std::vector<std::string> urls = {
        "https://tarq.example/#access",
        "mailto:hello@tarq.example?subject=Tarq%20Studio%20invite",
        "https://x.example/a b;rm -rf ~ $(touch pwned) `id` 'q' \"d\" | cat",
        "file:///home/ada/Tarq Studio/hello/How-to.tqp",
    };
    for (const auto& url : urls)
        EXPECT_EQ(open_url(url), 0) << url;
    auto opened = opener.wait_for(urls.size());
    std::sort(opened.begin(), opened.end());
    auto expected = urls;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

TEST(OpenUrl, RunsInASessionOfItsOwnWithItsStreamsOnDevNull) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    testing::TempDir facts_dir;
    std::string facts = (facts_dir.path() / "facts.txt").string();
    testing::ScopedEnv facts_env("TARQ_OPENER_FACTS", facts);
    ASSERT_EQ(open_url("https://tarq.example/"), 0);
    ASSERT_EQ(opener.wait_for(1).size(), 1u);
    EXPECT_EQ(testing::read_file(facts), "own-session null null null\n");
}

TEST(OpenUrl, RefusesWhatWouldNotBeOneAddressAndStartsNothing) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    EXPECT_EQ(open_url(""), EINVAL);
    EXPECT_EQ(open_url("--help"), EINVAL);
    EXPECT_EQ(open_url("-https://tarq.example/"), EINVAL);
    EXPECT_EQ(open_url(std::string("https://tarq.example/\0--help", 27)), EINVAL);
    // Started after the refused ones: when it is recorded, nothing else was.
    ASSERT_EQ(open_url("https://tarq.example/last"), 0);
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{"https://tarq.example/last"});
}

TEST(OpenUrl, WithoutAnOpenerOnPathTellsWhy) {
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.str());
    EXPECT_EQ(open_url("https://tarq.example/"), ENOENT);
}

TEST(OpenUrl, LeavesNoZombieBehind) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(open_url("https://tarq.example/" + std::to_string(i)), 0);
    ASSERT_EQ(opener.wait_for(5).size(), 5u);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (zombie_children() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(zombie_children(), 0);
}

} // namespace
} // namespace tarq
