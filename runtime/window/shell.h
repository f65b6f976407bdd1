#pragma once
// The native shell: one SDL window with an OpenGL 3.3 core context, Dear ImGui on it, and the event
// loop that draws a frame only when something asks for one.
#include "runtime/window/input.h"
#include "runtime/window/repaint_schedule.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarq {

class ShellFrame;

// The application interface that the shell drives, its operations in their order. Only `update` must
// be given; the others are the shell's defaults. All run on the window thread.
class App {
public:
    virtual ~App() = default;
    // Once per frame, between ImGui::NewFrame and ImGui::Render.
    virtual void update(ImGuiContext& ctx, ShellFrame& frame) = 0;
    // Called every auto-save interval and when the window closes; there is no storage here.
    virtual void save() {}
    virtual void on_exit() {}
    virtual double auto_save_interval() const { return 30.0; }
    // The colour the window is cleared to before ImGui draws, unmultiplied RGBA from 0 to 1.
    virtual std::array<float, 4> clear_color() const;
    // Whether ImGui's memory (window places) goes with save(); ImGui writes no file of its own here.
    virtual bool persist_ui_memory() const { return true; }
    // Before each frame, before ImGui sees the input: may read, strip and add events.
    virtual void raw_input_hook(ImGuiContext& ctx, RawInput& raw);
    // Before each frame, outside ImGui's frame: for what ImGui allows only between frames (fonts).
    virtual void prepare_frame(ImGuiContext& ctx);
};

// What a frame may ask of the shell. Lives for one App::update.
class ShellFrame {
public:
    ShellFrame(RawInput& input, RepaintSchedule& schedule) : m_input(input), m_schedule(schedule) {}
    // This frame's input, after the raw-input hook. Widgets may consume events from it.
    RawInput& input() { return m_input; }
    // Ends the event loop after this frame.
    void close() { m_close = true; }
    // The window as this frame draws it comes as a Screenshot event in the next frame's input.
    void request_screenshot() { m_screenshot = true; }
    // Asks for a frame after that many seconds (0: at once).
    void repaint_after(double seconds);

    bool close_requested() const { return m_close; }
    bool screenshot_requested() const { return m_screenshot; }

    // The frame being drawn on this thread, or null outside App::update.
    static ShellFrame* current();

private:
    RawInput& m_input;
    RepaintSchedule& m_schedule;
    bool m_close = false;
    bool m_screenshot = false;
};

// Seconds on the monotonic clock the shell schedules frames by. Any thread.
double shell_clock();

// One frame without the GL side: App::prepare_frame, the renderer's preparation (by default building
// the font atlas), the raw-input hook, feeding ImGui, ImGui::NewFrame, App::update, ImGui::Render.
// Requests land in the schedule, and so do the frames ImGui needs without input: one at once after
// input (ImGui shows its effect one frame late and trickles some events into the next frame), the
// caret's while a text field is active and the window has the keyboard, those of a resting pointer's
// hover delay (tooltips), and one after a window ImGui hid while it learnt its size. Window thread.
struct FrameOutcome {
    bool close = false;
    bool screenshot = false;
};
FrameOutcome frame_step(App& app, ImGuiContext& ctx, ImGuiFeed& feed, RawInput raw, RepaintSchedule& schedule,
                        void (*prepare_renderer)() = nullptr);

struct WindowOptions {
    std::string title;
    int width = 1440;      // points
    int height = 900;
    int min_width = 640;
    int min_height = 420;
    std::shared_ptr<const Image> icon;
    bool vsync = true;
};

// Opens the window, calls `create` once it exists, and runs frames until it closes. Returns the reason
// when the window or its GL context cannot be made. Main thread, once per process.
std::optional<std::string> shell_run(const WindowOptions& options, const std::function<std::unique_ptr<App>()>& create);

// Asked on the window thread, between frames, when the user closes the window (not when a script or
// the program closes it): false keeps the window open, and a frame follows. Without one the window
// closes at once. Main thread.
void window_close_guard(std::function<bool()> allow);
// Closes the window after the frame being drawn; nothing outside a frame. Main thread.
void window_close();

// Wakes the event loop for a frame. Any thread; does nothing while no window is open.
void shell_wake();

// While one lives, the pointer over the window shows the system's wait cursor: for a call that
// holds the window thread (a blocking request), whose frames stop meanwhile. Nested ones are fine.
// Main thread; does nothing while no window is open.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
// Whether the wait cursor is showing now. Main thread.
bool wait_cursor_showing();

// How many times larger than its points the window draws everything: 1, or 1.15 in touch mode. The
// shell divides the window's size and the pointer's positions by it, so ImGui works in points and
// draws them zoomed. Main thread.
float window_zoom();
void set_window_zoom(float zoom);

} // namespace tarq
