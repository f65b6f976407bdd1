#pragma once
// Shadows under ImGui windows (menus, the pop-out window, the message box). ImGui draws none, and a
// window's own draw list is clipped to the window: the shadow goes at the end of whatever is drawn
// just before the window, which is known only once the frame's windows are in their final order.
#include "runtime/window/theme.h"

struct ImGuiWindow;

namespace tarq {

// The window gets the shadow of a box of that rounding in this frame, when it is shown (a window
// ImGui hides while it learns its size gets none). Inside a frame, once the window has begun.
void shadow_under_window(ImGuiWindow* window, float rounding, const Shadow& shadow);

} // namespace tarq
