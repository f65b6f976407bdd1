// Check against a real local Core: the request it sends, the answers it shows, and "phase" after each.
#include "studio/projects/projects.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::TempWorkspace;

namespace {

// The pair differs only in the closing parenthesis of the print call. That leaves the error in
// kBroken on its second line, hence the "main.tq:2:" in the answers expected below.
constexpr const char* kGood = "fn main():\n    print(\"hi\")\n";
constexpr const char* kBroken = "fn main():\n    print(\"hi\"\n";

// Gives each test a signed-in device and a project "p" whose main.tq passes. The Core and the
// state store outlive a single test, so SetUp has to undo whatever the test before left in them.
class Check : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        // Goes in after the reset, which would otherwise take the record away again.
        keychain_set("device", core().device_record("ada@example.com"));
        for (const char* key : {"proj", "phase", "output", "core.status", "core.token", "core.token_exp", "terms.ok",
                                "boot", "override.path", "tabs", "file", "selected", "view"})
            state_set(key, "");
        toasts_clear();
        core().post("/test/unforce", "{}");
        // Cleared last, so that the log starts empty: WithoutAProjectNothingIsSent expects no
        // request at all in it, whatever its path.
        core().clear_log();
        ws.write("p/main.tq", kGood);
        state_set("proj", "p");
    }

    static LocalCore& core() { return tarq::testing::process_local_core(); }

    // Runs the build step until the check has been taken; false when it never was.
    static bool finish() {
        // The deadline turns a check that never ends into a failed test instead of a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (state_get("phase") == "checking" && std::chrono::steady_clock::now() < until) {
            // The answer is picked up by polling: "phase" is looked at again after each step, and
            // the short sleep leaves the Core time to answer.
            build_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Also true when no check was under way, since "phase" is then empty from the start. Tests
        // therefore look at "output" or "core.status" as well.
        return state_get("phase").empty();
    }

    // The bodies of the "/v1/check" requests the Core received.
    static std::vector<std::string> check_bodies() {
        std::vector<std::string> bodies;
        // Requests to other paths are left out, so comparing the whole list also proves that the
        // check was sent exactly once.
        for (const auto& request : core().received())
            if (request.path == "/v1/check")
                bodies.push_back(request.body);
        return bodies;
    }

    TempWorkspace ws;
};

TEST_F(Check, CleanProjectSaysSoWithAToast) {
    check_start();
    // Both values are there before the first build_step: check_start sets them itself.
    EXPECT_EQ(state_get("phase"), "checking");
    EXPECT_EQ(state_get("output"), "Checking p…");
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("output"), "✓ No problems in p.");
    EXPECT_EQ(state_get("core.status"), "200");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"No problems found"});
    // File names are sent relative to the project: "p/main.tq" on disk becomes "main.tq" in the
    // request.
    EXPECT_EQ(check_bodies(), std::vector<std::string>{"{\"files\":{\"main.tq\":" + json_quote(kGood) + "},\"main\":\"main.tq\"}"});
}

TEST_F(Check, ProblemsShowTheCoresMessagesWithoutAToast) {
    ws.write("p/main.tq", kBroken);
    check_start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("output"), "main.tq:2: ( is not closed on this line");
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Check, UnsavedEditsAreSavedAndChecked) {
    open_file("p/main.tq");
    state_set(buf_key("p/main.tq"), kBroken);
    check_start();
    // Looked at before finish(), because the save has to happen inside check_start, ahead of the
    // request.
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/main.tq")), kBroken);
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("output"), "main.tq:2: ( is not closed on this line");
}

TEST_F(Check, AnswersItCannotTakeBecomeSentences) {
    // Each "force" is JSON whose "body" is again JSON, held as a string; that is why its quotes
    // are escaped. A missing "ok" counts as problems found, while the string "true" counts as a
    // pass and its messages aren't shown.
    struct Case {
        const char* name;
        std::string force; // the /test/force body
        std::string output;
        std::string status;
    } cases[] = {
        {"terms", R"({"path":"/v1/check","status":451,"body":"{\"terms_required\":true}"})",
         "Please accept the Tarq License & Royalties to keep building.", "451"},
        {"no ok", R"({"path":"/v1/check","status":200,"body":"{\"messages\":\"m.tq:1: x\"}"})", "m.tq:1: x", "200"},
        {"ok as text", R"({"path":"/v1/check","status":200,"body":"{\"ok\":\"true\",\"messages\":\"m\"}"})",
         "✓ No problems in p.", "200"},
        {"ok as other text", R"({"path":"/v1/check","status":200,"body":"{\"ok\":\"yes\",\"messages\":\"m\"}"})", "m",
         "200"},
        {"no messages", R"({"path":"/v1/check","status":200,"body":"{\"ok\":false}"})",
         "Tarq found problems in p but sent no details. Try Check again.", "200"},
        {"not JSON", R"({"path":"/v1/check","status":200,"body":"<html>"})",
         "Tarq's answer was incomplete — please try again.", "200"},
        {"busy", R"({"path":"/v1/check","status":503,"body":"{}"})", "Tarq is busy right now — try again in a moment.", "503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, because the 451 answer empties both. The last two expectations
        // of the loop show that no other status does.
        state_set("boot", "1");
        state_set("terms.ok", "1");
        core().post("/test/force", c.force);
        check_start();
        ASSERT_TRUE(finish());
        EXPECT_EQ(state_get("output"), c.output);
        EXPECT_EQ(state_get("core.status"), c.status);
        EXPECT_EQ(state_get("boot").empty(), c.status == "451");
        EXPECT_EQ(state_get("terms.ok").empty(), c.status == "451");
    }
    // Only the text "true" passed.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"No problems found"});
}

