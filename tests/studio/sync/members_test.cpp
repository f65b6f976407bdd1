// Co-Op sync between real Studio processes: two members on one local Core, files edited on disk.
#include "tests/support/coop_members.h"
#include "tests/support/coop_space.h"
#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/json.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const std::string kA = "ann@example.com";
const std::string kB = "ben@example.com";
constexpr double kWait = 60;

// Writes the file as another program would: a new file renamed over the old one.
void edit(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".edit-tmp";
    write_file(temporary, text);
    fs::rename(temporary, path);
}

TEST(CoopMembers, TwoStudiosKeepOneProjectInStep) {
    LocalCore& core = process_local_core();
    const std::string space = make_coop_space(core, kA, kB, "Garden");
    ASSERT_FALSE(space.empty());
    CoopMembers members(core);
    const std::size_t a = members.add(kA), b = members.add(kB);
    const std::string garden_a = members.root(a) + "/Garden";
    write_file(garden_a + "/.tarq/space.txt", space + "\n");
    write_file(garden_a + "/main.tq", "fn main():\n    print(\"hi\")\n");
    write_file(garden_a + "/notes.md", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    write_file(garden_a + "/old.md", "old\n");
    write_file(garden_a + "/plan.md", "plan\n");
    members.start(a);
    members.start(b);
    auto same = [&] {
        const auto files = members.files(a, "Garden");
        return files.size() == 4 && files == members.files(b, "Garden");
    };
    ASSERT_TRUE(CoopMembers::wait_until(same, kWait)) << "A:\n" << members.err(a) << "\nB:\n" << members.err(b);
    const std::string garden_b = members.root(b) + "/Garden";

    // A's edit reaches B.
    edit(garden_a + "/main.tq", "fn main():\n    print(\"hello\")\n");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return read_file(garden_b + "/main.tq").find("hello") != std::string::npos; }, kWait));

    // Disjoint edits of one file end merged and equal on both.
    edit(garden_a + "/notes.md", "ONE\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    edit(garden_b + "/notes.md", "one\ntwo\nthree\nfour\nfive\nsix\nSEVEN\n");
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] {
            return read_file(garden_a + "/notes.md") == "ONE\ntwo\nthree\nfour\nfive\nsix\nSEVEN\n" &&
                   read_file(garden_b + "/notes.md") == read_file(garden_a + "/notes.md");
        },
        kWait))
        << read_file(garden_a + "/notes.md") << "\n--\n" << read_file(garden_b + "/notes.md");

    // Edits of the same line end equal on both, with one "(from …)" copy.
    edit(garden_a + "/notes.md", "ONE\ntwo\nann's three\nfour\nfive\nsix\nSEVEN\n");
    edit(garden_b + "/notes.md", "ONE\ntwo\nben's three\nfour\nfive\nsix\nSEVEN\n");
    auto copies = [&](std::size_t m) {
        int n = 0;
        for (const auto& [path, text] : members.files(m, "Garden"))
            n += path.find("(from ") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] { return copies(a) == 1 && members.files(a, "Garden") == members.files(b, "Garden"); }, kWait));
    const auto settled = members.files(a, "Garden");
    std::string both;
    for (const auto& [path, text] : settled)
        if (path.starts_with("notes"))
            both += text;
    EXPECT_NE(both.find("ann's three"), std::string::npos) << both;
    EXPECT_NE(both.find("ben's three"), std::string::npos) << both;

    // A deletion against an edit brings the file back, with the edit.
    fs::remove(garden_a + "/plan.md");
    edit(garden_b + "/plan.md", "ben's plan\n");
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] { return read_file(garden_a + "/plan.md") == "ben's plan\n" && read_file(garden_b + "/plan.md") == "ben's plan\n"; },
        kWait))
        << read_file(garden_a + "/plan.md") << "\n--\n" << read_file(garden_b + "/plan.md");

    // A deletion reaches B.
    fs::remove(garden_a + "/old.md");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return !fs::exists(garden_b + "/old.md"); }, kWait));

    // With the relay's connections closed, an edit waits; once they answer again it arrives.
    for (const char* path : {"/v1/space/pull", "/v1/space/push"})
        core.post("/test/force", "{" + tarq::json_pair("path", path) + ",\"close\":true,\"always\":true}");
    edit(garden_a + "/notes.md", "offline edit\n");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    core.post("/test/unforce", "{}");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return read_file(garden_b + "/notes.md") == "offline edit\n"; }, kWait))
        << read_file(garden_b + "/notes.md");

    // kill -9 of B, an edit on each side while it is down, B back on its HOME: both converge.
    members.kill9(b);
    edit(garden_a + "/main.tq", "fn main():\n    print(\"from ann\")\n");
    edit(garden_b + "/extra.md", "ben's\n");
    members.start(b);
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] {
            const auto files = members.files(a, "Garden");
            return files == members.files(b, "Garden") && files.count("extra.md") &&
                   files.at("main.tq").find("from ann") != std::string::npos;
        },
        kWait));
    for (std::size_t m : {a, b}) {
        EXPECT_TRUE(members.running(m)) << members.err(m);
        EXPECT_EQ(members.err(m).find("Tarq runtime error at"), std::string::npos) << members.err(m);
    }
}

} // namespace
