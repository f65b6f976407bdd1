// Lessons on a fixed clock against the local Core: the fix lesson a passing background check asks
// for, lesson files of ".tarq-learned" with their pace, rules and retries, and their titles.
#include "studio/ai/ai.h"
#include "studio/shell/shell.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::json_text;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

constexpr double kStart = 1700000000;
constexpr const char* kFixText =
    "An AI working in Tarq Studio hit these compiler errors and fixed them. Use them to make the guide or the "
    "error messages clearer.";

class Lessons : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        sign_in("ada@example.com");
        for (const char* key : {"lr.phase", "lr.next", "lr.file", "lr.count", "lr.fixed", "lr.fix_next:p",
                                "lr.fix_next:team", "ac.lasterr:p", "ac.lasterr:team", "isp:p", "isp:p:t", "isp:team",
                                "isp:team:t"})
            state_set(key, "");
        core().post("/test/unforce");
        core().post("/test/clear_advances");
        workspace().write("p/main.tq", "fn main():\n    print(\"hi\")\n");
        studio_now_set(kStart);
    }
    void TearDown() override {
        wait_for_job("learned");
        wait_for_idle();
        studio_now_set(std::nullopt);
        AiTest::TearDown();
    }

    static void wait_for_idle() {
        for (int i = 0; i < 1000 && tarq::job_any_pending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One step at that time; its requests answered before it returns.
    static void step_at(double seconds) {
        studio_now_set(seconds);
        lessons_step();
        wait_for_idle();
    }
    // The items the Core holds, in arrival order.
    static std::vector<std::string> items() {
        const std::string answer = core().post("/test/advances");
        std::vector<std::string> list;
        for (std::int64_t i = 0; i < tarq::json_len(answer, "items"); ++i)
            list.push_back(json_text(answer, "items[" + std::to_string(i) + "].item"));
        return list;
    }
    std::string folder() const { return workspace().at(".tarq-learned"); }
    std::string learned(const std::string& name) const { return folder() + "/" + name; }
    void leave(const std::string& name, const std::string& text) const { workspace().write(".tarq-learned/" + name, text); }
};

// ---- fix lessons ----

TEST_F(Lessons, AFixSendsOneLessonCutOnCharacterBoundaries) {
    // The code's 150,000th byte and the errors' 20,000th fall inside a character: the cut keeps
    // the character out whole.
    const std::string head = "{\"main.tq\":\"";
    workspace().write("p/main.tq", std::string(149'999 - head.size(), 'a') + "é" + std::string(100, 'b'));
    const std::string errors = std::string(19'998, 'e') + "€ and more";
    state_set("ac.lasterr:p", errors);
    state_set("lr.fixed", "p");
    step_at(kStart);
    EXPECT_EQ(state_get("lr.fixed"), "");
    EXPECT_EQ(state_get("ac.lasterr:p"), "");
    EXPECT_EQ(state_get("lr.fix_next:p"), "1700000600.0");
    const auto sent = items();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json_text(sent[0], "kind"), "lesson");
    EXPECT_EQ(json_text(sent[0], "title"), "Compiler errors the Terminal AI hit and then fixed (p)");
    EXPECT_EQ(json_text(sent[0], "text"), kFixText);
    EXPECT_EQ(json_text(sent[0], "code"), head + std::string(149'999 - head.size(), 'a'));
    EXPECT_EQ(json_text(sent[0], "errors"), std::string(19'998, 'e'));
    EXPECT_EQ(json_text(sent[0], "shared_context"), "false");
    EXPECT_EQ(tarq::json_kind(sent[0], "mcp"), "missing");
}

TEST_F(Lessons, OneFixLessonPerProjectInTenMinutesAndNoneWhenShared) {
    state_set("ac.lasterr:p", "main.tq:1: x");
    state_set("lr.fixed", "p");
    step_at(kStart);
    ASSERT_EQ(items().size(), 1u);

    state_set("ac.lasterr:p", "main.tq:2: y");
    state_set("lr.fixed", "p");
    step_at(kStart + 599);
    EXPECT_EQ(items().size(), 1u) << "a second fix within 600 s";
    EXPECT_EQ(state_get("ac.lasterr:p"), "") << "its errors are dropped all the same";

    state_set("ac.lasterr:p", "main.tq:3: z");
    state_set("lr.fixed", "p");
    step_at(kStart + 600);
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(json_text(items()[1], "errors"), "main.tq:3: z");

    workspace().write("team/main.tq", "fn main():\n    print(1)\n");
    workspace().write("team/.tarq/space.txt", "sp-1\n");
    state_set("ac.lasterr:team", "main.tq:1: x");
    state_set("lr.fixed", "team");
    step_at(kStart + 700);
    EXPECT_EQ(items().size(), 2u) << "a shared project sends no fix lesson";
    EXPECT_EQ(state_get("ac.lasterr:team"), "");
    EXPECT_EQ(state_get("lr.fixed"), "");
}

// ---- lesson files ----

TEST_F(Lessons, FilesGoInNameOrderOneEveryFiveSecondsAndMoveIntoSent) {
    leave("b-second.md", "# Second\nmore\n");
    leave("a-first.md", "## Sort by two keys ##\nWhat happened.\n```proposal\nsort_by2\n```\n");
    step_at(kStart);
    EXPECT_EQ(state_get("lr.phase"), "sending");
    EXPECT_EQ(state_get("lr.file"), "a-first.md");
    step_at(kStart); // takes the answer
    EXPECT_EQ(state_get("lr.phase"), "");
    EXPECT_EQ(state_get("lr.count"), "1");
    EXPECT_FALSE(fs::exists(learned("a-first.md")));
    EXPECT_TRUE(fs::exists(learned("sent/a-first.md")));
    step_at(kStart + 4.9);
    EXPECT_EQ(items().size(), 1u) << "the folder is looked at every 5 s";
    step_at(kStart + 5);
    step_at(kStart + 5);
    EXPECT_EQ(state_get("lr.count"), "2");
    EXPECT_TRUE(fs::exists(learned("sent/b-second.md")));

    const auto sent = items();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json_text(sent[0], "kind"), "proposal");
    EXPECT_EQ(json_text(sent[0], "title"), "Terminal AI: Sort by two keys");
    EXPECT_EQ(json_text(sent[0], "text"), "## Sort by two keys ##\nWhat happened.\n```proposal\nsort_by2\n```\n");
    EXPECT_EQ(json_text(sent[0], "code"), "");
    EXPECT_EQ(json_text(sent[0], "errors"), "");
    EXPECT_EQ(json_text(sent[1], "kind"), "lesson");
    EXPECT_EQ(json_text(sent[1], "title"), "Terminal AI: Second");
}

TEST_F(Lessons, OnlyVisibleMarkdownFilesUpToTheLimitAreSent) {
    leave(".hidden.md", "# hidden\n");
    leave("notes.txt", "# text\n");
    leave("upper.MD", "# upper\n");
    fs::create_directories(learned("folder.md"));
    leave("folder.md/inside.md", "# inside\n");
    leave("too-big.md", std::string(200'001, 'x'));
    fs::create_symlink(workspace().at("p/main.tq"), learned("linked.md"));
    leave("largest.md", std::string(200'000, 'y'));
    step_at(kStart);
    step_at(kStart);
    const auto sent = items();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json_text(sent[0], "text"), std::string(40'000, 'y'));
    EXPECT_TRUE(fs::exists(learned("sent/largest.md")));

    step_at(kStart + 5);
    EXPECT_EQ(items().size(), 1u);
    for (const char* name : {".hidden.md", "notes.txt", "upper.MD", "folder.md/inside.md", "too-big.md", "linked.md"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(fs::symlink_status(learned(name))));
    }
}

TEST_F(Lessons, BlankFilesAreDeletedAndUnreadableOnesKept) {
    leave("a-blank.md", "\n  \n\t\r\n");
    leave("b-latin1.md", "caf\xe9\n");
    leave("c-empty.md", "");
    leave("d-real.md", "# Real\n");
    step_at(kStart);
    EXPECT_FALSE(fs::exists(learned("a-blank.md")));
    EXPECT_TRUE(items().empty()) << "a blank file ends the look";
    step_at(kStart + 5); // the Latin-1 file is passed over, not deleted
    EXPECT_TRUE(fs::exists(learned("b-latin1.md")));
    EXPECT_FALSE(fs::exists(learned("c-empty.md")));
    EXPECT_TRUE(items().empty());
    step_at(kStart + 10);
    step_at(kStart + 10);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(json_text(items()[0], "title"), "Terminal AI: Real");
    EXPECT_EQ(tarq::testing::read_file(learned("b-latin1.md")), "caf\xe9\n");
}

TEST_F(Lessons, AFailedSendOrMoveKeepsTheFileForTwoMinutes) {
    leave("a.md", "# A\n");
    core().force("/v1/advance", 503);
    step_at(kStart);
    step_at(kStart);
    EXPECT_EQ(state_get("lr.next"), "1700000120.0");
    EXPECT_TRUE(fs::exists(learned("a.md")));
    EXPECT_EQ(state_get("lr.count"), "");
    step_at(kStart + 119.9);
    EXPECT_EQ(state_get("lr.phase"), "");
    step_at(kStart + 120);
    EXPECT_EQ(state_get("lr.phase"), "sending");
    // Gone while its request was out: nothing to move, and no failure.
    fs::remove(learned("a.md"));
    step_at(kStart + 120);
    EXPECT_EQ(state_get("lr.next"), "1700000240.0");
    EXPECT_EQ(state_get("lr.count"), "");

    // "sent" cannot be made: the file is delivered but stays, and waits.
    leave("b.md", "# B\n");
    fs::remove_all(learned("sent"));
    leave("sent", "a file");
    step_at(kStart + 240);
    step_at(kStart + 240);
    EXPECT_TRUE(fs::exists(learned("b.md")));
    EXPECT_EQ(state_get("lr.next"), "1700000360.0");
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(Lessons, LinkedFoldersAreNeitherReadNorMovedInto) {
    TempDir outside;
    fs::create_directories(outside.path() / "learned");
    std::ofstream(outside.path() / "learned/a.md") << "# Outside\n";
    fs::create_directory_symlink(outside.path() / "learned", folder());
    step_at(kStart);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(state_get("lr.phase"), "");
    EXPECT_TRUE(fs::exists(outside.path() / "learned/a.md"));

    // Only "sent" linked: the file goes out, stays, and is tried again after two minutes.
    fs::remove(folder());
    leave("b.md", "# B\n");
    fs::create_directories(outside.path() / "sent");
    fs::create_directory_symlink(outside.path() / "sent", learned("sent"));
    step_at(kStart + 5);
    step_at(kStart + 5);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_TRUE(fs::exists(learned("b.md")));
    EXPECT_TRUE(fs::is_empty(outside.path() / "sent"));
    EXPECT_EQ(state_get("lr.next"), "1700000125.0");
}

TEST(LessonTitle, TakesTheFirstLineWithWordsWithoutHeadingMarks) {
    const std::string long_line = std::string(119, 'x') + "é and on";
    struct Case {
        const char* name;
        std::string text;
        std::string title;
    } cases[] = {
        {"a heading", "# Sort by two keys\nbody\n", "Sort by two keys"},
        {"marks inside and around", "  ## C# is not # Tarq ##  \r\n", "C is not  Tarq"},
        {"lines of marks first", "#\n ### \n\n#Second\n", "Second"},
        {"only marks", "#\n## #\n", "Something the Terminal AI learned"},
        {"empty", "", "Something the Terminal AI learned"},
        {"120 bytes at most, on a boundary", long_line, std::string(119, 'x')},
        {"exactly 120", std::string(125, 'y'), std::string(120, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lesson_title(c.text), c.title);
    }
}

TEST(LessonsFolderPath, IsTheHiddenFolderOfTheRoot) {
    TempWorkspace ws;
    EXPECT_EQ(lessons_folder_path(), ws.root() + "/.tarq-learned");
}

} // namespace
