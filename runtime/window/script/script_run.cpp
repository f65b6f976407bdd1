// The step machine of a UI script run.
// Sections: stores · steps · frames
#include "runtime/window/script/script_run.h"

#include "runtime/numbers.h"
#include "runtime/window/image_file.h"

#include <cstdint>
#include <mutex>
#include <thread>

namespace tarq {
namespace {

// ---- stores ----

std::mutex s_answers_mutex;
// Shared by the whole process, not kept in a ScriptRun: `choose` steps append at the back and
// script_dialog_answer_take removes from the front.
std::deque<std::string> s_dialog_answers; // under s_answers_mutex

std::mutex s_dropped_mutex;
// Only ever appended to here, so it holds the paths of all `drop` steps run so far.
std::vector<std::string> s_dropped_files; // under s_dropped_mutex

// ---- steps ----

constexpr double kFrameSeconds = 0.1;
constexpr double kFastFrameSeconds = 0.05;
// A tap looks again this many times before it gives up: 21 attempts in all.
constexpr std::uint32_t kTapRetries = 20;
// A hidden widget is scrolled towards at most this many times; then it is clicked where it is.
constexpr std::uint32_t kTapScrolls = 3;
// Frames of a real-time run come at most this often (about 60 a second).
constexpr auto kRunFrame = std::chrono::milliseconds(16);

using Clock = std::chrono::steady_clock;

void sleep_for(ScriptRun& run, std::chrono::nanoseconds duration) {
    // run_real_time can pass a negative duration when its run is already over; that returns before
    // either kind of sleep is called.
    if (duration <= std::chrono::nanoseconds::zero())
        return;
    if (run.time.sleep)
        run.time.sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

void report(ScriptRun& run, const std::string& message) {
    if (run.report)
        run.report(message);
    else
        script_message_stderr(message);
}

// Held modifiers are merged in here, not at parse time, because they depend on the Mods steps run
// before. Key events also set the frame's modifiers, so the last key event of the step decides
// them.
void run_events(ScriptRun& run, step::Events& step, ScriptFrameInput& frame) {
    for (auto& event : step.events) {
        switch (event.kind) {
        case ScriptEvent::Kind::Key:
            event.mods = event.mods | run.mods;
            frame.modifiers = event.mods;
            break;
        case ScriptEvent::Kind::PointerButton:
        case ScriptEvent::Kind::Wheel:
            event.mods = event.mods | run.mods;
            break;
        default:
            break;
        }
        frame.events.push_back(std::move(event));
    }
}

// Takes the tap by value: it has already left the queue, and each path that needs another look
// pushes it back to the front with its counters updated.
void run_tap(ScriptRun& run, step::Tap tap, ScriptFrameInput& frame) {
    std::optional<Rect> rect = label_find(tap.label, tap.nth, tap.area);
    if (rect && tap.scroll_tries < kTapScrolls && label_was_hidden(*rect)) {
        // The widget meets the request while this frame draws it; look again once it has moved.
        label_scroll_request(*rect);
        ++tap.scroll_tries;
        run.steps.push_front(std::move(tap));
        // Pushed after the tap, so it runs before it. With the request made in frame N, the wait
        // covers N+1 and N+2, and the tap looks again in N+3.
        run.steps.push_front(step::Wait{2});
        return;
    }
    if (rect) {
        const float x = rect->centre_x(), y = rect->centre_y();
        const ScriptButton button = tap.secondary ? ScriptButton::Secondary : ScriptButton::Primary;
        // The pointer rests on the widget for a frame before the press, so that it is hovered.
        frame.events.push_back(ScriptEvent::moved(x, y));
        // Pushed in reverse order of running: the pointer moves now, rests in the next frame,
        // presses in the one after and releases in the third.
        run.steps.push_front(step::Events{{ScriptEvent::button_event(x, y, button, false)}});
        run.steps.push_front(step::Events{{ScriptEvent::button_event(x, y, button, true)}});
        run.steps.push_front(step::Events{{ScriptEvent::moved(x, y)}});
        return;
    }
    if (tap.tries < kTapRetries) {
        ++tap.tries;
        run.steps.push_front(std::move(tap));
        return;
    }
    std::string message = "TARQ_UI_SCRIPT: tap: nothing labelled " + quote_text(tap.label);
    if (!tap.area.empty())
        message += " in " + quote_text(tap.area);
    report(run, message + " on screen");
}

void run_real_time(ScriptRun& run, step::Run step, ScriptFrameInput& frame) {
    const auto now = run.time.now();
    const auto length = std::chrono::milliseconds(step.ms);
    if (!step.start) {
        step.start = now;
        step.clock_at_start = run.clock;
        step.last_frame = now;
    } else if (auto since_last = now - step.last_frame; since_last < kRunFrame) {
        // Caps the sleep at the end of the run: of 100 ms, with 95 gone and the last frame 5 ms
        // ago, it sleeps 5 ms rather than 11.
        auto left = length - (now - *step.start);
        sleep_for(run, std::min<Clock::duration>(kRunFrame - since_last, left));
    }
    // Read again, since the sleep above has moved the time on.
    const auto now2 = run.time.now();
    run.clock = step.clock_at_start + std::chrono::duration<double>(now2 - *step.start).count();
    frame.time = run.clock;
    // A length of 0 fails this at once, so such a run lasts a single frame.
    if (now2 - *step.start < length) {
        step.last_frame = now2;
        run.steps.push_front(std::move(step));
    }
}

} // namespace

ScriptRun script_run_start(std::deque<ScriptStep> steps) {
    ScriptRun run;
    run.scripted = !steps.empty();
    run.steps = std::move(steps);
    return run;
}

// ---- frames ----

ScriptFrameInput script_before_frame(ScriptRun& run) {
    ScriptFrameInput frame;
    frame.modifiers = run.mods;
    run.clock += run.fast_clock ? kFastFrameSeconds : kFrameSeconds;
    frame.time = run.clock;

    // A waiting frame still advances the clock and carries the held modifiers, but no events.
    if (run.wait_frames > 0) {
        --run.wait_frames;
        return frame;
    }
    if (!run.pending_shots.empty() || run.steps.empty())
        return frame;

    // Taken off the queue before it runs, because taps and real-time runs push their follow-up
    // steps to the front.
    ScriptStep next = std::move(run.steps.front());
    run.steps.pop_front();
    std::visit(
        [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, step::Events>) {
                run_events(run, s, frame);
            } else if constexpr (std::is_same_v<S, step::Wait>) {
                // This frame is the first of the wait: 3 leaves 2 more to hold back, and the next
                // step runs in the fourth.
                run.wait_frames = s.frames == 0 ? 0 : s.frames - 1;
            } else if constexpr (std::is_same_v<S, step::Shot>) {
                run.pending_shots.push_back(std::move(s.path));
                frame.screenshot = true;
            } else if constexpr (std::is_same_v<S, step::Choose>) {
                std::lock_guard lock(s_answers_mutex);
                s_dialog_answers.push_back(std::move(s.path));
            } else if constexpr (std::is_same_v<S, step::Drop>) {
                std::lock_guard lock(s_dropped_mutex);
                s_dropped_files.push_back(std::move(s.path));
            } else if constexpr (std::is_same_v<S, step::FastClock>) {
                run.fast_clock = s.on;
            } else if constexpr (std::is_same_v<S, step::Pause>) {
                sleep_for(run, std::chrono::milliseconds(s.ms));
                // Comes on top of the frame's own advance: 500 ms at the normal rate moves the
                // clock 0.6 s in all.
                run.clock += double(s.ms) / 1000.0;
                frame.time = run.clock;
            } else if constexpr (std::is_same_v<S, step::Tap>) {
                run_tap(run, std::move(s), frame);
            } else if constexpr (std::is_same_v<S, step::Mods>) {
                run.mods = s.mods;
                frame.modifiers = s.mods;
            } else if constexpr (std::is_same_v<S, step::Run>) {
                run_real_time(run, std::move(s), frame);
            }
        },
        next);
    return frame;
}

std::optional<std::string> script_take_shot(ScriptRun& run) {
    if (run.pending_shots.empty())
        return std::nullopt;
    std::string path = std::move(run.pending_shots.front());
    run.pending_shots.pop_front();
    return path;
}

void script_shot_write(ScriptRun& run, const std::string& path, const Image& image) {
    if (auto error = ppm_write(path, image))
        report(run, "TARQ_UI_SCRIPT: shot: couldn't write " + quote_text(path) + ": " + *error);
}

bool script_after_frame(ScriptRun& run, bool frame_limit_set) {
    label_registry_roll();
    if (!run.steps.empty() || run.wait_frames > 0 || !run.pending_shots.empty())
        return false;
    // Stops at the maximum, since wrapping to 0 would make the count look fresh again.
    if (run.idle_frames < UINT32_MAX)
        ++run.idle_frames;
    return run.idle_frames >= 4 && !frame_limit_set;
}

std::optional<std::string> script_dialog_answer_take() {
    std::lock_guard lock(s_answers_mutex);
    if (s_dialog_answers.empty())
        return std::nullopt;
    std::string answer = std::move(s_dialog_answers.front());
    s_dialog_answers.pop_front();
    return answer;
}

// Returns a copy made under the lock and clears nothing, so a later call gives the same paths
// again.
std::vector<std::string> script_dropped_files() {
    std::lock_guard lock(s_dropped_mutex);
    return s_dropped_files;
}

} // namespace tarq
