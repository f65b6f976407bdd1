// The developer controls of the top bar in a headless window: what each role and view shows, full and
// compact, the busy mark, and what the menu's items do.
#include "tests/studio/studiodev/developer.h"
#include "tests/support/window/headless.h"

#include "runtime/window/registry.h"

#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// The submit button is an icon, so tests find it by its tooltip, and this text has to match that
// tooltip.
constexpr const char* kSubmitTip = "Submit to Studio: send “Studio source” to the Tarq Core's checks (if it passes and "
                                   "the owner approves, it becomes the next Studio for everyone)";

// Each test sets state keys, draws the controls in a headless window and then reads or taps the
// labels that the frame registered. Nothing is compared as pixels, so a control exists for these
// tests only through its label.
class DevMenu : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        m_window = std::make_unique<HeadlessWindow>();
    }
    void draw() {
        run_ui_frame_registered(*m_window, m_body);
        run_ui_frame_registered(*m_window, m_body);
    }
    // The normalised labels the last frame drew, in order.
    std::vector<std::string> labels() {
        draw();
        std::vector<std::string> texts;
        for (const auto& entry : tarq::labels_previous())
            texts.push_back(tarq::label_normalise(entry.text));
        return texts;
    }
    bool tap(std::string_view label) { return tap_label(*m_window, m_body, label); }
    // Opens the Developer menu and taps one item. The draw between the taps is needed because the
    // items register their labels only once the open menu has been drawn. It works in the full
    // view only, as the compact Developer button has no text to tap. False means that one of the
    // two labels wasn't found.
    bool choose(std::string_view item) {
        draw();
        if (!tap("Developer"))
            return false;
        draw();
        return tap(item);
    }

    bool m_compact = false;
    // The body reads m_compact anew in each frame, so a test switches the layout by setting the
    // field and drawing again.
    std::function<void()> m_body = [this] { dev_menu_draw(m_compact); };
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(DevMenu, WhatEachRoleAndViewShows) {
    using Labels = std::vector<std::string>;
    // With no role or as a plain user nothing is drawn. A developer or owner in the normal view
    // gets only the button that leads back.
    struct Case {
        const char* role;
        const char* normal;
        bool compact;
        Labels labels;
    } cases[] = {
        {"user", "", false, {}},
        {"", "", true, {}},
        {"developer", "1", false, {"developer view"}},
        {"owner", "1", true, {"developer view"}},
        {"developer", "", false, {"submit to studio: send “studio source” to the tarq core's checks (if it passes and "
                                  "the owner approves, it becomes the next studio for everyone)",
                                  "developer", "view as normal user"}},
        {"developer", "", true, {"submit to studio: send “studio source” to the tarq core's checks (if it passes and "
                                 "the owner approves, it becomes the next studio for everyone)",
                                 "", "view as normal user"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + "/" + c.normal + (c.compact ? " compact" : ""));
        state_set("se.role", c.role);
        state_set("se.normal", c.normal);
        m_compact = c.compact;
        // Empty labels are dropped from both lists, so the compact case in effect expects the
        // submit button and the view button.
        Labels drawn = labels();
        // An icon button's glyph registers beside its tooltip.
        std::erase(drawn, "");
        Labels wanted = c.labels;
        std::erase(wanted, "");
        EXPECT_EQ(drawn, wanted);
    }
}

TEST_F(DevMenu, TheBusyMarkStandsForTheSubmitButtonWhileTheCoreWorks) {
    state_set("se.role", "developer");
    struct Case {
        const char* phase;
        const char* state;
        bool busy;
    } cases[] = {
        {"", "", false},         {"pulling", "", true}, {"", "queued", true},   {"", "checking", true},
        {"", "accepted", false}, {"", "pending", false}, {"", "Checking", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + "/" + c.state);
        state_set("se.phase", c.phase);
        state_set("se.state", c.state);
        draw();
        EXPECT_EQ(tarq::label_find(kSubmitTip, 1, "").has_value(), !c.busy);
    }
    state_set("se.phase", "");
}

TEST_F(DevMenu, TheViewButtonsSwitchAndEmptyTheAgentFilesMark) {
    state_set("se.role", "developer");
    state_set("cc.ready", "1");
    draw();
    ASSERT_TRUE(tap("View as normal user"));
    EXPECT_EQ(state_get("se.normal"), "1");
    EXPECT_EQ(state_get("cc.ready"), "");
    // The role is still developer here; the normal view alone turns developer mode off.
    EXPECT_FALSE(dev_mode_active());
    // The mark is set again so that the way back has to empty it too, not just find it empty.
    state_set("cc.ready", "1");
    m_compact = true;
    draw();
    ASSERT_TRUE(tap("Developer view"));
    EXPECT_EQ(state_get("se.normal"), "");
    EXPECT_EQ(state_get("cc.ready"), "");
}

TEST_F(DevMenu, EachItemDoesItsOwnThing) {
    // A real sign-in is needed here, not just the role key, because the items send requests to the
    // Core.
    sign_in_as("developer");
    ASSERT_TRUE(choose("Get Studio's source"));
    EXPECT_EQ(state_get("se.phase"), "pulling") << "no main.tq yet: the pull starts at once";
    EXPECT_EQ(state_get("dialog"), "");
    wait_for_job("se-src");
    dev_step();
    ASSERT_TRUE(std::filesystem::exists(m_workspace.at("Studio source/main.tq")));

    // The source now exists, so the same item asks in a dialog first, and the empty phase shows
    // that no second pull has begun.
    ASSERT_TRUE(choose("Get Studio's source"));
    EXPECT_EQ(state_get("dialog"), "se-pull");
    EXPECT_EQ(state_get("se.phase"), "");

    state_set("dialog", "");
    // Text left from another dialog must not turn up in the submit dialog, so opening it has to
    // empty this key.
    state_set("dialog.text", "left over");
    ASSERT_TRUE(choose("Submit to Studio…"));
    EXPECT_EQ(state_get("dialog"), "se-submit");
    EXPECT_EQ(state_get("dialog.text"), "");

    ASSERT_TRUE(choose("Studio's history"));
    EXPECT_EQ(state_get("se.histpop"), "1");
    EXPECT_EQ(state_get("se.hist.phase"), "asking");

    ASSERT_TRUE(choose("Developer downloads"));
    EXPECT_EQ(state_get("se.dl"), "1");

    // The outbox needs a file before the item is chosen; se.ob then holds that file's name.
    m_workspace.write("Developer outbox/a.txt", "a");
    ASSERT_TRUE(choose("Send Developer outbox"));
    EXPECT_EQ(state_get("se.ob"), "a.txt");

    // The dialog is closed first, so that the value checked below can come only from the button in
    // the bar, which opens the same dialog as the menu item. Jobs still running at the end are
    // waited for in TearDown.
    state_set("dialog", "");
    draw();
    ASSERT_TRUE(tap(kSubmitTip));
    EXPECT_EQ(state_get("dialog"), "se-submit");
}

} // namespace
