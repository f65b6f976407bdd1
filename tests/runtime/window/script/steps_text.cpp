/*
 * Turns script steps and input events into short one-line texts. steps_text walks a deque of steps
 * in order and sends each to step_text, which chooses a format by the alternative the variant
 * holds and passes the events of a batch on to event_text. The helpers for points and modifiers
 * put a space in front of their own text, so callers join the pieces without a separator.
 */
#include "tests/runtime/window/script/steps_text.h"

#include "runtime/numbers.h"

#include <sstream>

namespace tarq::testing {
namespace {
// Each held modifier adds its name and a plus, then the last plus is dropped: command and shift
// give " cmd+shift". With nothing held the result is empty, so no stray space ends the event text.
std::string mods_text(const KeyMods& mods) {
    std::string out;
    if (mods.command)
        out += "cmd+";
    if (mods.shift)
        out += "shift+";
    if (mods.alt)
        out += "alt+";
    // pop_back on an empty string is undefined, so the case with no modifiers has to leave first.
    if (out.empty())
        return "";
    out.pop_back();
    return " " + out;
}

// A stream prints 10.0f as "10", where std::to_string would give "10.000000".
std::string point(float x, float y) {
    std::ostringstream s;
    s << ' ' << x << ',' << y;
    return s.str();
}
} // namespace

std::string event_text(const ScriptEvent& e) {
    using K = ScriptEvent::Kind;
    switch (e.kind) {
    case K::PointerMoved: return "moved" + point(e.x, e.y);
    case K::PointerButton:
        return std::string(e.button == ScriptButton::Secondary ? "r" : "") + (e.pressed ? "press" : "release") +
               point(e.x, e.y) + mods_text(e.mods);
    case K::Key: return "key " + std::string(key_name(e.key)) + (e.pressed ? " down" : " up") + mods_text(e.mods);
    case K::Text: return "text " + quote_text(e.text);
    case K::Paste: return "paste " + quote_text(e.text);
    case K::Copy: return "copy";
    case K::Cut: return "cut";
    case K::Wheel: return "wheel" + point(e.x, e.y) + mods_text(e.mods);
    }
    // Reached only when kind holds a value outside the enumerators above. Leaving out a default
    // label lets the compiler warn about an enumerator without a case.
    return "?";
}

std::string step_text(const ScriptStep& step) {
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, step::Events>) {
                std::string out = "[";
                // The bracket alone makes the size 1, so the first event gets no comma. A batch
                // without events becomes "[]".
                for (const auto& e : s.events)
                    out += (out.size() > 1 ? ", " : "") + event_text(e);
                return out + "]";
            } else if constexpr (std::is_same_v<S, step::Wait>) {
                return "wait " + std::to_string(s.frames);
            } else if constexpr (std::is_same_v<S, step::Shot>) {
                return "shot " + quote_text(s.path);
            } else if constexpr (std::is_same_v<S, step::Choose>) {
                return "choose " + quote_text(s.path);
            } else if constexpr (std::is_same_v<S, step::Drop>) {
                return "drop " + quote_text(s.path);
            } else if constexpr (std::is_same_v<S, step::FastClock>) {
                return s.on ? "fast on" : "fast off";
            } else if constexpr (std::is_same_v<S, step::Pause>) {
                return "pause " + std::to_string(s.ms);
            } else if constexpr (std::is_same_v<S, step::Tap>) {
                std::string out = (s.secondary ? "rtap " : "tap ") + quote_text(s.label);
                if (!s.area.empty())
                    out += " in " + quote_text(s.area);
                // The first match is the plain case and goes unmarked; a second match adds " #2".
                if (s.nth != 1)
                    out += " #" + std::to_string(s.nth);
                return out;
            } else if constexpr (std::is_same_v<S, step::Mods>) {
                std::string m = mods_text(s.mods);
                return "mods" + (m.empty() ? std::string(" none") : m);
            } else {
                // Takes whichever alternative is not named above, so a new step type without an ms
                // member fails to compile here.
                return "run " + std::to_string(s.ms);
            }
        },
        step);
}

std::vector<std::string> steps_text(const std::deque<ScriptStep>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps)
        out.push_back(step_text(step));
    return out;
}

} // namespace tarq::testing
