// Auto-preview through the main screen, frame after frame, against the local Core: when a look is
// due, what it records, and which changes build, restart or only say that a teammate's code came in.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"
#include "studio/projects/projects.h"

#include "tests/support/local_core.h"
#include "tests/support/window/screen.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// The pinned start time. A look made at this moment puts the next one at 1000001.0, the value the
// tests below compare against.
constexpr double kNow = 1'000'000.0;
constexpr const char* kTeammate =
    "A teammate's changes came in. Auto-preview doesn't run other people's code by itself — press Run to try it.";

// Two clocks are at work here. Studio's clock is pinned and moves a second at a time through
// next_second(), which decides when a look is due. Compile and run jobs take real time, so waiting
// for them goes through draw_until(), which draws frames while the pinned clock stands still and
// so causes no further look.
class LivePreview : public ::testing::Test {
protected:
    void SetUp() override {
        tarq::app_icon(tarq::builtin_window_icon());
        core();
        tarq::keychain_reset_for_tests();
        tarq::keychain_set("device", core().device_record("ada@example.com"));
        // Left-over values would change what a first look does: a stored "preview.fp" turns it
        // into a comparison, and a stored "preview.next" can put it off.
        for (const char* key : {"proj", "phase", "output", "core.status", "core.token", "core.token_exp", "view",
                                "file", "tabs", "run.stopped", "preview.restart", "preview.next", "preview.fp",
                                "preview.peer:p", "preview.peer:q", "set.loaded", "set:autosave"})
            state_set(key, "");
        core().post("/test/unforce", "{}");
        force_program("#!/bin/sh\necho hi\n");
        // compiles() counts from the request log, so it has to start empty for the exact counts in
        // the tests.
        core().clear_log();
        ws.write("p/main.tq", "fn main():\n    print(\"hi\")\n");
        // "q" has the same source as "p" on purpose: a difference between their fingerprints can
        // then come just from the project's name.
        ws.write("q/main.tq", "fn main():\n    print(\"hi\")\n");
        state_set("proj", "p");
        // Looking needs both this switch and the popped-out assistant, each exactly "1".
        state_set("preview.live", "1");
        state_set("ai.popped", "1");
        studio_now_set(kNow);
    }
    // The order matters: stop the program, wait until neither job is pending, and only then clear
    // the keys and release the clock. No frame is drawn during this wait, so nothing here can
    // start another build.
    void TearDown() override {
        // No preview of this test may end in the next one.
        (void)tarq::job_stop_run();
        (void)frames_until([] { return tarq::job_status("run") != tarq::kJobPending && tarq::job_status("compile") != tarq::kJobPending; });
        for (const char* key : {"preview.live", "ai.popped", "phase", "proj"})
            state_set(key, "");
        studio_now_set(std::nullopt);
    }

    static LocalCore& core() { return process_local_core(); }
    // Makes the compile endpoint answer with success and the given shell script as the program,
    // encoded as Base64. What the script does then decides how long the preview runs and what it
    // prints.
    static void force_program(std::string_view script) {
        core().force("/v1/compile", 200,
                     "{\"ok\":true," + tarq::json_pair("program", tarq::base64_encode(tarq::Base64::Standard, script)) +
                         "}",
                     true);
    }
    static int compiles() {
        int count = 0;
        // The comparison adds 1 for a compile request and 0 for another path.
        for (const auto& request : core().received())
            count += request.path == "/v1/compile";
        return count;
    }
    // The limit of 30 seconds is measured on the steady clock, because Studio's own clock stands
    // still in these tests. The condition is checked before the time, so one that already holds
    // returns at once, and a wait that never ends gives false instead of hanging the run.
    static bool frames_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Main-screen frames until `done`, the clock standing still.
    bool draw_until(const std::function<bool()>& done) {
        // A frame is drawn before each check, so at least one is drawn even if the condition
        // already holds.
        return frames_until([&] {
            screen.frame();
            return done();
        });
    }
    // One frame a second after the last: the next look is due.
    void next_second() {
        // The step of one second equals the distance a look puts between itself and the next, so
        // this frame lands exactly on "preview.next" and is due.
        m_now += 1;
        studio_now_set(m_now);
        screen.frame();
    }
    // The first look of the test: records the fingerprint only.
    void first_look() {
        // "preview.fp" must be empty beforehand. With an old fingerprint in place a changed
        // project would build at once, and the check below would pass without a new look.
        next_second();
        ASSERT_FALSE(state_get("preview.fp").empty());
    }
    // The counter goes into the source, so two edits never write the same text and the fingerprint
    // is sure to change.
    void edit(const std::string& project = "p") const {
        ws.write(project + "/main.tq", "fn main():\n    print(\"edit " + std::to_string(++m_edits) + "\")\n");
    }

