// The sign-in screen in a headless window: which card each step shows, when a message becomes the
// notice card, and what its buttons hand to the browser or mail program.
#include "studio/account/account.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/recording_opener.h"
#include "tests/support/window/headless.h"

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

// Every test here follows one path: write signin.* state, draw the panel, then ask the label and
// field registries what appeared. The panel has no inputs of its own beyond that state, the typed
// entries and the events passed to a frame.
class SigninPage : public AccountTest {
protected:
    void SetUp() override {
        // The account fixture goes first, so its setup is finished before anything is drawn.
        AccountTest::SetUp();
        // As main does: the page draws the logo.
        tarq::app_icon(tarq::builtin_window_icon());
        m_window = std::make_unique<HeadlessWindow>();
    }

    // Draws one frame and registers what it shows. With no events it only redraws, which is how a
    // state change becomes visible to the lookups below.
    void frame(std::vector<tarq::InputEvent> events = {}) {
        run_ui_frame_registered(*m_window, signin_panel_draw, std::move(events));
    }
    // Answers from what was drawn, not from the current state, so a state_set needs new frames
    // before this can tell the difference.
    static bool shown(std::string_view label) { return tarq::label_find(label, 1, "").has_value(); }
    // Compares the whole field text, so "email address" does not match a longer name that contains
    // it.
    static bool field_shown(std::string_view key) {
        for (const auto& field : tarq::fields_previous())
            if (field.text == key)
                return true;
        return false;
    }
    // Moves onto the label, presses and releases there, a frame each; false when it is not shown.
    bool tap(std::string_view label) { return tap_label(*m_window, signin_panel_draw, label); }

    // Declared before the window, so it is destroyed after it.
    ScriptedRegistries m_scripted;
    // A pointer because the window is made in SetUp, after the icon is set, and not when the
    // fixture is constructed.
    std::unique_ptr<HeadlessWindow> m_window;
};

// Only the exact values "google" and "code" have cards of their own. "Code" with a capital, an
// unknown word and the empty string all give the start card.
TEST_F(SigninPage, TheStepChoosesTheCard) {
    struct Case {
        const char* step;
        std::vector<const char*> buttons;
        std::vector<const char*> not_shown;
        // nullptr means that no field is looked for, as on the google card.
        const char* field;
    } cases[] = {
        {"google", {"Cancel"}, {"Continue with Google", "Email me a sign-in code", "Sign in"}, nullptr},
        {"code", {"Sign in", "Use a different email"}, {"Continue with Google", "Cancel"}, "6-digit code"},
        {"Code", {"Continue with Google", "Email me a sign-in code"}, {"Sign in", "Cancel"}, "email address"},
        {"start", {"Continue with Google", "Email me a sign-in code"}, {"Sign in", "Cancel"}, "email address"},
        {"", {"Continue with Google", "Email me a sign-in code"}, {"Sign in", "Cancel"}, "email address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        state_set("signin.step", c.step);
        // Drawn twice because the lookups read a completed frame. After a single frame they could
        // still see the card of the case before.
        frame();
        frame();
        for (const char* button : c.buttons)
            EXPECT_TRUE(shown(button)) << button;
        for (const char* button : c.not_shown)
            EXPECT_FALSE(shown(button)) << button;
        if (c.field) {
            EXPECT_TRUE(field_shown(c.field)) << c.field;
        }
    }
}

// The match is case-sensitive and may sit anywhere in the message: "spots are taken" brings the
// Join button and "invitation-only" the Ask button. When a message holds both, as in the third
// case, the taken spots win and only Join is shown.
TEST_F(SigninPage, OnlyTheExactPhrasesShowTheNoticeCard) {
    struct Case {
        const char* message;
        const char* button; // nullptr: a plain dim line, no notice buttons
    } cases[] = {
        {"Sorry — today's new spots are taken. Try tomorrow.", "Join the line at tarq.example"},
        {"Tarq is invitation-only right now.", "Ask for an invite"},
        {"invitation-only, and the spots are taken", "Join the line at tarq.example"},
        {"Spots are taken", nullptr},
        {"Today's new Spots are taken", nullptr},
        {"Invitation-only for now", nullptr},
        {"That code didn't work — check it or ask for a new one.", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        state_set("signin.msg", c.message);
        frame();
        frame();
        // The null check comes first because a string_view must not be built from nullptr. For a
        // plain message both sides are false, so the test also proves that the button is absent.
        EXPECT_EQ(shown("Join the line at tarq.example"), c.button && std::string_view(c.button).starts_with("Join"));
        EXPECT_EQ(shown("Ask for an invite"), c.button && std::string_view(c.button).starts_with("Ask"));
        // The start card is still there above it.
        EXPECT_TRUE(shown("Email me a sign-in code"));
    }
}

// The opener records the addresses, so no browser or mail program is needed. Its list grows over
// the test: the second wait returns the page address followed by the mail address.
TEST_F(SigninPage, TheNoticeButtonsOpenTheAccessPageAndAnInviteMail) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    state_set("signin.msg", "Today's new spots are taken.");
    frame();
    frame();
    ASSERT_TRUE(tap("Join the line at tarq.example"));
    // An ASSERT, since the comparison after the second tap relies on this entry being the first in
    // the list.
    ASSERT_EQ(opener.wait_for(1), std::vector<std::string>{"https://tarq.example/#access"});
    state_set("signin.msg", "Tarq is invitation-only right now.");
    frame();
    frame();
    ASSERT_TRUE(tap("Ask for an invite"));
    EXPECT_EQ(opener.wait_for(2), (std::vector<std::string>{"https://tarq.example/#access",
                                                            "mailto:hello@tarq.example?subject=Tarq%20Studio%20invite"}));
    // Pressing changed nothing: the notice stays.
    EXPECT_EQ(state_get("signin.msg"), "Tarq is invitation-only right now.");
}

// The two ways back to the start card differ. Use a different email empties only signin.step, so
// the user can still read why the code failed, while Cancel empties signin.msg as well.
TEST_F(SigninPage, LeavingTheCodeCardKeepsTheMessageAndCancelClearsIt) {
    state_set("signin.step", "code");
    state_set("signin.msg", "That code didn't work — check it or ask for a new one.");
    frame();
    frame();
    ASSERT_TRUE(tap("Use a different email"));
    EXPECT_EQ(state_get("signin.step"), "");
    EXPECT_EQ(state_get("signin.msg"), "That code didn't work — check it or ask for a new one.");
    // The message is still set from the first half, which is what gives Cancel something to clear.
    state_set("signin.step", "google");
    frame();
    frame();
    ASSERT_TRUE(tap("Cancel"));
    EXPECT_EQ(state_get("signin.step"), "");
    EXPECT_EQ(state_get("signin.msg"), "");
}

} // namespace
