// A program with its own frame for the window tests. It prints one line per frame ("frame N T", T in
// seconds since start) and, as PROBE_MODE asks, checks what wakes an idle window:
//   notify: after the window has gone idle, waits 2 s, then wakes it the way a finished job does;
//   timer:  the same through repaint_after called outside a frame;
//   after:  repaint_after inside the first eight frames keeps frames coming without input.
// PROBE_TOAST=1 adds a toast in the first frame; PROBE_ICON=bad hands over icon bytes that are no PNG.
#include "runtime/entry.h"
#include "runtime/repaint.h"
#include "runtime/window/app.h"
#include "runtime/window/app_icon.h"
#include "tests/programs/probe.h"

#include <SDL.h>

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

void frame() {
    int n = ++s_frames;
    std::printf("frame %d %.3f\n", n, tarq::seconds_since_start());
    std::fflush(stdout);
    ImGui::TextUnformatted("Tarq window probe");
    ImGui::Button("A button");
    if (n == 1 && std::getenv("PROBE_TOAST"))
        tarq::toast("Saved");
    if (n == 1 && !s_mode.empty())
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
