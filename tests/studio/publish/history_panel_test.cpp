// The history card in headless frames over preset records: the rows and their actions, an entry
// whose number is no number, the empty card, and Restore opening its dialog only.
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "tests/support/support.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tarq;
using namespace studio;
using namespace tarq::testing;
using tarq::testing::read_file;

namespace {

// These labels must match the card's wording exactly, since count compares whole texts with ==. A
// reworded button gives 0 here.
constexpr const char* kRestore = "Restore: put this version's files back into the project";
constexpr const char* kRollback = "Make this version live again (rollback)";
constexpr const char* kPreview = "Preview this version";

// Each test writes a record with record, draws with show or tap, then reads the labels or the
// state. The state outlives a test, so forget runs before and after each one.
class HistoryCard : public ::testing::Test {
protected:
    void SetUp() override {
        forget();
        m_window = std::make_unique<HeadlessWindow>();
        // Set after forget, which empties "proj" too; the records are all written for this
        // project.
        state_set("proj", "p");
    }
    void TearDown() override { forget(); }
    static void forget() {
        for (const char* key : {"proj", "lv:p", "lv:p:t", "dialog", "dialog.text", "restore.v", "output", "phase"})
            state_set(key, "");
    }
    void record(const std::string& text) const {
        ws.write("p/.tarq/live.json", text);
        // Emptying the time makes the next draw read the file just written, not a version number
        // kept from an earlier case.
        state_set("lv:p:t", "");
    }
    void show() {
        // Two frames over the same record, so the labels read afterwards cannot come from a frame
        // drawn for the previous case.
        run_ui_frame_registered(*m_window, versions_history_draw);
        run_ui_frame_registered(*m_window, versions_history_draw);
    }
    // How many widgets the last frame drew with exactly that label.
    static int count(std::string_view label) {
        int n = 0;
        for (const LabelEntry& entry : labels_previous())
            n += entry.text == label;
        return n;
    }
    bool tap(std::string_view label) {
        // Draws first, so the tap is aimed at a card that shows the current record.
        show();
        return tap_label(*m_window, versions_history_draw, label);
    }
    TempWorkspace ws;

private:
    ScriptedRegistries m_scripted;
    // Declared last and so destroyed first: the registries and the workspace outlive the window.
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(HistoryCard, EachKeptVersionHasItsActionsAndTheLiveOneNoRollback) {
    // In "rolled back to 1" all three entries get Restore and Preview, but only 2 and 3 get the
    // rollback, giving 3, 2, 3. With version 2 live, "x1" keeps only its Restore and the numeric 2
    // gets Restore and Preview, giving 2, 0, 1.
    struct Case {
        const char* name;
        std::string record;
        int restore, rollback, preview;
    } cases[] = {
        {"nothing published", R"({"version":0,"history":[]})", 0, 0, 0},
        {"no record", "", 0, 0, 0},
        {"three, the newest live", R"({"version":3,"history":[{"v":"1"},{"v":"2"},{"v":"3"}]})", 3, 2, 3},
        {"rolled back to 1", R"({"version":1,"history":[{"v":"1"},{"v":"2"},{"v":"3"}]})", 3, 2, 3},
        {"a number that is no number", R"({"version":2,"history":[{"v":"x1"},{"v":2}]})", 2, 0, 1},
        {"a history that is no list", R"({"version":2,"history":{"v":"2"}})", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record(c.record);
        show();
        EXPECT_EQ(count(kRestore), c.restore);
        EXPECT_EQ(count(kRollback), c.rollback);
        EXPECT_EQ(count(kPreview), c.preview);
    }
}

TEST_F(HistoryCard, RestoreOnlyOpensItsDialog) {
    record(R"({"version":2,"history":[{"v":"1","note":"","when":"1"},{"v":"2","note":"","when":"2"}]})");
    // The working file and the saved v1 differ, so copying v1 back would show in the read at the
    // end.
    ws.write("p/main.tq", "draft");
    ws.write("p/.tarq/versions/v1/main.tq", "v1");
    // Text left from another dialog, so the later check proves that Restore clears it and did not
    // just find it empty.
    state_set("dialog.text", "left over");
    // Newest first: the first Restore is v2's.
    ASSERT_TRUE(tap(kRestore));
    EXPECT_EQ(state_get("restore.v"), "2");
    EXPECT_EQ(state_get("dialog"), "restore");
    EXPECT_EQ(state_get("dialog.text"), "");
    // The tap changes state only: the project file and the record must still hold the very text
    // written above.
    EXPECT_EQ(read_file(ws.at("p/main.tq")), "draft");
    EXPECT_EQ(read_file(ws.at("p/.tarq/live.json")),
              R"({"version":2,"history":[{"v":"1","note":"","when":"1"},{"v":"2","note":"","when":"2"}]})");
}

} // namespace
