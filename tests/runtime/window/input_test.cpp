// The input layer: SDL events into the ordered event list, the raw-input hook, and what ImGui makes of it.
#include "runtime/window/input.h"

#include "runtime/window/key_layout.h"

#include "tests/support/window/headless.h"

#include "imgui_stdlib.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace tarq {
namespace {

using testing::BodyApp;
using testing::HeadlessWindow;

// ---- SDL events, written short ----

SDL_Event key(bool down, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
    // Zeroed first, so that the fields not set here, such as the scancode, read as 0.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(bool down, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event wheel(float x, float y, bool flipped = false) {
    // Only the precise fields are filled; the whole-number x and y stay 0. That lets a test send
    // half a notch.
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the buffer holds; the zeroed event supplies the ending
    // NUL.
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    return e;
}

SDL_Event window(SDL_WindowEventID what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// One line per event, so that a table can say what it expects.
std::string describe(const InputEvent& e) {
    // The order is fixed as cmd, ctrl, shift, alt, and the expected lines must keep to it.
    std::string mods;
    if (e.modifiers.command)
        mods += " +cmd";
    if (e.modifiers.ctrl)
        mods += " +ctrl";
    if (e.modifiers.shift)
        mods += " +shift";
    if (e.modifiers.alt)
        mods += " +alt";
    // The fraction is cut off, so the tables use positions and distances that come out as whole
    // points.
    auto at = [](ImVec2 p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); };
    // Indexed by the value of PointerButton, so the names must stand in the order of that enum.
    const char* buttons[] = {"primary", "secondary", "middle", "extra1", "extra2"};
    switch (e.kind) {
    case InputKind::PointerMoved: return "move " + at(e.pos);
    case InputKind::PointerButton:
        return std::string(buttons[int(e.button)]) + (e.pressed ? " down " : " up ") + at(e.pos) + mods;
    case InputKind::PointerGone: return "gone";
    case InputKind::Key:
        return std::string("key ") + ImGui::GetKeyName(e.key) + (e.pressed ? " down" : " up") + (e.repeat ? " repeat" : "")
               + mods;
    case InputKind::Text: return "text " + e.text;
    case InputKind::Copy: return "copy";
    case InputKind::Cut: return "cut";
    case InputKind::Paste: return "paste " + e.text;
    case InputKind::Wheel: return "wheel " + at(e.delta) + mods;
    case InputKind::Focus: return e.pressed ? "focus in" : "focus out";
    case InputKind::Screenshot: return "screenshot";
    }
    // Reached only by a kind that has no case above.
    return "?";
}

class SdlInputTest : public ::testing::Test {
protected:
    SdlInputTest() : m_ctx(ImGui::CreateContext()) {} // key names come from ImGui
    ~SdlInputTest() override { ImGui::DestroyContext(m_ctx); }
    ImGuiContext* m_ctx;
};

TEST_F(SdlInputTest, TranslatesEventsIntoOneOrderedList) {
    // The wheel case shows the scale and the signs: a notch is 50 points, so -0.5 gives -25. A
    // horizontal notch of 1 becomes -50, and a flipped wheel turns the sign of the vertical one.
    struct Case {
        const char* name;
        // What the clipboard reader returns throughout the case.
        std::string clipboard;
        // Fed in this order to one SdlInput, because what is held matters: leaving the window
        // gives nothing while the left button is down, and "gone" once it is up.
        std::vector<SDL_Event> sdl;
        // The lines describe() must give, in order. One SDL event can give several, as Ctrl+C
        // gives the key and then the copy, or none.
        std::vector<std::string> events;
    } cases[] = {
        {"pointer, button and release in order", "",
         {motion(10, 20), button(true, SDL_BUTTON_LEFT, 10, 20), button(false, SDL_BUTTON_LEFT, 11, 21)},
         {"move 10,20", "primary down 10,20", "primary up 11,21"}},
        {"buttons carry the modifiers held", "",
         {key(true, SDLK_LSHIFT, KMOD_LSHIFT), button(true, SDL_BUTTON_RIGHT, 5, 6)},
         {"key LeftShift down +shift", "secondary down 5,6 +shift"}},
        {"key repeat and release", "",
         {key(true, SDLK_a), key(true, SDLK_a, KMOD_NONE, true), key(false, SDLK_a)},
         {"key A down", "key A down repeat", "key A up"}},
        {"ctrl is the command key", "", {key(true, SDLK_s, KMOD_LCTRL)}, {"key S down +cmd +ctrl"}},
        {"copy and cut keys add their events", "",
         {key(true, SDLK_c, KMOD_LCTRL), key(true, SDLK_x, KMOD_RCTRL), key(true, SDLK_DELETE, KMOD_LSHIFT)},
         {"key C down +cmd +ctrl", "copy", "key X down +cmd +ctrl", "cut", "key Delete down +shift", "cut"}},
        {"paste reads the clipboard, line ends made plain", "one\r\ntwo",
         {key(true, SDLK_v, KMOD_LCTRL), key(true, SDLK_INSERT, KMOD_LSHIFT)},
         {"key V down +cmd +ctrl", "paste one\ntwo", "key Insert down +shift", "paste one\ntwo"}},
        {"an empty clipboard pastes nothing", "", {key(true, SDLK_v, KMOD_LCTRL)}, {"key V down +cmd +ctrl"}},
        {"releasing a paste key pastes nothing", "x", {key(false, SDLK_v, KMOD_LCTRL)}, {"key V up +cmd +ctrl"}},
        {"keys without a name are left out", "", {key(true, SDLK_MUTE)}, {}},
        {"typed text, control characters dropped", "", {text("\xc3\xa9t\xc3\xa9"), text("a\tb"), text("\x01")},
         {"text \xc3\xa9t\xc3\xa9", "text ab"}},
        {"wheel in points, towards the start positive", "",
         {wheel(0, 1), wheel(0, -0.5f), wheel(1, 0), wheel(0, 1, true)},
         {"wheel 0,50", "wheel 0,-25", "wheel -50,0", "wheel 0,-50"}},
        {"leaving while a button is held keeps the pointer", "",
         {button(true, SDL_BUTTON_LEFT, 1, 1), window(SDL_WINDOWEVENT_LEAVE), button(false, SDL_BUTTON_LEFT, 2, 2),
          window(SDL_WINDOWEVENT_LEAVE)},
         {"primary down 1,1", "primary up 2,2", "gone"}},
        {"losing focus lets go of the modifiers", "",
         {key(true, SDLK_LCTRL, KMOD_LCTRL), window(SDL_WINDOWEVENT_FOCUS_LOST), button(true, SDL_BUTTON_LEFT, 3, 3),
          window(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {"key LeftCtrl down +cmd +ctrl", "focus out", "primary down 3,3", "focus in"}},
        {"other window events bring no input", "", {window(SDL_WINDOWEVENT_EXPOSED), window(SDL_WINDOWEVENT_ENTER)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new SdlInput for each case, so that no button or modifier stays held from the one
        // before.
        SdlInput input([&] { return c.clipboard; });
        std::vector<InputEvent> events;
        for (const auto& e : c.sdl)
            input.translate(e, events);
        std::vector<std::string> described;
        for (const auto& e : events)
            described.push_back(describe(e));
        EXPECT_EQ(described, c.events);
    }
}

TEST_F(SdlInputTest, KeysCarryTheCharacterTheyTypeOnTheLayout) {
    // Each pair is what a key types without and with Shift: '.' alone, ':' with Shift.
    const std::vector<std::pair<char32_t, char32_t>> german_keys = {{'+', '*'}, {'.', ':'}, {'z', 'Z'}, {'<', '>'},
                                                                    {'q', 'Q'}};
    // The key map's third level: what AltGr types.
    KeyLayout german_altgr = key_layout_of(german_keys);
    // Here a pair is the key's plain character and what it types with AltGr. The 'z' pair stands
    // for a key with nothing of its own on that level, which still types 'z'.
    const std::vector<std::pair<char32_t, char32_t>> third_level = {{'<', '|'}, {'q', '@'}, {'+', '~'}, {'z', 'z'}};
    // Changes german_altgr alone; the cases that call key_layout_of(german_keys) get a layout
    // without the third level.
    key_layout_add_altgr(german_altgr, third_level);
    struct Case {
        const char* name;
        KeyLayout layout;
        SDL_Event sdl;
        ImGuiKey key;
        char32_t character;
    } cases[] = {
        {"US: Ctrl+Shift+= types a plus", key_layout_us(), key(true, SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT),
         ImGuiKey_Equal, '+'},
        {"US: without Shift it types =", key_layout_us(), key(true, SDLK_EQUALS, KMOD_LCTRL), ImGuiKey_Equal, '='},
        {"German: the plus key, which ImGui has no name for", key_layout_of(german_keys),
         key(true, SDLK_PLUS, KMOD_LCTRL), ImGuiKey_None, '+'},
        {"German: Shift and . type a colon", key_layout_of(german_keys), key(true, SDLK_PERIOD, KMOD_LSHIFT),
         ImGuiKey_Period, ':'},
        {"keys that type nothing", key_layout_us(), key(true, SDLK_F5), ImGuiKey_F5, 0},
        {"keypad plus", key_layout_us(), key(true, SDLK_KP_PLUS, KMOD_LCTRL), ImGuiKey_KeypadAdd, '+'},
        {"keypad minus, also without Num Lock", key_layout_us(), key(true, SDLK_KP_MINUS), ImGuiKey_KeypadSubtract, '-'},
        {"keypad digit with Num Lock", key_layout_us(), key(true, SDLK_KP_5, KMOD_NUM), ImGuiKey_Keypad5, '5'},
        {"keypad digit without Num Lock moves instead", key_layout_us(), key(true, SDLK_KP_5), ImGuiKey_Keypad5, 0},
        {"keypad Enter", key_layout_us(), key(true, SDLK_KP_ENTER, KMOD_NUM), ImGuiKey_KeypadEnter, 0},
        {"German: AltGr and < type a pipe", german_altgr, key(true, SDLK_LESS, KMOD_MODE), ImGuiKey_None, '|'},
        {"German: AltGr and q type an at sign", german_altgr, key(true, SDLK_q, KMOD_MODE), ImGuiKey_Q, '@'},
        {"German: AltGr and a key with nothing on it", german_altgr, key(true, SDLK_z, KMOD_MODE), ImGuiKey_Z, 'z'},
        {"German: < without AltGr", german_altgr, key(true, SDLK_LESS), ImGuiKey_None, '<'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is shared by the whole program, not held by the SdlInput, so it is set before
        // the key is translated.
        key_layout_set(c.layout);
        // No clipboard reader is given, as none of the cases presses a paste key.
        SdlInput input({});
        std::vector<InputEvent> events;
        input.translate(c.sdl, events);
        // A key that ImGui has no name for must still give an event when it types a character, as
        // the German plus does with ImGuiKey_None. The mute key in the table above has neither and
        // gives none.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].key, c.key);
        // Ctrl does not take the character away: Ctrl+Shift+= on the US layout still carries '+'.
        EXPECT_EQ(events[0].character, c.character);
    }
    // Put back, so that tests run later in the same process do not see the German layout.
    key_layout_set(key_layout_us());
}

TEST_F(SdlInputTest, FocusLossIsRememberedForTheFrame) {
    SdlInput input({});
    std::vector<InputEvent> events;
    // The window counts as focused until an event says otherwise.
    EXPECT_TRUE(input.focused());
    input.translate(key(true, SDLK_LALT, KMOD_LALT), events);
    EXPECT_TRUE(input.modifiers().alt);
    input.translate(window(SDL_WINDOWEVENT_FOCUS_LOST), events);
    EXPECT_FALSE(input.focused());
    // No key-up for Alt was sent: losing the focus has to clear the modifiers by itself, or Alt
    // would seem held afterwards.
    EXPECT_FALSE(input.modifiers().any());
}

// ---- what ImGui makes of the list ----

const ImVec2 kOnButton(50, 20); // the button is the first widget, 100 x 40 at (0, 0)

// The whole click is meant for a single frame's input. The move comes first, so that the pointer
// is over the target before the press.
std::vector<InputEvent> click(ImVec2 at) {
    return {InputEvent::pointer_moved(at), InputEvent::pointer_button(at, PointerButton::Primary, true),
            InputEvent::pointer_button(at, PointerButton::Primary, false)};
}

// ImGui queues its input and lets a button change state only once in a frame, so a quick click is
// spread over several. Here the first frame takes the move, the second the press and the third the
// release.
TEST(ImGuiFeed, APressAndReleaseOfOneFrameReachImGuiInTwoFrames) {
    HeadlessWindow window;
    int clicks = 0;
    bool down = false;
    BodyApp app([&] {
        if (ImGui::Button("Go", ImVec2(100, 40)))
            ++clicks;
        // Read inside the frame, so it shows how much of the queue ImGui had worked through by
        // then.
        down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    });
    window.frame(app); // ImGui learns where the button is
    // ImGui gives a press only to what the pointer was over a frame earlier: the pointer goes first.
    window.frame(app, click(kOnButton));
    EXPECT_FALSE(down);
    // The press is still queued. If no frame were due, an idle window would leave the click half
    // done until the next input.
    EXPECT_TRUE(window.schedule().due(shell_clock()));
    window.frame(app);
    EXPECT_TRUE(down);
    // The button counts on release, so the press alone changes nothing.
    EXPECT_EQ(clicks, 0);
    // The release still waits in ImGui's queue: the next frame must come without input.
    EXPECT_TRUE(window.schedule().due(shell_clock()));
    window.frame(app);
    EXPECT_FALSE(down);
    EXPECT_EQ(clicks, 1);
    // One more frame shows what the click changed; after it the window goes idle.
    EXPECT_EQ(window.settle(app), 1);
    // No deadline means that no further frame is planned.
    EXPECT_EQ(window.schedule().deadline(), std::nullopt);

    // With the pointer already there, press and release take exactly two frames.
    window.frame(app, {InputEvent::pointer_button(kOnButton, PointerButton::Primary, true),
                       InputEvent::pointer_button(kOnButton, PointerButton::Primary, false)});
    // The pointer has not moved since, so this first frame already takes the press, and the count
    // still stands at 1.
    EXPECT_TRUE(down);
    EXPECT_EQ(clicks, 1);
    window.frame(app);
    EXPECT_EQ(clicks, 2);
}

TEST(ImGuiFeed, AKeyTapOfOneFrameIsPressedThenReleased) {
    HeadlessWindow window;
    bool pressed = false, released = false, ctrl = false;
    BodyApp app([&] {
        // The false turns off key repeat, so only the frame in which the key goes down counts as
        // pressed.
        pressed = ImGui::IsKeyPressed(ImGuiKey_S, false);
        released = ImGui::IsKeyReleased(ImGuiKey_S);
        ctrl = ImGui::GetIO().KeyCtrl;
    });
    Modifiers command;
    // Both are set, as SdlInput does for Ctrl.
    command.ctrl = command.command = true;
    // Both ends of the tap arrive in one frame, yet the body must see the press in this frame,
    // with Ctrl held, and the release in the next.
    window.frame(app, {InputEvent::key_event(ImGuiKey_S, true, command), InputEvent::key_event(ImGuiKey_S, false, command)});
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(ctrl);
    EXPECT_FALSE(released);
    window.frame(app);
    EXPECT_TRUE(released);
    // The frame's own modifiers are none: Ctrl goes up after the key.
    window.frame(app);
    EXPECT_FALSE(ctrl);
}

TEST(ImGuiFeed, TheRawInputHookCanStripAndAddEventsBeforeImGuiSeesThem) {
    HeadlessWindow window;
    int clicks = 0;
    bool typed = false;
    BodyApp app([&] {
        if (ImGui::Button("Go", ImVec2(100, 40)))
            ++clicks;
        // Kept once true: IsKeyPressed holds for a single frame, and settle may run more frames
        // before the check.
        typed = typed || ImGui::IsKeyPressed(ImGuiKey_Enter, false);
    });
    app.hook = [](RawInput& raw) {
        // Takes out the press and the release but leaves the pointer move, so the list is not
        // empty and Enter is added below. A frame without events gets no Enter.
        std::erase_if(raw.events, [](const InputEvent& e) { return e.kind == InputKind::PointerButton; });
        if (!raw.events.empty())
            raw.events.push_back(InputEvent::key_event(ImGuiKey_Enter, true));
    };
    window.frame(app);
    window.frame(app, click(kOnButton));
    window.settle(app);
    // The pointer did reach the button; without a press it must not count a click.
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(typed);
}

TEST(ImGuiFeed, PastedTextGoesIntoAFieldOnceWithOrWithoutItsKey) {
    HeadlessWindow window;
    std::string field;
    BodyApp app([&] {
        // Wide enough that the click at (20, 8) below lands in the field.
        ImGui::SetNextItemWidth(300);
        ImGui::InputText("##field", &field);
    });
    Modifiers command;
    command.ctrl = command.command = true;
    window.frame(app);
    window.frame(app, click(ImVec2(20, 8)));
    window.settle(app);
    // The click must have given the field the keyboard, as the pastes below go to whichever field
    // has it. Without that, the later checks would say nothing about pasting.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    // A script's paste comes without a key; ImGui needs one made up for it.
    window.frame(app, {InputEvent::paste("hello")});
    window.settle(app);
    EXPECT_EQ(field, "hello");

    // The keyboard's paste comes with its key; the text must not go in twice.
    window.frame(app, {InputEvent::key_event(ImGuiKey_LeftCtrl, true, command),
                       InputEvent::key_event(ImGuiKey_V, true, command), InputEvent::paste(" world"),
                       InputEvent::key_event(ImGuiKey_V, false, command), InputEvent::key_event(ImGuiKey_LeftCtrl, false)});
    window.settle(app);
    EXPECT_EQ(field, "hello world");

    // Typed text comes without a key event and goes in at the cursor, which the paste left at the
    // end.
    window.frame(app, {InputEvent::text_event("!")});
    window.settle(app);
    EXPECT_EQ(field, "hello world!");
}

// ImGui counts the wheel in steps, whose length depends on the font size and is shorter in a low
// area. The cases therefore vary the height, to show that the distance in points comes out the
// same.
TEST(ImGuiFeed, WheelPointsScrollThatManyPointsWhereverTheAreaCanMoveThatFar) {
    struct Case {
        const char* name;
        float area_height;
        float start;      // where the area was scrolled to before
        float wheel;      // points, towards the end
        float scrolled;   // where it is after
    } cases[] = {
        {"a tall area", 200, 0, 120, 120},
        {"an area shorter than ImGui's own step", 60, 0, 40, 40},
        {"a short area, a long turn", 60, 0, 150, 150},
        {"back towards the start", 200, 300, -75, 225},
        {"no further than the end", 200, 0, 100000, -1}, // -1: the area's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that no scroll position carries over.
        HeadlessWindow window;
        float scroll = 0, scroll_max = 0;
        bool set = false;
        BodyApp app([&] {
            ImGui::BeginChild("list", ImVec2(300, c.area_height));
            for (int i = 0; i < 200; ++i)
                ImGui::TextUnformatted("line");
            // Asked for only once; repeated in each frame, it would pull the area back to the
            // start position and undo the wheel.
            if (!set && c.start > 0) {
                ImGui::SetScrollY(c.start);
                set = true;
            }
            // The outer variables keep the values of the last frame drawn, which the check after
            // settle reads.
            scroll = ImGui::GetScrollY();
            scroll_max = ImGui::GetScrollMaxY();
            ImGui::EndChild();
        });
        window.frame(app);
        // The second frame is needed before the wheel turns: ImGui applies SetScrollY when the
        // area next begins, and knows the height of the content only after drawing it once.
        window.frame(app);
        // A positive wheel distance leads towards the start, so the case's value is negated: 120
        // towards the end is sent as -120.
        window.frame(app, {InputEvent::pointer_moved(ImVec2(100, 20)), InputEvent::wheel(ImVec2(0, -c.wheel))});
        window.settle(app);
        // Half a point of tolerance, as ImGui rounds scroll positions. For -1 the end is taken
        // from ImGui, since it depends on the height of a line.
        EXPECT_NEAR(scroll, c.scrolled < 0 ? scroll_max : c.scrolled, 0.5f);
    }
}

} // namespace
} // namespace tarq
