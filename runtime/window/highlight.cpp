// The Tarq colouring: the palettes, the scanner's tokens as coloured layouts, and the gutter.
// Sections: palettes · gutter
#include "runtime/window/highlight.h"

#include <algorithm>

namespace tarq {

// ---- palettes ----

Rgba code_colour(TokenClass token, bool light) {
    struct Pair {
        Rgba light, dark;
    };
    // Rows stand in the order of TokenClass's numeric values, the light colour first in each,
    // because the lookup below uses the class itself as the row index. A class added or moved
    // there needs the same change here, and in the seven-entry colour array of code_highlight.
    static constexpr Pair kPalette[] = {
        {{28, 28, 34}, {231, 231, 236}},   // plain
        {{140, 140, 150}, {105, 110, 128}}, // comment
        {{56, 130, 60}, {165, 214, 167}},  // string
        {{190, 100, 20}, {248, 178, 106}}, // number
        {{152, 60, 170}, {199, 146, 234}}, // keyword
        {{20, 130, 130}, {127, 219, 202}}, // type name
        {{40, 100, 200}, {130, 170, 255}}, // call
    };
    const Pair& pair = kPalette[static_cast<std::size_t>(token)];
    return light ? pair.light : pair.dark;
}

CodeLayout code_highlight(std::string_view text, float wrap_width, bool light) {
    // The layout keeps its own copy of the text, so the sections' byte offsets stay usable after
    // the caller's view is gone.
    CodeLayout layout{.text = std::string(text), .wrap_width = wrap_width, .light = light, .sections = {}};
    Rgba colours[7];
    for (std::size_t i = 0; i < 7; ++i)
        colours[i] = code_colour(static_cast<TokenClass>(i), light);
    for (const CodeToken& t : code_tokens(text))
        layout.sections.push_back({t.begin, t.end, t.token, colours[static_cast<std::size_t>(t.token)]});
    return layout;
}

// ---- gutter ----

std::size_t code_line_count(std::string_view text) { return std::size_t(std::count(text.begin(), text.end(), '\n')) + 1; }

std::size_t gutter_digits(std::size_t line_count) {
    std::size_t digits = 1;
    // One more digit for each division by ten that leaves something: 1234 goes to 123, 12 and 1,
    // giving 4.
    for (std::size_t n = line_count; n >= 10; n /= 10)
        ++digits;
    // With at least two columns, going from 9 lines to 10 doesn't shift the text.
    return std::max<std::size_t>(digits, 2);
}

std::string gutter_text(std::size_t line_count, std::size_t digits) {
    std::string out;
    out.reserve(line_count * (digits + 1));
    for (std::size_t n = 1; n <= line_count; ++n) {
        std::string number = std::to_string(n);
        // The sizes are unsigned, so subtracting without this test would wrap when a number is
        // wider than `digits`.
        if (number.size() < digits)
            out.append(digits - number.size(), ' ');
        out += number;
        out += '\n';
    }
    return out;
}

} // namespace tarq