    TempWorkspace ws;
    // Declared after the workspace, so it is destroyed first and the folder still exists while the
    // screen goes away.
    Screen screen{main_screen_draw};

private:
    double m_now = kNow;
    mutable int m_edits = 0;
};

TEST_F(LivePreview, FirstLookRecordsOnlyAndASavedChangeBuildsOnTheNextSecond) {
    screen.frame();
    // The fingerprint is the project's name, a colon and the SHA-256 of the project's files as one
    // text.
    EXPECT_EQ(state_get("preview.fp"), "p:" + std::string(tarq::sha256_hex(files_body(""))));
    EXPECT_EQ(state_get("preview.next"), "1000001.0");
    EXPECT_EQ(state_get("phase"), "");

    edit();
    screen.frame(); // the same second: no second look
    EXPECT_EQ(compiles(), 0);
    EXPECT_EQ(state_get("phase"), "");

    next_second(); // now equals "preview.next": due
    EXPECT_EQ(state_get("phase"), "compiling");
    // The phase becomes empty again when the program has ended, so this waits for the whole round
    // of compiling and running.
    ASSERT_TRUE(draw_until([] { return compiles() == 1 && state_get("phase").empty(); })) << state_get("output");
    EXPECT_EQ(compiles(), 1);

    next_second(); // nothing changed since
    EXPECT_EQ(state_get("phase"), "");
    EXPECT_EQ(compiles(), 1);
}

