// The terminal widget in a real window under Xvfb: terminal_probe runs byte_recorder, which writes
// every byte it is sent as hex, so a script's keys, text and pastes can be checked byte for byte.
#include "runtime/window/terminal/terminal_widget.h"
#include "runtime/window/terminal/terminal_session.h"
#include "tests/support/window/headless.h"
#include "tests/support/support.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tarq {
namespace {

using testing::Pixel;
using testing::Ppm;
using testing::UiRunResult;
using testing::UiSession;

// Where the probe puts the terminal, and its row height: 13 points of JetBrains Mono.
constexpr int kLeft = 20, kTop = 40;
constexpr int kOriginX = kLeft + 8, kOriginY = kTop + 6;
constexpr float kCellHeight = 13;

constexpr Pixel kBackground{11, 12, 15};
constexpr Pixel kRed{240, 113, 120};

std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back("0123456789abcdef"[c >> 4]);
        out.push_back("0123456789abcdef"[c & 15]);
    }
    return out;
}

// The cell width as drawn: the sample row starts with four cells on red.
float cell_width(const Ppm& ppm) {
    int x = kOriginX;
    while (x < ppm.width && ppm.at(x, kOriginY + 6) == kRed)
        ++x;
    return float(x - kOriginX) / 4;
}

// The centre pixel of a cell.
Pixel cell_pixel(const Ppm& ppm, float cell_width, int col, int row) {
    return ppm.at(int(float(kOriginX) + (float(col) + 0.5f) * cell_width),
                  int(float(kOriginY) + (float(row) + 0.5f) * kCellHeight));
}

// Pixels of the box from (left, top) to (right, bottom), exclusive, that are not the terminal's background.
int ink(const Ppm& ppm, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += ppm.at(x, y) != kBackground;
    return count;
}

bool near(Pixel a, Pixel b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

InputEvent key(ImGuiKey k, Modifiers mods = {}, bool pressed = true) { return InputEvent::key_event(k, pressed, mods); }

constexpr Modifiers kCtrl{.ctrl = true, .command = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};

} // namespace

TEST(TerminalEvents, KeyboardBytesFollowTheEventsInOrder) {
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        TerminalModes modes;
        std::string bytes;
        TerminalPageMove page = TerminalPageMove::None;
    };
    const Case cases[] = {
        {"text, then keys", {InputEvent::text_event("ls"), key(ImGuiKey_Enter), key(ImGuiKey_Enter, {}, false)}, {}, "ls\r"},
        {"the keypad's Enter", {key(ImGuiKey_KeypadEnter)}, {}, "\r"},
        {"releases and modifier keys send nothing", {key(ImGuiKey_A, {}, false), key(ImGuiKey_LeftCtrl, kCtrl)}, {}, ""},
        {"application cursor keys", {key(ImGuiKey_UpArrow), key(ImGuiKey_End)}, {.application_cursor = true},
         "\x1bOA\x1b[F"},
        {"ctrl+c interrupts; the copy the window makes of it sends nothing", {key(ImGuiKey_C, kCtrl), InputEvent::copy()},
         {}, "\x03"},
        {"ctrl+shift+c copies: nothing is selected, nothing is sent", {key(ImGuiKey_C, kCtrlShift), InputEvent::copy()},
         {}, ""},
        {"copy without its key", {InputEvent::copy()}, {}, ""},
        {"ctrl+insert is the program's", {key(ImGuiKey_Insert, kCtrl), InputEvent::copy()}, {}, "\x1b[2;5~"},
        {"ctrl+x is the program's, the cut sends nothing", {key(ImGuiKey_X, kCtrl), InputEvent::cut()}, {}, "\x18"},
        {"ctrl+v is the program's, not a paste", {key(ImGuiKey_V, kCtrl), InputEvent::paste("a\nb")}, {}, "\x16"},
        {"ctrl+shift+v pastes", {key(ImGuiKey_V, kCtrlShift), InputEvent::paste("a\nb")}, {}, "a\rb"},
        {"shift+insert pastes", {key(ImGuiKey_Insert, kShift), InputEvent::paste("a\nb")}, {}, "a\rb"},
        {"shift+delete is delete", {key(ImGuiKey_Delete, kShift), InputEvent::cut()}, {}, "\x1b[3~"},
        {"a paste without its key", {InputEvent::paste("a\x1b[Ab")}, {}, "a[Ab"},
        {"a bracketed paste", {InputEvent::paste("x\x1b[201~y")}, {.bracketed_paste = true}, "\x1b[200~x[201~y\x1b[201~"},
        {"ctrl+d", {key(ImGuiKey_D, kCtrl)}, {}, "\x04"},
        {"the last page move wins", {key(ImGuiKey_PageUp, kShift), key(ImGuiKey_PageDown, kShift)}, {}, "",
         TerminalPageMove::Down},
        {"a page move beside typing", {key(ImGuiKey_PageUp, kShift), InputEvent::text_event("q")}, {}, "q",
         TerminalPageMove::Up},
        {"pointer and wheel are not keyboard", {InputEvent::pointer_button({1, 1}, PointerButton::Primary, true),
                                                InputEvent::wheel({0, 50})}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalKeyboard got = terminal_keyboard_bytes(c.events, c.modes);
        EXPECT_EQ(hex(got.bytes), hex(c.bytes));
        EXPECT_EQ(got.page, c.page);
    }
}

