// A submission of Studio's source against the local Core: the answer, the following through
// "/v1/studio/status" until it is decided, the marker file an AI tool leaves, and dev_step's guards.
#include "tests/studio/studiodev/developer.h"

#include "studio/account/account.h"
#include "studio/shell/dialog.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/window/frame_host.h"

#include <filesystem>
#include <unistd.h>

using namespace studio;
using namespace tarq::testing;
using tarq::json_pair;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Follows a submission from studio_submit to its decision by moving a fixed clock and calling
// dev_step. The id is kept in the record file and so outlasts the state; "se.state" holds where
// the submission stands, "se.next" the time of the next question and "se.st.phase" whether one is
// under way. The marker tests use the same clock to let dev_step find a description on disk and
// open the dialog. The last test checks which of these steps depend on the role and the view.
constexpr const char* kWaiting =
    "Your Studio change passed every check and is waiting for the owner's approval. You can keep working (and "
    "submit again).";

// Starts from a source project whose record has a base and a version but no submission. ask_status
// needs a stored id and a state that isn't decided yet; submit and followed_with provide both.
class Submission : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        sign_in_as("developer");
        m_workspace.write("Studio source/main.tq", "fn main():\n    print(1)\n");
        m_workspace.write("Studio source/.tarq/studio_source.txt", "base=b1\nversion=0.4.38\n");
    }
    // Sends the source as the dialog's OK does and takes the answer: the new submission's id.
    std::string submit(const std::string& script = "") {
        // The script is pasted in as raw JSON, so it has to be a whole array. Without one the Core
        // follows its default course.
        if (!script.empty())
            core().post("/test/studio_script", "{\"script\":" + script + "}");
        studio_submit("Fix tabs");
        step_through("se-submit");
        // Read from the record, not from the answer, so a submission that stored nothing gives the
        // id that was there before, or an empty one.
        return studio_source_info_get("submission");
    }
    // Moves the clock past the next status time, sends the request and takes its answer.
    void ask_status() {
        at_time(studio::time_strict(state_get("se.next")) + 0.1);
        dev_step();
        // A failed ASSERT ends only this helper; the calling test runs on with its next line.
        ASSERT_EQ(state_get("se.st.phase"), "asking");
        wait_for_job("se-status");
        dev_step();
        ASSERT_EQ(state_get("se.st.phase"), "");
    }
    static void at_time(double t) { studio_now_set(t); }
    static double now() { return studio_now(); }
    static double next() { return studio::time_strict(state_get("se.next")); }
    // A stored submission with the Core's status answer forced.
    void followed_with(int status, const std::string& body) {
        studio_source_info_set("submission", "sub-forced");
        // Set back to an undecided state: after "accepted" in an earlier round nothing would be
        // asked any more.
        state_set("se.state", "queued");
        state_set("se.next", "");
        core().force("/v1/studio/status", status, body);
        ask_status();
    }
};

