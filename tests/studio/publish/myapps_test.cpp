// My Apps in headless frames over a throwaway workspace: which projects it lists, its reuse of the
// list, the developers' section, and the developers' request against the local Core on a set clock.
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tarq;
using namespace studio;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// A whole number of seconds, so the times the code stores can be compared as exact text, such as
// "1700000600" for 600 s later.
constexpr double kNow = 1700000000;
// Both the device record and the role on the Core use this address, so the role reaches the
// account that is signed in.
constexpr const char* kEmail = "ada@example.com";

// Tests lay out project folders, set state keys and draw the panel, then compare the lists, the
// state and the drawn labels. The state and the local Core are shared by the whole process, so
// each test empties its keys and clears the Core's log before it counts requests.
class MyApps : public ::testing::Test {
protected:
    void SetUp() override {
        forget();
        studio_now_set(kNow);
        m_window = std::make_unique<HeadlessWindow>();
    }
    void TearDown() override {
        forget();
        studio_now_set(std::nullopt);
    }
    static void forget() {
        for (const char* key : {"proj", "selected", "se.role", "se.normal", "devapps", "devapps.asked", "devapps.next",
                                "myapps", "myapps:t", "app.phase", "pub.phase"})
            state_set(key, "");
        // Emptying only the times is enough to have the kept values of these projects worked out
        // again.
        for (const char* name : {"apps", "draft", ".x", "linked", "shared", "team", "plain", "real"})
            for (const char* family : {"lv:", "chg:", "isp:"})
                state_set(std::string(family) + name + ":t", "");
    }
    // What makes a project published here is a live.json with a version above 0; the saved v1
    // folder goes with it.
    void publish(const std::string& name) const {
        ws.write(name + "/main.tq", "a");
        ws.write(name + "/.tarq/versions/v1/main.tq", "a");
        ws.write(name + "/.tarq/live.json", R"({"version":1,"history":[{"v":"1","note":"","when":"1"}]})");
    }
    // The file ends in a newline that is not part of the id: "sp-team\n" must match a developers'
    // line naming "sp-team".
    void share(const std::string& name, const std::string& space) const { ws.write(name + "/.tarq/space.txt", space + "\n"); }
    // A published, an unpublished, a hidden and a linked published project, a plain file, and a
    // published project shared through space "sp-team".
    void workspace() const {
        publish("apps");
        ws.write("draft/main.tq", "a");
        publish(".x");
        // One level too deep to be listed by itself; it can only turn up through the link "linked"
        // at the top.
        publish("elsewhere/real");
        fs::create_directory_symlink(ws.at("elsewhere/real"), ws.at("linked"));
        ws.write("plain", "not a project");
        publish("shared");
        share("shared", "sp-team");
    }
    void show() {
        // Two frames over the same state, so the labels that shown looks up belong to what the
        // test has just set.
        run_ui_frame_registered(*m_window, my_apps_panel_draw);
        run_ui_frame_registered(*m_window, my_apps_panel_draw);
    }
    static bool shown(std::string_view label) { return label_find(label, 1, "").has_value(); }
    static LocalCore& core() { return process_local_core(); }
    static void sign_in() {
        // The keychain is reset before the device record goes in. The token and its expiry are
        // emptied as well, or a token from an earlier test's sign-in could be used again.
        keychain_reset_for_tests();
        keychain_set("device", core().device_record(kEmail));
        for (const char* key : {"core.token", "core.token_exp"})
            state_set(key, "");
        core().post("/test/unforce", "{}");
    }
    static void wait_devapps() {
        // Waits at most 4000 times 5 ms, about 20 s, and then returns without failing; the checks
        // that follow catch a job that never ended. A finished job changes no state yet: the test
        // must draw once more for the answer to be taken.
        for (int tries = 0; tries < 4000 && !job_done("devapps"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    static std::size_t asked() {
        // Counts since the last clear_log, so a test can follow one running total over several
        // rounds.
        std::size_t count = 0;
        for (const auto& request : core().received())
            count += request.path == "/v1/studio/apps";
        return count;
    }
    TempWorkspace ws;

private:
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(MyApps, ListsPublishedProjectFoldersInNameOrder) {
    workspace();
    // A linked project's record is never read through the link, so it counts as unpublished.
    EXPECT_EQ(my_apps_list_build(), (std::vector<Text>{"apps", "shared"}));
    // The list is kept as one name per line, each with its newline, next to the time it was built.
    EXPECT_EQ(state_get("myapps"), "apps\nshared\n");
    EXPECT_EQ(state_get("myapps:t"), "1700000000");

    // Reused for 3 s, then built again; an emptied time builds at once.
    publish("new");
    studio_now_set(kNow + 3);
    // "new" is already on disk, so a size of 2 shows the kept list. At 3.0 s it is still used; at
    // 3.5 s it is not.
    EXPECT_EQ(my_apps_list_build().size(), 2u);
    studio_now_set(kNow + 3.5);
    EXPECT_EQ(my_apps_list_build().size(), 3u);
    fs::remove_all(ws.at("new"));
    // The clock stands still here, so without emptying the time the kept list would still name the
    // removed project.
    state_set("myapps:t", "");
    EXPECT_EQ(my_apps_list_build().size(), 2u);
    // A clock set back does not keep a list for ever.
    publish("new");
    // The list was built at 3.5 s past kNow, so its age is now -103.5 s. Testing only for an age
    // over 3 s would keep it until the clock caught up.
    studio_now_set(kNow - 100);
    EXPECT_EQ(my_apps_list_build().size(), 3u);
    fs::remove_all(ws.at("new"));
    state_set("myapps:t", "");

    // A project listed among the developers' apps leaves the user's list.
    state_set("devapps", "Team board\tsp-team\n");
    // The clock has not moved since the last build, so the time is emptied to let the new
    // developers' line count. That line's "sp-team" is the id in the folder "shared".
    state_set("myapps:t", "");
    EXPECT_EQ(my_apps_list_build(), (std::vector<Text>{"apps"}));
    show();
    EXPECT_TRUE(shown(icon("cube") + "  apps"));
    EXPECT_FALSE(shown(icon("cube") + "  shared"));
}

TEST_F(MyApps, WithNoAppsOneCardSaysHowToGetOne) {
    ws.write("draft/main.tq", "a");
    // Other tests may have asked this same Core already, and only requests from here on should
    // count.
    core().clear_log();
    show();
    EXPECT_TRUE(my_apps_list_build().empty());
    EXPECT_FALSE(shown(icon("cube") + "  draft"));
    EXPECT_EQ(asked(), 0u) << "a user is never asked about";
}

TEST_F(MyApps, TheDevelopersSectionShowsEachLineByItsLocalCopy) {
    workspace();
    ws.write("team/main.tq", "a");
    share("team", "sp-draft");
    publish("nospace");
    state_set("se.role", "developer");
    state_set("devapps.asked", "2");
    // Far beyond the set clock, so no request starts and the lines set by hand below stay as they
    // are.
    state_set("devapps.next", "9999999999");
    // Each line is a name, a tab and a space id. "sp-team" finds the published folder "shared",
    // "sp-draft" finds the unpublished "team", and "sp-none" finds no folder.
    state_set("devapps", "Team board\tsp-team\nDraft app\tsp-draft\nFar away\tsp-none\nNo space\t\nbad\tline\tx\n");
    state_set("proj", "team");
    struct Entry {
        std::string name, folder;
        bool published;
        // The vectors are compared as a whole, so order, names, folders and the published flag
        // must all agree.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    for (const DevAppEntry& e : my_apps_dev_entries())
        entries.push_back({e.name, e.folder, e.published});
    EXPECT_EQ(entries, (std::vector<Entry>{{"Team board", "shared", true},
                                           {"Draft app", "team", false},
                                           {"Far away", "", false},
                                           {"No space", "", false}}))
        << "an empty space id takes no unshared project; a line of three parts is none";
    show();
    EXPECT_TRUE(shown(icon("cube") + "  shared")) << "the published local copy's card";
    EXPECT_TRUE(shown(icon("cube") + "  Draft app")) << "the unpublished local copy";
    EXPECT_TRUE(shown(icon("cube") + "  apps"));
    EXPECT_TRUE(shown(icon("cube") + "  nospace"));

    // Viewing Studio as a user: the shared app shows nowhere.
    state_set("se.normal", "1");
    // The developers' lines are still set, so "shared" stays out of the user's own list while the
    // section that would show it is not drawn.
    show();
    EXPECT_FALSE(shown(icon("cube") + "  shared"));
    EXPECT_FALSE(shown(icon("cube") + "  Draft app"));
    EXPECT_TRUE(shown(icon("cube") + "  apps"));

    // A line of three parts and an empty line: neither makes an entry.
    state_set("devapps", "bad\tline\tx\n\n");
    EXPECT_TRUE(my_apps_dev_entries().empty());
}

TEST_F(MyApps, TheDevelopersRequestRunsOnItsClockAndKeepsTheLastGoodList) {
    sign_in();
    core().set_role(kEmail, "developer");
    // Only the first and the last entry are usable. The others have a number for a name, no name,
    // or a tab inside the name, which would break the stored line into three parts.
    core().set_studio_apps(R"([{"name":"Team board","space":"sp-team"},{"name":7,"space":"x"},{"space":"y"},)"
                           R"({"name":"Tab\tbed","space":"z"},{"name":"Notes","space":"sp-notes"}])");
    core().clear_log();
    state_set("se.role", "developer");
    workspace();
    // This frame starts the request: "devapps.asked" becomes "1" and the next one is due 600 s
    // after the set clock.
    show();
    EXPECT_EQ(state_get("devapps.asked"), "1");
    EXPECT_EQ(state_get("devapps.next"), "1700000600");
    wait_devapps();
    // The frame after the job ends takes the answer, stores the lines and moves "devapps.asked" to
    // "2".
    show();
    EXPECT_EQ(state_get("devapps.asked"), "2");
    EXPECT_EQ(state_get("devapps"), "Team board\tsp-team\nNotes\tsp-notes\n");
    // The new line for "sp-team" removes "shared". The clock has not moved, so the three-second
    // rule alone would have kept the old list.
    EXPECT_EQ(state_get("myapps"), "apps\n") << "rebuilt once the answer was taken";
    EXPECT_EQ(asked(), 1u);

    // Not again before 600 s; then once, and never while that one is in flight.
    studio_now_set(kNow + 600);
    show();
    // Exactly 600 s on is not yet past the due time; half a second later the request goes out.
    EXPECT_EQ(asked(), 1u);
    // The answer is held back for 2 s of real time, so the request is still open while the next
    // frames are drawn.
    core().post("/test/force", R"({"path":"/v1/studio/apps","status":200,"body":"{\"apps\":[]}","silent_s":2})");
    studio_now_set(kNow + 600.5);
    show();
    EXPECT_EQ(state_get("devapps.asked"), "1");
    studio_now_set(kNow + 1000);
    show();
    show();
    wait_devapps();
    show();
    // One request from the first round and one from this round, however many frames were drawn
    // between them.
    EXPECT_EQ(asked(), 2u);
    EXPECT_EQ(state_get("devapps"), "") << "an answer listing none";

    // A failed or unusable answer keeps the last list.
    state_set("devapps", "Team board\tsp-team\n");
    struct Case {
        int status;
        const char* body;
    } cases[] = {{200, "not json"}, {200, R"({"apps":{"name":"x","space":"y"}})"}, {200, "{}"}, {500, R"({"apps":[]})"}};
    double now = kNow + 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        core().force("/v1/studio/apps", c.status, c.body, true);
        // One second more than the interval, so each case gets a request of its own.
        now += 601;
        studio_now_set(now);
        // An old time as a marker: it must be replaced by the current clock even though the answer
        // was no use.
        state_set("myapps:t", "1");
        // Put back for each case, so one case that wrongly emptied the list would not fail the
        // next.
        state_set("devapps", "Team board\tsp-team\n");
        show();
        wait_devapps();
        show();
        EXPECT_EQ(state_get("devapps.asked"), "2");
        EXPECT_EQ(state_get("devapps"), "Team board\tsp-team\n");
        EXPECT_EQ(state_get("myapps:t"), shortest_decimal(now)) << "the list built again";
    }
    // The two requests from before and one for each of the four cases.
    EXPECT_EQ(asked(), 6u);
    // The Core outlives this test, so no forced answer may stay behind.
    core().post("/test/unforce", "{}");
}

} // namespace
