#pragma once
// UTF-8 helpers shared by the whole runtime: validation, lossy decoding and White_Space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarq {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool utf8_valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// Decodes the character starting at `at`; returns its code point and moves `at` past it.
// An ill-formed sequence yields U+FFFD and moves past its maximal invalid subpart.
char32_t utf8_next(std::string_view bytes, std::size_t& at);

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past U+10FFFF).
void utf8_append(std::string& out, char32_t cp);

// Unicode's White_Space property.
bool is_white_space(char32_t cp);

// The bytes without White_Space characters at either end.
std::string_view trim_white_space(std::string_view bytes);
// The bytes without White_Space characters at the end.
std::string_view trim_white_space_end(std::string_view bytes);

// True when the byte is a UTF-8 continuation byte (10xxxxxx).
inline bool utf8_is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of characters of valid UTF-8 (the bytes that are no continuation bytes).
inline std::size_t utf8_char_count(std::string_view bytes) {
    std::size_t count = 0;
    for (unsigned char byte : bytes)
        count += !utf8_is_continuation(byte);
    return count;
}

} // namespace tarq
