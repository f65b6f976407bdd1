// The terms panels in a headless window: which buttons the screen shows and where, what they do,
// and the accepted terms of the centre view.
#include "studio/account/account.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/recording_opener.h"
#include "tests/support/window/headless.h"

#include "runtime/http.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// The headless window is 1440 wide.
constexpr float kWindowWidth = 1440;

class TermsPanel : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // As main does: the panels draw the logo.
        tarq::app_icon(tarq::builtin_window_icon());
        m_window = std::make_unique<HeadlessWindow>();
        state_set("terms.doc", R"({"text_hash":"h","terms":{"version":"3","title":"Terms","contact":"r@tarq.example",
            "points":["One"],"free_under":100000,"bands":[100000,1000000],"revenue":[2,4],"savings":[1,2]}})");
    }

    void draw(void (*panel)(), std::vector<tarq::InputEvent> events = {}) {
        run_ui_frame(*m_window, panel, std::move(events));
        tarq::label_registry_roll();
    }
    // Two frames, so the registries hold a whole frame of the panel.
    void show(void (*panel)()) {
        draw(panel);
        draw(panel);
    }
    static std::optional<tarq::Rect> find(std::string_view label) { return tarq::label_find(label, 1, ""); }
    // Moves onto the label, presses and releases there, a frame each; false when it is not shown.
    bool tap(void (*panel)(), std::string_view label) {
        auto rect = find(label);
        if (!rect)
            return false;
        const ImVec2 at(rect->centre_x(), rect->centre_y());
        draw(panel, {tarq::InputEvent::pointer_moved(at)});
        draw(panel);
        draw(panel, {tarq::InputEvent::pointer_button(at, tarq::PointerButton::Primary, true)});
        draw(panel, {tarq::InputEvent::pointer_button(at, tarq::PointerButton::Primary, false)});
        return true;
    }

    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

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
        EXPECT_NEAR(accept->min_x, (kWindowWidth - c.column) / 2 + c.inset, 1);
    }
}

TEST_F(TermsPanel, AFailureSentenceStandsAboveTheButtons) {
    for (const char* full : {"", "1"}) {
        SCOPED_TRACE(full);
        state_set("terms.full", full);
        state_set("terms.msg", "");
        show(terms_scroll_draw);
        float without = find("Accept")->min_y;
        state_set("terms.msg", "Tarq is busy right now — try again in a moment.");
        show(terms_scroll_draw);
        // The sentence's line and a gap of 6 come in between.
        EXPECT_GT(find("Accept")->min_y, without + 6 + 10);
    }
    state_set("terms.msg", "");
}

TEST_F(TermsPanel, SeeFullTermsAndBackSwitchTheView) {
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "See full terms"));
    EXPECT_EQ(state_get("terms.full"), "1");
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "Back"));
    EXPECT_EQ(state_get("terms.full"), "");
}

TEST_F(TermsPanel, AcceptOnTheFullTermsOpensTheMainScreen) {
    sign_in("ada@example.org");
    state_set("terms.doc", core_post("/v1/terms", "{}"));
    state_set("terms.full", "1");
    state_set("screen", "terms");
    show(terms_scroll_draw);
    ASSERT_TRUE(tap(terms_scroll_draw, "Accept"));
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("terms.ok"), "1");
    EXPECT_EQ(state_get("terms.full"), "");
}

TEST_F(TermsPanel, TheAcceptedTermsCloseToTheSettingsAndAskAboutRoyalties) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    state_set("view", "license");
    show(terms_accepted_panel_draw);
    EXPECT_FALSE(find("Accept"));
    EXPECT_FALSE(find("Decline"));
    EXPECT_NEAR(find("Close")->min_x, (kWindowWidth - 620) / 2, 1);
    ASSERT_TRUE(tap(terms_accepted_panel_draw, "Ask about royalties"));
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{
        "mailto:r@tarq.example?subject=Tarq%20Royalties%20%C2%B7%20ada%40example.org"});
    EXPECT_EQ(state_get("view"), "license");
    ASSERT_TRUE(tap(terms_accepted_panel_draw, "Close"));
    EXPECT_EQ(state_get("view"), "settings");
}

} // namespace