TEST_F(Submission, IsFollowedFromQueuedToAcceptedWithEachNoteOnce) {
    // Four answers for the four questions below; the second repeats the first so that a repeated
    // note can be checked.
    const std::string id = submit("[{\"state\":\"checking\",\"note\":\"safety scan\"},"
                                  "{\"state\":\"checking\",\"note\":\"safety scan\"},"
                                  "{\"state\":\"pending\",\"note\":\"owner\"},"
                                  "{\"state\":\"accepted\",\"version\":\"0.4.39\"}]");
    ASSERT_TRUE(id.starts_with("sub-")) << state_get("output");
    EXPECT_EQ(state_get("se.state"), "queued");
    EXPECT_TRUE(state_get("output").starts_with("Your change is in")) << state_get("output");
    // The wait depends on the state: 3 s after the submission, 5 s while the Core is checking, 60
    // s while the owner has to decide.
    EXPECT_EQ(next(), now() + 3);
    const std::string kept = core().post("/test/studio_submissions");
    EXPECT_NE(kept.find(json_pair("id", id) + "," + json_pair("email", "dev@example.com")), std::string::npos) << kept;
    EXPECT_NE(kept.find(json_pair("description", "Fix tabs")), std::string::npos);

    core().clear_log();
    at_time(now() + 2.9);
    dev_step();
    EXPECT_EQ(core().received_paths(), "") << "not before its time";

    ask_status();
    EXPECT_EQ(state_get("se.state"), "checking");
    EXPECT_EQ(state_get("output"), "The Tarq Core is checking your Studio: safety scan…");
    EXPECT_EQ(next(), now() + 5);
    EXPECT_EQ(core().received().back().body, "{" + json_pair("id", id) + "}");

    // Overwritten by hand, because a note shown a second time would leave the same text and go
    // unseen.
    state_set("output", "unchanged");
    ask_status();
    EXPECT_EQ(state_get("output"), "unchanged") << "a note is shown once";

    ask_status();
    EXPECT_EQ(state_get("se.state"), "pending");
    EXPECT_EQ(state_get("output"), kWaiting);
    EXPECT_EQ(next(), now() + 60);

    tarq::toasts_clear();
    ask_status();
    EXPECT_EQ(state_get("se.state"), "accepted");
    EXPECT_EQ(state_get("update"), "0.4.39");
    EXPECT_EQ(state_get("output"), "✓ Accepted — the owner approved it and Tarq Studio 0.4.39 is live for everyone. "
                                   "Press Update (top bar) to get it, and get a fresh copy of the source before the "
                                   "next change.");
    // Only the submission line goes. Base and version still name the source in the folder, which
    // an accepted change doesn't replace.
    EXPECT_EQ(studio_source_info_get("submission"), "");
    EXPECT_EQ(tarq::file_read_text(m_workspace.at("Studio source/.tarq/studio_source.txt")),
              "base=b1\nversion=0.4.38\n");

    core().clear_log();
    // 100 seconds is longer than the waits of 3, 5 and 60 above, and the id is put back into the
    // record, so the silence that follows comes from the "accepted" state.
    at_time(now() + 100);
    studio_source_info_set("submission", id);
    dev_step();
    EXPECT_EQ(core().received_paths(), "") << "a decided submission is not asked about";
}

