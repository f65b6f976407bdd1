// New code points met at once in a real window: about 5,000 of them (Latin extensions, Greek,
// Cyrillic and the other scripts the text fonts carry, and emoji) appear in one monospace text, as a
// terminal printing them would show them. Reports the longest frame from then on, the frames until the
// text is drawn whole, and the frame time before, as the reference in the same run. Needs a display:
// run it under `xvfb-run -a`.
#include "runtime/utf8.h"
#include "runtime/window/script/app.h"
#include "runtime/window/fonts.h"
#include "runtime/window/shell.h"
#include "runtime/window/widgets.h"

#include "imgui.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tarq;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQuietFrames = 30;   // frames before the new text
constexpr int kMostFrames = 400;

struct Run {
    int frames = 0;
    std::string text;
    std::vector<double> before_ms, after_ms;
    int whole_at = -1;   // frames after the text came until one drew it all
    int rebuilds = 0;
    Clock::time_point last;
};
Run s_run;

std::string new_code_points() {
    std::string text;
    int count = 0;
    auto add = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c < to; ++c, ++count) {
            utf8_append(text, c);
            if (count % 120 == 119)
                text += '\n';
        }
    };
    add(0x0100, 0x1000);   // Latin extensions, IPA, Greek, Cyrillic, Armenian, Hebrew, Arabic, ...
    add(0x1E00, 0x2000);   // Latin extended additional, Greek extended
    add(0x1F300, 0x1F700); // emoji
    return text;
}

void growth_frame() {
    const Clock::time_point now = Clock::now();
    const int frame = ++s_run.frames;
    if (frame > 1) {
        const double ms = std::chrono::duration<double, std::milli>(now - s_run.last).count();
        (frame <= kQuietFrames ? s_run.before_ms : s_run.after_ms).push_back(ms);
    }
    s_run.last = now;
    label("Frames keep coming; the new text comes in frame 30.");
    if (frame >= kQuietFrames) {
        TextLook look;
        look.font = LabelFont::Monospace;
        label_styled(s_run.text, look);
        if (s_run.whole_at < 0 && fonts_frame_whole(ImGui::GetFrameCount()) && frame > kQuietFrames + 1)
            s_run.whole_at = frame - kQuietFrames;
    }
    s_run.rebuilds = fonts_rebuild_count();
    ShellFrame* shell = ShellFrame::current();
    if (frame >= kMostFrames || (s_run.whole_at >= 0 && frame > kQuietFrames + s_run.whole_at + 5))
        shell->close();
    else
        shell->repaint_after(0);
}

double longest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_GlyphGrowth(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return state.SkipWithError("needs a display: run under xvfb-run -a");
    for (auto _ : state) {
        s_run = {};
        s_run.text = new_code_points();
        window_run("Glyph growth", growth_frame);
    }
    state.counters["longest_ms"] = longest(s_run.after_ms);
    state.counters["median_before_ms"] = median(s_run.before_ms);
    state.counters["frames_to_whole"] = s_run.whole_at;
    state.counters["rebuilds"] = s_run.rebuilds;
}

} // namespace

// One window per run: one iteration.
BENCHMARK(BM_GlyphGrowth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
