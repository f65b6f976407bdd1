// CPU cost of one frame without the GL side: the input layer, the program's frame, ImGui from NewFrame
// to Render. The window layer's own widgets (500 labels in rows, 50 buttons in rows inside a card)
// beside the same count of bare ImGui TextUnformatted and Button calls; the closing note gives the
// ratio, whose goal is at most 1.3. Both draw with the runtime's fonts and style, built before the
// timing starts, so that the ratio is the cost of the layer itself rather than of rounder corners and
// another font. Besides, Studio's idle main screen, the main screen with a full top bar in a window
// narrow enough for all three of its fits, the project library over a project of 500 files and
// 20 folders, expanded beside the same frame collapsed, and the assistant card with and without a
// long transcript, a transcript of 1,000 entries with and without a new entry in each frame, and
// the assistant's reply step on an answer of one block beside one of 50,000.
#include "bench/bare_imgui.h"
#include "runtime/jobs.h"
#include "runtime/output_tail.h"
#include "runtime/state.h"
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/fonts.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/widgets.h"
#include "studio/account/answers.h"
#include "studio/ai/ai.h"
#include "studio/projects/projects.h"
#include "studio/shell/frame.h"
#include "studio/shell/shell.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLabels = 500, kLabelsPerRow = 20;
constexpr int kButtons = 50, kButtonsPerRow = 10;

std::vector<std::string> s_labels;

void make_labels() {
    s_labels.clear();
    for (int i = 0; i < kLabels; ++i)
        s_labels.push_back("Label " + std::to_string(i));
}

// The program's frame on the window layer's widgets.
void runtime_widgets() {
    tarq::card([] {
        for (int row = 0; row < kButtons / kButtonsPerRow; ++row) {
            tarq::row_start();
            for (int i = 0; i < kButtonsPerRow; ++i)
                tarq::button("Button");
            tarq::row_end();
        }
    });
    for (int row = 0; row < kLabels / kLabelsPerRow; ++row) {
        tarq::row_start();
        for (int i = 0; i < kLabelsPerRow; ++i)
            tarq::label(s_labels[std::size_t(row * kLabelsPerRow + i)]);
        tarq::row_end();
    }
}

// The same widgets straight in ImGui.
void bare_widgets() {
    for (int i = 0; i < kButtons; ++i) {
        if (i % kButtonsPerRow != 0)
            ImGui::SameLine();
        ImGui::PushID(i);
        ImGui::Button("Button");
        ImGui::PopID();
    }
    for (int i = 0; i < kLabels; ++i) {
        if (i % kLabelsPerRow != 0)
            ImGui::SameLine();
        const std::string& text = s_labels[std::size_t(i)];
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    }
}

SDL_Event pointer_motion(int frame) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100 + frame % 400;
    e.motion.y = 300;
    return e;
}

// The whole runtime path: SDL event into the list, hook, feed, frame host with the central panel.
void run_frames(benchmark::State& state, tarq::FrameFunction program_frame, float width = 1440) {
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
        raw.screen_size = ImVec2(width, 900);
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
    run_frames(state, runtime_widgets);
}
BENCHMARK(BM_RuntimeFrame)->Unit(benchmark::kMicrosecond);

