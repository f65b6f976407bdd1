#pragma once
// The window's application object and `window_run`, the one call with which a program hands its
// main thread to the window.
#include "runtime/window/automation.h"
#include "runtime/window/frame_host.h"

#include <string_view>

namespace tarq {

// What the shell drives. The script harness keeps its state here too.
class RuntimeApp final : public App {
public:
    explicit RuntimeApp(FrameHost host) : m_host(std::move(host)) {}
    void update(ImGuiContext& ctx, ShellFrame& frame) override;
    void prepare_frame(ImGuiContext& ctx) override;
    const FrameHost& host() const { return m_host; }

private:
    FrameHost m_host;
};

// Builds the window description from the automation settings: title, size, icon (when app_icon stored
// bytes that decode), vertical sync on unless a frame limit is set.
WindowOptions window_options(std::string_view title, const AutomationSettings& settings);

// Opens the window and runs the program's frame once per frame until the window closes. When the window
// cannot be opened, prints "Tarq window: couldn't open: {reason}" on stderr and ends the process with
// exit code 1. Main thread, once per process.
void window_run(std::string_view title, FrameFunction frame);

} // namespace tarq
