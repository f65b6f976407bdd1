// The harness inside the application object: a scripted RuntimeApp run frame by frame without a window.
#include "runtime/window/script/script_hook.h"

#include "runtime/window/script/app.h"
#include "runtime/window/script_input.h"
#include "runtime/window/automation.h"
#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/support.h"

#include "imgui_internal.h"
#include "imgui_stdlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarq {
namespace {

using testing::HeadlessWindow;

// probe_frame takes no arguments and returns nothing, so it leaves its results in these statics.
// They outlive a test, and SetUp has to reset them.
int s_clicks = 0;
std::string s_name;
std::vector<float> s_deltas;

// Fixed positions let the tests aim by coordinates: Go covers x 100 to 180 and y 100 to 130.
void probe_frame() {
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    if (ImGui::Button("Go", ImVec2(80, 30)))
        ++s_clicks;
    // Gets a name but no rectangle, so it has to follow its button directly, before another item
    // is submitted.
    label_register_item("Go");
    ImGui::SetCursorScreenPos(ImVec2(100, 160));
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##name", "Name", &s_name);
    field_register_item("Name");
    s_deltas.push_back(ImGui::GetIO().DeltaTime);
}

class ScriptedApp : public testing::ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        s_clicks = 0;
        s_name.clear();
        s_deltas.clear();
    }

    std::unique_ptr<RuntimeApp> app_for(std::string_view script) {
        ScriptRun run = script_run_start(ui_script_parse(script));
        // Has to read run.scripted before run is moved into the application below.
        window_scripted_set(run.scripted);
        FrameHost host;
        host.frame = probe_frame;
        return std::make_unique<RuntimeApp>(std::move(host), std::move(run));
    }
};

// What a person does meanwhile: types, moves the mouse and clicks on Go, in every frame.
std::vector<InputEvent> user_input() {
    // The centre of Go, 100 + 80/2 and 100 + 30/2.
    const ImVec2 on_go(140, 115);
    // Each leak would show: the text would end up in the name field, Backspace would delete a
    // typed letter, and the press and release would count a click.
    return {InputEvent::text_event("zz"), InputEvent::pointer_moved(on_go),
            InputEvent::pointer_button(on_go, PointerButton::Primary, true),
            InputEvent::pointer_button(on_go, PointerButton::Primary, false),
            InputEvent::key_event(ImGuiKey_Backspace, true), InputEvent::wheel(ImVec2(0, -50))};
}

TEST_F(ScriptedApp, OnlyTheScriptsInputReachesTheProgramOnTheScriptsClock) {
    auto app = app_for("tap Name; type ab; pause 40; wait 3");
    HeadlessWindow window;
    int frames = 0;
    FrameOutcome outcome;
    // The limit of 50 frames ends the loop if the script never asks to close; the check after it
    // then fails instead of the test hanging.
    do {
        outcome = window.frame(*app, user_input());
        ++frames;
    } while (!outcome.close && frames < 50);
    EXPECT_TRUE(outcome.close);
    EXPECT_EQ(s_name, "ab");
    EXPECT_EQ(s_clicks, 0);
    // Frames are 0.1 s apart on the script's clock, and the pause adds its 40 ms to its frame.
    ASSERT_EQ(s_deltas.size(), std::size_t(frames));
    // The first frame's step is left out of the check. Of the remaining frames - 1, one carries
    // the pause (0.1 + 0.04) and the other frames - 2 last 0.1 s.
    std::vector<float> after_first(s_deltas.begin() + 1, s_deltas.end());
    EXPECT_EQ(std::count_if(after_first.begin(), after_first.end(), [](float d) { return std::abs(d - 0.14f) < 1e-4f; }), 1);
    EXPECT_EQ(std::count_if(after_first.begin(), after_first.end(), [](float d) { return std::abs(d - 0.1f) < 1e-4f; }),
              frames - 2);
}