TEST(TerminalEvents, ButtonReportsOnlyForThePrimaryButtonInsideTheRect) {
    const TerminalGeometry geometry{.left = 100, .top = 50, .right = 900, .bottom = 450, .cell_width = 8, .cell_height = 16};
    const TerminalSize size{.rows = 24, .cols = 80};
    auto button = [](float x, float y, bool pressed, PointerButton which = PointerButton::Primary) {
        return InputEvent::pointer_button({x, y}, which, pressed);
    };
    const TerminalModes sgr{.mouse = MouseMode::PressRelease, .encoding = MouseEncoding::Sgr};
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        TerminalModes modes;
        std::string bytes;
    };
    const Case cases[] = {
        {"a click: press and release", {button(140, 90, true), button(140, 90, false)}, sgr, "\x1b[<0;5;3M\x1b[<0;5;3m"},
        {"press-only mode drops the release", {button(140, 90, true), button(140, 90, false)},
         {.mouse = MouseMode::Press}, std::string("\x1b[M") + char(32) + char(37) + char(35)},
        {"no reports asked for", {button(140, 90, true)}, {}, ""},
        {"the edges count", {button(100, 50, true), button(900, 450, true)}, sgr, "\x1b[<0;1;1M\x1b[<0;80;24M"},
        {"outside", {button(99, 90, true), button(140, 451, true)}, sgr, ""},
        {"other buttons and moves", {button(140, 90, true, PointerButton::Secondary), InputEvent::pointer_moved({140, 90})},
         {.mouse = MouseMode::AnyMotion}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(terminal_button_reports(c.events, c.modes, geometry, size)), hex(c.bytes));
    }
}

TEST(TerminalEvents, WheelDeltaAddsUpTheFramesTurns) {
    EXPECT_EQ(terminal_wheel_delta({}), 0);
    EXPECT_EQ(terminal_wheel_delta({InputEvent::wheel({0, 50}), InputEvent::text_event("a"), InputEvent::wheel({30, -20})}),
              30);
}

TEST(TerminalEvents, BadgeCountsLinesWithoutASingular) {
    EXPECT_EQ(terminal_badge_text(1), "\u2191 1 lines up  \u00b7  scroll down or type to return");
    EXPECT_EQ(terminal_badge_text(4321), "\u2191 4321 lines up  \u00b7  scroll down or type to return");
}

