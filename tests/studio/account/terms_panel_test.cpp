// The terms panels in a headless window: which buttons the screen shows and where, what they do,
// the accepted terms of the centre view, and the settings row that opens them (also with the Core
// stopped).
#include "studio/account/account.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/recording_opener.h"
#include "tests/support/support.h"
#include "tests/support/window/headless.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// The headless window is 1440 wide.
constexpr float kWindowWidth = 1440;

// Shared by tests of three panels: the terms to accept, the accepted terms and the settings row.
// Each test sets terms.* or view state, shows a panel, and checks labels, their positions or the
// state after a tap.
class TermsPanel : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // As main does: the panels draw the logo.
        tarq::app_icon(tarq::builtin_window_icon());
        // Made after the icon is set, since the panels may draw the logo in their first frame.
        m_window = std::make_unique<HeadlessWindow>();
        // A small document, so that the panels have something to draw without asking the Core. Its
        // version "3" differs from the Core's "2026.1", which lets the settings row tests tell a
        // replaced document from a kept one.
        state_set("terms.doc", R"({"text_hash":"h","terms":{"version":"3","title":"Terms","contact":"r@tarq.example",
            "points":["One"],"free_under":100000,"bands":[100000,1000000],"revenue":[2,4],"savings":[1,2]}})");
    }

    // Takes the panel as a function, because a test draws the one it is about. It gives one frame,
    // with events if there are any.
    void draw(void (*panel)(), std::vector<tarq::InputEvent> events = {}) {
        run_ui_frame_registered(*m_window, panel, std::move(events));
    }
    // Two frames, so the registries hold a whole frame of the panel.
    void show(void (*panel)()) {
        draw(panel);
        draw(panel);
    }
    // The place of a label as last drawn, or nothing when it is not shown. Show the panel again
    // after a state change, or the old place is returned.
    static std::optional<tarq::Rect> find(std::string_view label) { return tarq::label_find(label, 1, ""); }
    // False when the label is not shown.
    bool tap(void (*panel)(), std::string_view label) { return tap_label(*m_window, panel, label); }

    // Comes before the window, so it outlives it.
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

// The value is compared with "1" and nothing else: "yes" gives the short card just like an empty
// value. The two views also differ in width, which is why the position of Accept is checked with
// the labels.
TEST_F(TermsPanel, OnlyTheExactOneShowsTheFullTerms) {
    struct Case {
        const char* full;
        std::vector<const char*> shown, not_shown;
        float column; // the width of the column the buttons start in
        float inset;  // the card's margin around the accept card
    } cases[] = {
        {"1", {"Accept", "Decline", "Back", "Ask about royalties"}, {"See full terms", "Close"}, 620, 0},
        {"yes", {"Accept", "Decline", "See full terms"}, {"Back", "Ask about royalties"}, 440, 12},
        {"", {"Accept", "Decline", "See full terms"}, {"Back", "Ask about royalties"}, 440, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        state_set("terms.full", c.full);
        show(terms_scroll_draw);
        for (const char* label : c.shown)
            EXPECT_TRUE(find(label)) << label;
        for (const char* label : c.not_shown)
            EXPECT_FALSE(find(label)) << label;
        auto accept = find("Accept");
        ASSERT_TRUE(accept);
        // The column is centred in the window. The full terms put Accept at (1440 - 620) / 2 =
        // 410, and the short card at (1440 - 440) / 2 + 12 = 512, with one pixel allowed for
        // rounding.
        EXPECT_NEAR(accept->min_x, (kWindowWidth - c.column) / 2 + c.inset, 1);
    }
}

// Both views are measured, once without a message and once with one. The buttons have to move
// down, which shows that the sentence takes up room above them and is not drawn over them.
TEST_F(TermsPanel, AFailureSentenceStandsAboveTheButtons) {
    for (const char* full : {"", "1"}) {
        SCOPED_TRACE(full);
        state_set("terms.full", full);
        state_set("terms.msg", "");
        show(terms_scroll_draw);
        // Measured for each view, since the buttons stand at different heights in the two.
        float without = find("Accept")->min_y;
        state_set("terms.msg", "Tarq is busy right now — try again in a moment.");
        show(terms_scroll_draw);
        // The sentence's line and a gap of 6 come in between.
        EXPECT_GT(find("Accept")->min_y, without + 6 + 10);
    }
    state_set("terms.msg", "");
}

// The buttons only set and clear terms.full; the panel is shown again in between because Back
// exists only in the full view.
TEST_F(TermsPanel, SeeFullTermsAndBackSwitchTheView) {
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "See full terms"));
    EXPECT_EQ(state_get("terms.full"), "1");
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "Back"));
    EXPECT_EQ(state_get("terms.full"), "");
}

// Accepting goes through the Core, so this test needs a signed-in device and the Core's own
// document in place of the small one from SetUp.
TEST_F(TermsPanel, AcceptOnTheFullTermsOpensTheMainScreen) {
    sign_in("ada@example.org");
    state_set("terms.doc", core_post("/v1/terms", "{}"));
    state_set("terms.full", "1");
    state_set("screen", "terms");
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "Accept"));
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("terms.ok"), "1");
    // Cleared along with the screen change, so the terms would open in the short view the next
    // time.
    EXPECT_EQ(state_get("terms.full"), "");
}

