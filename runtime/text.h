#pragma once
// The runtime's text value and the operations on its contents: parts, lines, substrings, trims.
// Positions are byte offsets into the UTF-8 bytes.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// UTF-8 bytes. Values cross threads as copies only (the state store and job table copy in and out).
using Text = std::string;

// Steps through the parts of a text between non-overlapping occurrences of a separator.
// An empty separator matches at every character boundary, start and end included.
class Splitter {
public:
    Splitter(std::string_view text, std::string_view separator);
    // The next part, or nothing once the last part was handed out. Views into the text.
    std::optional<std::string_view> next();
    // The number of parts still to come; steps to the end.
    std::uint64_t count();

private:
    std::string_view m_text;
    std::string_view m_separator;
    std::size_t m_position = 0;
    bool m_finished = false;
    bool m_empty_started = false;
};

// Remembers where the parts of one line are, so repeated field access costs one split.
// The first access splits nothing beyond what it needs; from the second on, no search.
struct PartMemo {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    bool built = false;
    bool seen = false;
};

// Part number `index` (from 0) at the separator. Fails with "index I is negative" or
// "index out of bounds: the line has C fields but the index is I".
std::string_view text_part_slice(std::string_view text, std::string_view separator, std::int64_t index,
                                 std::source_location loc = std::source_location::current());
Text text_part(std::string_view text, std::string_view separator, std::int64_t index,
               std::source_location loc = std::source_location::current());
// As text_part; the memo must always be passed with the same text and separator.
Text text_part_memo(std::string_view text, std::string_view separator, PartMemo& memo, std::int64_t index,
                    std::source_location loc = std::source_location::current());
// The number of parts (at least 1).
std::uint64_t text_part_count(std::string_view text, std::string_view separator);
std::uint64_t text_part_count_memo(std::string_view text, std::string_view separator, PartMemo& memo);

// The bytes before the first occurrence of a one-byte separator, or all of them.
std::string_view text_first_part(std::string_view bytes, char separator);

// The parts at "\n"; a trailing "\n" gives a last empty line; "\r" stays in its line.
std::vector<Text> text_lines(std::string_view text);
// The texts joined with "\n" between neighbours.
Text text_join_lines(const std::vector<Text>& lines);

// Bytes from..to, clamped to the text and snapped back to character starts.
Text text_substring(std::string_view bytes, std::int64_t from, std::int64_t to);
std::string_view text_slice_bytes(std::string_view bytes, std::int64_t from, std::int64_t to);

// True when part occurs in the bytes (an empty part always does).
bool text_contains(std::string_view bytes, std::string_view part);
// The bytes with every non-overlapping occurrence of part removed, found from the left.
Text text_remove(std::string_view bytes, std::string_view part);
// The bytes with every non-overlapping occurrence of `from`, found from the left, replaced by `to`; an
// empty `from` replaces nothing.
Text text_replace(std::string_view bytes, std::string_view from, std::string_view to);
// The text without Unicode White_Space at either end.
Text text_trim(std::string_view text);

} // namespace tarq
