#pragma once
// Keyboard focus for widgets that read their keys themselves (the terminal, the code editor): a
// click gives it, a click elsewhere takes it away, and while it is held the keys that would move or
// drop it stay with the widget. Window thread, inside a frame, in the widget's window.
#include "imgui.h"

#include <initializer_list>

namespace tarq {

// Gives the widget the keyboard focus; a text field still editing lets go of it.
void widget_take_focus(ImGuiID widget);
// True while the widget holds the keyboard focus.
bool widget_has_focus(ImGuiID widget);
// Drops the keyboard focus (the widget no longer has it from this frame on).
void widget_drop_focus();
// One frame's focus rule: a click on the widget (or `take` set) gives the focus, a click anywhere
// else drops it. While focused, `keys` are owned by the widget. True when it has the focus.
bool widget_focus_step(ImGuiID widget, bool hovered, bool clicked, bool take, std::initializer_list<ImGuiKey> keys);

} // namespace tarq
