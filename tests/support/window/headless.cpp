// The headless ImGui window of the window tests.
#include "tests/support/window/headless.h"

#include "runtime/window/automation.h"
#include "runtime/window/registry.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

namespace tarq::testing {

// Runs ImGui frames without a display. Each frame packs the test's events, a focused flag, the
// screen size and a made-up time into a RawInput and hands it to frame_step with the window's own
// context, feed and schedule. The run_ui_frame helpers wrap a plain function in a BodyApp, and
// tap_label builds on them to turn a label drawn earlier into pointer events.
HeadlessWindow::HeadlessWindow() : m_ctx(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(m_ctx);
    // Without a file name ImGui neither loads nor saves its settings, so no window layout passes
    // from one test to the next.
    m_ctx->IO.IniFilename = nullptr;
    m_feed.install_clipboard(m_ctx->IO);
}

HeadlessWindow::~HeadlessWindow() { ImGui::DestroyContext(m_ctx); }

FrameOutcome HeadlessWindow::frame(App& app, std::vector<InputEvent> events) {
    m_schedule.frame_started();
    RawInput raw;
    raw.events = std::move(events);
    raw.focused = true;
    raw.screen_size = m_screen_size;
    m_time += 0.1;
    raw.time = m_time;
    return frame_step(app, *m_ctx, m_feed, std::move(raw), m_schedule);
}

// The limit ends the loop for an app that asks for another frame every time: with 10 it returns
// 10, and with nothing due it returns 0.
int HeadlessWindow::settle(App& app, int limit) {
    int frames = 0;
    while (frames < limit && m_schedule.due(shell_clock())) {
        frame(app);
        ++frames;
    }
    return frames;
}

void BodyApp::update(ImGuiContext&, ShellFrame&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Begin has already taken the padding, so popping here keeps the zero from reaching windows
    // the body opens itself.
    ImGui::PopStyleVar();
    m_body();
    ImGui::End();
}

void BodyApp::raw_input_hook(ImGuiContext&, RawInput& raw) {
    if (hook)
        hook(raw);
}

// The app lasts for one call; hover and focus carry over in the window's context, so successive
// frames need the same window.
void run_ui_frame(HeadlessWindow& window, const std::function<void()>& body, std::vector<InputEvent> events) {
    BodyApp app([&] { ui_frame([&] { body(); }); });
    window.frame(app, std::move(events));
}

void run_ui_frame_registered(HeadlessWindow& window, const std::function<void()>& body,
                             std::vector<InputEvent> events) {
    run_ui_frame(window, body, std::move(events));
    label_registry_roll();
}

bool tap_label(HeadlessWindow& window, const std::function<void()>& body, std::string_view label) {
    std::optional<Rect> rect = label_find(label, 1, "");
    if (!rect)
        return false;
    const ImVec2 at(rect->centre_x(), rect->centre_y());
    // The hover frame first: ImGui takes a press only on an item hovered the frame before.
    run_ui_frame_registered(window, body, {InputEvent::pointer_moved(at)});
    run_ui_frame_registered(window, body);
    run_ui_frame_registered(window, body, {InputEvent::pointer_button(at, PointerButton::Primary, true)});
    run_ui_frame_registered(window, body, {InputEvent::pointer_button(at, PointerButton::Primary, false)});
    return true;
}

ScriptedRegistries::ScriptedRegistries() { window_scripted_set(true); }

ScriptedRegistries::~ScriptedRegistries() {
    // Two rolls, because the registries hold two frames of labels and one roll would leave the
    // later one.
    label_registry_roll();
    label_registry_roll();
    window_scripted_set(false);
}

} // namespace tarq::testing