namespace {

// Runs frames of a window whose whole body is `body` until `done` holds for session `id`, for at most
// a minute.
bool frames_until(testing::HeadlessWindow& window, const std::function<void()>& body, std::string_view id,
                  const std::function<bool(const TerminalScreen&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        testing::run_ui_frame(window, body);
        {
            TerminalMap& map = terminal_map();
            std::lock_guard lock(map.mutex);
            auto found = map.sessions.find(id);
            if (found != map.sessions.end()) {
                std::lock_guard screen_lock(found->second->screen->mutex);
                if (done(found->second->screen->screen))
                    return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::uint64_t scroll_offset_of(std::string_view id) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(id);
    return found == map.sessions.end() ? ~0ull : found->second->scroll_offset;
}

} // namespace

TEST(TerminalWidget, TheWheelScrollsBackAndTheViewNeverOutrunsTheScrollback) {
    const std::string id = "wheel-and-alternate-screen";
    // 300 lines, then the alternate screen once a line is typed.
    auto body = [&] { terminal(id, "sh", {"-c", "seq 300; read x; printf '\\033[?1049h'; read y"}, ""); };
    testing::HeadlessWindow window;
    ASSERT_TRUE(frames_until(window, body, id, [](const TerminalScreen& screen) { return screen.scrollback_lines() > 200; }));

    // The cell is 13 points high: two and a half turn into two lines, then the half and another make one.
    testing::run_ui_frame(window, body, {InputEvent::pointer_moved({600, 400})});
    testing::run_ui_frame(window, body, {InputEvent::wheel({0, 2.5f * 13})});
    EXPECT_EQ(scroll_offset_of(id), 2u);
    testing::run_ui_frame(window, body, {InputEvent::wheel({0, 0.5f * 13})});
    EXPECT_EQ(scroll_offset_of(id), 3u);
    testing::run_ui_frame(window, body, {InputEvent::wheel({0, -1.0f * 13})});
    EXPECT_EQ(scroll_offset_of(id), 2u);

    // Sending text leaves the view where it is; the alternate screen has no scroll-back to be back in.
    terminal_send(id, "\r");
    ASSERT_TRUE(frames_until(window, body, id, [](const TerminalScreen& screen) { return screen.modes().alternate_screen; }));
    testing::run_ui_frame(window, body);
    EXPECT_EQ(scroll_offset_of(id), 0u);
    terminal_close(id);
}

namespace {

class TerminalWindow : public ::testing::Test {
protected:
    UiRunResult run(const std::string& script, std::map<std::string, std::string> env = {}) {
        env.emplace("PROBE_PROGRAM", testing::test_program("byte_recorder"));
        env.emplace("RECORDER_OUT", recorded_path());
        UiRunResult result = m_session.run({.script = script, .env = env});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.script_lines(), std::vector<std::string>{});
        return result;
    }
    std::string recorded_path() const { return (m_session.folder() / "recorded.hex").string(); }
    std::string recorded() const { return testing::read_file(recorded_path()); }
    Ppm shot(const UiRunResult& result, const std::string& name) const {
        auto ppm = result.image(name);
        EXPECT_TRUE(ppm) << "no screenshot " << name;
        return ppm.value_or(Ppm{});
    }

    UiSession m_session{testing::test_program("terminal_probe")};
};

TEST_F(TerminalWindow, TypedTextKeysAndPastesReachTheProgramAsBytes) {
    run("type abc; key ctrl+a; key ctrl+shift+a; paste one\\ntwo; key shift+tab; key up; key shift+enter; "
        "key ctrl+x; key ctrl+v; key ctrl+shift+c; key ctrl+insert; key ctrl+c; key ctrl+d");
    EXPECT_EQ(recorded(), hex("abc\x01\x01\x1b[200~one\rtwo\x1b[201~\x1b[Z\x1b[A\x1b\r\x18\x16\x1b[2;5~\x03\x04"));
}

TEST_F(TerminalWindow, OnlyTheFocusedTerminalIsTypedInto) {
    // It has the focus from its start; the button takes it, a click on the terminal gives it back. Tab
    // and Escape go to the program and keep the focus.
    run("type a; tap Elsewhere; type b; key tab; click 600 400; type c; key tab; key esc; type d; key ctrl+d");
    EXPECT_EQ(recorded(), hex("ac\t\x1b" "d\x04"));
}

TEST_F(TerminalWindow, ShowsColoursCursorAndFocusAndTheEndedNote) {
    const UiRunResult result = run("wait 2; shot focused.ppm; tap Elsewhere; wait 2; shot unfocused.ppm; "
                                   "click 600 400; key ctrl+d; tap Elsewhere; wait 2; shot ended.ppm");
    const Ppm focused = shot(result, "focused.ppm");
    const Ppm unfocused = shot(result, "unfocused.ppm");
    const Ppm ended = shot(result, "ended.ppm");
    if (focused.width == 0 || unfocused.width == 0 || ended.width == 0)
        return;

    // The frame: its border in the accent while focused, else in the border colour.
    EXPECT_EQ(focused.at(kLeft, 400), (Pixel{255, 138, 61})) << testing::pixel_text(focused.at(kLeft, 400));
    EXPECT_EQ(unfocused.at(kLeft, 400), (Pixel{36, 38, 48})) << testing::pixel_text(unfocused.at(kLeft, 400));
    EXPECT_EQ(focused.at(300, 600), kBackground);

    // The sample row: four cells on red, a space, four inverse cells (the text colour as background).
    const float width = cell_width(focused);
    EXPECT_GT(width, 4);
    EXPECT_LT(width, 9);
    EXPECT_EQ(cell_pixel(focused, width, 4, 0), kBackground);
    EXPECT_EQ(cell_pixel(focused, width, 6, 0), (Pixel{231, 231, 236}))
        << testing::pixel_text(cell_pixel(focused, width, 6, 0));

    // The cursor waits under "ready": filled with the accent at 0.85 while focused, outlined when not.
    const Pixel cursor = cell_pixel(focused, width, 0, 2);
    EXPECT_TRUE(near(cursor, Pixel{219, 119, 54}, 3)) << testing::pixel_text(cursor);
    EXPECT_EQ(cell_pixel(unfocused, width, 0, 2), kBackground) << testing::pixel_text(cell_pixel(unfocused, width, 0, 2));
    EXPECT_NE(unfocused.at(kOriginX, kOriginY + 2 * 13 + 6), kBackground) << "the outline's left side";

    // "the program ended" shows centred 18 points above the bottom once the terminal is not focused.
    auto ink_near_bottom = [](const Ppm& ppm) {
        const int centre = (kLeft + ppm.width) / 2;
        return ink(ppm, centre - 60, ppm.height - 26, centre + 60, ppm.height - 10);
    };
    EXPECT_EQ(ink_near_bottom(unfocused), 0);
    EXPECT_GT(ink_near_bottom(ended), 50);
}

TEST_F(TerminalWindow, TheLightThemeHasItsOwnFrameAndDarkerColours) {
    const UiRunResult result = run("wait 2; tap Elsewhere; wait 2; shot light.ppm", {{"PROBE_THEME", "light"}});
    const Ppm light = shot(result, "light.ppm");
    if (light.width == 0)
        return;
    EXPECT_EQ(light.at(300, 600), (Pixel{248, 246, 243})) << testing::pixel_text(light.at(300, 600));
    EXPECT_EQ(light.at(kLeft, 400), (Pixel{222, 218, 212})) << testing::pixel_text(light.at(kLeft, 400));
    EXPECT_EQ(light.at(kOriginX + 2, kOriginY + 6), (Pixel{176, 36, 48})) << "red, darkened for the light background";
    // Inverse cells on the default background: the light text colour behind.
    int dark_text = 0;
    for (int x = kOriginX; x < kOriginX + 80; ++x)
        dark_text += light.at(x, kOriginY + 6) == Pixel{28, 28, 34};
    EXPECT_GT(dark_text, 10);
}

TEST_F(TerminalWindow, PageMovesAndTheWheelScrollBackAndTypingReturns) {
    // 200 lines behind the screen: Shift+Page Up goes a screen less one line back, the wheel 3 more.
    const UiRunResult result = run("wait 2; shot live.ppm; key shift+pageup; move 600 400; scroll -39; wait 2; "
                                   "shot back.ppm; type x; wait 2; shot returned.ppm; key ctrl+d",
                                   {{"RECORDER_LINES", "200"}});
    EXPECT_EQ(recorded(), hex("x\x04"));
    const Ppm live = shot(result, "live.ppm");
    const Ppm back = shot(result, "back.ppm");
    const Ppm returned = shot(result, "returned.ppm");
    if (live.width == 0 || back.width == 0 || returned.width == 0)
        return;

    // The terminal reaches the window's corner: 65 rows under 138 lines of scroll-back. The scrollbar's
    // thumb is 270 points of the 844-point track: at its bottom in the live view, and from 343 down to
    // 613 with the view 67 lines back.
    const int thumb_x = live.width - 5;
    auto thumb_at = [&](const Ppm& ppm, int y) { return ppm.at(thumb_x, y) != kBackground; };
    EXPECT_TRUE(thumb_at(live, 750));
    EXPECT_FALSE(thumb_at(live, 500));
    EXPECT_TRUE(thumb_at(back, 500));
    EXPECT_FALSE(thumb_at(back, 750));
    EXPECT_TRUE(thumb_at(returned, 750));
    EXPECT_FALSE(thumb_at(returned, 500));
    EXPECT_GT(back.at(thumb_x, 500).r, live.at(thumb_x, 750).r + 20) << "brighter while scrolled back";

    // The badge sits in the bottom-right corner only while the view is back.
    auto badge_ink = [](const Ppm& ppm) { return ink(ppm, ppm.width - 200, ppm.height - 30, ppm.width - 12, ppm.height - 10); };
    EXPECT_EQ(badge_ink(live), 0);
    EXPECT_GT(badge_ink(back), 100);
    EXPECT_EQ(badge_ink(returned), 0);
}

TEST_F(TerminalWindow, AFloodOfOutputNeverFreezesTheWindowAndKeysStillArrive) {
    // The program prints as fast as the terminal takes it, all the while the script types. A reader
    // thread that kept the screen to itself held frames for seconds.
    const UiRunResult result = run("wait 40; type x; wait 20; key ctrl+c; wait 20; key ctrl+d",
                                   {{"RECORDER_FLOOD", "1"}, {"PROBE_FRAME_TIMES", "1"}});
    EXPECT_EQ(recorded(), hex("x\x03\x04"));
    double longest_ms = -1;
    const auto at = result.out.find("longest frame ");
    ASSERT_NE(at, std::string::npos) << result.out;
    longest_ms = std::stod(result.out.substr(at + 14));
    // Far above the goal of 100 ms: the test only has to tell a live window from a frozen one on a busy machine.
    EXPECT_LT(longest_ms, 1500) << result.out;
}

TEST_F(TerminalWindow, AProgramThatCannotStartShowsWhyInRedAndNothingElse) {
    const UiRunResult result = run("wait 2; shot failed.ppm", {{"PROBE_PROGRAM", "/nonexistent/tarq-program"}});
    const Ppm failed = shot(result, "failed.ppm");
    if (failed.width == 0)
        return;
    int red = 0;
    for (int y = kTop + 10; y < kTop + 26; ++y)
        for (int x = kLeft + 10; x < kLeft + 400; ++x) {
            const Pixel p = failed.at(x, y);
            red += p.r > 150 && p.g < 130 && p.b < 130;
        }
    EXPECT_GT(red, 50) << "\"couldn't start /nonexistent/tarq-program: ...\" in rgb(240, 110, 110)";
    const Pixel window{20, 21, 27};
    EXPECT_EQ(failed.at(kLeft, 400), window) << "no frame: " << testing::pixel_text(failed.at(kLeft, 400));
    EXPECT_EQ(failed.at(600, 400), window);
}

} // namespace
} // namespace tarq
