// Opening JSON texts: the one-pass validating scanner that fills the node table, the per-thread
// document cache, raw walks over accepted texts and member names.
// Sections: strings · numbers · the scan · opening · cache · raw walks · members
#include "runtime/json.h"

#include "runtime/failure.h"
#include "runtime/json_internal.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

namespace tarq {
namespace {

// Stores the cause for json_invalid_message and returns false, so a check can leave with a single
// return statement. The offset given is where the offending byte lies, or the text size when the
// text ran out.
bool give_up(JsonScanner& s, std::size_t at, JsonScanError why) {
    s.error_offset = at;
    s.error = why;
    return false;
}

// The string scan's answer for an invalid string.
int invalid_string(JsonScanner& s, std::size_t at, JsonScanError why) {
    give_up(s, at, why);
    return 2;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits are tested first, because the case folding below is meant for letters. Any byte that is
// not a hex digit gives -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one range test covers both cases. No
    // byte outside A-F and a-f can land in that range.
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The four hex digits at `at` as a number, or -1.
int read_hex4(std::string_view text, std::size_t at) {
    // Fewer than four bytes left counts as a bad escape, the same as a wrong digit.
    if (at + 4 > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// ---- strings ----

// Marks the bytes of a word that are '"', '\\' or below 0x20, lowest byte first. A flag can be wrong
// only above a true one (borrows run upwards), so the lowest flag is always exact.
inline std::uint64_t special_bytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // XOR turns each byte equal to the wanted character into zero. Subtracting one from a zero
    // byte borrows and sets its top bit, and the `& ~` term drops bytes whose top bit was already
    // set.
    std::uint64_t quote = word ^ (ones * '"');
    std::uint64_t backslash = word ^ (ones * '\\');
    std::uint64_t is_quote = (quote - ones) & ~quote;
    std::uint64_t is_backslash = (backslash - ones) & ~backslash;
    // Subtracting 0x20 sets the top bit of smaller bytes: a newline 0x0A becomes 0xEA. Bytes from
    // 0x80 up, as in multi-byte UTF-8, are masked out by `~word` and so pass as ordinary
    // characters.
    std::uint64_t is_control = (word - ones * 0x20) & ~word;
    return (is_quote | is_backslash | is_control) & highs;
}

// The string scan with the offset in a local; `at` is at the opening quote and ends past the closing one.
inline int scan_string_at(JsonScanner& s, std::size_t& at) {
    const char* p = s.text.data();
    const std::size_t n = s.text.size();
    std::size_t pos = at + 1;
    int escaped = 0;
    for (;;) {
        // The eight-byte steps need the lowest address in the lowest bits, so that the lowest flag
        // is the first special byte. On other byte orders the byte loop below does all the work.
        if constexpr (std::endian::native == std::endian::little) {
            while (pos + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + pos, 8);
                if (std::uint64_t marks = special_bytes(word)) {
                    // The flag of byte k is bit 8k+7, so dividing by 8 gives the byte: a quote in
                    // byte 2 sets bit 23, and 23 >> 3 is 2.
                    pos += static_cast<std::size_t>(std::countr_zero(marks)) >> 3;
                    goto special;
                }
                pos += 8;
            }
        }
        // Handles the last bytes, fewer than eight, that the word loop must not load because it
        // would read past the text.
        while (pos < n) {
            unsigned char c = static_cast<unsigned char>(p[pos]);
            if (c == '"' || c == '\\' || c < 0x20)
                goto special;
            ++pos;
        }
        return invalid_string(s, n, JsonScanError::EndOfText);
    special:
        unsigned char c = static_cast<unsigned char>(p[pos]);
        if (c == '"') {
            at = pos + 1;
            return escaped;
        }
        if (c < 0x20)
            return invalid_string(s, pos, JsonScanError::ControlInString);
        escaped = 1;
        // A backslash as the last byte is reported as the end of the text, since no escape letter
        // follows it.
        if (pos + 1 >= n)
            return invalid_string(s, n, JsonScanError::EndOfText);
        switch (p[pos + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            pos += 2;
            continue;
        case 'u': {
            int unit = read_hex4(s.text, pos + 2);
            if (unit < 0)
                return invalid_string(s, pos, JsonScanError::BadEscape);
            // A low surrogate is accepted as the second half of a pair, which the next branch
            // consumes; met here it has no high one before it.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return invalid_string(s, pos, JsonScanError::LoneSurrogate);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // The escape at pos is six bytes long, so its partner's backslash is at pos + 6,
                // its 'u' at pos + 7 and its digits from pos + 8. A missing or malformed partner
                // gives -1, which fails the range test below like any wrong unit.
                int low = pos + 7 < n && p[pos + 6] == '\\' && p[pos + 7] == 'u' ? read_hex4(s.text, pos + 8) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return invalid_string(s, pos, JsonScanError::LoneSurrogate);
                // A pair moves on by twelve bytes in total: six here and six below.
                pos += 6;
            }
            pos += 6;
            continue;
        }
        default:
            return invalid_string(s, pos, JsonScanError::BadEscape);
        }
    }
}

// ---- numbers ----

// The decimal exponent of the first significant digit, saturated; only its sign matters to callers.
std::int64_t leading_exponent(std::string_view number) {
    // The number must be non-empty, as its first byte is read unchecked. Its grammar is taken as
    // given, because the callers' scan has already accepted it.
    std::size_t i = number[0] == '-' ? 1 : 0;
    std::int64_t position = 0; // exponent of the digit at i
    std::size_t integer_digits = 0;
    while (i + integer_digits < number.size() && is_digit(number[i + integer_digits]))
        ++integer_digits;
    std::optional<std::int64_t> first;
    // In "1200" the digit 1 is at k = 0 of four digits, so its exponent is 3. In "0.00123" the
    // integer part has no significant digit, and the fraction loop below finds the 1 at exponent
    // -3.
    for (std::size_t k = 0; k < integer_digits; ++k)
        if (!first && number[i + k] != '0')
            first = static_cast<std::int64_t>(integer_digits - k - 1);
    i += integer_digits;
    if (i < number.size() && number[i] == '.') {
        ++i;
        for (position = -1; i < number.size() && is_digit(number[i]); ++i, --position)
            if (!first && number[i] != '0')
                first = position;
    }
    if (!first)
        return 0;
    std::int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        // Capping at every step keeps the product far inside 64 bits however many exponent digits
        // the text has; the sign of the sum still comes out right for exponents of ordinary
        // length.
        for (; i < number.size() && is_digit(number[i]); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    return *first + exponent;
}

// The caller must have seen '-' or a digit at `at`, since that byte is read without a bounds
// check. `at` moves only on success. The scan stops at the first byte that cannot continue the
// number, so "01" yields "0" and the caller then rejects the 1 as a missing separator or trailing
// text.
inline bool scan_number_at(JsonScanner& s, std::size_t& at) {
    const char* p = s.text.data();
    const std::size_t n = s.text.size();
    const std::size_t begin = at;
    std::size_t pos = at;
    // One digit or more, as a fraction and an exponent need.
    auto digit_run = [&] {
        if (pos >= n)
            return give_up(s, n, JsonScanError::EndOfText);
        if (!is_digit(p[pos]))
            return give_up(s, pos, JsonScanError::BadNumber);
        while (pos < n && is_digit(p[pos]))
            ++pos;
        return true;
    };
    if (p[pos] == '-')
        ++pos;
    if (pos < n && p[pos] == '0')
        ++pos; // a leading zero ends the integer part
    else if (!digit_run())
        return false;
    bool check_range = false;
    if (pos < n && p[pos] == '.') {
        ++pos;
        if (!digit_run())
            return false;
    }
    if (pos < n && (p[pos] == 'e' || p[pos] == 'E')) {
        ++pos;
        if (pos < n && (p[pos] == '+' || p[pos] == '-'))
            ++pos;
        if (!digit_run())
            return false;
        // Even a short number can leave the range of a double once it has an exponent, as 1e400
        // does, so length alone cannot decide here.
        check_range = true;
    }
    // Without an exponent, 300 digits always fit a double; longer or exponent forms are checked.
    if ((check_range || pos - begin > 300) && !json_number_in_range(s.text.substr(begin, pos - begin)))
        return give_up(s, begin, JsonScanError::NumberOutOfRange);
    at = pos;
    return true;
}

// ---- the scan ----

// One value, iteratively: open containers live on a fixed stack, so outside input cannot make the
// scan recurse. The node and member recording are compile-time choices to keep the loop tight.
template <bool RecordNodes, bool RecordMembers>
bool scan_value(JsonScanner& s, std::uint32_t key_start, std::uint32_t key_end, std::uint8_t key_flags,
                bool top_level) {
    // What must survive while a container's children are scanned. The key fields are saved because
    // the children overwrite the working copies, and the node is kept as an index because the
    // table may reallocate as it grows.
    struct Frame {
        std::uint32_t node;
        std::uint32_t count;
        std::uint32_t key_start;
        std::uint32_t key_end;
        std::uint32_t start;
        std::uint8_t key_flags;
        bool object;
    };
    Frame stack[json_max_depth];
    std::uint32_t depth = 0;
    const char* p = s.text.data();
    const std::size_t n = s.text.size();
    // The position is kept in a local and written back to s.offset when the value is complete, so
    // a failed scan leaves s.offset where it was.
    std::size_t pos = s.offset;
    std::vector<JsonNode>& nodes = *s.nodes;
    std::vector<JsonRawItem>& members = *s.members;

    for (;;) {
        // A value, with the key fields of the member it belongs to.
        pos = json_skip_space(s.text, pos);
        if (pos >= n)
            return give_up(s, n, JsonScanError::EndOfText);
        // The narrowing relies on the size limit checked in json_scan_whole; node offsets are 32
        // bits wide.
        const std::uint32_t start = static_cast<std::uint32_t>(pos);
        std::uint32_t node = 0;
        // The node is added before its contents, so a container precedes its children in the table
        // and its first child, if any, has the next index. The end, next and kind are filled in
        // once the value is complete.
        if constexpr (RecordNodes) {
            node = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(JsonNode{start, 0, key_start, key_end, 0, 0, 0});
        }
        std::uint8_t code;
        switch (p[pos]) {
        case '"': {
            int result = scan_string_at(s, pos);
            if (result == 2)
                return false;
            // For a string the kind holds no more than the flag for escapes in its value, combined
            // below with the flag for escapes in its name.
            code = result ? json_value_escaped : 0;
            break;
        }
        case 't':
        case 'n':
            // The length test comes first so that memcmp stays inside the text. A cut-off "tru" is
            // therefore a bad literal, not an unexpected end.
            if (n - pos < 4 || std::memcmp(p + pos, p[pos] == 't' ? "true" : "null", 4) != 0)
                return give_up(s, pos, JsonScanError::BadLiteral);
            code = static_cast<std::uint8_t>(p[pos] == 't' ? JsonCode::True : JsonCode::Null);
            pos += 4;
            break;
        case 'f':
            if (n - pos < 5 || std::memcmp(p + pos, "false", 5) != 0)
                return give_up(s, pos, JsonScanError::BadLiteral);
            code = static_cast<std::uint8_t>(JsonCode::False);
            pos += 5;
            break;
        case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            if (!scan_number_at(s, pos))
                return false;
            code = static_cast<std::uint8_t>(JsonCode::Number);
            break;
        case '[':
        case '{': {
            const bool object = p[pos] == '{';
            // The depth already counted in the scanner is added to the local one. This check also
            // keeps the push below inside the fixed stack, so it must stay ahead of it.
            if (s.depth + depth >= json_max_depth)
                return give_up(s, pos, JsonScanError::TooDeep);
            pos = json_skip_space(s.text, pos + 1);
            if (pos < n && p[pos] == (object ? '}' : ']')) {
                ++pos;
                code = static_cast<std::uint8_t>(object ? JsonCode::Object : JsonCode::Array);
                break; // an empty container completes like a scalar
            }
            // If the text ended right after the bracket, the frame is still pushed and the next
            // step reports the end of the text.
            stack[depth++] = Frame{node, 0, key_start, key_end, start, key_flags, object};
            if (!object) {
                // Array elements have no name, so the name of the array itself must not leak into
                // their nodes.
                key_start = key_end = 0;
                key_flags = 0;
                continue;
            }
            goto member_name;
        }
        default:
            return give_up(s, pos, JsonScanError::ExpectedValue);
        }
        // A scalar or an empty container is complete.
        if constexpr (RecordNodes) {
            // Looked up by index at this point, after the push that could have moved the table.
            JsonNode& done = nodes[node];
            done.end = static_cast<std::uint32_t>(pos);
            done.next = static_cast<std::uint32_t>(nodes.size());
            done.kind = code | key_flags;
        }
        // Depth 1 means that exactly the outermost container is open, so its direct children are
        // recorded and deeper values are not. A scalar at the top has depth 0 and records nothing.
        if constexpr (RecordMembers)
            if (top_level && depth == 1)
                members.push_back(JsonRawItem{key_start, key_end, start, pos});

    after_value:
        // The value just finished belongs to the innermost open container, if any.
        if (depth == 0) {
            s.offset = pos;
            return true;
        }
        {
            Frame& frame = stack[depth - 1];
            // Counted when a child is finished, not at the comma, so [1,2] gives 2. Empty
            // containers never get here with a frame of their own and keep the count 0 from their
            // creation.
            ++frame.count;
            pos = json_skip_space(s.text, pos);
            if (pos >= n)
                return give_up(s, n, JsonScanError::EndOfText);
            if (p[pos] == ',') {
                // After a comma another element or name is required: "[1,]" fails with
                // ExpectedValue at the bracket and an object's trailing comma with ExpectedName.
                ++pos;
                if (!frame.object) {
                    key_start = key_end = 0;
                    key_flags = 0;
                    continue;
                }
                goto member_name;
            }
            if (p[pos] != (frame.object ? '}' : ']'))
                return give_up(s, pos,
                               frame.object ? JsonScanError::ExpectedCommaOrBrace
                                            : JsonScanError::ExpectedCommaOrBracket);
            ++pos;
            // The depth drops before the jump back to after_value, so the closed container is now
            // treated as a finished child of its parent. A run such as "]]]" is handled by
            // repeating this step. The frame stays readable because nothing is pushed in between.
            --depth;
            if constexpr (RecordNodes) {
                JsonNode& done = nodes[frame.node];
                done.end = static_cast<std::uint32_t>(pos);
                // All descendants are in the table by now, so its size is the index just past this
                // subtree. In [1,[2],3] the nodes are the outer array 0, 1 at index 1, the inner
                // array 2, its 2 at index 3, and 3 at index 4; the inner array's next is 4, which
                // skips its content.
                done.next = static_cast<std::uint32_t>(nodes.size());
                done.count = frame.count;
                done.kind = static_cast<std::uint8_t>(frame.object ? JsonCode::Object : JsonCode::Array)
                            | frame.key_flags;
            }
            if constexpr (RecordMembers)
                if (top_level && depth == 1)
                    members.push_back(JsonRawItem{frame.key_start, frame.key_end, frame.start, pos});
            goto after_value;
        }

    member_name:
        pos = json_skip_space(s.text, pos);
        if (pos >= n)
            return give_up(s, n, JsonScanError::EndOfText);
        if (p[pos] != '"')
            return give_up(s, pos, JsonScanError::ExpectedName);
        // The recorded name span includes both quotes; json_member_name strips them and relies on
        // that.
        key_start = static_cast<std::uint32_t>(pos);
        {
            int result = scan_string_at(s, pos);
            if (result == 2)
                return false;
            key_flags = result ? json_name_escaped : 0;
        }
        key_end = static_cast<std::uint32_t>(pos);
        pos = json_skip_space(s.text, pos);
        if (pos >= n)
            return give_up(s, n, JsonScanError::EndOfText);
        if (p[pos] != ':')
            return give_up(s, pos, JsonScanError::ExpectedColon);
        ++pos;
    }
}

// The depth and length limits appear here as plain digits, so a change to json_max_depth or
// json_max_bytes has to be repeated in these messages.
std::string_view describe(JsonScanError error) {
    switch (error) {
    case JsonScanError::None: break;
    case JsonScanError::EndOfText: return "unexpected end of the text";
    case JsonScanError::ExpectedValue: return "expected a value";
    case JsonScanError::ExpectedName: return "expected a member name in double quotes";
    case JsonScanError::ExpectedColon: return "expected ':' after a member name";
    case JsonScanError::ExpectedCommaOrBracket: return "expected ',' or ']'";
    case JsonScanError::ExpectedCommaOrBrace: return "expected ',' or '}'";
    case JsonScanError::BadLiteral: return "expected true, false or null";
    case JsonScanError::BadNumber: return "malformed number";
    case JsonScanError::NumberOutOfRange: return "number out of range";
    case JsonScanError::ControlInString: return "control character in a string";
    case JsonScanError::BadEscape: return "invalid escape in a string";
    case JsonScanError::LoneSurrogate: return "unpaired surrogate in a \\u escape";
    case JsonScanError::TooDeep: return "more than 128 nested containers";
    case JsonScanError::TrailingText: return "text after the value";
    case JsonScanError::TooLong: return "text longer than 4294967294 bytes";
    }
    return "not valid";
}

} // namespace

// The scanner's offset must be at an opening quote. It moves past the closing one on success and
// stays put on failure; the results are those of scan_string_at.
int json_scan_string(JsonScanner& scanner) { return scan_string_at(scanner, scanner.offset); }

// Scans one value from the scanner's offset and picks the template instance that matches the two
// recording flags. The key arguments become the name fields of that value, so a caller that has
// already read a member name can pass its span.
bool json_index_scan(JsonScanner& scanner, std::uint32_t key_start, std::uint32_t key_end, std::uint8_t key_flags,
                     bool top_level) {
    // The unused outputs still need a target: the templates never touch them.
    std::vector<JsonNode> no_nodes;
    std::vector<JsonRawItem> no_members;
    if (!scanner.record_nodes)
        scanner.nodes = &no_nodes;
    if (!scanner.record_members)
        scanner.members = &no_members;
    bool ok;
    if (scanner.record_nodes)
        ok = scanner.record_members ? scan_value<true, true>(scanner, key_start, key_end, key_flags, top_level)
                                    : scan_value<true, false>(scanner, key_start, key_end, key_flags, top_level);
    else
        ok = scanner.record_members ? scan_value<false, true>(scanner, key_start, key_end, key_flags, top_level)
                                    : scan_value<false, false>(scanner, key_start, key_end, key_flags, top_level);
    if (!scanner.record_nodes)
        scanner.nodes = nullptr;
    if (!scanner.record_members)
        scanner.members = nullptr;
    return ok;
}

// Accepts exactly one value with optional space around it. The size is checked before scanning
// because the scan narrows offsets to 32 bits.
bool json_scan_whole(JsonScanner& scanner) {
    if (scanner.text.size() > json_max_bytes)
        return give_up(scanner, 0, JsonScanError::TooLong);
    if (!json_index_scan(scanner, 0, 0, 0, true))
        return false;
    std::size_t after = json_skip_space(scanner.text, scanner.offset);
    if (after != scanner.text.size())
        return give_up(scanner, after, JsonScanError::TrailingText);
    return true;
}

bool json_number_in_range(std::string_view number) {
    double value;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // For 1e400 the leading exponent is 400, so the number is rejected. For 1e-400 it is -400, so
    // the number is accepted although it is too small for a double.
    if (ec == std::errc())
        return true;
    // Out of range is either overflow (rejected) or underflow to zero (accepted): the side tells which.
    return ec == std::errc::result_out_of_range && leading_exponent(number) < 0;
}

// ---- opening ----

Text json_invalid_message(const JsonScanner& scanner) {
    std::string_view text = scanner.text;
    std::size_t line = 1, column = 0;
    if (scanner.error != JsonScanError::TooLong && json_skip_space(text, 0) < text.size()) {
        std::size_t at = std::min(scanner.error_offset, text.size());
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at; ++i)
            if (text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        // Columns count bytes from 1 up to the offending byte; at the end of the text, the bytes of the line.
        column = at - line_start + (at < text.size() ? 1 : 0);
    }
    Text message = "json: not valid JSON (";
    message += describe(scanner.error);
    message += " at line " + std::to_string(line) + " column " + std::to_string(column) + ")";
    return message;
}

// Takes the storage by value so that a caller can hand over an old table and have its capacity
// reused. The nodes hold offsets and no characters, so the text must be kept alongside the
// document. On failure the document carries the error and no nodes.
JsonDoc json_open(std::string_view text, std::vector<JsonNode> storage) {
    JsonDoc doc;
    storage.clear();
    // Reserves one node per 16 bytes, so a text of 1600 bytes starts with room for 100 nodes. This
    // is an estimate, and denser texts grow the table further.
    if (storage.capacity() < text.size() / 16)
        storage.reserve(text.size() / 16);
    JsonScanner scanner;
    scanner.text = text;
    scanner.nodes = &storage;
    scanner.record_nodes = true;
    if (json_scan_whole(scanner))
        doc.nodes = std::move(storage);
    else
        doc.error = json_invalid_message(scanner);
    return doc;
}

// ---- cache ----

namespace {

constexpr std::size_t s_cache_size = 4;
// The cache holds at most one text above this length, since storing such a text first drops the
// others.
constexpr std::size_t s_large_text = 1'048'576;

// Most recently used first. Entries are held by pointer so a reference handed out stays put while
// the list is reordered.
thread_local std::vector<std::unique_ptr<JsonCacheEntry>> s_cache;

} // namespace

// Returns null and sets the error for an invalid text; failures are not cached, so the same text
// is scanned again next time. The entry belongs to the calling thread's cache, and the pointer
// lasts until that entry is evicted or the cache is cleared.
JsonCacheEntry* json_cache_find_or_open(std::string_view json, Text& error) {
    // Text is a plain string, so there is no storage identity to trust: entries match by bytes.
    for (std::size_t i = 0; i < s_cache.size(); ++i) {
        const Text& key = s_cache[i]->text;
        if (key.size() == json.size() && std::memcmp(key.data(), json.data(), json.size()) == 0) {
            // Moves the hit to the front and shifts the ones before it back by one: with A, B, C,
            // D and a hit on C the order becomes C, A, B, D.
            std::rotate(s_cache.begin(), s_cache.begin() + static_cast<std::ptrdiff_t>(i),
                        s_cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return s_cache.front().get();
        }
    }
    // A full cache gives up its least recently used entry first; its node table is reused.
    std::vector<JsonNode> storage;
    // The table is moved out before the entry is destroyed. As this happens before the new text is
    // scanned, a full cache loses an entry even when that text turns out to be invalid.
    if (s_cache.size() == s_cache_size) {
        storage = std::move(s_cache.back()->doc.nodes);
        s_cache.pop_back();
    }
    JsonDoc doc = json_open(json, std::move(storage));
    if (!doc.valid()) {
        error = std::move(doc.error);
        return nullptr;
    }
    if (json.size() > s_large_text)
        std::erase_if(s_cache, [](const auto& entry) { return entry->text.size() > s_large_text; });
    auto entry = std::make_unique<JsonCacheEntry>();
    // The entry owns a copy of the text, so the node offsets stay usable after the caller's buffer
    // is gone.
    entry->text = Text(json);
    entry->doc = std::move(doc);
    s_cache.insert(s_cache.begin(), std::move(entry));
    return s_cache.front().get();
}

// The reference has the same lifetime as the pointer from json_cache_find_or_open: opening further
// texts can evict the entry behind it.
JsonCacheEntry& json_doc_for(std::string_view json, std::source_location loc) {
    Text error;
    if (JsonCacheEntry* entry = json_cache_find_or_open(json, error))
        return *entry;
    fail(std::move(error), loc);
}

// Returns copies, most recently used first, without changing that order.
std::vector<Text> json_cache_texts() {
    std::vector<Text> texts;
    for (const auto& entry : s_cache)
        texts.push_back(entry->text);
    return texts;
}

// Affects the calling thread alone and ends the life of every entry pointer and reference taken
// from its cache.
void json_cache_clear() { s_cache.clear(); }

// A valid text stays in the cache, so a following json_doc_for on the same bytes finds it without
// a second scan.
bool json_valid(std::string_view json) {
    Text error;
    return json_cache_find_or_open(json, error) != nullptr;
}

// ---- raw walks ----

std::size_t json_skip_value(std::string_view text, std::size_t offset) {
    // Relies on the text having been accepted: brackets are counted without checking that their
    // kinds match, and literals are not verified. If the value does not end, the result is the
    // size of the text.
    const std::size_t n = text.size();
    auto skip_string = [&](std::size_t at) { // at the opening quote; returns past the closing one
        for (++at; at < n; ++at) {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return at + 1;
        }
        return n;
    };
    if (offset >= n)
        return n;
    char c = text[offset];
    if (c == '"')
        return skip_string(offset);
    if (c == '[' || c == '{') {
        std::size_t depth = 0;
        for (std::size_t at = offset; at < n;) {
            char b = text[at];
            // Strings are skipped whole because brackets inside them must not count, as in ["]"].
            if (b == '"') {
                at = skip_string(at);
                continue;
            }
            if (b == '[' || b == '{')
                ++depth;
            else if ((b == ']' || b == '}') && --depth == 0)
                return at + 1;
            ++at;
        }
        return n;
    }
    // A number or literal has no closing mark, so it runs up to the next space, comma or closing
    // bracket.
    std::size_t at = offset;
    while (at < n && !json_is_space(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}')
        ++at;
    return at;
}

// A list left in the memo is moved out and serves one call; later calls walk the text again from
// the memo's offset. That offset must be at the opening bracket, and a scalar or an empty
// container gives no items.
std::vector<JsonRawItem> json_raw_items(std::string_view text, JsonRawMemo& memo) {
    if (memo.items) {
        std::vector<JsonRawItem> items = std::move(*memo.items);
        memo.items.reset();
        return items;
    }
    std::vector<JsonRawItem> items;
    std::size_t at = memo.offset;
    if (at >= text.size() || (text[at] != '[' && text[at] != '{'))
        return items;
    const bool object = text[at] == '{';
    at = json_skip_space(text, at + 1);
    if (at < text.size() && text[at] == (object ? '}' : ']'))
        return items;
    while (at < text.size()) {
        JsonRawItem item;
        if (object) {
            if (text[at] != '"')
                break;
            item.key_start = at;
            item.key_end = json_skip_value(text, at);
            at = json_skip_space(text, item.key_end);
            if (at >= text.size() || text[at] != ':')
                break;
            at = json_skip_space(text, at + 1);
        }
        item.value_start = at;
        item.value_end = json_skip_value(text, at);
        items.push_back(item);
        // The walk goes on only past a comma, so the closing bracket ends it. Each pass records
        // the value's span without looking into nested containers.
        at = json_skip_space(text, static_cast<std::size_t>(item.value_end));
        if (at >= text.size() || text[at] != ',')
            break;
        at = json_skip_space(text, at + 1);
    }
    return items;
}

// ---- members ----

bool json_decode_string(std::string_view quoted, Text& out) {
    // Takes the string with its quotes and appends to `out` without clearing it. When an escape is
    // invalid, `out` keeps what was decoded before it, so a caller must not use it after false.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t backslash = body.find('\\', at);
        if (backslash == std::string_view::npos)
            backslash = body.size();
        out.append(body.substr(at, backslash - at));
        if (backslash == body.size())
            break;
        // The body ends in a bare backslash when the final quote was itself escaped, so the string
        // was not really closed.
        if (backslash + 1 >= body.size())
            return false;
        char e = body[backslash + 1];
        at = backslash + 2;
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            int unit = read_hex4(body, at);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return false;
            at += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                int low = at + 1 < body.size() && body[at] == '\\' && body[at + 1] == 'u' ? read_hex4(body, at + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                at += 6;
                // The high unit gives the upper ten bits and the low unit the lower ten. For D83D
                // and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            }
            utf8_append(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

Text json_member_name(std::string_view text, const JsonNode& node) {
    // Array elements and an unnamed top value have a key span of 0 to 0 and leave here with an
    // empty name. A member named "" has a span of two bytes, passes this test and also yields an
    // empty text, so the result alone cannot tell them apart.
    if (node.key_end < node.key_start + 2 || node.key_end > text.size())
        return {};
    // Without escapes the bytes between the quotes are the name itself, so decoding is skipped.
    if (!(node.kind & json_name_escaped))
        return Text(text.substr(node.key_start + 1, node.key_end - node.key_start - 2));
    Text name;
    if (!json_decode_string(text.substr(node.key_start, node.key_end - node.key_start), name))
        return {};
    return name;
}

// The iterator keeps a pointer to the document and a view of the text, so both must outlive it and
// stay unchanged. An index that is out of range or not an object leaves its bounds at their
// defaults.
JsonMemberIter json_members(const JsonDoc& doc, std::string_view text, std::uint32_t object) {
    JsonMemberIter it;
    it.doc = &doc;
    it.text = text;
    if (object < doc.nodes.size() && doc.nodes[object].code() == JsonCode::Object) {
        // The first member directly follows its object in the table, and the object's next lies
        // just past the last one. For an empty object both are the same index, so the walk ends at
        // once.
        it.current = object + 1;
        it.end = doc.nodes[object].next;
    }
    return it;
}

std::optional<std::pair<Text, std::uint32_t>> json_members_next(JsonMemberIter& it) {
    if (it.current >= it.end)
        return std::nullopt;
    std::uint32_t node = it.current;
    // Jumps over the whole subtree of the member: in {"a":[1,2],"b":3} the walk goes from node 1
    // to node 4 and then stops at 5. Names are not compared, so duplicates come out one by one in
    // text order.
    it.current = it.doc->nodes[node].next;
    return std::pair{json_member_name(it.text, it.doc->nodes[node]), node};
}

std::optional<Text> json_keys_next(JsonMemberIter& it) {
    if (auto member = json_members_next(it))
        return std::move(member->first);
    return std::nullopt;
}

} // namespace tarq