TEST_F(Submission, EveryOtherAnswerOfTheStatus) {
    // The first six rows are answers that can't be used: they keep state, id and text, and the
    // question is put again in 60 s. An accepted without a version and a note that is a number are
    // among them. The 404 ends the following and empties the state. A state word with no meaning
    // of its own, such as "building", is treated like checking, with 5 s and its note in the text.
    struct Case {
        const char* what;
        int status;
        const char* body;
        const char* state;        // "se.state" after
        double next_in;           // seconds to "se.next" after; < 0: not looked at
        bool still_followed;
        const char* output;       // nullptr: unchanged
        bool drops_token;
    } cases[] = {
        {"busy", 429, "{\"error\":\"busy\"}", "queued", 60, true, nullptr, false},
        {"refused", 403, "{\"error\":\"no\"}", "queued", 60, true, nullptr, true},
        {"server down", 503, "<html>", "queued", 60, true, nullptr, false},
        {"not JSON", 200, "state: accepted", "queued", 60, true, nullptr, false},
        {"no version", 200, "{\"state\":\"accepted\"}", "queued", 60, true, nullptr, false},
        {"note of a number", 200, "{\"state\":\"checking\",\"note\":7}", "queued", 60, true, nullptr, false},
        {"unknown", 404, "{\"error\":\"no such submission\"}", "", -1, false,
         "Stopped following your last Studio submission: no such submission", false},
        {"rejected", 200, "{\"state\":\"rejected\",\"reason\":\"the self-test failed\"}", "rejected", 5, false,
         "✕ Not adopted by the Tarq Core:\nthe self-test failed", false},
        {"accepted, not newer", 200, "{\"state\":\"accepted\",\"version\":\"0.4.38\"}", "accepted", 5, false,
         "✓ Accepted — Tarq Studio 0.4.38 is live for everyone. Get a fresh copy of the source before the next change.",
         false},
        {"another word", 200, "{\"state\":\"building\",\"note\":\"every download\"}", "building", 5, true,
         "The Tarq Core is checking your Studio: every download…", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state_set("output", "before");
        state_set("update", "");
        followed_with(c.status, c.body);
        EXPECT_EQ(state_get("se.state"), c.state);
        // The 404 row has -1: nothing is followed any more, so no next time is compared.
        if (c.next_in >= 0) {
            EXPECT_EQ(next(), now() + c.next_in);
        }
        EXPECT_EQ(studio_source_info_get("submission"), c.still_followed ? "sub-forced" : "");
        EXPECT_EQ(state_get("output"), c.output ? c.output : "before");
        // Only the 403 costs the token. The row after it expects one again, so the next request
        // has to fetch a new token by itself.
        EXPECT_EQ(state_get("core.token").empty(), c.drops_token);
        // The accepted row leaves this empty too: 0.4.38 is not newer, so no update is offered.
        EXPECT_EQ(state_get("update"), "");
    }
}

TEST_F(Submission, AFailedSubmissionSaysWhyAndKeepsTheEarlierOne) {
    studio_source_info_set("submission", "sub-earlier");
    state_set("se.state", "pending");
    // An infinite time keeps status questions out of these steps, so the state could only change
    // through the submit answers.
    state_set("se.next", "inf");
    // Success needs an id that is a string: a 200 without one, or with the number 5, fails just
    // like the 400.
    struct Case {
        const char* what;
        int status;
        const char* body;
    } cases[] = {
        {"refused", 400, "{\"error\":\"the files are too big\"}"},
        {"no id", 200, "{\"message\":\"in\"}"},
        {"id a number", 200, "{\"id\":5,\"message\":\"in\"}"},
        {"not JSON", 200, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core().force("/v1/studio/submit", c.status, c.body);
        studio_submit("Fix tabs");
        step_through("se-submit");
        EXPECT_TRUE(state_get("output").starts_with("Not submitted: ")) << state_get("output");
        EXPECT_EQ(studio_source_info_get("submission"), "sub-earlier");
        EXPECT_EQ(state_get("se.state"), "pending");
    }
    // Left by the last round: for a body that isn't JSON the reason is made from the body and its
    // status.
    EXPECT_EQ(state_get("output"), "Not submitted: " + studio::core_error_text("ok", 200));
}

TEST_F(Submission, ARestartResumesFromTheStoredId) {
    const std::string id = submit();
    // These keys are lost when Studio ends, while the record file stays. Its id has to be enough
    // to go on, and the empty "se.next" makes the question due in the very first step.
    for (const char* key : {"se.state", "se.next", "se.st.phase", "se.lastnote"})
        state_set(key, "");
    core().clear_log();
    dev_step();
    EXPECT_EQ(state_get("se.st.phase"), "asking");
    wait_for_job("se-status");
    dev_step();
    // The status is the only request: the source isn't submitted a second time.
    EXPECT_EQ(core().received_paths(), "/v1/studio/status\n");
    EXPECT_EQ(state_get("se.state"), "checking") << "the default course starts by checking";
    EXPECT_EQ(studio_source_info_get("submission"), id);
}

TEST_F(Submission, AnotherAccountsSubmissionIsUnknown) {
    const std::string id = submit();
    sign_in_as("developer", "other-dev@example.com");
    // The token was given to the first account; emptying it makes the next request use the new
    // sign-in.
    state_set("core.token", "");
    state_set("se.next", "");
    ask_status();
    EXPECT_EQ(studio_source_info_get("submission"), "");
    EXPECT_EQ(state_get("output"), "Stopped following your last Studio submission: no such submission");
}

// Adds the marker file, which lies in the source folder beside main.tq. A description is marked as
// taken by emptying the file, not by deleting it, and dev_step looks at it at most once in two
// seconds, so a test has to move the clock before each look.
class Marker : public Submission {
protected:
    std::string marker() const { return m_workspace.at("Studio source/.tarq-studio-submit.txt"); }
    // Two seconds on, so the marker is looked at again.
    void look() {
        at_time(now() + 2.1);
        dev_step();
    }
};

TEST_F(Marker, ADescriptionOpensTheDialogOnceAndEmptiesTheFile) {
    struct Case {
        const char* content;
        const char* dialog_text; // nullptr: no dialog, file untouched
    } cases[] = {
        {"  \n\n \t", nullptr},
        {" Fix tabs \n", "Fix tabs"},
        {"Two lines\nof text\n", "Two lines\nof text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // An open dialog holds the marker back, so the one from the round before has to be closed
        // first.
        state_set("dialog", "");
        tarq::file_write(marker(), c.content);
        look();
        if (!c.dialog_text) {
            EXPECT_EQ(state_get("dialog"), "");
            // Spaces and newlines alone are no description, and the file isn't rewritten for them.
            EXPECT_EQ(tarq::file_read_text(marker()), c.content);
            continue;
        }
        EXPECT_EQ(state_get("dialog"), "se-submit");
        EXPECT_EQ(state_get("dialog.text"), c.dialog_text);
        EXPECT_TRUE(fs::exists(marker()));
        // With its text still there, a later look would open the dialog again for the same
        // description.
        EXPECT_EQ(tarq::file_read_text(marker()), "");
    }
}

TEST_F(Marker, WaitsForAnOpenDialogAndForTwoSeconds) {
    tarq::file_write(marker(), "Fix tabs");
    state_set("dialog", "trash");
    look();
    EXPECT_EQ(state_get("dialog"), "trash");
    EXPECT_EQ(tarq::file_read_text(marker()), "Fix tabs");
    state_set("dialog", "");
    // The blocked look has already started the two seconds again: 1.9 s after it nothing is read,
    // though the dialog is gone. The look after this one comes 4 s after the blocked one.
    at_time(now() + 1.9);
    dev_step();
    EXPECT_EQ(state_get("dialog"), "") << "looked at every 2 s only";
    look();
    EXPECT_EQ(state_get("dialog"), "se-submit");
}

TEST_F(Marker, AFileThatCannotBeEmptiedOpensNothingAndSaysSoOnce) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    tarq::file_write(marker(), "Fix tabs");
    // Both the file and its folder are locked. With only one of them locked, the text could still
    // be cleared by writing in place or by putting a new file there.
    fs::permissions(marker(), fs::perms::owner_read);
    fs::permissions(m_workspace.at("Studio source"), fs::perms::owner_read | fs::perms::owner_exec);
    look();
    // Unlocked again so that the rest of the test and the removal of the workspace can work in the
    // folder.
    fs::permissions(m_workspace.at("Studio source"), fs::perms::owner_all);
    fs::permissions(marker(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(state_get("dialog"), "");
    EXPECT_TRUE(state_get("output").starts_with("The submit marker file couldn't be emptied")) << state_get("output");
    fs::permissions(m_workspace.at("Studio source"), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(marker(), fs::perms::owner_read);
    // The same failure comes again with other text in "output", which a second message would
    // replace.
    state_set("output", "later");
    look();
    fs::permissions(m_workspace.at("Studio source"), fs::perms::owner_all);
    fs::permissions(marker(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(state_get("output"), "later") << "said once";
}

TEST_F(Submission, DevStepGuards) {
    studio_source_pull_start();
    tarq::file_write(m_workspace.at("Studio source/.tarq-studio-submit.txt"), "Fix tabs");
    // The answer is now ready but not taken, so the phase shows in which step dev_step gets to it.
    wait_for_job("se-src");

    state_set("se.role", "user");
    // Past the two seconds, so it is the role and not the clock that keeps the marker from being
    // read.
    at_time(now() + 3);
    dev_step();
    EXPECT_EQ(state_get("se.phase"), "pulling") << "a non-developer stops after the role";
    EXPECT_EQ(state_get("dialog"), "");

    state_set("se.role", "developer");
    state_set("se.normal", "1");
    dev_step();
    EXPECT_EQ(state_get("se.phase"), "") << "answers are taken in the normal view too";
    EXPECT_TRUE(state_get("output").starts_with("✓ Studio ")) << state_get("output");
    EXPECT_EQ(state_get("dialog"), "") << "the marker waits for the developer view";

    state_set("se.normal", "");
    // The marker still has its text: neither step touched it, and a pull leaves files alone that
    // it doesn't bring. Back in the developer view, one look that is due opens the dialog.
    at_time(now() + 3);
    dev_step();
    EXPECT_EQ(state_get("dialog"), "se-submit");
}

} // namespace
