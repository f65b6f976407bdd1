// Building JSON text: quoting strings and writing string members. Everything else is concatenated
// by the caller as it stands.
#include "runtime/json.h"

#include "runtime/json_internal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tarq {

namespace {

// The high bit of each of the eight bytes that is below 0x20, a quote or a backslash (the bit tricks
// find a byte below a bound, and a zero byte after an exclusive or). A borrow can mark bytes above a
// marked one by mistake, never below, so the lowest mark is always right.
std::uint64_t escape_marks(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t control = (word - ones * 0x20) & ~word;
    const std::uint64_t quote = ((word ^ (ones * '"')) - ones) & ~(word ^ (ones * '"'));
    const std::uint64_t backslash = ((word ^ (ones * '\\')) - ones) & ~(word ^ (ones * '\\'));
    return (control | quote | backslash) & highs;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The short escape letter of a byte that needs an escape, or 0 when it takes the \u00XX form.
char short_escape(unsigned char c, JsonControlStyle style) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\b': return style == JsonControlStyle::ShortEscapes ? 'b' : 0;
    case '\f': return style == JsonControlStyle::ShortEscapes ? 'f' : 0;
    default: return 0;
    }
}

// Calls plain(from, to) for each run of bytes that stand as they are and escape(byte) for each byte
// between them, in order.
template <typename Plain, typename Escape>
void walk_escapes(std::string_view text, Plain&& plain, Escape&& escape) {
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Source texts are long runs of plain bytes: eight at a time, then straight to the first
        // byte of a word that needs an escape.
        if (i + 8 <= text.size()) {
            const std::uint64_t marks = escape_marks(text.data() + i);
            if (marks == 0) {
                i += 8;
                continue;
            }
            i += std::size_t(std::countr_zero(marks)) / 8;
        } else if (!needs_escape(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        plain(plain_from, i);
        escape(static_cast<unsigned char>(text[i]));
        plain_from = ++i;
    }
    plain(plain_from, text.size());
}

} // namespace

void json_append_quoted(Text& out, std::string_view text, JsonControlStyle style) {
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the text and an escape every sixteen bytes or so; growing at least twofold keeps many
    // appends to one text linear.
    const std::size_t needed = out.size() + text.size() + text.size() / 16 + 2;
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    out += '"';
    walk_escapes(
        text, [&](std::size_t from, std::size_t end) { out.append(text.data() + from, end - from); },
        [&](unsigned char c) {
            if (char letter = short_escape(c, style)) {
                const char escape[] = {'\\', letter};
                out.append(escape, sizeof escape);
                return;
            }
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        });
    out += '"';
}

Text json_quote(std::string_view text) {
    Text out;
    out.reserve(text.size() + 2);
    json_append_quoted(out, text, JsonControlStyle::UnicodeEscapes);
    return out;
}

Text json_pair(std::string_view name, std::string_view value) {
    Text out;
    out.reserve(name.size() + value.size() + 5);
    json_pair_append(out, name, value);
    return out;
}

void json_pair_append(Text& out, std::string_view name, std::string_view value) {
    json_append_quoted(out, name, JsonControlStyle::UnicodeEscapes);
    out += ':';
    json_append_quoted(out, value, JsonControlStyle::UnicodeEscapes);
}

} // namespace tarq