// These terms are already accepted, so the panel offers neither Accept nor Decline. Asking leaves
// the view where it is, and only Close goes back to the settings.
TEST_F(TermsPanel, TheAcceptedTermsCloseToTheSettingsAndAskAboutRoyalties) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    // The mail subject ends with the address from this record. It is percent-encoded: a space
    // becomes %20, the middle dot its two UTF-8 bytes %C2%B7, and the @ becomes %40.
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    state_set("view", "license");
    show(terms_accepted_panel_draw);
    EXPECT_FALSE(find("Accept"));
    EXPECT_FALSE(find("Decline"));
    // Uses the same 620 wide column as the full terms, so Close starts at 410.
    EXPECT_NEAR(find("Close")->min_x, (kWindowWidth - 620) / 2, 1);
    ASSERT_TRUE(tap(terms_accepted_panel_draw, "Ask about royalties"));
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{
        "mailto:r@tarq.example?subject=Tarq%20Royalties%20%C2%B7%20ada%40example.org"});
    EXPECT_EQ(state_get("view"), "license");
    ASSERT_TRUE(tap(terms_accepted_panel_draw, "Close"));
    EXPECT_EQ(state_get("view"), "settings");
}

// ---- the settings row ----

const char* const kRowToast = "Can't reach Tarq right now — try again in a moment";

// A tap fetches the terms first and changes the view only when they have arrived. The document in
// state is then the Core's, including its note that this account has accepted.
TEST_F(TermsPanel, TheSettingsRowOpensTheTermsTheCoreSends) {
    sign_in("ada@example.org");
    core().accept_terms("ada@example.org");
    // Toasts are not tied to one test, so older ones are removed before an empty list can mean
    // anything.
    tarq::toasts_clear();
    state_set("view", "settings");
    show(license_row_draw);
    ASSERT_TRUE(tap(license_row_draw, "View License & Royalties"));
    EXPECT_EQ(state_get("view"), "license");
    // The Core's own document replaced the one held before.
    EXPECT_EQ(terms_text_get("terms.version"), "2026.1");
    EXPECT_EQ(tarq::json_text(state_get("terms.doc"), "accepted"), "yes");
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{});
}

// An answer counts only when it carries terms as an object. Status 200 with no terms, with a
// string in their place or with plain text is treated like the 500: a toast, and nothing else
// changes.
TEST_F(TermsPanel, TheSettingsRowKeepsThePageAndTheDocumentWithoutTerms) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    } cases[] = {
        {"only accepted", 200, R"({"accepted":"yes"})"},
        {"terms not an object", 200, R"({"accepted":"yes","terms":"2026.1"})"},
        {"not JSON", 200, "terms"},
        {"server error", 500, R"({"error":"down"})"},
    };
    sign_in("ada@example.org");
    // Kept to compare with, since a useless answer must not overwrite the document that is already
    // there.
    const std::string held = state_get("terms.doc");
    // Marker values that a failed fetch must leave alone. The failure is told by the toast, not
    // through terms.msg.
    state_set("terms.ok", "1");
    state_set("terms.msg", "earlier");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarq::toasts_clear();
        state_set("view", "settings");
        core().force("/v1/terms", c.status, c.body);
        show(license_row_draw);
        ASSERT_TRUE(tap(license_row_draw, "View License & Royalties"));
        // The whole list is compared, so a second toast for the same tap would fail as well.
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{kRowToast});
        EXPECT_EQ(state_get("view"), "settings");
        EXPECT_EQ(state_get("terms.doc"), held);
        EXPECT_EQ(state_get("terms.ok"), "1");
        EXPECT_EQ(state_get("terms.msg"), "earlier");
    }
    tarq::toasts_clear();
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(TermsRowWithoutCore, ToastsAndKeepsThePage) {
    // The parent reruns just this suite in a child whose Core address is a closed port, and judges
    // it by exit code and output. The child has the variable set and carries on below.
    if (!std::getenv("TARQ_TERMS_ROW_CHILD")) {
        ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=TermsRowWithoutCore.*"},
                                      {{"TARQ_TERMS_ROW_CHILD", "1"}, {"TARQ_CORE_URL", closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // Makes sure that the one test really ran in the child and was not filtered away.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    TempWorkspace workspace;
    // There is no account fixture here, so the child prepares the secret store itself: the secret
    // service is turned off, and a configuration folder inherited from the caller is dropped
    // before the first secret is written.
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    state_set("terms.doc", R"({"terms":{"version":"3"}})");
    state_set("view", "settings");
    ScriptedRegistries scripted;
    HeadlessWindow window;
    // The row is drawn once before the tap, without input, so its label is registered.
    run_ui_frame_registered(window, license_row_draw);
    ASSERT_TRUE(tap_label(window, license_row_draw, "View License & Royalties"));
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{kRowToast});
    EXPECT_EQ(state_get("view"), "settings");
    // The document is the same text as before, so the failed request neither emptied nor replaced
    // it.
    EXPECT_EQ(state_get("terms.doc"), R"({"terms":{"version":"3"}})");
}

} // namespace