// A look is due once now has reached the stored time: "1000000" equals now and is due, "1000000.1"
// is not. Text that gives no usable time, such as "soon", "nan" or an empty value, counts as due,
// so a spoiled key can't stop the looking. Positive infinity, in either case and with blanks
// around it, puts it off for good.
TEST_F(LivePreview, WhenALookIsDue) {
    // now = kNow; the look writes "preview.fp".
    const struct {
        const char* next;
        bool due;
    } cases[] = {
        {"", true},          {"soon", true},         {"1000000", true}, {" 1000000.0 ", true}, {"999999.9", true},
        {"1000000.1", false}, {"INF", false},        {" inf ", false},  {"nan", true},         {"-inf", true},
        {"1e300", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        state_set("preview.next", c.next);
        // The empty fingerprint is the probe: it is filled again just when a look took place. It
        // also keeps each look a first look, which is why no case compiles.
        state_set("preview.fp", "");
        screen.frame();
        EXPECT_EQ(!state_get("preview.fp").empty(), c.due);
        // A look that is not due leaves the key as it was spelled, blanks included.
        EXPECT_EQ(state_get("preview.next"), c.due ? "1000001.0" : c.next);
    }
    EXPECT_EQ(compiles(), 0);
}

// The stale fingerprint matches no real project and the empty "preview.next" would make a look
// due. If a condition were ignored, both keys would therefore be rewritten.
TEST_F(LivePreview, NothingIsWatchedUnlessAllConditionsHold) {
    const struct {
        const char* name;
        const char* live;
        const char* popped;
        const char* project;
    } cases[] = {
        {"switch off", "", "1", "p"},
        {"switch not exactly 1", "true", "1", "p"},
        {"assistant in the main window", "1", "", "p"},
        {"no project", "1", "1", ""},
        {"project without main.tq", "1", "1", "none"},
    };
    // The folder exists and holds code, so the missing main.tq is the one thing that keeps it from
    // being watched.
    ws.write("none/other.tq", "x = 1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("preview.live", c.live);
        state_set("ai.popped", c.popped);
        state_set("proj", c.project);
        state_set("preview.fp", "stale:0");
        state_set("preview.next", "");
        screen.frame();
        EXPECT_EQ(state_get("preview.fp"), "stale:0");
        EXPECT_EQ(state_get("preview.next"), "");
        EXPECT_EQ(state_get("phase"), "");
    }
    EXPECT_EQ(compiles(), 0);
}

TEST_F(LivePreview, DeletedMainStopsTheLookingUntilItIsBack) {
    first_look();
    const std::string fp = state_get("preview.fp");
    std::filesystem::remove(ws.at("p/main.tq"));
    next_second();
    next_second();
    EXPECT_EQ(state_get("preview.fp"), fp);
    // The first look, at 1000001, put the next one at 1000002.0. Both later seconds had reached
    // that time, yet without main.tq they write nothing, so a look stays due for the moment the
    // file returns.
    EXPECT_EQ(state_get("preview.next"), "1000002.0");

    edit(); // back, changed meanwhile: the first look sees it
    // The fingerprint from before the deletion was kept, so this look is a comparison and builds.
    // An emptied one would merely be recorded again.
    next_second();
    EXPECT_EQ(state_get("phase"), "compiling");
    EXPECT_NE(state_get("preview.fp"), fp);
}

TEST_F(LivePreview, AChangeDuringACheckIsNotRememberedAndTheNextOneBuilds) {
    first_look();
    state_set("phase", "checking"); // no check job: the phase stays
    edit();
    next_second();
    EXPECT_EQ(state_get("phase"), "checking");
    EXPECT_EQ(compiles(), 0);

    state_set("phase", "");
    // The look during the check has already taken in the edited files, so this one finds no
    // difference.
    next_second();
    EXPECT_EQ(state_get("phase"), "") << "the change seen during the check builds nothing later";
    edit();
    next_second();
    EXPECT_EQ(state_get("phase"), "compiling");
}

TEST_F(LivePreview, AChangeWhileThePreviewRunsStopsItAndBuildsAgain) {
    // The first program outlasts the 30-second limit of draw_until(). The second build can thus be
    // reached in time just by stopping the program, not by waiting for it to end.
    force_program("#!/bin/sh\nsleep 60\n");
    first_look();
    edit();
    next_second();
    ASSERT_TRUE(draw_until([] { return state_get("phase") == "running"; })) << state_get("output");

    // The new answer has to be in place before the edit, because the second compile request
    // follows from it within the frames drawn below.
    force_program("#!/bin/sh\necho second\n");
    edit();
    next_second();
    EXPECT_EQ(state_get("preview.restart"), "1");
    // Stopped, ended, and built again by the restart request.
    ASSERT_TRUE(draw_until([] { return compiles() == 2 && state_get("phase").empty(); })) << state_get("output");
    EXPECT_EQ(state_get("preview.restart"), "");
    EXPECT_NE(std::string(state_get("output")).find("second"), std::string::npos) << state_get("output");
}

// Only the name in front of the hash differs here, and that is enough for the look to see a change
// and build.
TEST_F(LivePreview, OpeningAnotherProjectBuildsIt) {
    first_look();
    state_set("proj", "q"); // the same sources under another name
    next_second();
    EXPECT_EQ(state_get("phase"), "compiling");
    EXPECT_TRUE(std::string(state_get("preview.fp")).starts_with("q:"));
}

// A flag on the previewed project turns its next change into a message in "output" and is used up
// by it. A flag on another project neither holds back this build nor is cleared by it.
TEST_F(LivePreview, TeammateFlagIsThePreviewedProjectsOwn) {
    const struct {
        const char* name;
        const char* flagged;
        bool builds;
    } cases[] = {
        {"flag on the current project", "p", false},
        {"flag on another project", "q", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string flag = std::string("preview.peer:") + c.flagged;
        state_set("output", "");
        // Clears the fingerprint of the previous round, so that first_look() records again and
        // doesn't build.
        state_set("preview.fp", "");
        first_look();
        state_set(flag, "1");
        edit();
        next_second();
        if (c.builds) {
            EXPECT_EQ(state_get("phase"), "compiling");
            EXPECT_EQ(state_get(flag), "1") << "the other project's flag waits for its own change";
            ASSERT_TRUE(draw_until([] { return state_get("phase").empty(); })) << state_get("output");
        } else {
            EXPECT_EQ(state_get("phase"), "");
            EXPECT_EQ(state_get("output"), kTeammate);
            EXPECT_EQ(state_get(flag), "");
            // The log covers the whole test, so this zero holds because the flagged project is the
            // first case. Another building case placed before it would break the count.
            EXPECT_EQ(compiles(), 0);
            edit(); // the user's next change builds as usual
            next_second();
            EXPECT_EQ(state_get("phase"), "compiling");
            // The round ends with an empty phase. Otherwise the next case's edit would fall into a
            // running build.
            ASSERT_TRUE(draw_until([] { return state_get("phase").empty(); })) << state_get("output");
        }
        state_set(flag, "");
    }
    // One build for the user's own change after the teammate's message, and one for the case with
    // the flag on "q".
    EXPECT_EQ(compiles(), 2);
}

} // namespace