// Studio's main screen in an empty workspace of a home of its own, secrets in files under it.
void run_main_screen(benchmark::State& state, float width) {
    const auto home = std::filesystem::temp_directory_path() / ("tarq-bench-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "Desktop" / "Tarq Studio");
    setenv("HOME", home.c_str(), 1);
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    tarq::app_icon(tarq::builtin_window_icon());
    run_frames(state, studio::main_screen_draw, width);
    std::filesystem::remove_all(home);
}

// With nothing to do: every background step and the panels.
void BM_MainScreenIdleFrame(benchmark::State& state) { run_main_screen(state, 1440); }
BENCHMARK(BM_MainScreenIdleFrame)->Unit(benchmark::kMicrosecond);

// The library's tree as the left panel shows it, over a workspace of one project on disk: 500 files
// and 20 folders, listed and examined afresh in every frame. Expanded, and the same frame collapsed.
void library_frame() {
    tarq::left_panel("explorer", [] { tarq::scroll("tree", studio::library_root_draw); });
}

void library_frames(benchmark::State& state, bool expanded) {
    const auto home = std::filesystem::temp_directory_path() / ("tarq-bench-home-" + std::to_string(getpid()));
    const auto project = home / "Desktop" / "Tarq Studio" / "big";
    for (int i = 0; i < 20; ++i)
        std::filesystem::create_directories(project / ("folder " + std::to_string(i)));
    for (int i = 0; i < 500; ++i)
        std::ofstream(project / ("file " + std::to_string(i) + (i % 2 ? ".tq" : ".md"))) << "# file\n";
    setenv("HOME", home.c_str(), 1);
    tarq::state_set("open:big", expanded ? "1" : "");
    run_frames(state, library_frame);
    tarq::state_set("open:big", "");
    std::filesystem::remove_all(home);
}

void BM_LibraryExpandedFrame(benchmark::State& state) { library_frames(state, true); }
BENCHMARK(BM_LibraryExpandedFrame)->Unit(benchmark::kMicrosecond);

void BM_LibraryCollapsedFrame(benchmark::State& state) { library_frames(state, false); }
BENCHMARK(BM_LibraryCollapsedFrame)->Unit(benchmark::kMicrosecond);

// A top bar with a project and file open, manual saving, a phase, advances, an update and a notice,
// in a window where no level's fit passes, so each frame measures all three.
void BM_MainScreenFullBarFrame(benchmark::State& state) {
    const std::pair<const char*, const char*> keys[] = {
        {"proj", "shop"}, {"file", "shop/lib/cart.tq"}, {"phase", "checking"}, {"adv.total", "12"},
        {"update", "0.5.0"}, {"notice.ver", "0.9.3"}, {"set.loaded", "1"}, {"set:autosave", "off"},
        {"tabs", "shop/main.tq\nshop/lib/cart.tq"},
    };
    for (const auto& [key, value] : keys)
        tarq::state_set(key, value);
    run_main_screen(state, 640);
    for (const auto& [key, value] : keys)
        tarq::state_set(key, "");
}
BENCHMARK(BM_MainScreenFullBarFrame)->Unit(benchmark::kMicrosecond);

// The assistant card in the right panel, with an empty transcript and with 100 entries of about 3 KB
// each (every one holding a Tarq code block): the difference is what the transcript costs a frame.
// The What's-new box with a notice whose texts came as 20 MB each and were cut where they were read,
// beside the same box with a short notice: the box's cost must not follow what the Core sent.
void notice_box_frame() {
    const studio::MessageBoxTexts texts = studio::message_box_texts(studio::MessageBox::Notice);
    tarq::message_box(texts.title, texts.text);
}

void set_notice(const std::string& words) {
    tarq::state_set("notice.title", studio::answer_text_cut(words, studio::title_chars));
    tarq::state_set("notice.text", studio::answer_text_cut(words, studio::paragraph_chars));
    tarq::state_set("notice.prompt", studio::answer_text_cut(words, studio::paragraph_chars));
}

void BM_ShortNoticeBoxFrame(benchmark::State& state) {
    set_notice("Loops are faster. Rebuild your apps with this version.");
    run_frames(state, notice_box_frame);
}
BENCHMARK(BM_ShortNoticeBoxFrame)->Unit(benchmark::kMicrosecond);

void BM_CutNoticeBoxFrame(benchmark::State& state) {
    std::string words;
    words.reserve(20'000'000);
    while (words.size() < 20'000'000)
        words += "Loops are faster in this version of Tarq, and so are the rest. ";
    set_notice(words);
    run_frames(state, notice_box_frame);
}
BENCHMARK(BM_CutNoticeBoxFrame)->Unit(benchmark::kMicrosecond);

void assistant_card_frame() { tarq::right_panel("assistant", studio::ai_card_draw); }

void fill_transcript() {
    std::string code;
    for (int line = 0; code.size() < 2600; ++line)
        code += "    total = total + " + std::to_string(line) + "  # keeps a running sum of the counts\n";
    for (int i = 0; i < 50; ++i) {
        studio::chat_add("you", "Why is counter number " + std::to_string(i) + " slow?\n\n```tq\nfn main():\n" + code + "```");
        studio::chat_add("Claude", "Here is the faster version. The loop kept a sum it never needed:\n\n```tq\nfn main():\n" +
                                       code + "```\nIt now adds each count once.");
    }
}

void BM_AssistantCardEmptyFrame(benchmark::State& state) {
    tarq::state_set("chat", "");
    run_frames(state, assistant_card_frame);
}
BENCHMARK(BM_AssistantCardEmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_AssistantCardLongTranscriptFrame(benchmark::State& state) {
    tarq::state_set("chat", "");
    fill_transcript();
    state.counters["transcript_kb"] = double(tarq::state_get("chat").size()) / 1024;
    run_frames(state, assistant_card_frame);
    tarq::state_set("chat", "");
}
BENCHMARK(BM_AssistantCardLongTranscriptFrame)->Unit(benchmark::kMicrosecond);

// A transcript of 1,000 short entries, drawn with and without a new entry in every frame: the new
// entry is parsed alone, not the whole transcript again.
void fill_short_transcript(int entries) {
    tarq::state_set("chat", "");
    for (int i = 0; i < entries; ++i)
        studio::chat_add(i % 2 ? "Claude" : "you", "Message number " + std::to_string(i) + " of the conversation.");
}

void BM_AssistantCardThousandEntriesFrame(benchmark::State& state) {
    fill_short_transcript(1000);
    run_frames(state, assistant_card_frame);
    tarq::state_set("chat", "");
}
BENCHMARK(BM_AssistantCardThousandEntriesFrame)->Unit(benchmark::kMicrosecond);

void assistant_card_frame_with_a_new_entry() {
    studio::chat_add("Claude", "One more answer.");
    assistant_card_frame();
}

void BM_AssistantCardNewEntryOnThousandEntriesFrame(benchmark::State& state) {
    fill_short_transcript(1000);
    run_frames(state, assistant_card_frame_with_a_new_entry);
    tarq::state_set("chat", "");
}
BENCHMARK(BM_AssistantCardNewEntryOnThousandEntriesFrame)->Unit(benchmark::kMicrosecond);

// The reply step on a Claude answer of 50,000 text blocks (1.35 MB), beside one of a single block.
std::string claude_answer(int blocks) {
    std::string content;
    for (int i = 0; i < blocks; ++i)
        content += std::string(i ? "," : "") + "{\"type\":\"text\",\"text\":\"w" + std::to_string(i % 10) + "\"}";
    return "{\"content\":[" + content + "],\"stop_reason\":\"end_turn\"}";
}

void run_reply_steps(benchmark::State& state, const std::string& answer) {
    state.counters["answer_kb"] = double(answer.size()) / 1024;
    for (auto _ : state) {
        state.PauseTiming();
        tarq::state_set("chat", "");
        tarq::state_set("ai.msgs", "");
        tarq::state_set("ai.phase", "asking");
        tarq::job_start_task("ai", "answer", [answer] { return tarq::JobResult{200, answer}; });
        while (!tarq::job_done("ai"))
            std::this_thread::yield();
        state.ResumeTiming();
        studio::ai_reply_step();
    }
    tarq::state_set("chat", "");
    tarq::state_set("ai.msgs", "");
}

void BM_ReplyStepOneBlock(benchmark::State& state) { run_reply_steps(state, claude_answer(1)); }
BENCHMARK(BM_ReplyStepOneBlock)->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_ReplyStepFiftyThousandBlocks(benchmark::State& state) { run_reply_steps(state, claude_answer(50000)); }
BENCHMARK(BM_ReplyStepFiftyThousandBlocks)->Unit(benchmark::kMicrosecond)->Iterations(40);

// The output panel under the editor after a test copy printed that many MiB of numbered lines, kept
// as the run keeps them (its last 10,000 lines); 0 is the panel's hint alone, the reference.
void output_panel_frame() { tarq::bottom_panel("output", 190, studio::output_panel_draw); }

// What the run keeps of that many MiB of numbered lines.
std::string kept_output(std::size_t printed_mib) {
    tarq::OutputTail tail(10'000, std::size_t(2) << 20);
    std::string chunk;
    for (std::size_t line = 0, done = 0; done < printed_mib << 20; done += chunk.size(), ++line) {
        chunk = "line " + std::to_string(line) + ": the test copy says something of a usual length here\n";
        tail.append(chunk);
    }
    return printed_mib ? tarq::output_with_dropped_note(tail.text(), tail.dropped_lines(), 10'000) : "";
}

void BM_OutputPanelFrame(benchmark::State& state) {
    const std::string kept = kept_output(std::size_t(state.range(0)));
    tarq::state_set("output", kept);
    state.counters["kept_kb"] = double(kept.size()) / 1024;
    run_frames(state, output_panel_frame);
    tarq::state_set("output", "");
}
BENCHMARK(BM_OutputPanelFrame)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The frame in which a run's output arrives, laid out anew (every frame gets another text here).
std::string s_kept;
int s_new_texts = 0;

void output_panel_new_text_frame() {
    tarq::state_set("output", s_kept + std::to_string(++s_new_texts));
    output_panel_frame();
}

void BM_OutputPanelNewTextFrame(benchmark::State& state) {
    s_kept = kept_output(100);
    run_frames(state, output_panel_new_text_frame);
    tarq::state_set("output", "");
}
BENCHMARK(BM_OutputPanelNewTextFrame)->Unit(benchmark::kMillisecond);

// The reference: the same count of widgets and the pointer motion straight into ImGui.
void BM_BareImGuiFrame(benchmark::State& state) {
    make_labels();
    ImGuiContext* ctx = bare_imgui_context();
    tarq::fonts_setup(*ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Build();
    io.FontDefault = tarq::text_style_font(tarq::TextStyle::Body);
    int frame = 0;
    for (auto _ : state) {
        io.DeltaTime = 1 / 60.0f;
        io.AddMousePosEvent(float(100 + ++frame % 400), 300);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
        bare_widgets();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_BareImGuiFrame)->Unit(benchmark::kMicrosecond);

// The console's report, and each benchmark's CPU time per frame kept for the closing note.
class FrameCostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median of them; else the one run.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With its argument, when it has one ("BM_OutputPanelFrame/10").
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_us[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                cpu_us[name] = run.GetAdjustedCPUTime();
        }
    }
    // The CPU time per frame in microseconds, by benchmark.
    double cpu_time(const std::string& name) const {
        if (auto median = median_us.find(name); median != median_us.end())
            return median->second;
        auto single = cpu_us.find(name);
        return single != cpu_us.end() ? single->second : 0;
    }

private:
    std::map<std::string, double> cpu_us, median_us;
};

} // namespace

int main(int argc, char** argv) {
    // Repeated and interleaved, so that a busy machine slows both sides alike; the medians are compared.
    // Flags given on the command line come later and win.
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FrameCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double card = reporter.cpu_time("BM_AssistantCardEmptyFrame"),
                 transcript = reporter.cpu_time("BM_AssistantCardLongTranscriptFrame");
    if (card > 0 && transcript > 0)
        std::printf("\nThe assistant card takes %.1f us a frame with an empty transcript and %.1f us with 100 long "
                    "entries: the transcript adds %.1f us, %.2fx the empty card (goal: under 1000 us)\n",
                    card, transcript, transcript - card, transcript / card);
    const double empty_output = reporter.cpu_time("BM_OutputPanelFrame/0");
    for (const char* printed : {"1", "10", "100"}) {
        const double full = reporter.cpu_time(std::string("BM_OutputPanelFrame/") + printed);
        if (empty_output > 0 && full > 0)
            std::printf("\nThe output panel takes %.1f us a frame after %s MiB printed, %.1f us with its hint alone: "
                        "%.2fx (goal: under 2000 us at any amount)\n",
                        full, printed, empty_output, full / empty_output);
    }
    const double runtime = reporter.cpu_time("BM_RuntimeFrame"), bare = reporter.cpu_time("BM_BareImGuiFrame");
    if (runtime > 0 && bare > 0)
        std::printf("\nOne frame of the window layer's widgets takes %.1f us of CPU, bare ImGui's %.1f us: %.2fx "
                    "(goal: at most 1.3x)\n",
                    runtime, bare, runtime / bare);
    benchmark::Shutdown();
    return 0;
}
