// Co-Op sync between real Studio processes: two members on one local Core, files edited on disk.
#include "tests/support/coop_members.h"
#include "tests/support/coop_space.h"
#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>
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

    // kill -9 of B inside a cycle: first while its push is accepted at the relay but the answer is
    // held back, then while a pull answer carrying A's edit is held back. Nothing is lost, and the
    // push B never heard back about makes no copy.
    const int copies_before = copies(b);
    auto relay_has = [&](const std::string& path, const std::string& text) {
        const std::string read = core.post("/test/relay/read", "{" + tarq::json_pair("space", space) + "}");
        for (std::int64_t i = 0; i < tarq::json_len(read, "versions"); ++i) {
            const std::string at = "versions[" + std::to_string(i) + "].";
            if (tarq::json_text(read, at + "path") == path && tarq::json_text(read, at + "sha") == tarq::sha256_hex(text))
                return true;
        }
        return false;
    };
    auto delay = [&](const std::string& path, int seconds) {
        core.post("/test/relay/delay", "{" + tarq::json_pair("path", path) + ",\"seconds\":" + std::to_string(seconds) + "}");
    };
    delay("/v1/space/push", 6);
    edit(garden_b + "/extra.md", "ben's, mid-push\n");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return relay_has("extra.md", "ben's, mid-push\n"); }, kWait));
    members.kill9(b);
    delay("/v1/space/push", 0);
    delay("/v1/space/pull", 6);
    edit(garden_a + "/main.tq", "fn main():\n    print(\"ann, mid-pull\")\n");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return relay_has("main.tq", "fn main():\n    print(\"ann, mid-pull\")\n"); }, kWait));
    auto pulls_of = [&](const std::string& email) {
        const std::string read = core.post("/test/relay/read", "{" + tarq::json_pair("space", space) + "}");
        for (std::int64_t i = 0; i < tarq::json_len(read, "pulls"); ++i)
            if (tarq::json_text(read, "pulls[" + std::to_string(i) + "].email") == email)
                return tarq::json_int(read, "pulls[" + std::to_string(i) + "].count");
        return std::int64_t(0);
    };
    const std::int64_t pulls = pulls_of(kB);
    members.start(b);
    // The relay counts a pull once its answer is made, before the delay sends it.
    EXPECT_TRUE(CoopMembers::wait_until([&] { return pulls_of(kB) > pulls; }, kWait));
    members.kill9(b);
    delay("/v1/space/pull", 0);
    members.start(b);
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] {
            const auto files = members.files(a, "Garden");
            return files == members.files(b, "Garden") && files.count("extra.md") &&
                   files.at("extra.md") == "ben's, mid-push\n" && files.at("main.tq").find("ann, mid-pull") != std::string::npos;
        },
        kWait))
        << members.err(b);
    EXPECT_EQ(copies(b), copies_before);

    for (std::size_t m : {a, b}) {
        EXPECT_TRUE(members.running(m)) << members.err(m);
        EXPECT_EQ(members.err(m).find("Tarq runtime error at"), std::string::npos) << members.err(m);
    }
}

} // namespace

