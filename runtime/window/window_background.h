#pragma once
// The window's colour before its first picture, painted by the display server instead of by a picture
// of our own, which costs a whole frame's swap at start.
#include <SDL.h>

#include <array>

namespace tarq {

// Gives the (not yet shown) X11 window `rgba` (0..1, unmultiplied, as glClearColor takes it) as its
// background, in the window's visual; false when it cannot (another driver, a visual with a palette).
// Main thread.
bool set_window_background(SDL_Window* window, const std::array<float, 4>& rgba);

// Takes the background away again once the window shows its own pictures: without one, a resize or an
// expose leaves the last picture in place instead of flashing the colour. Main thread.
void clear_window_background(SDL_Window* window);

} // namespace tarq
