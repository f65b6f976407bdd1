// The headless screen of the input and editor tests.
#include "tests/support/window/screen.h"

namespace tarq::testing {
namespace {
// Passes made-up clicks, text and keys through a HeadlessWindow to a RuntimeApp whose frame
// function calls the test's drawing code. That code sits in this one variable, so a second Screen
// would replace the first one's drawing, and destroying either clears it for both.
std::function<void()> s_draw;
void draw_frame() { s_draw(); }

FrameHost host_drawing() {
    FrameHost host;
    host.frame = draw_frame;
    return host;
}
} // namespace

Screen::Screen(std::function<void()> draw) : m_app(host_drawing()) { s_draw = std::move(draw); }

Screen::~Screen() { s_draw = nullptr; }

void Screen::frame(std::vector<InputEvent> events) {
    m_window.frame(m_app, std::move(events));
    // Queued input can take ImGui several frames; this runs at most 8 more.
    m_window.settle(m_app, 8);
}

void Screen::frame_once(std::vector<InputEvent> events) { m_window.frame(m_app, std::move(events)); }

void Screen::click(ImVec2 at) {
    frame({InputEvent::pointer_moved(at)});
    frame({InputEvent::pointer_button(at, PointerButton::Primary, true),
           InputEvent::pointer_button(at, PointerButton::Primary, false)});
}

void Screen::type(const std::string& text) { frame({InputEvent::text_event(text)}); }

void Screen::key(ImGuiKey key, Modifiers modifiers) {
    frame({InputEvent::key_event(key, true, modifiers), InputEvent::key_event(key, false, modifiers)});
}

} // namespace tarq::testing
