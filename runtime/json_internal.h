#pragma once
// What the JSON sources share among themselves: the scanner, string decoding and number forms.
// Not for other areas; they include runtime/json.h.
#include "runtime/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarq {

// Why a scan gave up; turned into the description of "json: not valid JSON (...)".
enum class JsonScanError : std::uint8_t {
    None,
    EndOfText,
    ExpectedValue,
    ExpectedName,
    ExpectedColon,
    ExpectedCommaOrBracket,
    ExpectedCommaOrBrace,
    BadLiteral,
    BadNumber,
    NumberOutOfRange,
    ControlInString,
    BadEscape,
    LoneSurrogate,
    TooDeep,
    TrailingText,
    TooLong,
};

// The state of one scan.
struct JsonScanner {
    std::vector<JsonNode>* nodes = nullptr;     // filled when record_nodes
    std::vector<JsonRawItem>* members = nullptr; // the outermost container's items when record_members
    std::string_view text;
    std::size_t offset = 0;
    std::uint32_t depth = 0; // containers open around the scanned value
    bool record_nodes = false;
    bool record_members = false;
    // Where and why the scan gave up.
    std::size_t error_offset = 0;
    JsonScanError error = JsonScanError::None;
};

inline bool json_is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline std::size_t json_skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && json_is_space(text[at]))
        ++at;
    return at;
}

// Scans one value from the scanner's offset (leading whitespace skipped) and leaves the offset just
// past it; the key fields go on the value's node. False: the scan gave up (error fields say why).
// Items of the outermost container are recorded only when top_level is true.
bool json_index_scan(JsonScanner& scanner, std::uint32_t key_start, std::uint32_t key_end, std::uint8_t key_flags,
                     bool top_level);
// Scans the string whose opening quote is at the offset: 0 valid without escapes, 1 valid with, 2 invalid.
int json_scan_string(JsonScanner& scanner);

// Scans a whole text: one value and only whitespace after it.
bool json_scan_whole(JsonScanner& scanner);
// "json: not valid JSON ({what} at line L column C)" for a scan that gave up.
Text json_invalid_message(const JsonScanner& scanner);

// The calling thread's cached document of the text, or null with `error` set when it is not valid.
JsonCacheEntry* json_cache_find_or_open(std::string_view json, Text& error);

// Appends the decoded content of a quoted JSON string (the quotes included in `quoted`).
// False, with `out` partly written, when it is not a well-formed string.
bool json_decode_string(std::string_view quoted, Text& out);

// True when the number text's value lies in the finite double range.
bool json_number_in_range(std::string_view number);

// How a string literal writes control characters: \b and \f (value writer) or \u0008 and \u000c (quoting).
enum class JsonControlStyle : std::uint8_t { ShortEscapes, UnicodeEscapes };
void json_append_quoted(Text& out, std::string_view text, JsonControlStyle style);

} // namespace tarq
