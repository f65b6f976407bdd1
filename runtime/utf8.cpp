// UTF-8 decoding after the Unicode "maximal subpart" rule, so lossy output matches other decoders.
#include "runtime/utf8.h"

#include <cstdint>
#include <cstring>

namespace tarq {

// One decoder, utf8_next, serves validation, repair and trimming. It needs `at` to be inside the
// bytes and moves it forward by at least one on each path, which is what lets the callers' loops
// end. Since it reports bad input as U+FFFD, utf8_valid has to tell that apart from a real U+FFFD
// in the text. utf8_lossy validates first and rebuilds the text only when that fails, and the trim
// functions return views into the caller's bytes, which must outlive them.
char32_t utf8_next(std::string_view bytes, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // Lead bytes C0 and C1 could only start overlong forms and F5 upwards only values past
    // U+10FFFF, so these fall through to the last branch along with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one allowed.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++at;
        return 0xFFFD;
    }
    std::size_t i = at + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= bytes.size()) {
            at = i;
            return 0xFFFD;
        }
        unsigned char b = byte(i);
        unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
        // The offending byte is not consumed, so it starts the next character: E2 82 41 gives one
        // U+FFFD and then "A".
        if (b < min || b > max) {
            at = i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    at = i;
    return cp;
}

bool utf8_valid(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Runs of ASCII go eight bytes at a time.
        for (std::uint64_t word; at + 8 <= bytes.size(); at += 8) {
            // Copying avoids an unaligned read, and the mask tests the top bit of all eight bytes,
            // so byte order does not matter.
            std::memcpy(&word, bytes.data() + at, 8);
            if (word & 0x8080808080808080ull)
                break;
        }
        if (at >= bytes.size())
            break;
        // Reached with a non-ASCII byte in the next eight or with fewer than eight left; single
        // steps then lead up to that byte or the end.
        unsigned char b = static_cast<unsigned char>(bytes[at]);
        if (b < 0x80) {
            ++at;
            continue;
        }
        std::size_t start = at;
        char32_t cp = utf8_next(bytes, at);
        // A real U+FFFD in the text is three bytes EF BF BD; a replacement for bad input is not.
        if (cp == 0xFFFD && !(at - start == 3 && static_cast<unsigned char>(bytes[start]) == 0xEF
                              && static_cast<unsigned char>(bytes[start + 1]) == 0xBF
                              && static_cast<unsigned char>(bytes[start + 2]) == 0xBD))
            return false;
    }
    return true;
}

void utf8_append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 splits into 3 and 0x29, giving C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    if (utf8_valid(bytes))
        return std::string(bytes);
    std::string out;
    // A replacement takes three bytes where the bad input may be only one, so the result can
    // outgrow the input.
    out.reserve(bytes.size() + 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t start = at;
        char32_t cp = utf8_next(bytes, at);
        // A real U+FFFD takes this branch too and comes out as the same three bytes.
        if (cp == 0xFFFD)
            utf8_append(out, cp);
        else
            out.append(bytes.substr(start, at - start));
    }
    return out;
}

bool is_white_space(char32_t cp) {
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view bytes) {
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t next = begin;
        if (!is_white_space(utf8_next(bytes, next)))
            break;
        // Moves only once the character is known to be white space; ill-formed bytes decode to
        // U+FFFD and so end the trimming.
        begin = next;
    }
    return trim_white_space_end(bytes.substr(begin));
}

std::string_view trim_white_space_end(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && utf8_is_continuation(static_cast<unsigned char>(bytes[start])))
            --start;
        std::size_t probe = start;
        char32_t cp = utf8_next(bytes, probe);
        // The character must end exactly at `end`. For the bytes 20 80 the walk back reaches the
        // blank, but decoding it stops one byte short, so the stray 80 and the blank both stay.
        if (probe != end || !is_white_space(cp))
            break;
        end = start;
    }
    return bytes.substr(0, end);
}

} // namespace tarq
