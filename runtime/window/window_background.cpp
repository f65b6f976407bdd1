// Window backgrounds through Xlib, on SDL's own connection to the X server.
#include "runtime/window/window_background.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cmath>

namespace tarq {
namespace {

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

X11Window x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return {info.info.x11.display, info.info.x11.window};
}

// `value` (0..1) in the bits of `mask`, rounded as GL rounds a colour into its buffer.
unsigned long in_mask(float value, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & (1ul << shift)))
        ++shift;
    const unsigned long top = mask >> shift;
    const float clamped = value < 0 ? 0 : value > 1 ? 1 : value;
    return (static_cast<unsigned long>(std::lround(clamped * float(top))) << shift) & mask;
}

} // namespace

bool set_window_background(SDL_Window* window, const std::array<float, 4>& rgba) {
    const X11Window x = x11_window_of(window);
    if (!x.display)
        return false;
    XWindowAttributes attributes;
    // GL often gets a direct colour visual; SDL gives it a colormap that passes every value through.
    if (!XGetWindowAttributes(x.display, x.window, &attributes) || !attributes.visual
        || (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor))
        return false;
    const Visual& visual = *attributes.visual;
    unsigned long pixel = in_mask(rgba[0], visual.red_mask) | in_mask(rgba[1], visual.green_mask)
                          | in_mask(rgba[2], visual.blue_mask);
    // A 32-bit visual keeps alpha in the bits the colours leave, as the GL buffer would.
    if (attributes.depth == 32)
        pixel |= in_mask(rgba[3], 0xFFFFFFFFul & ~(visual.red_mask | visual.green_mask | visual.blue_mask));
    XSetWindowBackground(x.display, x.window, pixel);
    XFlush(x.display);
    return true;
}

void clear_window_background(SDL_Window* window) {
    const X11Window x = x11_window_of(window);
    if (!x.display)
        return;
    XSetWindowBackgroundPixmap(x.display, x.window, None);
    XFlush(x.display);
}

} // namespace tarq
