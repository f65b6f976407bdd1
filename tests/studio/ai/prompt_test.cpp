// The system prompt with and without developer mode, and the language guide fetched from a real
// local Core: kept once given, asked again after a failure.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "studio/shell/shell.h"

#include "tests/support/fake_ai.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Checks the text of the system prompt and then the fetching of the language guide, with the clock
// set by the tests. The prompt is the rules and page notes, the developer section if there is one,
// an empty line and the guide. The guide is kept in the state key "guide", and "guide.phase" reads
// "asking" while a fetch is under way; asking for the guide or stepping can start a fetch, and
// stepping takes its answer. A fetch has to be settled before its result is read and before the
// next test begins.
constexpr std::string_view kFirstLine =
    "You are the assistant inside Tarq Studio and you write Tarq. The language guide follows; it is the only source "
    "of truth about Tarq.\n\nRules:\n1. When you write or change code, put the COMPLETE file in ONE ```tq code block.";
// The end of the fixed notes is the place the test searches for; what follows it must be the
// developer section and the guide.
constexpr std::string_view kPageNotesEnd = "`:: end` (a kanban board; a board task may end with ` @email` = the Co-Op "
                                           "member doing it \u2014 keep those), anything else = paragraph.";
// Only the start and the end of the developer section are pinned here, so the steps between them
// can change without touching this test.
constexpr std::string_view kDeveloperStart =
    "\n\n## Developer mode: changing Tarq Studio itself\nThe user is a Tarq Studio developer. Studio's own Tarq source "
    "is in the project folder \"Studio source\" (main.tq is the window; ai.tq the assistant). Steps:\n1. If that "
    "folder is missing, ask the user to press Developer \u25B8 Get Studio's source in the top bar (or type /studio "
    "pull).\n";
constexpr std::string_view kDeveloperEnd =
    "(Terminal AI: write that line into \"Studio source/.tarq-studio-submit.txt\"). Studio asks the user to confirm, "
    "then the Tarq Core checks it; if it passes, it waits for the owner's approval and then becomes the next Studio "
    "for every user. The result (and why something was refused) appears in \"Studio source/.tarq/studio_status.md\"."
    "\nSome core files are owner-only and a few kinds of change are refused for safety; if the Core refuses a change "
    "it says exactly why in studio_status.md \u2014 read that and adjust. Keep every change small, in Tarq only, and "
    "inside the project folder. The Core compiles Studio, runs its self-test and builds every download. Studio is "
    "otherwise the same for every user.";

using Prompt = AiTest;

TEST_F(Prompt, TheDeveloperSectionStandsBeforeTheGuideOnlyWhileDeveloperModeShows) {
    // The developer and owner roles both turn the section on, and the normal view turns it off
    // again for a developer.
    struct Case {
        const char* role;
        const char* normal_view;
        bool developer;
    } cases[] = {
        {"", "", false}, {"developer", "", true}, {"owner", "", true}, {"developer", "1", false}, {"user", "", false},
    };
    // A guide that is already there keeps the prompt from fetching one, and a single letter makes
    // the prompt's tail easy to compare.
    state_set("guide", "G");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + "/" + c.normal_view);
        state_set("se.role", c.role);
        state_set("se.normal", c.normal_view);
        const std::string prompt = ai_system_prompt();
        const std::string section = ai_dev_mode_instructions();
        EXPECT_TRUE(prompt.starts_with(kFirstLine));
        const auto notes_end = prompt.find(kPageNotesEnd);
        ASSERT_NE(notes_end, std::string::npos);
        // The whole tail is compared, so nothing else can slip in. Without a developer section it
        // is just an empty line and "G".
        EXPECT_EQ(prompt.substr(notes_end + kPageNotesEnd.size()), section + "\n\nG");
        EXPECT_EQ(section.empty(), !c.developer);
        if (c.developer) {
            EXPECT_TRUE(section.starts_with(kDeveloperStart));
            EXPECT_TRUE(section.ends_with(kDeveloperEnd));
        }
    }
}

