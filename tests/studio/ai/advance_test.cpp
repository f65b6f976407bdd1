// Advance items: the shared-context flag from the workspace root, the flags of the assistant's own
// items, escaping, and what reaches the local Core.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::json_text;
using tarq::state_set;

namespace {

// The folder names the tests use; project_is_shared keeps its answer for a few seconds.
constexpr const char* kNames[] = {"hello", "team", ".hidden team", "linked", "Studio source", "real source"};

class Advance : public AiTest {
protected:
    // The answers kept for each folder name, and their times under ":t", are emptied so that none
    // is carried over from an earlier test. "hello" is then written as an ordinary project, with
    // no .tarq/space.txt.
    void SetUp() override {
        AiTest::SetUp();
        sign_in("ada@example.com");
        for (const char* name : kNames) {
            state_set(std::string("isp:") + name, "");
            state_set(std::string("isp:") + name + ":t", "");
        }
        core().post("/test/clear_advances");
        workspace().write("hello/main.tq", "fn main():\n    print(\"hi\")\n");
    }
    void TearDown() override {
        // With a count of 0 this only waits for the jobs still running, so that none works on
        // after the fixture is taken down.
        sent(0);
        AiTest::TearDown();
    }

    // This file is what marks a project as shared; the tests never ask the Core about it.
    void share(const std::string& project) const { workspace().write(project + "/.tarq/space.txt", "sp-1\n"); }
    // The items the Core received, once at least `count` came and no job is left (10 s at most).
    static std::vector<std::string> sent(std::size_t count) {
        std::string answer;
        for (int i = 0; i < 1000; ++i) {
            answer = core().post("/test/advances");
            // Both conditions are needed: the count alone would miss a surplus item still on its
            // way, and idle jobs alone would not show that the items arrived. When time runs out
            // the last answer is used, and the caller's check of the size fails.
            if (std::size_t(tarq::json_len(answer, "items")) >= count && !tarq::job_any_pending())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> items;
        for (std::int64_t i = 0; i < tarq::json_len(answer, "items"); ++i)
            items.push_back(json_text(answer, "items[" + std::to_string(i) + "].item"));
        return items;
    }
};

TEST_F(Advance, SharedContextComesFromARealStudioSourceFolderOrASharedProject) {
    namespace fs = std::filesystem;
    const std::string outside = workspace().home().str() + "/elsewhere";
    // Only real folders directly in the root count. A link does not, whether it stands for "Studio
    // source" or for a shared project, and neither does a plain file of that name or a dot folder.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool shared;
    } cases[] = {
        {"nothing shared", [] {}, false},
        {"a Studio source folder", [this] { workspace().write("Studio source/main.tq", ""); }, true},
        {"Studio source as a link to a folder",
         [this] {
             workspace().write("real source/main.tq", "");
             fs::create_directory_symlink(workspace().at("real source"), workspace().at("Studio source"));
         },
         false},
        {"Studio source as a file", [this] { workspace().write("Studio source", "x"); }, false},
        {"a shared project", [this] { share("team"); }, true},
        {"a shared dot folder with a space", [this] { share(".hidden team"); }, false},
        {"a link to a shared project",
         [&, this] {
             fs::create_directories(outside + "/.tarq");
             std::ofstream(outside + "/.tarq/space.txt") << "sp-9\n";
             fs::create_directory_symlink(outside, workspace().at("linked"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each row starts from an empty root. Removing a link leaves its target alone, so the
        // outside folder is removed separately.
        fs::remove_all(workspace().root(), ignored);
        fs::remove_all(outside, ignored);
        fs::create_directories(workspace().root());
        // The rows follow each other faster than a kept answer expires, so the times are emptied
        // to have the folders looked at again.
        for (const char* name : kNames)
            state_set(std::string("isp:") + name + ":t", "");
        c.arrange();
        const std::string item = advance_item_json("lesson", "t", "x", "c", "e");
        // The whole text is compared, which also shows that this function writes no "mcp" member;
        // advance_send's items have one.
        EXPECT_EQ(item, std::string(R"({"kind":"lesson","title":"t","text":"x","code":"c","errors":"e","shared_context":)")
                            + (c.shared ? "true" : "false") + "}");
    }
}

TEST_F(Advance, TheAssistantsItemsCarryTheEngineAndTheCurrentProjectAndArriveEscaped) {
    share(".hidden team"); // shared, but a dot folder: only as the current project does it count
    // Either project can set the flag, the open one (proj) or the assistant's (ai.proj). "hello"
    // is not shared, so rows four and five get true from ".hidden team" alone. The MCP engine gets
    // true for both flags although neither of its projects is shared.
    struct Case {
        const char* engine;
        const char* proj;
        const char* ai_proj;
        bool shared;
        bool mcp;
    } cases[] = {
        {"Claude", "hello", "hello", false, false},
        {"", "", "", false, false},
        {"MCP", "hello", "hello", true, true},
        {"GPT", ".hidden team", "hello", true, false},
        {"Claude", "hello", ".hidden team", true, false},
    };
    // Title and text contain what looks like the flag itself. They must arrive as plain text and
    // must not change the real member.
    const std::string title = "say \"hi\" \\ then\n\"shared_context\":false";
    const std::string text = "a\tb \"shared_context\":true}";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " in " + c.proj);
        // Cleared for each row, so that sent(1) cannot return an item of the row before.
        core().post("/test/clear_advances");
        state_set("ai.engine", c.engine);
        state_set("proj", c.proj);
        state_set("ai.proj", c.ai_proj);
        advance_send("bug", title, text, "print(\"x\")\r\n", "\n--- round 1\nmain.tq:1: \"oops\"");
        const auto items = sent(1);
        ASSERT_EQ(items.size(), 1u);
        const std::string& item = items[0];
        EXPECT_EQ(json_text(item, "kind"), "bug");
        EXPECT_EQ(json_text(item, "title"), title);
        EXPECT_EQ(json_text(item, "text"), text);
        EXPECT_EQ(json_text(item, "code"), "print(\"x\")\r\n");
        EXPECT_EQ(json_text(item, "errors"), "\n--- round 1\nmain.tq:1: \"oops\"");
        EXPECT_EQ(json_text(item, "shared_context"), c.shared ? "true" : "false");
        EXPECT_EQ(json_text(item, "mcp"), c.mcp ? "true" : "false");
    }
    // The body as Studio wrote it: the members in order, "mcp" last.
    const auto logged = core().received();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().path, "/v1/advance");
    EXPECT_TRUE(logged.back().body.starts_with("{\"kind\":\"bug\",\"title\":" + tarq::json_quote(title) + ","));
    // The last row runs Claude with the assistant in ".hidden team", hence true for the context
    // and false for mcp.
    EXPECT_TRUE(logged.back().body.ends_with(",\"shared_context\":true,\"mcp\":false}"));
}

TEST_F(Advance, TwoItemsInOneFrameGoOutUnderTwoJobNames) {
    const std::regex form("advance-[0-9a-f]{8}");
    // Nothing passes between the two calls, so a name made from the time of the frame alone would
    // come out twice.
    const std::string first = advance_job_name(), second = advance_job_name();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
    advance_send("proposal", "one", "first idea", "", "");
    advance_send("proposal", "two", "second idea", "", "");
    auto items = sent(2);
    ASSERT_EQ(items.size(), 2u);
    // Both texts are the same up to the title, so sorting them puts "one" before "two".
    std::sort(items.begin(), items.end()); // the two requests race each other
    EXPECT_EQ(json_text(items[0], "title"), "one");
    EXPECT_EQ(json_text(items[1], "title"), "two");
}

} // namespace