TEST_F(ScriptedApp, ShotWritesTheImageTheNextFrameBringsThenTheScriptGoesOn) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "x.ppm").string();
    auto app = app_for("shot " + path + "; tap Go");
    HeadlessWindow window;
    EXPECT_TRUE(window.frame(*app).screenshot);
    // Two RGBA pixels, red and blue. The file holds no alpha, so it is 11 bytes of header and 2 *
    // 3 of colour. The length 17 has to be given below because the colour bytes contain zeros, at
    // which a plain C string would end.
    auto image = std::make_shared<Image>(Image{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}});
    window.frame(*app, {InputEvent::screenshot(image)});
    EXPECT_EQ(testing::read_file(path), std::string("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff", 17));
    // A tap takes several frames: the pointer moves, then the press and the release come in frames
    // of their own.
    for (int i = 0; i < 8; ++i)
        window.frame(*app);
    EXPECT_EQ(s_clicks, 1);
}

TEST_F(ScriptedApp, UnscriptedWindowKeepsTheUsersInputAndRegistersNothing) {
    auto app = app_for("");
    HeadlessWindow window;
    // Draws the button once, so that ImGui knows the window and its items before the pointer
    // arrives.
    window.frame(*app);
    const ImVec2 on_go(140, 115);
    window.frame(*app, {InputEvent::pointer_moved(on_go)});
    window.frame(*app, {InputEvent::pointer_button(on_go, PointerButton::Primary, true),
                        InputEvent::pointer_button(on_go, PointerButton::Primary, false)});
    window.settle(*app);
    EXPECT_EQ(s_clicks, 1);
    // Registration is off without a script, although probe_frame calls the register functions in
    // every frame.
    EXPECT_TRUE(labels_previous().empty());
}

TEST(ScriptInputApply, TakesOutTheUsersInputAndPutsInTheScripts) {
    ScriptRun run = script_run_start(ui_script_parse("mods shift; key cmd+c; type x"));
    // Each call is one frame and moves the shared run on by one step. The window claims to have
    // lost the focus, in the event and in the flag, so the test can see that a scripted program is
    // still told it is focused.
    auto frame = [&](std::vector<InputEvent> events) {
        RawInput raw;
        raw.events = std::move(events);
        raw.events.push_back(InputEvent::focus(false));
        raw.focused = false;
        script_input_apply(run, raw);
        return raw;
    };
    RawInput mods = frame(user_input());
    EXPECT_TRUE(mods.focused);
    ASSERT_EQ(mods.events.size(), 1u); // only the focus change stays
    EXPECT_EQ(mods.events[0].kind, InputKind::Focus);
    EXPECT_TRUE(mods.modifiers.shift);
    // The script's clock replaces the window's time and stands at 0.1 in the first frame.
    EXPECT_NEAR(*mods.time, 0.1, 1e-9);

    RawInput key = frame(user_input());
    // Focus, C down, C up and the copy event, in this order. A scripted cmd sets ctrl as well as
    // command, and the held shift is added to both.
    ASSERT_EQ(key.events.size(), 4u);
    EXPECT_EQ(key.events[1].key, ImGuiKey_C);
    EXPECT_TRUE(key.events[1].modifiers.ctrl && key.events[1].modifiers.command && key.events[1].modifiers.shift);
    EXPECT_EQ(key.events[3].kind, InputKind::Copy);
    EXPECT_TRUE(key.modifiers.ctrl);

    // The key's Ctrl is let go before the typed text, which must not arrive under it.
    RawInput text = frame({});
    // These are the modifiers in force before the frame's first event. Shift stays set because the
    // script still holds it; Ctrl belonged to the key step alone.
    ASSERT_TRUE(text.modifiers_at_start);
    EXPECT_FALSE(text.modifiers_at_start->ctrl);
    EXPECT_TRUE(text.modifiers_at_start->shift);
    EXPECT_EQ(text.events[1].text, "x");
}

} // namespace
} // namespace tarq
