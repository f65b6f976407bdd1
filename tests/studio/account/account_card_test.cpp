// The settings page's account card in a headless window: the versions line, the way back to the
// editor, and signing out through it up to the next account's first boot.
#include "studio/account/account.h"

#include "studio/shell/shell.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/window/headless.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Drives account_card_draw in a headless window and checks the state a tap leaves behind. The
// fixture extends AccountTest, which empties the account keys and makes a workspace, and then sets
// the state of a booted user looking at the settings. Tests sign in by storing a device record
// directly, tap a button by its label, and read the outcome from state, the keychain and the local
// Core's log. An empty log shows that the tap sent no request.
class AccountCard : public AccountTest {
protected:
    void SetUp() override {
        // The base goes first because it empties screen, boot and view; run later, it would wipe
        // the values set below.
        AccountTest::SetUp();
        m_window = std::make_unique<HeadlessWindow>();
        state_set("tarq.version", "");
        // As a signed-in user's page stands after boot.
        state_set("screen", "main");
        state_set("boot", "done");
        state_set("view", "settings");
    }
    void TearDown() override {
        state_set("tarq.version", "");
        AccountTest::TearDown();
    }
    void show() {
        run_ui_frame_registered(*m_window, account_card_draw);
        run_ui_frame_registered(*m_window, account_card_draw);
    }
    bool tap(std::string_view label) {
        show();
        return tap_label(*m_window, account_card_draw, label);
    }

    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(AccountCard, TheVersionsLineEndsWithTheLanguagesVersionWhenKnown) {
    // The two escaped bytes are the UTF-8 form of a middle dot.
    const std::string studio_part = "Tarq Studio " + std::string(studio_version()) + "  \xC2\xB7  Tarq ";
    for (const char* language : {"", "2.1.0"}) {
        SCOPED_TRACE(language);
        state_set("tarq.version", language);
        // Before the version check answers, the line ends with "Tarq " and its space.
        EXPECT_EQ(account_versions_text(), studio_part + language);
    }
}

TEST_F(AccountCard, BackToTheEditorOnlyChangesTheView) {
    sign_in("ada@example.org");
    // Marker values that must survive the tap. The next test shows signing out clears the token,
    // so finding it intact tells the two buttons apart.
    state_set("core.token", "tok");
    state_set("terms.doc", "{}");
    ASSERT_TRUE(tap("Back to the editor"));
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_TRUE(is_signed_in());
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("boot"), "done");
    EXPECT_EQ(state_get("core.token"), "tok");
    EXPECT_EQ(state_get("terms.doc"), "{}");
    EXPECT_EQ(state_get("acct.reset"), "");
    EXPECT_EQ(core().received_paths(), "");
}

TEST_F(AccountCard, SignOutShowsTheSignInScreenAndTheNextAccountBootsAfresh) {
    sign_in("ada@example.org");
    setting_set("acct.last", "ada@example.org");
    state_set("core.token", "tok");
    state_set("core.token_exp", "1");
    ASSERT_TRUE(tap("Sign out on this device"));
    EXPECT_FALSE(is_signed_in());
    EXPECT_EQ(tarq::keychain_get("device"), "");
    EXPECT_EQ(state_get("screen"), "signin");
    EXPECT_EQ(state_get("core.token"), "");
    EXPECT_EQ(state_get("core.token_exp"), "");
    // This mark outlives the sign-in below and is expected to be empty only after studio_boot has
    // run.
    EXPECT_EQ(state_get("acct.reset"), "1");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
    EXPECT_EQ(core().received_paths(), "");

    // A new sign-in by e-mailed code, then the boot it asks for.
    core().set_next_code("246810");
    // Accepted in advance, since the boot at the end is expected to reach "main".
    core().accept_terms("bob@example.org");
    state_set("email address", "bob@example.org");
    signin_email_begin();
    state_set("6-digit code", "246810");
    signin_code_submit();
    ASSERT_TRUE(is_signed_in()) << state_get("signin.msg");
    EXPECT_EQ(device_field("email"), "bob@example.org");
    // SetUp had left "done" here, so an empty value shows that the previous account's boot doesn't
    // count for this one.
    EXPECT_EQ(state_get("boot"), "");
    studio_boot();
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("acct.reset"), "");
}

} // namespace
