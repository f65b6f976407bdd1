// CPU cost of one frame with the code editor on a 10,000-line Tarq file, the cursor in the middle of it
// and the field being edited, without the GL side: an unchanged frame, and a frame in which a character
// is typed (so the text is coloured again). Beside them, bare ImGui's multi-line field on the same text.
#include "bench/bare_imgui.h"
#include "runtime/state.h"
#include "runtime/window/app.h"
#include "runtime/window/editor.h"
#include "runtime/window/text_field.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"
#include "imgui_stdlib.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kKey = "bench.code";

// Ten thousand lines of plausible Tarq: functions, loops, strings, numbers and comments.
std::string tarq_file() {
    std::string text;
    for (int i = 0; i < 1000; ++i) { // ten lines each
        const std::string n = std::to_string(i);
        text += "# step " + n + ": sum the readings and report them\n";
        text += "fn total_" + n + "(xs: int, scale: float) -> float:\n";
        text += "    let sum = 0.0\n";
        text += "    for x in xs:\n";
        text += "        sum = sum + x * scale + 1e-5\n";
        text += "    if sum > 1_000:\n";
        text += "        print(\"large: \\\"\" + str(sum) + \"\\\"\")\n";
        text += "    return sum\n";
        text += "\n";
        text += "@gpu par fn kernel_" + n + "(v: int): return v * 0x1F\n";
    }
    text.pop_back(); // exactly 10,000 lines
    return text;
}

void editor_frame() { tarq::code_input(kKey); }

struct Window {
    ImGuiContext* ctx;
    tarq::RuntimeApp app;
    tarq::ImGuiFeed feed;
    tarq::RepaintSchedule schedule;
    double time = 0;
    bool editing = false;

    // The file in the editor, the field being edited, the cursor in the middle.
    Window() : ctx(ImGui::CreateContext()), app(host()) {
        ctx->IO.IniFilename = nullptr;
        tarq::state_set(kKey, tarq_file());
        editing = edit_middle();
    }
    ~Window() { ImGui::DestroyContext(ctx); }

    static tarq::FrameHost host() {
        tarq::FrameHost host;
        host.frame = editor_frame;
        return host;
    }
    void frame(std::vector<tarq::InputEvent> events = {}) {
        tarq::RawInput raw;
        raw.events = std::move(events);
        raw.focused = true;
        raw.screen_size = ImVec2(1440, 900);
        raw.time = (time += 1 / 60.0);
        schedule.frame_started();
        tarq::frame_step(app, *ctx, feed, std::move(raw), schedule);
    }
    // Clicks into the editor and puts the cursor in the middle of the text.
    bool edit_middle() {
        frame();
        const ImVec2 at(300, 100);
        frame({tarq::InputEvent::pointer_moved(at)});
        frame({tarq::InputEvent::pointer_button(at, tarq::PointerButton::Primary, true),
               tarq::InputEvent::pointer_button(at, tarq::PointerButton::Primary, false)});
        frame();
        const ImGuiID field = tarq::text_field_id(tarq::ui_pair_id("tarq-code", kKey));
        ImGuiInputTextState* state = ImGui::GetInputTextState(field);
        if (!state || ctx->ActiveId != field)
            return false;
        state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = state->CurLenW / 2;
        for (int i = 0; i < 4; ++i)
            frame(); // the view follows the cursor
        return ctx->ActiveId == field;
    }
};

void BM_EditorFrame(benchmark::State& state) {
    Window window;
    if (!window.editing)
        return state.SkipWithError("the editor did not take the keyboard focus");
    int n = 0;
    for (auto _ : state) {
        window.frame({tarq::InputEvent::pointer_moved(ImVec2(float(300 + ++n % 200), 400))});
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.SetLabel(std::to_string(tarq::state_get(kKey).size()) + " bytes");
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond);

// Every frame changes the text: a character typed, then taken back.
void BM_EditorTypingFrame(benchmark::State& state) {
    Window window;
    if (!window.editing)
        return state.SkipWithError("the editor did not take the keyboard focus");
    int n = 0;
    for (auto _ : state) {
        if (++n % 2)
            window.frame({tarq::InputEvent::text_event("x")});
        else
            window.frame({tarq::InputEvent::key_event(ImGuiKey_Backspace, true),
                          tarq::InputEvent::key_event(ImGuiKey_Backspace, false)});
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_EditorTypingFrame)->Unit(benchmark::kMillisecond);

// The reference: ImGui's own multi-line field on the same text, active, cursor in the middle, in one
// plain colour.
void BM_BareImGuiMultilineFrame(benchmark::State& state) {
    std::string text = tarq_file();
    ImGuiContext* ctx = bare_imgui_context();
    ImGuiIO& io = ImGui::GetIO();
    auto frame = [&](auto&& before) {
        io.DeltaTime = 1 / 60.0f;
        before();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::InputTextMultiline("##code", &text, ImVec2(-1, -1), ImGuiInputTextFlags_AllowTabInput);
        ImGui::End();
        ImGui::Render();
    };
    frame([] {});
    frame([&] { io.AddMousePosEvent(300, 100); });
    frame([&] { io.AddMouseButtonEvent(0, true); });
    frame([&] { io.AddMouseButtonEvent(0, false); });
    if (ImGuiInputTextState* st = ImGui::GetInputTextState(ctx->ActiveId))
        st->Stb.cursor = st->Stb.select_start = st->Stb.select_end = st->CurLenW / 2;
    int n = 0;
    for (auto _ : state) {
        frame([&] { io.AddMousePosEvent(float(300 + ++n % 200), 400); });
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_BareImGuiMultilineFrame)->Unit(benchmark::kMillisecond);

} // namespace
