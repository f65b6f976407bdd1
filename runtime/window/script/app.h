#pragma once
// The window's application object and `window_run`, the one call with which a program hands its
// main thread to the window.
#include "runtime/window/automation.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/script/script_run.h"

#include <string_view>

namespace tarq {

// What the shell drives. The script harness keeps its state here too.
class RuntimeApp final : public App {
public:
    explicit RuntimeApp(FrameHost host, ScriptRun script = {}) : m_host(std::move(host)), m_script(std::move(script)) {}
    // Writes a screenshot the script waits for, draws the frame, then rolls the label registries over
    // and closes the window once the script has been idle for four frames.
    void update(ImGuiContext& ctx, ShellFrame& frame) override;
    void prepare_frame(ImGuiContext& ctx) override;
    // While scripted: the user's input out, the script's in, at most one step.
    void raw_input_hook(ImGuiContext& ctx, RawInput& raw) override;
    const FrameHost& host() const { return m_host; }

private:
    FrameHost m_host;
    ScriptRun m_script;
    bool m_shot_asked = false; // the hook's step wants this frame photographed
};

// Builds the window description from the automation settings: title, size, icon (when app_icon stored
// bytes that decode), vertical sync on unless a frame limit is set.
WindowOptions window_options(std::string_view title, const AutomationSettings& settings);

// Opens the window and runs the program's frame once per frame until the window closes. When the window
// cannot be opened, prints "Tarq window: couldn't open: {reason}" on stderr and ends the process with
// exit code 1. Main thread, once per process.
void window_run(std::string_view title, FrameFunction frame);

} // namespace tarq
