#pragma once
// The UI script language of TARQ_UI_SCRIPT: lines cut at ";" and line breaks, each a command word and
// its argument, parsed once into a queue of steps that the window then runs, at most one per frame.
// Parsing never fails as a whole: a line it cannot understand is reported and skipped.
// No toolkit types here: input events are in a neutral form that the window converts.
#include "runtime/window/keys.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarq {

enum class ScriptButton : std::uint8_t { Primary, Secondary };

// One input event of a step. Positions are window coordinates in points. The script's held modifiers
// are added when the event is fed, so a parsed event carries only the modifiers of its own key text.
struct ScriptEvent {
    enum class Kind : std::uint8_t { PointerMoved, PointerButton, Key, Text, Paste, Copy, Cut, Wheel };
    Kind kind = Kind::PointerMoved;
    float x = 0;  // pointer position, or the wheel's delta
    float y = 0;
    ScriptButton button = ScriptButton::Primary;
    bool pressed = false;
    Key key = Key::A;
    KeyMods mods{};
    std::string text{}; // Text and Paste

    bool operator==(const ScriptEvent&) const = default;

    static ScriptEvent moved(float x, float y);
    static ScriptEvent button_event(float x, float y, ScriptButton button, bool pressed);
    static ScriptEvent key_event(Key key, bool pressed, KeyMods mods);
    static ScriptEvent typed(std::string text);
    static ScriptEvent pasted(std::string text);
    static ScriptEvent copy();
    static ScriptEvent cut();
    // A positive dy scrolls towards the start of the content.
    static ScriptEvent wheel(float dx, float dy);
};

namespace step {
// All the events, fed to the window in one frame.
struct Events {
    std::vector<ScriptEvent> events;
    bool operator==(const Events&) const = default;
};
// No further step until that many frames, this one included, have passed (0 acts as 1).
struct Wait {
    std::uint32_t frames = 1;
    bool operator==(const Wait&) const = default;
};
// A screenshot of the window written to the path as PPM (an empty path is kept and fails to write).
struct Shot {
    std::string path;
    bool operator==(const Shot&) const = default;
};
// An answer for the next file dialog; empty means cancel.
struct Choose {
    std::string path;
    bool operator==(const Choose&) const = default;
};
// A file dropped on the window.
struct Drop {
    std::string path;
    bool operator==(const Drop&) const = default;
};
// While on, the script clock advances 0.05 s a frame instead of 0.1 s (double clicks).
struct FastClock {
    bool on = false;
    bool operator==(const FastClock&) const = default;
};
// The window thread sleeps; the script clock advances by as much.
struct Pause {
    std::uint64_t ms = 100;
    bool operator==(const Pause&) const = default;
};
// Click the widget labelled `label` (within the area, when one is named) of the last frame drawn.
struct Tap {
    std::string label;
    std::string area;         // empty: anywhere
    std::uint64_t nth = 1;    // the nth match, from 1; 0 counts as 1
    bool secondary = false;
    std::uint32_t tries = 0;        // lookups that found nothing so far
    std::uint32_t scroll_tries = 0; // scrolls into view so far
    bool operator==(const Tap&) const = default;
};
// The modifiers the script holds become exactly these.
struct Mods {
    KeyMods mods;
    bool operator==(const Mods&) const = default;
};
// The program runs in real time for that long; the instants are set by its first frame.
struct Run {
    std::uint64_t ms = 100;
    std::optional<std::chrono::steady_clock::time_point> start;
    double clock_at_start = 0;
    std::chrono::steady_clock::time_point last_frame{};
    bool operator==(const Run&) const = default;
};
} // namespace step

using ScriptStep = std::variant<step::Events, step::Wait, step::Shot, step::Choose, step::Drop, step::FastClock,
                                step::Pause, step::Tap, step::Mods, step::Run>;

// Receives each message line of the harness, without its line break.
using ScriptReport = std::function<void(const std::string& message)>;

// Writes the message and a line break to stderr in one write. Texts inside messages are quoted with
// quote_text (runtime/numbers.h). Any thread.
void script_message_stderr(const std::string& message);

// The steps of a script, in script order. Each line that cannot be understood is reported through
// `report` (by default a line on stderr) as "TARQ_UI_SCRIPT: don't understand ..." or
// "TARQ_UI_SCRIPT: mods: ..." and queues nothing.
std::deque<ScriptStep> ui_script_parse(std::string_view script, const ScriptReport& report = {});

// A mods text: parts at "+", trimmed, any case; "" and "none" set nothing, "cmd", "ctrl", "command"
// set command, "shift" shift, "alt", "option" alt. Nothing when any other part appears.
std::optional<KeyMods> ui_script_mods_parse(std::string_view text);

} // namespace tarq
