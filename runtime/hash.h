#pragma once
// Digests, HMAC, secure random values and base64: the toolbox behind request signatures, content
// digests, nonces and ids. Hex output is always lower case; every digest is SHA-256.
#include "runtime/text.h"

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace tarq {

// A byte string (not necessarily UTF-8).
using Bytes = std::string;

// The 32-byte SHA-256 digest. Any thread.
Bytes sha256(std::string_view bytes);
// 64 lower-case hex characters of the text's SHA-256. Any thread.
Text sha256_hex(std::string_view text);

// HMAC-SHA256 of the message as 64 lower-case hex characters. The key is what the key text spells in
// hex, read in fixed pairs: a pair that is not two hex digits is skipped, an odd last character ignored.
// Never fails; any thread.
Text hmac_sha256_hex(std::string_view key_hex, std::string_view message);

// n bytes from the kernel's secure generator. Fails with "secure random numbers unavailable: ..."
// when the kernel cannot give them; there is no weaker fallback. Any thread.
Bytes random_bytes(std::size_t n, std::source_location loc = std::source_location::current());
// 32 lower-case hex characters of 16 random bytes; fails as random_bytes. Any thread.
Text random_hex(std::source_location loc = std::source_location::current());

// Two lower-case hex digits per byte. Any thread.
std::string hex_lower(std::string_view bytes);
// The value of one hex digit (0-9, a-f, A-F), or -1 for any other character. Any thread.
int hex_digit_value(char c);

enum class Base64 {
    Standard, // "+" and "/", "=" padding to a multiple of four
    UrlSafe,  // "-" and "_", no padding
};
// Base64 of the bytes without line breaks. Any thread.
std::string base64_encode(Base64 variant, std::string_view bytes);

} // namespace tarq