namespace {

// Both members' windows, driven by UI scripts: typing in A's editor shows in B's open tab; B types
// while A's change of another line lands and saves both; B's status line and Co-Op page show A;
// with the relay unreachable B's page and status line show it, and an edit made meanwhile arrives once it answers.
// Scripts (in real time) and the test keep time apart, so every wait leaves a few seconds to spare.
TEST(CoopMembers, TwoStudiosThroughTheirWindows) {
    LocalCore& core = process_local_core();
    const std::string space = make_coop_space(core, kA, kB, "Garden");
    ASSERT_FALSE(space.empty());
    CoopMembers members(core);
    const std::size_t a = members.add(kA), b = members.add(kB);
    const std::string garden_a = members.root(a) + "/Garden", garden_b = members.root(b) + "/Garden";
    const std::string first = "fn main():\n    print(\"one\")\n    print(\"two\")\n    print(\"three\")\n";
    write_file(garden_a + "/.tarq/space.txt", space + "\n");
    write_file(garden_a + "/main.tq", first);
    members.start(a);
    members.start(b);
    ASSERT_TRUE(CoopMembers::wait_until([&] { return read_file(garden_b + "/main.tq") == first; }, kWait))
        << members.err(b);
    members.kill9(a);
    members.kill9(b);
    // B's own welcome project goes, so that both open Garden's main.tq at start.
    fs::remove_all(members.root(b) + "/hello");

    const auto start = std::chrono::steady_clock::now();
    auto at = [&](int seconds) { std::this_thread::sleep_until(start + std::chrono::seconds(seconds)); };
    members.start(a, {.script = "run 5000; tap buf:Garden/main.tq; key ctrl+home; type # ann typed; key enter; "
                                "key ctrl+s; run 120000"});
    members.start(b, {.script = "run 14000; shot b-sees.ppm; tap buf:Garden/main.tq; key ctrl+end; type # ben typed; "
                                "run 16000; key ctrl+s; run 8000; shot b-both.ppm; tap Co-Op; run 4000; "
                                "shot b-coop.ppm; run 16000; shot b-offline.ppm; run 60000"});
    EXPECT_TRUE(CoopMembers::wait_until([&] { return read_file(garden_b + "/main.tq").starts_with("# ann typed\n"); }, kWait))
        << read_file(garden_b + "/main.tq") << "\nA:\n" << members.err(a) << "\nB:\n" << members.err(b) << "\n"
        << core.post("/test/relay/read", "{" + tarq::json_pair("space", space) + "}") << "\n" << [&] {
               std::string names;
               for (const auto& [path, text] : members.files(b, "Garden"))
                   names += path + "\n";
               return names;
           }();

    // While B's typing is unsaved, A's change of another line.
    at(18);
    std::string theirs = read_file(garden_a + "/main.tq");
    const std::size_t two = theirs.find("\"two\"");
    ASSERT_NE(two, std::string::npos) << theirs;
    theirs.replace(two, 5, "\"TWO\"");
    edit(garden_a + "/main.tq", theirs);
    auto both = [&](const std::string& text) {
        return text.starts_with("# ann typed\n") && text.find("\"TWO\"") != std::string::npos &&
               text.find("# ben typed") != std::string::npos;
    };
    EXPECT_TRUE(CoopMembers::wait_until(
        [&] { return both(read_file(garden_b + "/main.tq")) && read_file(garden_a + "/main.tq") == read_file(garden_b + "/main.tq"); },
        kWait))
        << read_file(garden_a + "/main.tq") << "\n--\n" << read_file(garden_b + "/main.tq");

    // Offline for both, with an edit on A's disk meanwhile.
    at(50);
    for (const char* path : {"/v1/space/pull", "/v1/space/push", "/v1/space/provide"})
        core.post("/test/force", "{" + tarq::json_pair("path", path) + ",\"close\":true,\"always\":true}");
    edit(garden_a + "/notes.md", "written offline\n");
    at(70);
    core.post("/test/unforce", "{}");
    EXPECT_TRUE(CoopMembers::wait_until([&] { return read_file(garden_b + "/notes.md") == "written offline\n"; }, kWait));

    for (std::size_t m : {a, b}) {
        EXPECT_TRUE(members.running(m)) << members.err(m);
        EXPECT_EQ(members.err(m).find("TARQ_UI_SCRIPT: "), std::string::npos) << members.err(m);
    }
    const fs::path shots_b = members.session(b).folder();
    auto shot = [](const fs::path& file) { return ppm_parse(read_file(file)); };
    auto sees = shot(shots_b / "b-sees.ppm"), saved = shot(shots_b / "b-both.ppm"), page = shot(shots_b / "b-coop.ppm");
    auto offline_b = shot(shots_b / "b-offline.ppm");
    ASSERT_TRUE(sees && saved && page && offline_b);
    auto changed = [](const Ppm& x, const Ppm& y, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int row = y0; row < std::min({y1, x.height, y.height}); ++row)
            for (int column = x0; column < std::min({x1, x.width, y.width}); ++column)
                n += !(x.at(column, row) == y.at(column, row));
        return n;
    };
    EXPECT_GT(changed(*saved, *page, 260, 60, 1030, 400), 2000) << "the Co-Op page";
    // The status line says offline.
    EXPECT_GT(changed(*page, *offline_b, 0, page->height - 30, page->width, page->height), 100) << "B's status line";
}

} // namespace
