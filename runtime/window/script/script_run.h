#pragma once
// Running a UI script: the step machine behind the window's raw-input hook and update. Before each
// frame it advances the fake clock and runs at most one step; after each frame it rolls the label
// registries over and counts the idle frames that end the run. No toolkit types: the window turns
// what `script_before_frame` returns into its own input events.
#include "runtime/window/registry.h"
#include "runtime/window/script/script.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarq {

struct Image;

// The real time a script sees; tests put a clock of their own here.
struct ScriptTime {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::nanoseconds)> sleep;  // empty: the thread sleeps
};

// Everything a script run keeps between frames.
struct ScriptRun {
    std::deque<ScriptStep> steps;         // still to run, first at the front
    std::deque<std::string> pending_shots; // asked for, not yet written
    double clock = 0;                     // seconds: the time the toolkit is given while scripted
    std::uint32_t wait_frames = 0;
    std::uint32_t idle_frames = 0;        // frames ended with nothing left to do
    bool scripted = false;                // the parsed script had at least one step
    bool fast_clock = false;
    KeyMods mods;                         // what the script holds down
    ScriptTime time;
    ScriptReport report;                  // empty: lines on stderr
};

// A run of the steps; scripted when there is at least one.
ScriptRun script_run_start(std::deque<ScriptStep> steps);

// What the script makes of one frame's input, after the user's own input was taken out.
struct ScriptFrameInput {
    std::vector<ScriptEvent> events; // appended to the frame's input; script modifiers already added
    KeyMods modifiers;               // the frame's modifiers
    double time = 0;                 // the frame's time in seconds
    bool screenshot = false;         // a screenshot of this frame must be taken
};

// Before a scripted frame: advances the clock by 0.1 s (0.05 s with the fast clock) and runs the
// front step unless a wait, a pending screenshot or an empty queue holds it back. A tap looks its
// label up in the last complete frame's registries and retries, scrolls, or reports. Window thread.
ScriptFrameInput script_before_frame(ScriptRun& run);

// The path the screenshot that arrived this frame goes to, taken off the pending list; nothing when
// none is pending. Call once per frame that delivered an image.
std::optional<std::string> script_take_shot(ScriptRun& run);

// Writes the picture of a `shot` to its path; a file that cannot be written gets one line on the run's
// report ("TARQ_UI_SCRIPT: shot: couldn't write " + the quoted path + ": " + the system's error) and
// the script goes on.
void script_shot_write(ScriptRun& run, const std::string& path, const Image& image);

// After a scripted frame was drawn: rolls the registries and counts idle frames. True when the window
// should close: on the fourth frame with no step, wait or screenshot left, unless a frame limit
// will end the run instead.
bool script_after_frame(ScriptRun& run, bool frame_limit_set);

// The answers `choose` queued for file dialogs, oldest first; nothing when there are none. Any thread.
std::optional<std::string> script_dialog_answer_take();
// The paths `drop` dropped on the window so far. Any thread.
std::vector<std::string> script_dropped_files();

} // namespace tarq
