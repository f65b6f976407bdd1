// Studio's frame: boot when "boot" is empty, then the screen by the exact value of "screen".
#include "studio/shell/frame.h"
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"

#include "runtime/state.h"
#include "runtime/window/ui.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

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

TEST_F(Frame, DrawsEveryScreenWithoutBootingAgain) {
    for (const char* screen : {"signin", "terms", "Signin", " signin", "", "main"}) {
        SCOPED_TRACE(std::string("\"") + screen + "\"");
        state_set("boot", "done");
        state_set("screen", screen);
        studio_frame();
        EXPECT_EQ(state_get("screen"), screen);
        EXPECT_FALSE(tarq::ui_in_frame());
    }
}

TEST_F(Frame, FirstFrameBootsAndDrawsTheScreenBootChose) {
    studio_frame();
    EXPECT_EQ(state_get("boot"), "done");
    EXPECT_EQ(state_get("screen"), "signin");
}

} // namespace
