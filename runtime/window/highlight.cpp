// The Tarq colouring: one forward scan over the bytes, the palettes, the layout cache and the gutter.
// Sections: palettes · layout cache · gutter · hash
#include "runtime/window/highlight.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tarq {

// ---- palettes ----

Rgba code_colour(TokenClass token, bool light) {
    struct Pair {
        Rgba light, dark;
    };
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
    CodeLayout layout{.text = std::string(text), .wrap_width = wrap_width, .light = light, .sections = {}};
    Rgba colours[7];
    for (std::size_t i = 0; i < 7; ++i)
        colours[i] = code_colour(static_cast<TokenClass>(i), light);
    for (const CodeToken& t : code_tokens(text))
        layout.sections.push_back({t.begin, t.end, t.token, colours[static_cast<std::size_t>(t.token)]});
    return layout;
}

// ---- layout cache ----

CodeDisplay code_display(CodeLayout layout) {
    CodeDisplay display{.layout = std::move(layout), .lines = {}};
    const std::string& text = display.layout.text;
    const auto& sections = display.layout.sections;
    std::size_t section = 0;
    std::size_t chars = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        // Strings carried over a line break by a backslash start a line inside a section.
        while (section + 1 < sections.size() && sections[section].end <= begin)
            ++section;
        display.lines.push_back({begin, end, section, chars});
        for (std::size_t at = begin; at < end; ++at)
            chars += !utf8_is_continuation(static_cast<unsigned char>(text[at]));
        if (end == text.size())
            break;
        chars += 1; // the line break
        begin = end + 1;
    }
    return display;
}

std::shared_ptr<const CodeDisplay> CodeLayoutCache::get(std::string_view text, float wrap_width, bool light) {
    const std::uint64_t key = m_hash(text);
    if (m_display && key == m_key && std::bit_cast<std::uint32_t>(wrap_width) == std::bit_cast<std::uint32_t>(m_display->layout.wrap_width)
        && light == m_display->layout.light && text == m_display->layout.text)
        return m_display;
    m_key = key;
    m_display = std::make_shared<const CodeDisplay>(code_display(code_highlight(text, wrap_width, light)));
    return m_display;
}

std::shared_ptr<const CodeDisplay> code_layouter(std::string_view text, float wrap_width) {
    thread_local CodeLayoutCache cache;
    return cache.get(text, wrap_width, theme_light());
}

// ---- gutter ----

std::size_t code_line_count(std::string_view text) { return std::size_t(std::count(text.begin(), text.end(), '\n')) + 1; }

std::size_t gutter_digits(std::size_t line_count) {
    std::size_t digits = 1;
    for (std::size_t n = line_count; n >= 10; n /= 10)
        ++digits;
    return std::max<std::size_t>(digits, 2);
}

std::string gutter_text(std::size_t line_count, std::size_t digits) {
    std::string out;
    out.reserve(line_count * (digits + 1));
    for (std::size_t n = 1; n <= line_count; ++n) {
        std::string number = std::to_string(n);
        if (number.size() < digits)
            out.append(digits - number.size(), ' ');
        out += number;
        out += '\n';
    }
    return out;
}

// ---- hash ----

namespace {
struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ull;
    std::uint64_t v1 = 0x646f72616e646f6dull;
    std::uint64_t v2 = 0x6c7967656e657261ull;
    std::uint64_t v3 = 0x7465646279746573ull;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        m |= std::uint64_t(p[i]) << (8 * i);
    return m;
}
} // namespace

std::uint64_t code_text_hash(std::string_view text) {
    // The keys are zero, so the initial state is the constants alone.
    SipState s;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.compress(load_le(bytes + i, 8));
    // The tail of the text, the 0xFF byte after it, and the message length in the top byte.
    std::size_t tail = text.size() - whole;
    std::uint64_t last = load_le(bytes + whole, tail) | (std::uint64_t(0xFF) << (8 * tail));
    const std::uint64_t length = std::uint64_t(text.size() + 1) << 56;
    if (tail == 7) {
        s.compress(last);
        last = length;
    } else {
        last |= length;
    }
    s.compress(last);
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace tarq

