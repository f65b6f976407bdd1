// The background check on a fixed clock against a real local Core: when it sends, what it keeps in
// the "ac." keys and "lr.fixed", and the bytes of problems.md, also where that file must not go.
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGood = "fn main():\n    print(\"hi\")\n";
constexpr const char* kBroken = "fn main():\n    print(\"hi\"\n";
constexpr double kStart = 1700000000.4; // problems.md says 1700000000

// Each test starts with project "p" open, a good main.tq, a signed-in device and the clock at
// kStart. State, keychain, toasts and the Core are shared by the whole process, so SetUp resets
// them one by one.
class Autocheck : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record("ada@example.com"));
        for (const char* key : {"proj", "ac.phase", "ac.next", "ac.proj", "lr.fixed", "core.token", "core.token_exp",
                                "override.path", "terms.ok", "boot"})
            state_set(key, "");
        for (const char* project : {"p", "q", "r", "linked"})
            for (const char* key : {"ac.fp:", "ac.status:", "ac.lasterr:"})
                state_set(std::string(key) + project, "");
        toasts_clear();
        // Drops forced answers that an earlier test set but never used up; the first check here
        // would get them otherwise.
        core().post("/test/unforce", "{}");
        core().clear_log();
        ws.write("p/main.tq", kGood);
        state_set("proj", "p");
        at(kStart);
    }
    void TearDown() override {
        // A request still out would otherwise be answered during the next test and write into its
        // keys.
        finish();
        studio_now_set(std::nullopt);
    }

    static LocalCore& core() { return tarq::testing::process_local_core(); }
    static void at(double seconds) { studio_now_set(seconds); }

    // Steps until the request out has been answered; false when it never was.
    static bool finish() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (state_get("ac.phase") == "asking" && std::chrono::steady_clock::now() < until) {
            autocheck_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return state_get("ac.phase").empty();
    }
    // One step at that time, and its answer when it sent something.
    static void step_at(double seconds) {
        at(seconds);
        autocheck_step();
        ASSERT_TRUE(finish());
    }
    static std::vector<std::string> sent() {
        std::vector<std::string> bodies;
        for (const auto& request : core().received())
            if (request.path == "/v1/autocheck")
                bodies.push_back(request.body);
        return bodies;
    }
    // Returns the whole file, so the tests can compare its exact bytes.
    std::string problems(const std::string& project = "p") const {
        return read_file(ws.at(project + "/.tarq/problems.md"));
    }

    TempWorkspace ws;
};

TEST_F(Autocheck, SendsAtOnceThenOnlyChangedFilesAtEachDueTest) {
    autocheck_step();
    EXPECT_EQ(state_get("ac.phase"), "asking");
    EXPECT_EQ(state_get("ac.proj"), "p");
    // The next due time is set when the request goes out, eight seconds after kStart, not when the
    // answer arrives.
    EXPECT_EQ(state_get("ac.next"), "1700000008.4");
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("ac.status:p"), "ok");
    // The fingerprint covers only the "files" object; the request adds "main" beside it.
    EXPECT_EQ(state_get("ac.fp:p"), sha256_hex("{\"main.tq\":" + json_quote(kGood) + "}"));
    ASSERT_EQ(sent(), std::vector<std::string>{"{\"files\":{\"main.tq\":" + json_quote(kGood) + "},\"main\":\"main.tq\"}"});

    step_at(kStart + 7.9); // not due: the time stays
    EXPECT_EQ(state_get("ac.next"), "1700000008.4");
    // A due test moves the time on by eight seconds even when the files are unchanged.
    step_at(kStart + 8); // due, unchanged: nothing sent
    EXPECT_EQ(state_get("ac.next"), "1700000016.4");
    EXPECT_EQ(sent().size(), 1u);

    // Written at a moment between due times: the next one is kStart + 16, so the step at + 12 must
    // not send it.
    ws.write("p/main.tq", kBroken);
    step_at(kStart + 12);
    EXPECT_EQ(sent().size(), 1u) << "a change waits for the next due test";
    step_at(kStart + 16);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_NE(sent()[1].find(json_quote(kBroken)), std::string::npos);
    EXPECT_EQ(state_get("ac.status:p"), "problems");

    step_at(kStart + 24); // problems, but the same files: not asked again
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Autocheck, AnAnswerItCannotTakeIsOfflineAndTheSameFilesGoAgain) {
    core().force("/v1/autocheck", 503);
    step_at(kStart);
    EXPECT_EQ(state_get("ac.status:p"), "offline");
    // Without a stored fingerprint the unchanged files count as new, so the next due test sends
    // them again.
    EXPECT_EQ(state_get("ac.fp:p"), "");
    step_at(kStart + 8);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(state_get("ac.status:p"), "ok");
}

