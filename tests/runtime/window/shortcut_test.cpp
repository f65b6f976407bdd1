/*
 * Checks how shortcut() matches a key text against the key events of the current frame, and that a
 * match removes the event it used. The tests that need a frame open a headless window, feed events
 * through run_ui_frame and call shortcut() from inside the drawing callback. Results leave the
 * callback in captured locals and are checked once the frame is over.
 */
#include "runtime/window/shortcut.h"

#include "runtime/failure.h"
#include "tests/support/window/headless.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

using testing::HeadlessWindow;

// Ctrl is set together with command, which is why "ctrl+S" and "cmd+s" can both name the same
// event below.
Modifiers held(bool command, bool shift = false, bool alt = false) {
    Modifiers m;
    m.ctrl = m.command = command;
    m.shift = shift;
    m.alt = alt;
    return m;
}

TEST(Shortcut, AMatchIsTakenOutOfTheFrameSoOnlyTheFirstCallSeesIt) {
    HeadlessWindow window;
    bool first = false, second = false, widget_saw_s = false;
    std::size_t left = 0;
    testing::run_ui_frame(
        window,
        [&] {
            // The order of these four lines is the test: the first call takes the press, and the
            // others look at what it left behind. The second call uses another spelling and letter
            // case for the same shortcut.
            first = shortcut("cmd+s");
            second = shortcut("ctrl+S");
            widget_saw_s = ImGui::IsKeyPressed(ImGuiKey_S, false);
            left = ShellFrame::current()->input().events.size();
        },
        {InputEvent::key_event(ImGuiKey_S, true, held(true)), InputEvent::key_event(ImGuiKey_S, false, held(true)),
         InputEvent::key_event(ImGuiKey_D, true, held(true))});
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(widget_saw_s);
    EXPECT_EQ(left, 2u); // the release and the other key stay
}

TEST(Shortcut, MatchesPressesAndRepeatsWithTheNamedModifiers) {
    // The table fixes which extra modifiers matter. Shift or alt held beyond the text is ignored,
    // so "cmd+s" fires with shift down, but an extra command is not: "s" stays quiet under cmd. A
    // modifier that the text names must be held, so "cmd+shift+k" needs shift. Releases do not
    // fire, repeats do.
    struct Case {
        const char* keys;
        InputEvent event;
        bool fires;
    } cases[] = {
        {"cmd+s", InputEvent::key_event(ImGuiKey_S, true, held(true, true)), true},
        {"cmd+s", InputEvent::key_event(ImGuiKey_S, true, held(true, false, true)), true},
        {"cmd+s", InputEvent::key_event(ImGuiKey_S, true, held(true), /*repeat=*/true), true},
        {"cmd+s", InputEvent::key_event(ImGuiKey_S, false, held(true)), false},
        {"s", InputEvent::key_event(ImGuiKey_S, true, held(true)), false},
        {"cmd+shift+k", InputEvent::key_event(ImGuiKey_K, true, held(true)), false},
        {"cmd+enter", InputEvent::key_event(ImGuiKey_Enter, true, held(true)), true},
        {"cmd+return", InputEvent::key_event(ImGuiKey_Enter, true, held(true)), true},
        {"f-12", InputEvent::key_event(ImGuiKey_F12, true), true},
        {"cmd+esc", InputEvent::key_event(ImGuiKey_Escape, true, held(true)), true},
        // Keys named for what they type match the character the pressed key typed on the layout.
        {"cmd+plus", InputEvent::key_event(ImGuiKey_Equal, true, held(true, true), false, '+'), true},
        {"cmd+plus", InputEvent::key_event(ImGuiKey_None, true, held(true), false, '+'), true},
        {"cmd+plus", InputEvent::key_event(ImGuiKey_Equal, true, held(true), false, '='), false},
        {"cmd+plus", InputEvent::key_event(ImGuiKey_KeypadAdd, true, held(true), false, '+'), true},
        {"pipe", InputEvent::key_event(ImGuiKey_None, true, {}, false, '|'), true},
        {"pipe", InputEvent::key_event(ImGuiKey_Backslash, true, {}, false, '\\'), false},
        {"plus", InputEvent::key_event(ImGuiKey_Equal, true, held(true, true), false, '+'), false},
        {"cmd+equals", InputEvent::key_event(ImGuiKey_Equal, true, held(true, true), false, '+'), true},
        {"cmd+colon", InputEvent::key_event(ImGuiKey_Semicolon, true, held(true, true), false, ':'), true},
        {"cmd+colon", InputEvent::key_event(ImGuiKey_Semicolon, true, held(true), false, ';'), false},
        {"cmd+pipe", InputEvent::key_event(ImGuiKey_Backslash, true, held(true, true), false, '|'), true},
        {"alt+questionmark", InputEvent::key_event(ImGuiKey_Slash, true, held(false, true, true), false, '?'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new window for each case keeps a key left down by one event from reaching the next
        // case.
        HeadlessWindow window;
        bool fired = false;
        testing::run_ui_frame(window, [&] { fired = shortcut(c.keys); }, {c.event});
        EXPECT_EQ(fired, c.fires);
    }
}

// A text with modifiers but no key returns false before the frame is looked at. Once a key is
// named, a call outside a frame throws.
TEST(Shortcut, OutsideAFrameFailsUnlessTheTextNamesNoKey) {
    EXPECT_FALSE(shortcut("cmd+"));
    EXPECT_FALSE(shortcut("cmd"));
    try {
        shortcut("cmd+s");
        // Reached only if the call above returned instead of throwing.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "window widgets can only be used while fn frame() is drawing");
    }
}

} // namespace
} // namespace tarq
