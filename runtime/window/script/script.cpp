// Parsing the UI script language into steps.
// Sections: events · messages · numbers and texts · commands · parse
#include "runtime/window/script/script.h"

#include "runtime/numbers.h"
#include "runtime/unicode.h"
#include "runtime/utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarq {

// ---- events ----

ScriptEvent ScriptEvent::moved(float x, float y) { return {.kind = Kind::PointerMoved, .x = x, .y = y}; }

ScriptEvent ScriptEvent::button_event(float x, float y, ScriptButton button, bool pressed) {
    return {.kind = Kind::PointerButton, .x = x, .y = y, .button = button, .pressed = pressed};
}

ScriptEvent ScriptEvent::key_event(Key key, bool pressed, KeyMods mods) {
    return {.kind = Kind::Key, .pressed = pressed, .key = key, .mods = mods};
}

ScriptEvent ScriptEvent::typed(std::string text) { return {.kind = Kind::Text, .text = std::move(text)}; }

ScriptEvent ScriptEvent::pasted(std::string text) { return {.kind = Kind::Paste, .text = std::move(text)}; }

ScriptEvent ScriptEvent::copy() { return {.kind = Kind::Copy}; }

ScriptEvent ScriptEvent::cut() { return {.kind = Kind::Cut}; }

// The wheel has no position of its own: `x` and `y` carry the scroll amounts here, not a place in
// the window.
ScriptEvent ScriptEvent::wheel(float dx, float dy) { return {.kind = Kind::Wheel, .x = dx, .y = dy}; }

// ---- messages ----

