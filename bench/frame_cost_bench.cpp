// CPU cost of one frame without the GL side: the input layer, the program's frame, ImGui from NewFrame
// to Render, for a frame of 500 labels and 50 buttons, and for Studio's idle main screen. Beside them,
// the same widgets in bare ImGui.
#include "bench/bare_imgui.h"
#include "runtime/window/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "studio/shell/shell.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_labels;

void widgets() {
    for (std::size_t i = 0; i < s_labels.size(); ++i) {
        if (i % 20 != 0)
            ImGui::SameLine();
        ImGui::TextUnformatted(s_labels[i].c_str(), s_labels[i].c_str() + s_labels[i].size());
    }
    for (int i = 0; i < 50; ++i) {
        if (i % 10 != 0)
            ImGui::SameLine();
        ImGui::PushID(i);
        ImGui::Button("Button");
        ImGui::PopID();
    }
}

void make_labels() {
    s_labels.clear();
    for (int i = 0; i < 500; ++i)
        s_labels.push_back("Label " + std::to_string(i));
}

SDL_Event pointer_motion(int frame) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100 + frame % 400;
    e.motion.y = 300;
    return e;
}

// The whole runtime path: SDL event into the list, hook, feed, frame host with the central panel.
void run_frames(benchmark::State& state, tarq::FrameFunction program_frame) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    tarq::FrameHost host;
    host.frame = program_frame;
    tarq::RuntimeApp app(host);
    tarq::SdlInput input({});
    tarq::ImGuiFeed feed;
    tarq::RepaintSchedule schedule;
    int frame = 0;
    auto one_frame = [&] {
        tarq::RawInput raw;
        input.translate(pointer_motion(frame), raw.events);
        raw.focused = true;
        raw.screen_size = ImVec2(1440, 900);
        raw.time = ++frame / 60.0;
        schedule.frame_started();
        tarq::frame_step(app, *ctx, feed, std::move(raw), schedule);
    };
    // The first frames bake the fonts and fill the caches: start-up, not the cost of a frame.
    for (int i = 0; i < 3; ++i)
        one_frame();
    for (auto _ : state) {
        one_frame();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}

void BM_RuntimeFrame(benchmark::State& state) {
    make_labels();
    run_frames(state, widgets);
}
BENCHMARK(BM_RuntimeFrame)->Unit(benchmark::kMicrosecond);

// Studio's main screen with nothing to do: every background step and the panels, in an empty
// workspace of a home of its own.
void BM_MainScreenIdleFrame(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / ("tarq-bench-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "Desktop" / "Tarq Studio");
    setenv("HOME", home.c_str(), 1);
    tarq::app_icon(tarq::builtin_window_icon());
    run_frames(state, studio::main_screen_draw);
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_MainScreenIdleFrame)->Unit(benchmark::kMicrosecond);

// The reference: the same widgets and pointer motion straight into ImGui.
void BM_BareImGuiFrame(benchmark::State& state) {
    make_labels();
    ImGuiContext* ctx = bare_imgui_context();
    ImGuiIO& io = ImGui::GetIO();
    int frame = 0;
    for (auto _ : state) {
        io.DeltaTime = 1 / 60.0f;
        io.AddMousePosEvent(float(100 + ++frame % 400), 300);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
        widgets();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_BareImGuiFrame)->Unit(benchmark::kMicrosecond);

} // namespace
