// A program for the theme, font, icon and toast tests in a real window. PROBE picks what it draws:
//   toasts: three toasts in the first frame; a screenshot of that frame (PROBE_DIR/first.ppm) and one
//           of the first frame 3.5 s later (PROBE_DIR/later.ppm), which only the frame host's own
//           repaints can bring; then it waits for the window to go idle and ends. It prints
//           "toasts T" when it added them and "frame N T" for every frame.
//   glyphs: text samples at known places (see below), for a final screenshot.
//   logo:   the built-in icon as two 26-point logos side by side; PROBE_ICON=none skips app_icon,
//           PROBE_ICON=bad hands over bytes that are no PNG.
//   light:  theme_set(PROBE_THEME) in the first frame, then a button.
//   measure: prints text_width of a few texts before the window opens and in the first frame.
//   box:    a 100 by 100 point box at the panel's origin, for the touch zoom.
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/fonts.h"
#include "runtime/window/icons.h"
#include "runtime/window/image_file.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "tests/programs/probe.h"

#include "imgui.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
std::string s_probe;
std::string s_dir;
std::atomic<int> s_frames{0};

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// Ends the run once no frame has come for a second (the window went idle), or after 30 s.
void quit_when_idle() {
    probe::wait_for_idle(s_frames, std::chrono::seconds(1));
    std::printf("idle\n");
    std::fflush(stdout);
    probe::quit();
}

// Writes the screenshot that came with this frame's input, if one did.
bool save_screenshot(const std::string& name) {
    for (const auto& event : tarq::ShellFrame::current()->input().events)
        if (event.kind == tarq::InputKind::Screenshot && event.image) {
            tarq::ppm_write(s_dir + "/" + name, *event.image);
            return true;
        }
    return false;
}

void toasts_frame(int n) {
    static double added_at = 0;
    static int stage = 0; // 0 first shot asked, 1 waiting for the toasts to expire, 2 later shot asked, 3 done
    double now = tarq::wall_clock_seconds();
    if (n == 1) {
        tarq::toast("The oldest toast, and the widest of the three");
        tarq::toast("Second");
        tarq::toast("The newest toast");
        added_at = now;
        std::printf("toasts %.3f\n", added_at);
        tarq::ShellFrame::current()->request_screenshot();
        std::thread(quit_when_idle).detach();
        return;
    }
    if (stage == 0 && save_screenshot("first.ppm"))
        stage = 1;
    // The frame host draws the toasts after this function returns, and drops them once they expired.
    if (stage == 1 && now >= added_at + 3.5) {
        tarq::ShellFrame::current()->request_screenshot();
        stage = 2;
    } else if (stage == 2 && save_screenshot("later.ppm")) {
        stage = 3;
    }
}

// One sample per line, 40 points apart from y = 20, at x = 20: the same text in the heading font
// (proportional) and, at x = 220, in the monospace font.
const char* const kSamples[] = {
    "A",
    "\xF0\x9F\x98\x80",    // U+1F600, an emoji
    "\xF0\x9F\x93\x8B",    // U+1F4CB, the clipboard
    nullptr,               // icon("home")
    "\xE2\x94\x8C\xE2\x94\x80", // box drawing
    "\xCD\xB8",            // U+0378, assigned to nothing: the fallback glyph
};

void glyphs_frame() {
    std::string home = tarq::icon("home");
    for (int i = 0; i < int(std::size(kSamples)); ++i) {
        const char* text = kSamples[i] ? kSamples[i] : home.c_str();
        // Straight ImGui text: the window layer bakes its glyphs once told of it.
        tarq::fonts_note_text(text);
        ImGui::PushFont(tarq::text_style_font(tarq::TextStyle::Heading));
        ImGui::SetCursorPos(ImVec2(20, 20 + 40.0f * i));
        ImGui::TextUnformatted(text);
        ImGui::PopFont();
        ImGui::PushFont(tarq::text_style_font(tarq::TextStyle::Monospace));
        ImGui::SetCursorPos(ImVec2(220, 20 + 40.0f * i));
        ImGui::TextUnformatted(text);
        ImGui::PopFont();
    }
}

void print_widths(const char* when) {
    std::printf("%s", when);
    for (const char* text : {"", "Hello", "\xEE\x8B\x82"})
        std::printf(" %.3f", tarq::text_width(text));
    std::printf("\n");
    std::fflush(stdout);
}

void frame() {
    int n = ++s_frames;
    std::printf("frame %d %.3f\n", n, tarq::wall_clock_seconds());
    std::fflush(stdout);
    if (s_probe == "toasts") {
        toasts_frame(n);
    } else if (s_probe == "glyphs") {
        glyphs_frame();
    } else if (s_probe == "logo") {
        // A row at (20, 20) with 10 points between its items.
        tarq::Ui row(ImRect(20, 20, 400, 100), tarq::Flow::LeftToRight, tarq::CrossAlign::Min, 1, ImVec2(10, 0));
        tarq::with_ui(row, [] {
            tarq::logo(26);
            tarq::logo(26);
        });
    } else if (s_probe == "light") {
        if (n == 1)
            tarq::theme_set(env_or("PROBE_THEME", ""));
        ImGui::SetCursorPos(ImVec2(20, 20));
        ImGui::Button("A button");
    } else if (s_probe == "measure") {
        if (n == 1)
            print_widths("inside");
    } else if (s_probe == "box") {
        ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + 100, origin.y + 100),
                                                  IM_COL32(255, 255, 255, 255));
    }
}
} // namespace

void tarq_main() {
    s_probe = env_or("PROBE", "");
    s_dir = env_or("PROBE_DIR", ".");
    std::string icon = env_or("PROBE_ICON", "");
    if (icon == "bad")
        tarq::app_icon("\x89PNG\r\n\x1a\nbut nothing after the signature");
    else if (icon != "none")
        tarq::app_icon(tarq::builtin_window_icon());
    if (s_probe == "measure")
        print_widths("before");
    tarq::window_run("Tarq theme probe", frame);
}
