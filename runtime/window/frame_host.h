#pragma once
// The runtime's part of every frame: setup on the first frame, the central panel in which the program's
// `frame` draws, toasts, the frames that no input causes, the frame limit and the final screenshot.
#include "runtime/window/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// The program's per-frame function.
using FrameFunction = void (*)();

struct FrameHost {
    std::optional<std::string> screenshot_path; // where the final screenshot goes; an empty path counts as set
    std::uint64_t frames_drawn = 0;
    std::uint64_t frame_limit = 0;              // 0: no limit
    bool setup_done = false;
    bool screenshot_requested = false;
    FrameFunction frame = nullptr;
};

// Between frames: before the first, fonts and theme; before every one, the glyphs and sizes the last
// asked for. ImGui takes new fonts only outside a frame.
void frame_host_prepare(FrameHost& host, ImGuiContext& ctx);
// One frame: the central panel with the program's frame, toasts, repaint requests, limit and screenshot.
void frame_host(FrameHost& host, ImGuiContext& ctx, ShellFrame& shell);

// Appends a notice shown for 3.5 seconds, drawn from this frame on. Main thread.
void toast(std::string_view text);
// The texts of the toasts in the list, oldest first (the next frame drops those that expired); and
// forgetting them all. For tests. Main thread.
std::vector<std::string> toast_texts();
void toasts_clear();

// The body of the repaint notifier: wakes the window for a frame. Any thread.
void repaint_request();
// Asks for a frame after that many seconds: within a frame, of the window directly; outside one, through
// a timer thread once the repaint notifier is installed; before that, nothing. Any thread.
void repaint_after(double seconds);

// Seconds since 1970-01-01 UTC, with the sub-second part; 0 when the clock reads earlier. Any thread.
double wall_clock_seconds();

} // namespace tarq