TEST_F(Autocheck, TheAnswerGoesToTheProjectAskedAbout) {
    ws.write("q/main.tq", kBroken);
    autocheck_step();
    // The project is switched while the request is out. The answer has to follow "ac.proj", noted
    // at sending, and not "proj".
    state_set("proj", "q");
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("ac.status:p"), "ok");
    EXPECT_EQ(state_get("ac.status:q"), "");
    EXPECT_TRUE(problems("p").starts_with("# Problems in p\n\nNone"));
    EXPECT_FALSE(fs::exists(ws.at("q/.tarq")));
    // The new project is asked about at its own first due test.
    step_at(kStart + 8);
    EXPECT_EQ(state_get("ac.status:q"), "problems");
}

TEST_F(Autocheck, NoProjectOrNoMainLeavesTheTimeAlone) {
    // Three ways to have nothing to check: no project open, a folder without main.tq, and a folder
    // that doesn't exist. With the time left empty, a project that can be checked is asked about
    // at the next step.
    ws.write("r/other.tq", kGood);
    for (const char* project : {"", "r", "gone"}) {
        SCOPED_TRACE(project);
        state_set("proj", project);
        autocheck_step();
        EXPECT_EQ(state_get("ac.next"), "");
        EXPECT_EQ(state_get("ac.phase"), "");
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(Autocheck, ProblemsFileTakesOneOfThreeForms) {
    const std::string none = "# Problems in p\n\nNone — Tarq accepts every file (checked 1700000000).\n";
    // The verdict hangs on "ok": true, or the text "true", is accepted, and a missing one counts
    // as problems. Missing messages leave an empty line in the file. A busy Core or a 200 that
    // isn't JSON gives "offline", never "problems".
    struct Case {
        const char* name;
        int status;
        const char* answer; // nullptr: the checker's own answer for a broken line
        const char* verdict;
        std::string file;
    } cases[] = {
        {"ok", 200, R"({"ok":true})", "ok", none},
        {"ok as a string", 200, R"({"ok":"true"})", "ok", none},
        {"problems", 200, R"({"ok":false,"messages":"main.tq:2: x\nmain.tq:3: y"})", "problems",
         "# Problems in p\n\nTarq found problems (checked 1700000000):\n\nmain.tq:2: x\nmain.tq:3: y\n"},
        {"problems without messages", 200, R"({"ok":false})", "problems",
         "# Problems in p\n\nTarq found problems (checked 1700000000):\n\n\n"},
        {"no ok", 200, R"({"messages":"m"})", "problems",
         "# Problems in p\n\nTarq found problems (checked 1700000000):\n\nm\n"},
        {"the checker", 0, nullptr, "problems",
         "# Problems in p\n\nTarq found problems (checked 1700000000):\n\nmain.tq:2: ( is not closed on this line\n"},
        {"busy", 503, "{}", "offline",
         "# Problems in p\n\nCouldn't check right now (Tarq is busy right now — try again in a moment.). Studio tries "
         "again shortly.\n"},
        {"not JSON", 200, "<html>", "offline",
         "# Problems in p\n\nCouldn't check right now (Tarq's answer was incomplete — please try again.). Studio tries "
         "again shortly.\n"},
    };
    ws.write("p/main.tq", kBroken);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the fingerprint and the due time emptied, the same files are sent again at the same
        // clock time, which keeps the time in the file at 1700000000.
        state_set("ac.fp:p", "");
        state_set("ac.next", "");
        if (c.answer)
            core().force("/v1/autocheck", c.status, c.answer);
        step_at(kStart);
        EXPECT_EQ(state_get("ac.status:p"), c.verdict);
        EXPECT_EQ(problems(), c.file);
    }
}

TEST_F(Autocheck, ACoreThatCannotBeReachedSaysWhyInTheFile) {
    // The connection is closed without an answer. Only the start of the file is compared, as the
    // network error's own text can vary.
    core().post("/test/force", R"({"path":"/v1/autocheck","close":true})");
    step_at(kStart);
    EXPECT_EQ(state_get("ac.status:p"), "offline");
    EXPECT_TRUE(problems().starts_with(
        "# Problems in p\n\nCouldn't check right now (Can't reach Tarq right now — check the internet connection. "
        "(network error: "))
        << problems();
}

// "lr.fixed" gets the project only when the status just before "ok" was "problems" and error
// messages were kept. An offline answer in between breaks the turn, and problems without messages
// leave nothing to have fixed.
TEST_F(Autocheck, ATurnFromProblemsToOkMarksTheProjectFixed) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> answers; // in order, the last one "ok"
        std::string fixed;
    } cases[] = {
        {"problems then ok", {{200, R"({"ok":false,"messages":"main.tq:1: x"})"}, {200, R"({"ok":true})"}}, "p"},
        {"offline then ok", {{503, "{}"}, {200, R"({"ok":true})"}}, ""},
        {"problems without messages then ok", {{200, R"({"ok":false})"}, {200, R"({"ok":true})"}}, ""},
        {"problems, offline, ok", {{200, R"({"ok":false,"messages":"e"})"}, {0, ""}, {200, R"({"ok":true})"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("ac.status:p", "");
        state_set("ac.lasterr:p", "");
        state_set("lr.fixed", "");
        for (const auto& [status, answer] : c.answers) {
            state_set("ac.fp:p", "");
            state_set("ac.next", "");
            // A status of 0 in the table stands for a connection closed without an answer.
            if (status == 0)
                core().post("/test/force", R"({"path":"/v1/autocheck","close":true})");
            else
                core().force("/v1/autocheck", status, answer);
            step_at(kStart);
        }
        EXPECT_EQ(state_get("ac.status:p"), "ok");
        EXPECT_EQ(state_get("lr.fixed"), c.fixed);
    }
    // The last errors stay for the lessons step, which clears them.
    EXPECT_EQ(state_get("ac.lasterr:p"), "e");
}

TEST_F(Autocheck, NothingIsWrittenThroughALink) {
    tarq::testing::TempDir outside;
    fs::create_directories(outside.path() / "real");
    // The linked folder holds a good main.tq, so its "problems" verdict shows that the file wasn't
    // read through the link.
    std::filesystem::copy_file(ws.at("p/main.tq"), outside.path() / "real/main.tq");
    fs::create_directory_symlink(outside.path() / "real", ws.at("linked"));
    fs::create_directories(outside.path() / "meta");
    fs::create_directory_symlink(outside.path() / "meta", ws.at("p/.tarq"));
    struct Case {
        const char* project;
        const char* verdict; // a linked project's body is "{}": no main.tq for the checker
    } cases[] = {{"linked", "problems"}, {"p", "ok"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        state_set("proj", c.project);
        state_set("ac.next", "");
        step_at(kStart);
        EXPECT_EQ(state_get("ac.status:" + std::string(c.project)), c.verdict);
    }
    EXPECT_FALSE(fs::exists(outside.path() / "real/.tarq"));
    EXPECT_TRUE(fs::is_empty(outside.path() / "meta"));
    // Leaving out a write because of a link isn't treated as a failed write, so nothing is shown.
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Autocheck, AFileThatCannotBeWrittenIsToldOnceAndTheStatusStillSet) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        // Both fail for root too: no folder is made where a file is, and no file replaces a folder.
        {"a file for .tarq", [this] { ws.write("p/.tarq", "x"); }},
        {"a folder for problems.md", [this] { fs::create_directories(ws.at("p/.tarq/problems.md")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case put in the way, so that each one meets only its own
        // obstacle.
        fs::remove_all(ws.at("p/.tarq"));
        c.arrange();
        toasts_clear();
        // Two different answers cause two failed writes of the same file. The status and the last
        // errors follow each answer, while the toast comes once.
        for (const char* answer : {R"({"ok":false,"messages":"a"})", R"({"ok":false,"messages":"b"})"}) {
            state_set("ac.fp:p", "");
            state_set("ac.next", "");
            core().force("/v1/autocheck", 200, answer);
            step_at(kStart);
            EXPECT_EQ(state_get("ac.status:p"), "problems");
            EXPECT_EQ(state_get("ac.lasterr:p"), std::string(json_text(answer, "messages")));
        }
        ASSERT_EQ(toast_texts().size(), 1u) << "the same failure is told once";
        EXPECT_NE(toast_texts()[0].find("Couldn't write p/.tarq/problems.md: "), std::string::npos);
    }
}

TEST_F(Autocheck, AReadOnlyProjectKeepsItsStatus) {
    // Root isn't held back by mode bits, so the 0500 below would stop no write under it.
    if (tarq::testing::ran_as_nobody())
        return;
    // The project can still be read and sent, but no ".tarq" can be made in it.
    chmod(ws.at("p").c_str(), 0500);
    step_at(kStart);
    // Restored before the checks, because entries of a folder without write permission can't be
    // removed when the workspace is cleared away.
    chmod(ws.at("p").c_str(), 0700);
    EXPECT_EQ(state_get("ac.status:p"), "ok");
    EXPECT_FALSE(fs::exists(ws.at("p/.tarq")));
    EXPECT_EQ(toast_texts().size(), 1u);
}

} // namespace
