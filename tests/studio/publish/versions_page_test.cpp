// The versions page and its Publish card in headless frames, from preset records and keys: the
// status, changes and Publish number, the checking state, the message box, and Preview's refusal
// while a check or run is under way.
#include "studio/publish/publish.h"
#include "studio/publish/pages.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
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

// A fixed time, so nothing on the page depends on when the test runs.
constexpr double kNow = 1700000000;

// Each test writes a project "p" with make, sets the state keys it needs and then reads the card
// in two ways: as texts from publish_card_texts and as labels drawn in a headless window.
class VersionsPage : public ::testing::Test {
protected:
    void SetUp() override {
        forget();
        studio_now_set(kNow);
        toasts_clear();
        m_window = std::make_unique<HeadlessWindow>();
    }
    void TearDown() override {
        forget();
        // Gives the clock back; otherwise the fixed time would carry over to later tests in the
        // same process.
        studio_now_set(std::nullopt);
    }
    static void forget() {
        // The lv: and chg: keys keep earlier findings about "p". With the clock standing still
        // they would not grow old, so they are emptied by hand.
        for (const char* key : {"proj", "lv:p", "lv:p:t", "chg:p", "chg:p:t", "pub.phase", "pub.msg", "phase", "view",
                                "se.role", "What changed in this version?", "output"})
            state_set(key, "");
    }
    // "p" with main.tq and the versions in `kept` (each holding main.tq "a"), `live` being live.
    void make(const std::string& main, const std::vector<int>& kept, int live) const {
        // Versions from an earlier case would raise the next Publish number, so the project starts
        // from nothing.
        fs::remove_all(ws.at("p"));
        ws.write("p/main.tq", main);
        std::string items;
        for (int v : kept) {
            // Every kept version holds "a", so a draft of "a" is unchanged against whichever is
            // live, and "b" counts as one edit.
            ws.write("p/.tarq/versions/v" + std::to_string(v) + "/main.tq", "a");
            // The comma goes before each item but the first: {1, 2} gives
            // {"v":"1",...},{"v":"2",...}.
            items += (items.empty() ? "" : ",") + std::string(R"({"v":")") + std::to_string(v) + R"(","note":"","when":"1"})";
        }
        // With nothing kept no record is written, which is how a project that was never published
        // looks; `live` is then ignored.
        if (!kept.empty())
            ws.write("p/.tarq/live.json", R"({"version":)" + std::to_string(live) + R"(,"history":[)" + items + "]}");
        state_set("proj", "p");
    }
    // Two frames, so that labels are looked up in a drawing that follows a complete one.
    void show() {
        run_ui_frame_registered(*m_window, versions_panel_draw);
        run_ui_frame_registered(*m_window, versions_panel_draw);
    }
    static bool shown(std::string_view label) { return label_find(label, 1, "").has_value(); }
    bool tap(std::string_view label) {
        // Drawn first, so the label tapped belongs to the present state. The result is false when
        // the tap could not be made, which callers assert on.
        show();
        return tap_label(*m_window, versions_panel_draw, label);
    }
    TempWorkspace ws;

private:
    // Declared before the window, so it is built first and is still there when the window is
    // destroyed.
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(VersionsPage, TheCardTellsWhatIsLiveWhatChangedAndTheNextNumber) {
    // The next number follows the newest kept version, not the live one: with 1 to 4 kept and 2
    // live, the button offers v5, since v3 and v4 are taken.
    struct Case {
        const char* name;
        std::string main;
        std::vector<int> kept;
        int live;
        std::string status, header;
        std::vector<Text> changes;
        std::string publish;
    } cases[] = {
        {"never published", "a", {}, 0, "Not published yet", "1 change since the start:", {"+ main.tq"}, "  Publish v1"},
        {"live 3 with an edit", "b", {1, 2, 3}, 3, "Live: version v3", "1 change since v3:", {"~ main.tq"}, "  Publish v4"},
        {"live 3 unchanged", "a", {1, 2, 3}, 3, "Live: version v3", "", {}, "  Publish v4"},
        {"rolled back to 2, 4 the newest", "a", {1, 2, 3, 4}, 2, "Live: version v2", "", {}, "  Publish v5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        make(c.main, c.kept, c.live);
        const PublishCardTexts texts = publish_card_texts();
        EXPECT_EQ(texts.status, c.status);
        EXPECT_EQ(texts.changes_header, c.header);
        EXPECT_EQ(texts.changes, c.changes);
        EXPECT_FALSE(texts.checking);
        EXPECT_EQ(texts.publish, c.publish);
        show();
        EXPECT_TRUE(shown(c.publish));
        EXPECT_TRUE(shown("Preview the draft"));
    }

    // Goes on from the last case, where v2 is live and the draft is unchanged, so this new file is
    // the single change.
    ws.write("p/two.tq", "2");
    // Emptying the time of the last count makes the card compare the files again; otherwise the
    // clock, which stands still, would keep the old list.
    state_set("chg:p:t", "");
    EXPECT_EQ(publish_card_texts().changes_header, "1 change since v2:");
    ws.write("p/three.tq", "3");
    state_set("chg:p:t", "");
    // Two changes take the plural, one does not.
    EXPECT_EQ(publish_card_texts().changes_header, "2 changes since v2:");
}

TEST_F(VersionsPage, WhileCheckingThePublishButtonMakesWayAndTheMessageBoxHoldsLongText) {
    make("a", {1}, 1);
    state_set("pub.phase", "checking");
    std::string message = "Not published — Tarq found problems. Fix them first:\n";
    // The first line ends with a line break and each problem begins with one, so a blank line
    // stands between them and the message has 14 lines in all.
    for (int i = 1; i <= 12; ++i)
        message += "\nmain.tq:" + std::to_string(i) + ": problem";
    state_set("pub.msg", message);
    EXPECT_TRUE(publish_card_texts().checking);
    show();
    // Only v1 is kept, so the button would offer v2 if it were drawn.
    EXPECT_FALSE(shown("Publish v2"));
    EXPECT_TRUE(shown("Preview the draft"));

    state_set("pub.phase", "");
    show();
    // Finding the label now also proves that its absence above came from the checking state and
    // not from a wrong spelling.
    EXPECT_TRUE(shown("Publish v2"));
}

TEST_F(VersionsPage, NoProjectShowsNoCard) {
    state_set("proj", "");
    show();
    EXPECT_FALSE(shown("Preview the draft"));
    EXPECT_FALSE(shown("Publish v1"));
}

TEST_F(VersionsPage, PreviewWaitsForTheCheckOrRunUnderWay) {
    // A program that can be compiled, because the end of this test really sends it to be built.
    make("fn main():\n    print(\"hi\")\n", {}, 0);
    for (const char* phase : {"checking", "running", "compiling"}) {
        SCOPED_TRACE(phase);
        toasts_clear();
        state_set("phase", phase);
        // Set to something other than the editor, so a preview that changed the view before
        // refusing would be noticed.
        state_set("view", "publish");
        ASSERT_TRUE(tap("Preview the draft"));
        ASSERT_FALSE(toast_texts().empty());
        EXPECT_EQ(toast_texts().back(), "Wait for the current check or run to finish");
        EXPECT_EQ(state_get("phase"), phase);
        EXPECT_EQ(state_get("view"), "publish");
    }

    // The refusals need no Core. From here the phase is empty, and the same tap must go through
    // and start a real build.
    LocalCore& core = process_local_core();
    keychain_reset_for_tests();
    keychain_set("device", core.device_record("ada@example.com"));
    state_set("phase", "");
    ASSERT_TRUE(tap("Preview the draft"));
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_EQ(state_get("phase"), "compiling");
    EXPECT_TRUE(state_get("output").starts_with("Building p with Tarq")) << state_get("output");
    // Waits up to 10 seconds (2000 times 5 ms), so the build does not run on into another test
    // before the phase is emptied.
    for (int tries = 0; tries < 2000 && !job_done("compile"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state_set("phase", "");
}

} // namespace
