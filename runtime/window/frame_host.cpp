// The frame host: the central panel around the program's frame, toasts, repaint rules, the frame limit
// and the final screenshot; and the ways other threads ask the window for frames.
// Sections: setup · toasts · frame · repaints
#include "runtime/window/frame_host.h"

#include "runtime/jobs.h"
#include "runtime/listen.h"
#include "runtime/numbers.h"
#include "runtime/repaint.h"
#include "runtime/window/automation.h"
#include "runtime/window/fonts.h"
#include "runtime/window/image_file.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarq {

// ---- setup ----

void frame_host_prepare(FrameHost& host, ImGuiContext& ctx) {
    ImGui::SetCurrentContext(&ctx);
    if (!host.setup_done) {
        fonts_setup(ctx);
        host.setup_done = true;
        repaint_notifier_install(repaint_request);
    }
    fonts_update(ctx);
}

// ---- toasts ----

namespace {
struct Toast {
    std::string text;
    double expires_at = 0;
};

std::mutex s_toasts_mutex;
std::vector<Toast> s_toasts; // under s_toasts_mutex, oldest first

constexpr double kToastSeconds = 3.5;
constexpr float kToastWrap = 380.0f;
constexpr ImVec2 kToastMargin{14.0f, 10.0f};
constexpr float kToastGap = 6.0f;
constexpr float kToastRight = 18.0f;
constexpr float kToastBottom = 40.0f;

// A window over a toast's box, in front of every other, so that a click on the toast is the toast's
// and never reaches a widget under it. It draws nothing itself.
void catch_input_over(std::size_t index, ImVec2 min, ImVec2 max) {
    char name[32];
    ImFormatString(name, sizeof name, "##tarq-toast-%u", unsigned(index));
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(max - min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground
                                   | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                                   | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin(name, nullptr, flags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// Drawn straight onto the foreground, so that a toast shows in the frame that adds it, over what any
// window drew. The stack's bottom-right corner sits 18 points from the right and 40 from the bottom;
// toasts are left-aligned in it, the oldest at the top.
void draw_toasts(const std::vector<Toast>& toasts) {
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    ImFont* font = text_style_font(TextStyle::Body);
    const float size = text_style_size(TextStyle::Body);
    const ImU32 text_colour = theme_u32(palette::kText);
    const ImU32 fill = theme_u32(palette::kSurface);
    const ImU32 border = theme_u32(palette::kBorder);

    std::vector<ImVec2> boxes;
    boxes.reserve(toasts.size());
    float stack_width = 0, stack_height = 0;
    for (const auto& toast : toasts) {
        fonts_note_text(toast.text);
        const char* begin = toast.text.data();
        const char* end = begin + toast.text.size();
        float natural = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
        float wrap = std::min(natural, kToastWrap);
        ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, wrap, begin, end);
        ImVec2 box(wrap + 2 * kToastMargin.x, text.y + 2 * kToastMargin.y);
        boxes.push_back(box);
        stack_width = std::max(stack_width, box.x);
        stack_height += box.y + kToastGap;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImVec2 corner(viewport->Pos.x + viewport->Size.x - kToastRight, viewport->Pos.y + viewport->Size.y - kToastBottom);
    ImVec2 cursor(corner.x - stack_width, corner.y - stack_height);
    for (std::size_t i = 0; i < toasts.size(); ++i) {
        ImVec2 max(cursor.x + boxes[i].x, cursor.y + boxes[i].y);
        draw_shadow(*draw, {cursor.x, cursor.y}, {max.x, max.y}, kToastRounding, kPopupShadow);
        draw->AddRectFilled(cursor, max, fill, kToastRounding);
        draw->AddRect(cursor, max, border, kToastRounding, 0, 1.0f);
        catch_input_over(i, cursor, max);
        const char* begin = toasts[i].text.data();
        draw->AddText(font, size, ImVec2(cursor.x + kToastMargin.x, cursor.y + kToastMargin.y), text_colour, begin,
                      begin + toasts[i].text.size(), boxes[i].x - 2 * kToastMargin.x);
        cursor.y = max.y + kToastGap;
    }
}

// Drops expired toasts and draws the rest; true while any remain.
bool toasts_step(double now) {
    std::lock_guard lock(s_toasts_mutex);
    std::erase_if(s_toasts, [now](const Toast& toast) { return toast.expires_at <= now; });
    if (s_toasts.empty())
        return false;
    draw_toasts(s_toasts);
    return true;
}
} // namespace

void toast(std::string_view text) {
    std::lock_guard lock(s_toasts_mutex);
    s_toasts.push_back({std::string(text), wall_clock_seconds() + kToastSeconds});
}

std::vector<std::string> toast_texts() {
    std::lock_guard lock(s_toasts_mutex);
    std::vector<std::string> texts;
    for (const auto& toast : s_toasts)
        texts.push_back(toast.text);
    return texts;
}

void toasts_clear() {
    std::lock_guard lock(s_toasts_mutex);
    s_toasts.clear();
}

// ---- frame ----

namespace {
// The whole window, filled, with no margin, border or rounding; the program's frame draws inside it.
void central_panel(FrameFunction frame) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_u32(palette::kBackground));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
                                   | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus
                                   | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("##tarq-center", nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (frame)
        ui_frame(frame);
    ImGui::End();
}

void write_final_screenshot(const std::string& path, const Image& image) {
    if (auto error = ppm_write(path, image))
        std::fprintf(stderr, "Tarq window: couldn't write the screenshot %s: %s\n", quote_text(path).c_str(),
                     error->c_str());
}

const Image* first_screenshot(const RawInput& input) {
    for (const auto& event : input.events)
        if (event.kind == InputKind::Screenshot && event.image)
            return event.image.get();
    return nullptr;
}
} // namespace

void frame_host(FrameHost& host, ImGuiContext& ctx, ShellFrame& shell) {
    ImGui::SetCurrentContext(&ctx);
    central_panel(host.frame);

    HostActivity activity;
    activity.toasts_showing = toasts_step(wall_clock_seconds());
    activity.job_pending = job_any_pending();
    activity.listener_open = !activity.job_pending && listen_slot_open();
    activity.frame_limit_set = host.frame_limit != 0;
    activity.scripted = window_scripted();
    if (auto delay = host_repaint_delay(activity))
        shell.repaint_after(*delay);

    host.frames_drawn += 1;
    if (host.frame_limit == 0)
        return;
    // Only an image the host asked for: a script's own shot of an earlier frame must not end the run.
    const Image* image = host.screenshot_requested ? first_screenshot(shell.input()) : nullptr;
    if (image && !fonts_frame_whole(ImGui::GetFrameCount() - 1)) {
        // That frame drew stand-ins for glyphs this one has: the picture to keep is this frame's.
        image = nullptr;
        shell.request_screenshot();
    }
    if (image && host.screenshot_path) {
        write_final_screenshot(*host.screenshot_path, *image);
        shell.close();
    } else if (host.frames_drawn >= host.frame_limit) {
        if (!host.screenshot_path) {
            shell.close();
        } else if (!host.screenshot_requested) {
            host.screenshot_requested = true;
            shell.request_screenshot();
        }
    }
}

// ---- repaints ----

void repaint_request() { shell_wake(); }

void repaint_after(double seconds) {
    const double delay = repaint_delay_clamp(seconds);
    if (ShellFrame* frame = ShellFrame::current()) {
        frame->repaint_after(delay);
        return;
    }
    if (!repaint_notifier_installed())
        return;
    try {
        std::thread([delay] {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            repaint_notify();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the frame comes with the next input instead.
    }
}

double wall_clock_seconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    double seconds = std::chrono::duration<double>(since_epoch).count();
    return seconds > 0 ? seconds : 0.0;
}

} // namespace tarq
