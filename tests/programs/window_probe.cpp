// A program with its own frame for the window tests. It prints one line per frame ("frame N T", T in
// seconds since start) and, as PROBE_MODE asks, checks what wakes an idle window:
//   notify: after the window has gone idle, waits 2 s, then wakes it the way a finished job does;
//   timer:  the same through repaint_after called outside a frame;
//   after:  repaint_after inside the first eight frames keeps frames coming without input;
//   wait:   a WaitCursor in the second frame; prints whether it showed, and whether the frames'
//           own cursor is back by the fourth frame;
//   tooltip: an icon button with a tooltip; once the window is idle the X pointer is warped onto the
//           button and left there. Prints "pointer at T", "tooltip at frame N T" for the first frame
//           that shows the tooltip, then, once the window is idle again, "idle, frames after tooltip M".
//   before: the first frame, before anything of it is shown, reads the window's pixels back from the
//           X server on a connection of its own and prints "before the first picture" with the
//           colours at its corners and centre ("R,G,B" each), or "not viewable".
// PROBE_TOAST=1 adds a toast in the first frame; PROBE_ICON=bad hands over icon bytes that are no PNG.
#include "runtime/entry.h"
#include "runtime/repaint.h"
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/shell.h"
#include "runtime/window/widgets.h"
#include "tests/programs/probe.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "imgui_internal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
std::atomic<int> s_frames{0};
std::atomic<bool> s_woken{false};
std::string s_mode;
std::atomic<unsigned long> s_x_window{0};
std::atomic<int> s_button_x{0}, s_button_y{0};
std::atomic<int> s_tooltip_frame{0};

// The pointer onto the button through the X server, as a mouse would move it.
void warp_pointer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XWarpPointer(display, None, Window(s_x_window.load()), 0, 0, 0, 0, s_button_x, s_button_y);
    XFlush(display);
    XCloseDisplay(display);
}

void watch_tooltip() {
    if (!probe::wait_for_idle(s_frames, std::chrono::milliseconds(500))) {
        std::printf("never idle\n");
        std::fflush(stdout);
        probe::quit();
        return;
    }
    std::printf("pointer at %.3f\n", tarq::seconds_since_start());
    std::fflush(stdout);
    warp_pointer();
    // Idle again: no frame for a whole second after the tooltip came.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s_tooltip_frame == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (probe::wait_for_idle(s_frames, std::chrono::milliseconds(1000)))
        std::printf("idle, frames after tooltip %d\n", s_tooltip_frame ? s_frames - s_tooltip_frame : -1);
    std::fflush(stdout);
    probe::quit();
}

void tooltip_frame(int n) {
    tarq::icon_button(tarq::icon("gear"), "Settings");
    if (n == 1) {
        ImVec2 centre = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax()) * 0.5f;
        s_button_x = int(centre.x);
        s_button_y = int(centre.y);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info) && info.subsystem == SDL_SYSWM_X11)
            s_x_window = info.info.x11.window;
        std::thread(watch_tooltip).detach();
    }
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    if (tooltip && tooltip->Active && !tooltip->Hidden && s_tooltip_frame == 0) {
        s_tooltip_frame = n;
        std::printf("tooltip at frame %d %.3f\n", n, tarq::seconds_since_start());
        std::fflush(stdout);
    }
}

void watch() {
    if (!probe::wait_for_idle(s_frames, std::chrono::milliseconds(500))) {
        std::printf("never idle\n");
        std::fflush(stdout);
        probe::quit();
        return;
    }
    if (s_mode == "after") {
        std::printf("idle after %d frames\n", s_frames.load());
        std::fflush(stdout);
        probe::quit();
        return;
    }
    int before = s_frames;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("idle frames %d\n", s_frames - before);
    std::printf("wake at %.3f\n", tarq::seconds_since_start());
    std::fflush(stdout);
    s_woken = true;
    if (s_mode == "notify")
        tarq::repaint_notify();
    else
        tarq::repaint_after(0.3);
}

// "wait": a blocking call's wait cursor in the second frame, the frames' own cursor in the fourth.
void wait_frame(int n) {
    static SDL_Cursor* s_own = nullptr;
    ImGui::TextUnformatted("Tarq window probe");
    if (n == 2) {
        s_own = SDL_GetCursor();
        {
            tarq::WaitCursor waiting;
            std::printf("waiting: showing %d, cursor changed %d\n", int(tarq::wait_cursor_showing()),
                        int(SDL_GetCursor() != s_own));
        }
        std::printf("after: showing %d\n", int(tarq::wait_cursor_showing()));
    }
    if (n == 4) {
        std::printf("next frames: cursor back %d\n", int(SDL_GetCursor() == s_own));
        std::fflush(stdout);
        probe::quit();
        return;
    }
    std::fflush(stdout);
    tarq::repaint_after(0);
}

// One channel of an X pixel, as 0..255.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & (1ul << shift)))
        ++shift;
    return unsigned(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// What the X server holds of the window now: what anyone looking at it sees.
void print_window_pixels() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Display* display = XOpenDisplay(nullptr);
    if (!display || !SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info) || info.subsystem != SDL_SYSWM_X11) {
        std::printf("no X window\n");
        return;
    }
    const Window window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        std::printf("not viewable\n");
        XCloseDisplay(display);
        return;
    }
    std::printf("before the first picture");
    const int w = attributes.width, h = attributes.height;
    const int points[][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
    for (const auto& point : points) {
        XImage* image = XGetImage(display, window, point[0], point[1], 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            std::printf(" none");
            continue;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        std::printf(" %u,%u,%u", channel(pixel, attributes.visual->red_mask), channel(pixel, attributes.visual->green_mask),
                    channel(pixel, attributes.visual->blue_mask));
        XDestroyImage(image);
    }
    std::printf("\n");
    XCloseDisplay(display);
}

void frame() {
    int n = ++s_frames;
    std::printf("frame %d %.3f\n", n, tarq::seconds_since_start());
    if (n == 1 && s_mode == "before")
        print_window_pixels();
    std::fflush(stdout);
    if (s_mode == "tooltip") {
        tooltip_frame(n);
        return;
    }
    if (s_mode == "wait") {
        wait_frame(n);
        return;
    }
    ImGui::TextUnformatted("Tarq window probe");
    ImGui::Button("A button");
    if (n == 1 && std::getenv("PROBE_TOAST"))
        tarq::toast("Saved");
    if (n == 1 && !s_mode.empty() && s_mode != "before")
        std::thread(watch).detach();
    if (s_mode == "after" && n < 8)
        tarq::repaint_after(0.2);
    if (s_woken.exchange(false)) {
        std::printf("woken at frame %d\n", n);
        std::fflush(stdout);
        probe::quit();
    }
}
} // namespace

void tarq_main() {
    if (const char* mode = std::getenv("PROBE_MODE"))
        s_mode = mode;
    if (const char* icon = std::getenv("PROBE_ICON"); icon && std::string(icon) == "bad")
        tarq::app_icon("this is not a PNG");
    tarq::window_run("Tarq window probe", frame);
}