void script_message_stderr(const std::string& message) {
    // Message and line break go out in one fwrite, so other stdio output can't land between them.
    // The text is written as bytes, so a percent sign in a script line has no meaning here.
    std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {

// ---- numbers and texts ----

// Pieces of the text between runs of white space.
std::vector<std::string_view> white_space_pieces(std::string_view text) {
    // The pieces are views into `text` and are valid as long as its bytes are. Empty or blank text
    // gives an empty list.
    std::vector<std::string_view> pieces;
    std::size_t at = 0, piece_start = 0;
    bool in_piece = false;
    while (at < text.size()) {
        // utf8_next moves `at` past the character, so its first byte is kept here: that is where a
        // piece starts or ends.
        std::size_t here = at;
        bool space = is_white_space(utf8_next(text, at));
        if (space && in_piece) {
            pieces.push_back(text.substr(piece_start, here - piece_start));
            in_piece = false;
        } else if (!space && !in_piece) {
            piece_start = here;
            in_piece = true;
        }
    }
    // A piece that runs to the end of the text has no white space after it to close it in the
    // loop.
    if (in_piece)
        pieces.push_back(text.substr(piece_start));
    return pieces;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Beyond the range of a float, the value is as large as a float gets: infinite.
float to_float(double value) {
    // Compared before the cast, because converting a double outside float's range is undefined in
    // C++. 1e39 becomes infinity; a NaN fails both comparisons and is cast as it is.
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// Pieces that aren't finite numbers are skipped and don't end the list: "10 abc 20" gives 10 and
// 20. An index into the result is therefore not a word position.
std::vector<float> numbers_of(std::string_view argument) {
    std::vector<float> numbers;
    for (auto piece : white_space_pieces(argument))
        // "inf" and "nan" read as floats, but no position or count can be made of them.
        if (auto value = text_to_float_or_none(piece); value && std::isfinite(*value))
            numbers.push_back(to_float(*value));
    return numbers;
}

// Fraction dropped, below 0 (and NaN) gives 0, too large gives the largest value.
template <class Unsigned> Unsigned saturate(float value) {
    // Written as a negated comparison so that NaN, for which every ordering is false, lands here
    // too.
    if (!(value > 0))
        return 0;
    // The largest 32-bit value rounds up to 4294967296 as a float, so `>=` catches each float that
    // wouldn't fit and the cast below stays defined.
    if (value >= float(std::numeric_limits<Unsigned>::max()))
        return std::numeric_limits<Unsigned>::max();
    return Unsigned(value);
}

// `from` must not be empty, or find would succeed for ever. The search goes on behind the inserted
// text, so a replacement is never itself replaced.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Backslash-t, then backslash-n; no other escape exists.
std::string unescape(std::string_view text) {
    return replace_all(replace_all(std::string(text), "\\t", "\t"), "\\n", "\n");
}

// Reads digits with an optional leading plus, and nothing else: "", "+", "2a" and numbers beyond
// 64 bits all give none.
std::optional<std::uint64_t> read_nth(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (!is_digit(c))
            return std::nullopt;
        std::uint64_t digit = std::uint64_t(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a 5 still fits (the largest 64-bit value) and a 6 is
        // refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Takes the argument apart from the right: "Save in toolbar #2" first loses "#2" (nth 2), then
// splits into label "Save" and area "toolbar". A "#" not followed by a plain number stays part of
// the label.
step::Tap tap_parse(std::string_view argument, bool secondary) {
    step::Tap tap;
    tap.secondary = secondary;
    std::string_view label = argument;
    if (std::size_t hash = argument.rfind(" #"); hash != std::string_view::npos) {
        if (auto nth = read_nth(argument.substr(hash + 2))) {
            tap.nth = *nth;
            label = trim_white_space(argument.substr(0, hash));
        }
    }
    // The last " in " counts, so "Turn in work in sidebar" has the label "Turn in work". " @" is
    // looked for only when there is no " in ".
    std::size_t cut = label.rfind(" in ");
    std::size_t cut_length = 4;
    if (cut == std::string_view::npos) {
        cut = label.rfind(" @");
        cut_length = 2;
    }
    if (cut != std::string_view::npos) {
        std::string_view before = trim_white_space(label.substr(0, cut));
        std::string_view after = trim_white_space(label.substr(cut + cut_length));
        // An area is a single word. "Log in to site" would leave "to site" as the area, so the
        // whole text remains the label.
        if (!before.empty() && !after.empty() && after.find(' ') == std::string_view::npos) {
            tap.label = std::string(before);
            tap.area = std::string(after);
            return tap;
        }
    }
    tap.label = std::string(label);
    return tap;
}

// ---- commands ----

class Parser {
public:
    explicit Parser(const ScriptReport& report) : m_report(report) {}

    void line(std::string_view line);
    std::deque<ScriptStep> take() { return std::move(m_steps); }

private:
    // One call makes one step. Events passed together arrive together, while separate calls are
    // played one after the other.
    void events(std::vector<ScriptEvent> events) { m_steps.push_back(step::Events{std::move(events)}); }
    void at_pointer(ScriptButton button, bool pressed) {
        events({ScriptEvent::button_event(m_x, m_y, button, pressed)});
    }
    // Only records the position for later `down` and `up` lines; the caller adds the pointer event
    // itself.
    void move_to(float x, float y) {
        m_x = x;
        m_y = y;
    }
    void not_understood(std::string_view line) {
        report("TARQ_UI_SCRIPT: don't understand " + quote_text(line));
    }
    void report(const std::string& message) {
        if (m_report)
            m_report(message);
        else
            script_message_stderr(message);
    }

    // A reference, so the report function must outlive the parser. An empty one sends messages to
    // stderr.
    const ScriptReport& m_report;
    std::deque<ScriptStep> m_steps;
    // Where the script last put the pointer, 0,0 before the first move. `tap` doesn't change it,
    // as a label has no known position during parsing.
    float m_x = 0;
    float m_y = 0;
    // The modifiers set by the last valid `mods` line. `click` adds its own to them and then
    // returns to these.
    KeyMods m_held;
};

void Parser::line(std::string_view line) {
    // Expects a trimmed, non-empty line. The word ends at the first space, not at a tab; without a
    // space, substr takes the whole line and the argument is empty.
    std::size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    std::string_view argument = space == std::string_view::npos ? std::string_view() : trim_white_space(line.substr(space + 1));
    const std::vector<float> n = numbers_of(argument);
    const auto primary = ScriptButton::Primary;

    if (word == "move") {
        if (n.size() < 2)
            return not_understood(line);
        events({ScriptEvent::moved(n[0], n[1])});
        move_to(n[0], n[1]);
    } else if (word == "click") {
        if (n.size() < 2)
            return not_understood(line);
        float x = n[0], y = n[1];
        auto pieces = white_space_pieces(argument);
        // The third word may name modifiers, as in "click 10 20 cmd+shift". If it names none, the
        // click goes ahead without extra ones.
        std::optional<KeyMods> mods = pieces.size() >= 3 ? ui_script_mods_parse(pieces[2]) : std::nullopt;
        if (mods)
            m_steps.push_back(step::Mods{m_held | *mods});
        // Move, press and release are separate steps, so the pointer is already over the target
        // when the button goes down.
        events({ScriptEvent::moved(x, y)});
        events({ScriptEvent::button_event(x, y, primary, true)});
        events({ScriptEvent::button_event(x, y, primary, false)});
        // Puts back what `mods` had set, not simply nothing, so a held modifier outlasts the
        // click.
        if (mods)
            m_steps.push_back(step::Mods{m_held});
        move_to(x, y);
    } else if (word == "dblclick") {
        if (n.size() < 2)
            return not_understood(line);
        float x = n[0], y = n[1];
        events({ScriptEvent::moved(x, y)});
        // The fast clock covers just the four button steps and must be switched off again below,
        // or the steps after them would run with it.
        m_steps.push_back(step::FastClock{true});
        for (int i = 0; i < 2; ++i) {
            events({ScriptEvent::button_event(x, y, primary, true)});
            events({ScriptEvent::button_event(x, y, primary, false)});
        }
        m_steps.push_back(step::FastClock{false});
        move_to(x, y);
    } else if (word == "down" || word == "up") {
        at_pointer(primary, word == "down");
    } else if (word == "rdown" || word == "rup") {
        at_pointer(ScriptButton::Secondary, word == "rdown");
    } else if (word == "drag") {
        if (n.size() < 4)
            return not_understood(line);
        float x1 = n[0], y1 = n[1], x2 = n[2], y2 = n[3];
        events({ScriptEvent::moved(x1, y1)});
        events({ScriptEvent::button_event(x1, y1, primary, true)});
        // Eight equal moves: a drag from x 0 to 80 passes 10, 20 and so on. The last one reaches
        // the end point before the release.
        for (int i = 1; i <= 8; ++i)
            events({ScriptEvent::moved(x1 + (x2 - x1) * float(i) / 8, y1 + (y2 - y1) * float(i) / 8)});
        events({ScriptEvent::button_event(x2, y2, primary, false)});
        move_to(x2, y2);
    } else if (word == "tap" || word == "rtap") {
        if (argument.empty())
            return not_understood(line);
        m_steps.push_back(tap_parse(argument, word == "rtap"));
    } else if (word == "key") {
        auto combo = key_combo_parse(argument);
        if (!combo)
            return; // a key text that names no key is quietly nothing
        // Press and release share one step and carry the combo's own modifiers, not those in
        // `m_held`. Copy and cut also need their own event, added below to the same step.
        std::vector<ScriptEvent> key_events = {ScriptEvent::key_event(combo->key, true, combo->mods),
                                               ScriptEvent::key_event(combo->key, false, combo->mods)};
        if (combo->mods.command && combo->key == Key::C)
            key_events.push_back(ScriptEvent::copy());
        if (combo->mods.command && combo->key == Key::X)
            key_events.push_back(ScriptEvent::cut());
        events(std::move(key_events));
    } else if (word == "mods") {
        auto mods = ui_script_mods_parse(argument);
        // A wrong word leaves `m_held` and the steps untouched. An empty argument parses as no
        // modifiers, so a bare "mods" releases them like "mods none".
        if (!mods)
            return report("TARQ_UI_SCRIPT: mods: " + quote_text(argument) + " isn't shift, cmd, alt or none");
        m_steps.push_back(step::Mods{*mods});
        m_held = *mods;
    } else if (word == "type") {
        // The argument arrives trimmed, and a semicolon or a real line break has already ended the
        // command, so line breaks must be written as backslash-n.
        events({ScriptEvent::typed(unescape(argument))});
    } else if (word == "paste") {
        events({ScriptEvent::pasted(unescape(argument))});
    } else if (word == "copy") {
        events({ScriptEvent::copy()});
    } else if (word == "cut") {
        events({ScriptEvent::cut()});
    } else if (word == "scroll") {
        if (n.empty())
            return not_understood(line);
        // The sign is turned round: "scroll 30" sends a vertical wheel amount of -30. Further
        // numbers are ignored.
        events({ScriptEvent::wheel(0, -n[0])});
    } else if (word == "wait") {
        // "wait" alone gives 1, "wait 2.7" gives 2 and "wait -3" gives 0.
        m_steps.push_back(step::Wait{n.empty() ? 1u : saturate<std::uint32_t>(n[0])});
    } else if (word == "pause") {
        m_steps.push_back(step::Pause{n.empty() ? 100u : saturate<std::uint64_t>(n[0])});
    } else if (word == "run") {
        step::Run run;
        run.ms = n.empty() ? 100u : saturate<std::uint64_t>(n[0]);
        m_steps.push_back(run);
    } else if (word == "shot") {
        m_steps.push_back(step::Shot{std::string(argument)});
    } else if (word == "choose") {
        // An empty text stands for cancelling, so "choose" without an argument does the same as
        // "choose cancel".
        m_steps.push_back(step::Choose{argument == "cancel" ? std::string() : std::string(argument)});
    } else if (word == "drop") {
        m_steps.push_back(step::Drop{std::string(argument)});
    } else {
        not_understood(line);
    }
}

} // namespace

// ---- parse ----

std::optional<KeyMods> ui_script_mods_parse(std::string_view text) {
    // Parts between plus signs are trimmed and compared in lower case. Empty parts and "none" add
    // nothing, so "cmd+none" is just cmd, while one unknown word rejects the whole text.
    KeyMods mods;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string part = text_lower(trim_white_space(text.substr(start, plus == text.npos ? text.npos : plus - start)));
        if (auto word = key_modifier_word(part))
            mods = mods | *word;
        else if (!part.empty() && part != "none")
            return std::nullopt;
        if (plus == text.npos)
            return mods;
        // After a trailing plus this equals the text's size, where substr is still valid and gives
        // one last empty part.
        start = plus + 1;
    }
}

// One parser reads all lines, because pointer position and held modifiers carry over from line to
// line. A line it can't use is skipped and the rest is still parsed.
std::deque<ScriptStep> ui_script_parse(std::string_view script, const ScriptReport& report) {
    Parser parser(report);
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find_first_of(";\n", start);
        if (end == std::string_view::npos)
            end = script.size();
        std::string_view line = trim_white_space(script.substr(start, end - start));
        if (!line.empty())
            parser.line(line);
        // Steps over the separator. At the end of the script this goes one past its size, which
        // ends the loop, even for an empty script.
        start = end + 1;
    }
    return parser.take();
}

} // namespace tarq
