// Studio's frame: boot when "boot" is empty, then the screen by the exact value of "screen".
#include "studio/shell/frame.h"
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"

#include "runtime/files.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// The match is exact: "Signin" with a capital, " signin" with a leading blank and "terms " with a
// trailing one all fall back to Main, as does the empty text. A change that trims or folds case
// would break this table.
TEST(ScreenNamed, OnlyExactValuesPickSignInOrTerms) {
    struct Case {
        const char* value;
        StudioScreen screen;
    } cases[] = {
        {"signin", StudioScreen::Signin}, {"terms", StudioScreen::Terms}, {"main", StudioScreen::Main},
        {"Signin", StudioScreen::Main},   {" signin", StudioScreen::Main}, {"terms ", StudioScreen::Main},
        {"", StudioScreen::Main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        EXPECT_EQ(screen_named(c.value), c.screen);
    }
}

class Frame : public ShellTest {};

// With "boot" already "done", a frame must draw the screen and leave "screen" as it stands. The
// values that fall back to Main, such as "Signin" and "", must come back unchanged too, so the
// fallback is a matter of drawing and is not written to the state.
TEST_F(Frame, DrawsEveryScreenWithoutBootingAgain) {
    for (const char* screen : {"signin", "terms", "Signin", " signin", "", "main"}) {
        SCOPED_TRACE(std::string("\"") + screen + "\"");
        state_set("boot", "done");
        state_set("screen", screen);
        studio_frame();
        EXPECT_EQ(state_get("screen"), screen);
        // The frame has to be closed again on return, whichever screen was drawn.
        EXPECT_FALSE(tarq::ui_in_frame());
    }
}

// This test sets neither key itself: it relies on ShellTest's set-up for a state in which the
// frame still has to boot. One call must both finish the boot and settle the screen.
TEST_F(Frame, FirstFrameBootsAndDrawsTheScreenBootChose) {
    studio_frame();
    EXPECT_EQ(state_get("boot"), "done");
    EXPECT_EQ(state_get("screen"), "signin");
}

} // namespace

// ---- message boxes ----

namespace {

// These are the keys the box tests set or depend on, cleared as a group. A key used by a new case
// belongs here as well, or its value stays behind for the cases after it.
constexpr const char* kBoxKeys[] = {"popup", "notice.open", "notice.ver", "notice.title", "notice.text",
                                    "notice.prompt", "se.alert", "se.histpop", "se.role", "se.normal"};

class MessageBoxes : public ShellTest {
protected:
    // The base set-up runs first, so the clearing has the last word over whatever it leaves in
    // these keys.
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* key : kBoxKeys)
            state_set(key, "");
    }
};

// The order is popup, notice, alert, history. The notice case also holds an alert and the role
// "owner", so it would show the alert if the order were turned round. Alert and history need more
// than their own key: the role must be exactly "owner" or "developer", and "se.normal" must be
// empty. "Developer" with a capital gets None.
TEST_F(MessageBoxes, OneBoxAtATimeInTheTablesOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        MessageBox due;
    } cases[] = {
        {"nothing set", {}, MessageBox::None},
        {"spaces count as set", {{"popup", " "}}, MessageBox::ThankYou},
        {"the popup before the notice", {{"popup", "thanks"}, {"notice.open", "1"}}, MessageBox::ThankYou},
        {"the notice", {{"notice.open", "1"}, {"se.alert", "a"}, {"se.role", "owner"}}, MessageBox::Notice},
        {"an alert without developer mode waits", {{"se.alert", "a"}, {"se.histpop", "1"}}, MessageBox::None},
        {"an alert for a user", {{"se.alert", "a"}, {"se.role", "user"}}, MessageBox::None},
        {"an alert for \"Developer\"", {{"se.alert", "a"}, {"se.role", "Developer"}}, MessageBox::None},
        {"an alert for the owner", {{"se.alert", "a"}, {"se.histpop", "1"}, {"se.role", "owner"}}, MessageBox::Alert},
        {"an alert for a developer", {{"se.alert", "a"}, {"se.role", "developer"}}, MessageBox::Alert},
        {"viewing as a normal user", {{"se.alert", "a"}, {"se.role", "developer"}, {"se.normal", "1"}},
         MessageBox::None},
        {"the history after the alert", {{"se.histpop", "1"}, {"se.role", "developer"}}, MessageBox::History},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case lists just the keys it sets. Without this clearing, the " " put into "popup" by
        // the second case would make ThankYou win in the cases that follow.
        for (const char* key : kBoxKeys)
            state_set(key, "");
        for (const auto& [key, value] : c.keys)
            state_set(key, value);
        EXPECT_EQ(message_box_due(), c.due);
    }
}

