// CPU cost of one frame with the code editor on a 10,000-line Tarq file, the cursor in the middle of it
// and the editor being edited, without the GL side: an unchanged frame, and a frame in which a character
// is typed (so the text is coloured again). Beside them, bare ImGui's multi-line field on the same text.
// Then large files: 20 MB in 1,000,000 lines and 50 MB in one line, opened, left alone, scrolled and
// typed into, with the longest frame of each and the most heap the editor took at any moment (the
// store's copy of the text included), as a multiple of the file's size.
#include "bench/bare_imgui.h"
#include "runtime/state.h"
#include "runtime/window/script/app.h"
#include "runtime/window/editor/editor.h"
#include "runtime/window/editor/editor_buffer.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"
#include "imgui_stdlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// Every allocation counted, for the peak of the heap in use (malloc's own figures see only the end).
namespace {
std::atomic<std::size_t> s_heap{0}, s_heap_peak{0};
void* counted(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = s_heap.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = s_heap_peak.load();
    while (now > peak && !s_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void uncounted(void* p) {
    if (!p)
        return;
    s_heap.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
} // namespace
void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

const char* s_key = "bench.code";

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

void editor_frame() { tarq::code_input(s_key); }

struct Window {
    ImGuiContext* ctx;
    tarq::RuntimeApp app;
    tarq::ImGuiFeed feed;
    tarq::RepaintSchedule schedule;
    double time = 0;
    bool editing = false;

    // The file in the editor, the editor being edited, the cursor in the middle.
    explicit Window(const std::string& text = tarq_file()) : ctx(ImGui::CreateContext()), app(host()) {
        ctx->IO.IniFilename = nullptr;
        tarq::state_set(s_key, text);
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
        tarq::EditorBuffer* buffer = tarq::code_editor_buffer(s_key);
        if (!buffer)
            return false;
        buffer->set_cursor(buffer->text().size() / 2, false);
        for (int i = 0; i < 4; ++i)
            frame(); // the view follows the cursor
        return true;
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
    state.SetLabel(std::to_string(tarq::state_get(s_key).size()) + " bytes");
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

// ---- large files ----

// 20 MB of Tarq in 1,000,000 lines, or 50 MB in a single line.
std::string large_file(bool one_line) {
    const std::string tarq = tarq_file();
    std::string text;
    if (one_line) {
        std::string flat = tarq;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        text.reserve(50'000'000 + flat.size());
        while (text.size() < 50'000'000)
            text += flat;
        text.resize(50'000'000);
        return text;
    }
    text.reserve(20'000'000);
    std::size_t lines = 0;
    for (std::size_t at = 0; lines < 1'000'000; at = (at + 1) % 10'000) {
        // Lines of the Tarq file, padded to 20 bytes on average.
        static const std::string pad(40, ' ');
        std::size_t begin = 0;
        for (std::size_t i = 0; i < at % 10; ++i)
            begin = tarq.find('\n', begin) + 1;
        std::size_t end = tarq.find('\n', begin);
        std::string_view line = std::string_view(tarq).substr(begin, (end == std::string::npos ? tarq.size() : end) - begin);
        text += line.substr(0, 19);
        text += pad.substr(0, 19 - std::min<std::size_t>(19, line.size()));
        text += '\n';
        ++lines;
    }
    text.pop_back();
    return text;
}

std::size_t heap_in_use() { return s_heap.load(); }

void BM_EditorLargeFile(benchmark::State& state) {
    const bool one_line = state.range(0) == 1;
    const std::string text = large_file(one_line);
    std::vector<double> open_ms, idle_ms, scroll_ms, typing_ms;
    double memory = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        auto timed = [](std::vector<double>& times, auto&& body) {
            const auto start = Clock::now();
            body();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        // The window's fonts and the focused editor first, so that the heap they take is not counted.
        s_key = one_line ? "bench.large.line" : "bench.large.lines";
        auto window = std::make_unique<Window>("");
        if (!window->editing)
            return state.SkipWithError("the editor did not take the keyboard focus");
        const std::size_t before = heap_in_use();
        s_heap_peak = before;
        tarq::state_set(s_key, text);
        for (int i = 0; i < 3; ++i)
            timed(open_ms, [&] { window->frame(); });
        tarq::code_editor_buffer(s_key)->set_cursor(text.size() / 2, false);
        for (int i = 0; i < 3; ++i)
            timed(open_ms, [&] { window->frame(); });
        for (int i = 0; i < 30; ++i) // nothing changes: the pointer moves over the text
            timed(idle_ms, [&] { window->frame({tarq::InputEvent::pointer_moved(ImVec2(float(600 + i), 400))}); });
        for (int i = 0; i < 30; ++i) // down, then sideways
            timed(scroll_ms, [&] { window->frame({tarq::InputEvent::wheel(i < 20 ? ImVec2(0, -2000) : ImVec2(-2000, 0))}); });
        const ImGuiKey keys[] = {ImGuiKey_PageDown, ImGuiKey_End, ImGuiKey_Home, ImGuiKey_RightArrow, ImGuiKey_Enter,
                                 ImGuiKey_Backspace, ImGuiKey_DownArrow};
        for (int i = 0; i < 28; ++i) {
            timed(typing_ms, [&] {
                if (i % 2)
                    window->frame({tarq::InputEvent::text_event("x")});
                else
                    window->frame({tarq::InputEvent::key_event(keys[i / 2 % std::size(keys)], true),
                                   tarq::InputEvent::key_event(keys[i / 2 % std::size(keys)], false)});
            });
        }
        // ImGui takes a key's press and release in two frames: what is still queued, in frames of its own.
        for (int i = 0; i < 200 && window->feed.pending(*window->ctx); ++i)
            timed(typing_ms, [&] { window->frame(); });
        for (int i = 0; i < 10; ++i) // and after the typing
            timed(idle_ms, [&] { window->frame({tarq::InputEvent::pointer_moved(ImVec2(float(600 + i), 400))}); });
        memory = (double(s_heap_peak.load()) - double(before)) / double(text.size());
        window.reset();
        tarq::state_set(s_key, "");
        s_key = "bench.code";
    }
    // The longest and the median of each kind: on a busy machine one frame may wait for a processor.
    auto longest = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["longest_open_ms"] = longest(open_ms);
    state.counters["longest_unchanged_ms"] = longest(idle_ms);
    state.counters["median_unchanged_ms"] = median(idle_ms);
    state.counters["longest_scroll_ms"] = longest(scroll_ms);
    state.counters["longest_key_ms"] = longest(typing_ms);
    state.counters["median_key_ms"] = median(typing_ms);
    state.counters["peak_heap_x_file"] = memory; // the store's copy of the text included
    state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_EditorLargeFile)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