// Begins each test signed in, without a guide and with an empty request log. The fetch left over
// from before is settled ahead of clearing the log, so guide_requests counts the test's own
// requests only.
class Guide : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        sign_in("guide@example.com");
        // Later than any time an earlier test left the next fetch at.
        static double s_now = 2e9;
        // The clock outlives the single test and jumps 1000 seconds for each one, well past the
        // minute a failed fetch has to wait.
        s_now += 1000;
        now = s_now;
        studio_now_set(now);
        state_set("guide", "");
        settle_guide();
        core().clear_log();
    }
    void TearDown() override {
        // The fetch is finished while the test's clock still holds; after that the real clock
        // comes back.
        settle_guide();
        studio_now_set(std::nullopt);
        AiTest::TearDown();
    }
    static int guide_requests() {
        int count = 0;
        for (const LoggedRequest& request : core().received())
            count += request.path == "/v1/guide";
        return count;
    }
    // Steps until the fetch under way has been taken.
    static void settle_guide() {
        // Gives up after about ten seconds without reporting it; the expectations that follow
        // would then fail.
        for (int i = 0; i < 1000 && state_get("guide.phase") == "asking"; ++i) {
            language_guide_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    double now = 0;
};

TEST_F(Guide, AGivenGuideIsKeptForTheRunAndNeverAskedForAgain) {
    EXPECT_EQ(language_guide_get(), "") << "the first call starts the fetch and does not wait for it";
    settle_guide();
    const std::string guide = language_guide_get();
    EXPECT_NE(guide.find("fn main("), std::string::npos) << guide;
    EXPECT_EQ(state_get("guide"), guide);
    EXPECT_TRUE(std::string(ai_system_prompt()).ends_with("\n\n" + guide));
    EXPECT_EQ(language_guide_get(), guide);
    // The guide was used three more times after it arrived, twice directly and once through the
    // prompt, and none of them sent a request.
    EXPECT_EQ(guide_requests(), 1);
}

TEST_F(Guide, AFailedOrEmptyAnswerLeavesNoGuideAndAFetchAMinuteLaterAsksAgain) {
    struct Case {
        int status;
        const char* body;
    } cases[] = {{503, R"({"error":"busy"})"}, {200, R"({"text":"no guide member"})"}, {200, R"({"guide":7})"},
                 {200, "not json"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        state_set("guide", "");
        // Moves past the wait that the previous case's failure left behind.
        now += 1000;
        studio_now_set(now);
        core().clear_log();
        // The forced answer serves one request: the second fetch below gets the real guide without
        // anything being lifted in between.
        core().force("/v1/guide", c.status, c.body);
        // Building the prompt is what starts the fetch here. Until a guide is there, the prompt
        // simply ends with the empty line before it.
        EXPECT_TRUE(std::string(ai_system_prompt()).ends_with("paragraph.\n\n"));
        settle_guide();
        EXPECT_EQ(state_get("guide"), "");
        // The fetch began at now, so 59 seconds later is still inside the minute and 61 seconds
        // later is past it.
        studio_now_set(now + 59);
        EXPECT_EQ(language_guide_get(), "");
        EXPECT_EQ(guide_requests(), 1) << "not again within a minute";
        studio_now_set(now + 61);
        // The step alone must start the new fetch: settle_guide does nothing unless one is already
        // under way.
        language_guide_step();
        settle_guide();
        EXPECT_FALSE(language_guide_get().empty()) << "a minute later it asks again and is given it";
        EXPECT_EQ(guide_requests(), 2);
    }
}

TEST_F(Guide, ASendNeverWaitsForASilentCore) {
    // The Core holds back its answer for three seconds, so a send that waited for the guide would
    // go over the limit below.
    core().post("/test/force", R"({"path":"/v1/guide","status":200,"body":"{\"guide\":\"G\"}","silent_s":3})");
    tarq::keychain_set("claude_key", "sk-ant");
    // The second send is made while the first one's guide fetch may still be out, so it must
    // neither wait for it nor start another.
    for (int round = 0; round < 2; ++round) {
        fake().push_claude({.body = fake_ai::claude_text("ok")});
        const auto started = std::chrono::steady_clock::now();
        chat_send("hi");
        // Well before the silent Core's 3 s are over.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
        // Frames keep coming while the guide is on its way, and none starts a second fetch.
        for (int frame = 0; frame < 20 && state_get("ai.phase") == "asking"; ++frame) {
            const auto step = std::chrono::steady_clock::now();
            ai_reply_step();
            EXPECT_LT(std::chrono::steady_clock::now() - step, std::chrono::milliseconds(1500));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const auto requests = fake().requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first message went out without the guide instead of being held back for it.
    EXPECT_TRUE(tarq::json_text(requests[0].body, "system").ends_with("paragraph.\n\n"));
    settle_guide();
    EXPECT_EQ(state_get("guide"), "G");
    // Two sends and all the frames between them shared a single fetch.
    EXPECT_EQ(guide_requests(), 1);
}

} // namespace
