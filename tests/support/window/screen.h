#pragma once
// A headless window whose program frame is a test's function, drawn by the runtime's own frame host,
// with the user's clicks, typing and keys made up by the test.
#include "runtime/window/script/app.h"
#include "tests/support/window/headless.h"

#include <functional>
#include <string>
#include <vector>

namespace tarq::testing {

class Screen {
public:
    // `draw` is the program's frame; one Screen at a time.
    explicit Screen(std::function<void()> draw);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // One frame with these events, then the frames ImGui needs to take them all in.
    void frame(std::vector<InputEvent> events = {});
    // One frame with these events and no more: what ImGui leaves for later stays queued.
    void frame_once(std::vector<InputEvent> events);
    // Moves the pointer there, then presses and releases the primary button.
    void click(ImVec2 at);
    void type(const std::string& text);
    void key(ImGuiKey key, Modifiers modifiers = {});
    ImGuiContext& context() { return m_window.context(); }

private:
    HeadlessWindow m_window;
    RuntimeApp m_app;
};

} // namespace tarq::testing
