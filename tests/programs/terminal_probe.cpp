// A window for the terminal widget's tests: a button "Elsewhere" at (10, 5), 100 by 24, and below it,
// in a Ui from (20, 40) to the window's corner, the terminal "probe" running PROBE_PROGRAM; in the
// theme PROBE_THEME names, when set.
//
// So that a script never races the program, the probe holds its frame: the first frame until the
// program has turned bracketed paste on (its sign of being ready), and a frame whose input holds
// Ctrl+D until the program has ended. With PROBE_FRAME_TIMES set it prints the longest time between
// two frames from the first to the one with Ctrl+D, as "longest frame N ms", when the window closes.
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/script_input.h"
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/window/terminal/terminal_widget.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

bool s_ready = false;
bool s_timing = false;
bool s_report = false;
std::chrono::steady_clock::time_point s_last_frame;
double s_longest_ms = 0;

// Waits up to a minute for the probe's session to meet the test; false without a session.
bool wait_for_session(const std::function<bool(tarq::TerminalSession&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            tarq::TerminalMap& map = tarq::terminal_map();
            std::lock_guard lock(map.mutex);
            auto found = map.sessions.find(std::string_view("probe"));
            if (found == map.sessions.end())
                return false;
            if (done(*found->second))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "terminal probe: gave up waiting\n");
    return false;
}

bool ctrl_d_in(const std::vector<tarq::InputEvent>& events) {
    for (const auto& e : events)
        if (e.kind == tarq::InputKind::Key && e.pressed && e.key == ImGuiKey_D && e.modifiers.ctrl)
            return true;
    return false;
}

void note_frame_time() {
    const auto now = std::chrono::steady_clock::now();
    if (s_timing)
        s_longest_ms = std::max(s_longest_ms, std::chrono::duration<double, std::milli>(now - s_last_frame).count());
    s_last_frame = now;
}

void frame() {
    if (ctrl_d_in(tarq::ShellFrame::current()->input().events))
        s_timing = false;   // this frame waits for the program on purpose
    else if (s_ready)
        note_frame_time();
    if (const char* theme = std::getenv("PROBE_THEME"))
        tarq::theme_set(theme);
    ImGui::SetCursorScreenPos(ImVec2(10, 5));
    ImGui::Button("Elsewhere", ImVec2(100, 24));
    tarq::label_register_item("Elsewhere");

    const char* program = std::getenv("PROBE_PROGRAM");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImRect room(ImVec2(20, 40), ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    tarq::Ui below = tarq::ui_child(tarq::current_ui(), room, tarq::Flow::TopDown, tarq::CrossAlign::Min);
    tarq::with_ui(below, [program] { tarq::terminal("probe", program ? program : "", {}, ""); });

    if (!s_ready) {
        s_ready = true;
        wait_for_session([](tarq::TerminalSession& session) {
            std::lock_guard lock(session.screen->mutex);
            return session.screen->screen.modes().bracketed_paste;
        });
        note_frame_time();
        s_timing = s_report = std::getenv("PROBE_FRAME_TIMES") != nullptr;
    }
    if (ctrl_d_in(tarq::ShellFrame::current()->input().events))
        wait_for_session([](tarq::TerminalSession& session) { return !session.running->load(); });
}

} // namespace

void tarq_main() {
    tarq::window_run("Terminal probe", frame);
    if (s_report)
        std::printf("longest frame %.0f ms\n", s_longest_ms);
}
