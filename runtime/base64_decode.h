#pragma once
// Strict decoding of standard base64 ("+" and "/", "=" fill required), with error texts that
// name the first fault found.
#include <string>
#include <string_view>

namespace tarq {

struct Base64Decoded {
    std::string bytes;
    std::string error;   // empty when the text decoded
};

// Decodes the whole text; nothing is trimmed. The error is one of "Invalid symbol B, offset O.",
// "Invalid input length: N", "Invalid padding" or "Invalid last symbol B, offset O." (B a byte
// value, O a byte offset, both decimal). The empty text decodes to no bytes. Any thread.
Base64Decoded base64_decode_strict(std::string_view text);

} // namespace tarq
