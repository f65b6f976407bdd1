#pragma once
// Whether window calls are made while a frame is being drawn.
#include <source_location>

namespace tarq {

// The message of every window call made outside a frame (or on another thread).
inline constexpr const char* kOutsideFrameMessage = "window widgets can only be used while fn frame() is drawing";

// True between ImGui::NewFrame and the end of that frame on this thread's current context.
bool in_frame();
// Fails with kOutsideFrameMessage at the caller's position unless in_frame().
void require_frame(std::source_location loc = std::source_location::current());

} // namespace tarq
