#pragma once
// A Dear ImGui context without a window: frames run through frame_step with input the test makes up.
#include "runtime/window/shell.h"

#include <functional>
#include <string_view>
#include <vector>

namespace tarq::testing {

class HeadlessWindow {
public:
    HeadlessWindow();
    ~HeadlessWindow();
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // One frame of the app with these events; the frame's time is 0.1 s after the last one.
    FrameOutcome frame(App& app, std::vector<InputEvent> events = {});
    // Frames with no new input until nothing asks for one at once (at most `limit`); how many ran.
    int settle(App& app, int limit = 10);
    RepaintSchedule& schedule() { return m_schedule; }
    // The screen of the frames from now on; 1440 x 900 until set.
    void set_screen_size(ImVec2 size) { m_screen_size = size; }
    ImGuiContext& context() { return *m_ctx; }

private:
    ImGuiContext* m_ctx;
    ImGuiFeed m_feed;
    RepaintSchedule m_schedule;
    double m_time = 0;
    ImVec2 m_screen_size{1440, 900};
};

// An app that draws `body` inside a window covering the screen, without padding, so that widgets
// sit at known places: the first at (0, 0).
class BodyApp : public App {
public:
    explicit BodyApp(std::function<void()> body) : m_body(std::move(body)) {}
    void update(ImGuiContext& ctx, ShellFrame& frame) override;
    void raw_input_hook(ImGuiContext& ctx, RawInput& raw) override;
    std::function<void(RawInput&)> hook;

private:
    std::function<void()> m_body;
};

// While one lives, widgets register their labels and areas as they do under a UI script; the test
// calls label_registry_roll after each frame to look at them. It leaves no script and empty registries.
class ScriptedRegistries {
public:
    ScriptedRegistries();
    ~ScriptedRegistries();
    ScriptedRegistries(const ScriptedRegistries&) = delete;
    ScriptedRegistries& operator=(const ScriptedRegistries&) = delete;
};

// One frame in which `body` runs inside the frame context, the way the frame host runs fn frame().
void run_ui_frame(HeadlessWindow& window, const std::function<void()>& body, std::vector<InputEvent> events = {});

// run_ui_frame, then the label registries rolled, so that label_find sees what this frame drew.
// Needs ScriptedRegistries (or another scripted test).
void run_ui_frame_registered(HeadlessWindow& window, const std::function<void()>& body,
                             std::vector<InputEvent> events = {});
// A user's tap on the label the last registered frame drew: frames of `body` that move onto it,
// press and release there. False, drawing nothing, when that frame drew no such label.
bool tap_label(HeadlessWindow& window, const std::function<void()>& body, std::string_view label);

} // namespace tarq::testing