// "notice.prompt" is left empty by the set-up, which is what makes the notice text end right after
// its fixed paragraph.
TEST_F(MessageBoxes, TitlesAndTexts) {
    state_set("popup", "You advanced Tarq");
    state_set("notice.title", "Tarq 0.9.3");
    state_set("notice.text", "Loops are faster.");
    state_set("se.alert", "Studio 0.4.39 was accepted.");
    const MessageBoxTexts thanks = message_box_texts(MessageBox::ThankYou);
    EXPECT_EQ(thanks.title, tarq::icon("star") + "  Thank you!");
    EXPECT_EQ(thanks.text, "You advanced Tarq");
    const MessageBoxTexts notice = message_box_texts(MessageBox::Notice);
    EXPECT_EQ(notice.title, tarq::icon("star") + "  Tarq 0.9.3");
    // The text is joined from "notice.text", a blank line, the paragraph about the prompt, another
    // blank line and then the prompt itself. With no prompt the two line breaks at the end remain.
    EXPECT_EQ(notice.text, "Loops are faster.\n\nA ready-made prompt for your AI is now copied. Paste it into your AI "
                           "chat to rebuild your apps and check that everything still works the same:\n\n")
        << "an empty prompt leaves the paragraph last";
    const MessageBoxTexts alert = message_box_texts(MessageBox::Alert);
    EXPECT_EQ(alert.title, tarq::icon("bell") + "  Tarq Studio changed");
    EXPECT_EQ(alert.text, "Studio 0.4.39 was accepted.");
    EXPECT_EQ(message_box_texts(MessageBox::History).title, tarq::icon("list") + "  Studio's history");
}

// OK on the notice does two things: it empties the keys that keep the box open, and it stores the
// version as the setting "notice.seen". The version must therefore be read before "notice.ver" is
// cleared.
TEST_F(MessageBoxes, TheNoticesOkRecordsItsVersionInTheSettingsFile) {
    workspace().write("hello/main.tq", "");
    state_set("notice.open", "1");
    state_set("notice.ver", "0.9.3");
    message_box_ok(MessageBox::Notice);
    EXPECT_EQ(state_get("notice.open"), "");
    EXPECT_EQ(state_get("notice.ver"), "");
    EXPECT_EQ(setting_get("notice.seen"), "0.9.3");
    // Reading the file itself shows that the setting reached the disk and not just memory. The
    // line break in the searched text makes the whole value count, so "0.9.31" would not match.
    EXPECT_NE(tarq::file_read_text(workspace().at(".tarq/settings.txt")).find("notice.seen=0.9.3\n"), std::string::npos);

    // OK belongs to one box. Acknowledging the thank-you empties "popup" and must leave the
    // waiting alert alone, so that it can still come up later.
    state_set("popup", "x");
    state_set("se.alert", "y");
    message_box_ok(MessageBox::ThankYou);
    EXPECT_EQ(state_get("popup"), "");
    EXPECT_EQ(state_get("se.alert"), "y");
}

TEST_F(MessageBoxes, TheFrameDrawsTheDueBoxOverTheMainScreen) {
    state_set("boot", "done");
    state_set("screen", "main");
    state_set("popup", "thanks");
    state_set("notice.open", "1");
    studio_frame();
    // Drawn, not acknowledged: both keys wait for their OK.
    EXPECT_EQ(state_get("popup"), "thanks");
    // With the notice still open, it becomes the next due box once "popup" is emptied.
    EXPECT_EQ(state_get("notice.open"), "1");
    EXPECT_FALSE(tarq::ui_in_frame());
}

} // namespace