TEST_F(Check, AFailedSaveSendsNothing) {
    ws.write("p/lib/util.tq", "fn util():\n    pass\n");
    open_file("p/lib/util.tq");
    state_set(buf_key("p/lib/util.tq"), kBroken);
    // Its folder gone, the edit can't be written: the Core would check the older text.
    std::filesystem::remove_all(ws.at("p/lib"));
    // A marker: had check_start got as far as announcing the check, "Checking p…" would have
    // replaced it.
    state_set("output", "earlier");
    check_start();
    EXPECT_EQ(state_get("phase"), "");
    EXPECT_EQ(state_get("output"), "earlier");
    EXPECT_TRUE(check_bodies().empty());
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_TRUE(toast_texts()[0].find("can't write file") != std::string::npos) << toast_texts()[0];
    // The preview build stops at the same failed save, leaving "phase" and "output" alone.
    preview_build_start();
    EXPECT_EQ(state_get("phase"), "");
    EXPECT_EQ(state_get("output"), "earlier");
}

TEST_F(Check, CoreThatClosesWithoutAnAnswerCannotBeReached) {
    core().post("/test/force", R"({"path":"/v1/check","close":true})");
    check_start();
    ASSERT_TRUE(finish());
    EXPECT_TRUE(state_get("output").starts_with("Can't reach Tarq right now — check the internet connection. (network error: "))
        << state_get("output");
    // Status "0" stands for no usable HTTP answer.
    EXPECT_EQ(state_get("core.status"), "0");
}

// Two of the bodies say "ok":true and would pass if what arrived were trusted. The pad of
// 17,000,000 bytes lies just above 16 MiB, which is 16,777,216.
TEST_F(Check, AnAnswerCutShortOrTooLargeIsNeverAPass) {
    struct Case {
        const char* name;
        const char* force;
        const char* reason;
    } cases[] = {
        {"cut short of its length", R"({"path":"/v1/check","status":200,"body":"{\"ok\":true}","cut_after":6})",
         "the connection was cut ("},
        {"a problem list cut", R"({"path":"/v1/check","status":200,"body":"{\"ok\":false,\"messages\":\"a.tq:1: x\"}","cut_after":30})",
         "the connection was cut ("},
        {"inflating past 16 MiB", R"({"path":"/v1/check","status":200,"body":"{\"ok\":true}","gzip_pad":17000000})",
         "the answer was too large (over 16 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core().post("/test/force", c.force);
        check_start();
        ASSERT_TRUE(finish());
        EXPECT_TRUE(state_get("output").starts_with(
            "Can't reach Tarq right now — check the internet connection. (network error: " + std::string(c.reason)))
            << state_get("output");
        // The forced status was 200, yet an answer that didn't arrive whole is recorded as "0".
        EXPECT_EQ(state_get("core.status"), "0");
    }
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(Check, ALongMessageLineIsCutWhereItIsRead) {
    // As long as a line can be within the answer's cap.
    const std::string line(10'000'000, 'x');
    // Quoted twice: the inner json_quote makes the messages a JSON string, the outer one makes the
    // whole answer the string value of "body".
    core().post("/test/force", "{\"path\":\"/v1/check\",\"status\":200,\"body\":"
                                   + json_quote("{\"ok\":false,\"messages\":" + json_quote("a.tq:1: " + line + "\nb.tq:2: y") + "}")
                                   + "}");
    check_start();
    ASSERT_TRUE(finish());
    // The limit of 4000 characters counts the prefix: "a.tq:1: " takes 8, which leaves 3992 of the
    // x's before the "…". It applies to each line by itself, so the short second line comes
    // through whole.
    EXPECT_EQ(state_get("output"), "a.tq:1: " + line.substr(0, 4000 - 8) + "…\nb.tq:2: y");
}

TEST_F(Check, ANewProjectsStarterPasses) {
    new_project("Starter");
    // new_project also switches to the project it made; otherwise the check below would run on
    // "p".
    ASSERT_EQ(state_get("proj"), "Starter");
    check_start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(state_get("output"), "✓ No problems in Starter.");
}

TEST_F(Check, WithoutAProjectNothingIsSent) {
    state_set("proj", "");
    check_start();
    EXPECT_EQ(state_get("output"), "Pick a project on the left first.");
    EXPECT_EQ(state_get("phase"), "");
    EXPECT_TRUE(core().received().empty());
}

} // namespace
