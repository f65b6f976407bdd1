// Text operations: splitting, parts with their memo, lines, substrings, containment, removal, trims.
#include "runtime/text.h"

#include "runtime/failure.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarq {

// Text is cut up here without copying: one forward scanner hands out views into the caller's
// bytes, and field access, counting and line splitting are all loops over it. The memo functions
// store the scanner's results as byte ranges, so later lookups on the same line need no search.
// Slicing, searching, removal and replacement work on the bytes directly. Views returned from here
// stay valid only as long as the text they were cut from, while functions returning Text give a
// copy.
Splitter::Splitter(std::string_view text, std::string_view separator) : m_text(text), m_separator(separator) {}

std::optional<std::string_view> Splitter::next() {
    if (m_finished)
        return std::nullopt;
    // For "ab" this branch gives "", "a", "b", "", so the count is 4; an empty text still gives 2
    // parts.
    if (m_separator.empty()) {
        // Parts between every character boundary: "", each character, "".
        if (!m_empty_started) {
            m_empty_started = true;
            if (m_text.empty())
                m_position = 0;
            return m_text.substr(0, 0);
        }
        if (m_position >= m_text.size()) {
            m_finished = true;
            // An empty view at the end of the text, not a default one, because build_memo
            // subtracts data pointers to get offsets.
            return m_text.substr(m_text.size(), 0);
        }
        std::size_t start = m_position;
        std::size_t end = start + 1;
        // Continuation bytes stay with the byte before them, so a multi-byte character is one
        // part. Since end starts at start + 1, malformed bytes still move the scan forward.
        while (end < m_text.size() && utf8_is_continuation(static_cast<unsigned char>(m_text[end])))
            ++end;
        m_position = end;
        return m_text.substr(start, end - start);
    }
    std::string_view rest = m_text.substr(m_position);
    std::size_t found = std::string_view::npos;
    if (m_separator.size() == 1) {
        const void* hit = std::memchr(rest.data(), m_separator[0], rest.size());
        if (hit)
            found = static_cast<const char*>(hit) - rest.data();
    } else if (rest.size() >= m_separator.size()) {
        auto it = std::search(rest.begin(), rest.end(),
                              std::boyer_moore_horspool_searcher(m_separator.begin(), m_separator.end()));
        if (it != rest.end())
            found = static_cast<std::size_t>(it - rest.begin());
    }
    // What follows the last separator is a part even when empty: "a," gives "a" and then "".
    if (found == std::string_view::npos) {
        m_finished = true;
        return rest;
    }
    // Resuming after the whole separator keeps matches from overlapping: "aaa" split at "aa" gives
    // "" and then "a".
    m_position += found + m_separator.size();
    return rest.substr(0, found);
}

std::uint64_t Splitter::count() {
    std::uint64_t n = 0;
    while (next())
        ++n;
    return n;
}

namespace {
// The caller's loc is passed down to here, so the failure carries the position of the field access
// rather than of this helper.
[[noreturn]] void fail_negative(std::int64_t index, std::source_location loc) {
    fail("index " + std::to_string(index) + " is negative", loc);
}

[[noreturn]] void fail_out_of_bounds(std::uint64_t count, std::int64_t index, std::source_location loc) {
    fail("index out of bounds: the line has " + std::to_string(count) + " fields but the index is "
             + std::to_string(index),
         loc);
}

// Stores half-open byte offsets instead of views: "a,bc" at "," becomes {0,1} and {2,4}.
void build_memo(PartMemo& memo, std::string_view text, std::string_view separator) {
    memo.ranges.clear();
    memo.ranges.reserve(4);
    Splitter splitter(text, separator);
    while (auto part = splitter.next()) {
        std::size_t start = static_cast<std::size_t>(part->data() - text.data());
        memo.ranges.emplace_back(start, start + part->size());
    }
    memo.built = true;
}
} // namespace

std::string_view text_part_slice(std::string_view text, std::string_view separator, std::int64_t index,
                                 std::source_location loc) {
    if (index < 0)
        fail_negative(index, loc);
    Splitter splitter(text, separator);
    for (std::int64_t k = 0;; ++k) {
        auto part = splitter.next();
        // The splitter is used up by now, so the total for the message comes from a fresh pass,
        // made only on failure.
        if (!part)
            fail_out_of_bounds(text_part_count(text, separator), index, loc);
        if (k == index)
            return *part;
    }
}

Text text_part(std::string_view text, std::string_view separator, std::int64_t index, std::source_location loc) {
    return Text(text_part_slice(text, separator, index, loc));
}

// The first access only sets seen and searches directly, the second builds the ranges, and later
// ones just index them. text_part_count_memo shares these flags, so a count followed by an access
// already builds. The memo is written without a lock.
Text text_part_memo(std::string_view text, std::string_view separator, PartMemo& memo, std::int64_t index,
                    std::source_location loc) {
    if (index < 0)
        fail_negative(index, loc);
    if (!memo.built && !memo.seen) {
        memo.seen = true;
        return text_part(text, separator, index, loc);
    }
    if (!memo.built)
        build_memo(memo, text, separator);
    if (static_cast<std::uint64_t>(index) >= memo.ranges.size())
        fail_out_of_bounds(memo.ranges.size(), index, loc);
    auto [start, end] = memo.ranges[static_cast<std::size_t>(index)];
    return Text(text.substr(start, end - start));
}

std::uint64_t text_part_count(std::string_view text, std::string_view separator) {
    return Splitter(text, separator).count();
}

std::uint64_t text_part_count_memo(std::string_view text, std::string_view separator, PartMemo& memo) {
    if (memo.built)
        return memo.ranges.size();
    if (memo.seen) {
        build_memo(memo, text, separator);
        return memo.ranges.size();
    }
    memo.seen = true;
    return text_part_count(text, separator);
}

std::string_view text_first_part(std::string_view bytes, char separator) {
    auto at = bytes.find(separator);
    return at == std::string_view::npos ? bytes : bytes.substr(0, at);
}

std::vector<Text> text_lines(std::string_view text) {
    std::vector<Text> lines;
    lines.reserve(4);
    Splitter splitter(text, "\n");
    while (auto line = splitter.next())
        lines.emplace_back(*line);
    return lines;
}

Text text_join_lines(const std::vector<Text>& lines) {
    Text out;
    // One newline between neighbours; the empty check keeps size() - 1 from wrapping around.
    std::size_t total = lines.empty() ? 0 : lines.size() - 1;
    for (const auto& line : lines)
        total += line.size();
    out.reserve(total);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Both ends snap down to a character start, so adjoining slices neither lose nor repeat a
// character. With a two-byte character at bytes 1 and 2, 2..4 starts at 1, while 1..2 is empty. A
// reversed range also gives an empty view.
std::string_view text_slice_bytes(std::string_view bytes, std::int64_t from, std::int64_t to) {
    auto n = static_cast<std::int64_t>(bytes.size());
    auto snap = [&](std::int64_t at) {
        at = std::clamp<std::int64_t>(at, 0, n);
        while (at > 0 && at < n && utf8_is_continuation(static_cast<unsigned char>(bytes[at])))
            --at;
        return at;
    };
    std::int64_t f = snap(from), t = snap(to);
    if (f >= t)
        return {};
    return bytes.substr(static_cast<std::size_t>(f), static_cast<std::size_t>(t - f));
}

Text text_substring(std::string_view bytes, std::int64_t from, std::int64_t to) {
    return Text(text_slice_bytes(bytes, from, to));
}

bool text_contains(std::string_view bytes, std::string_view part) {
    // Also keeps part[0] below from reading an empty view.
    if (part.empty())
        return true;
    if (part.size() == 1)
        return std::memchr(bytes.data(), part[0], bytes.size()) != nullptr;
    if (bytes.size() < part.size())
        return false;
    return bytes.find(part) != std::string_view::npos;
}

Text text_remove(std::string_view bytes, std::string_view part) {
    // An empty part would match at the same place forever, as at would not advance.
    if (part.empty())
        return Text(bytes);
    Text out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    for (;;) {
        auto hit = bytes.find(part, at);
        if (hit == std::string_view::npos)
            break;
        // Only the original bytes are searched, so a match formed by the removal stays: "aabb"
        // without "ab" is "ab".
        out.append(bytes.substr(at, hit - at));
        at = hit + part.size();
    }
    out.append(bytes.substr(at));
    return out;
}

Text text_replace(std::string_view bytes, std::string_view from, std::string_view to) {
    if (from.empty())
        return Text(bytes);
    Text out;
    std::size_t at = 0;
    // Inserted text is not searched again, so `to` may contain `from`: "aba" with "a" replaced by
    // "aa" gives "aabaa".
    for (std::size_t hit; (hit = bytes.find(from, at)) != std::string_view::npos; at = hit + from.size())
        out.append(bytes.substr(at, hit - at)).append(to);
    return out.append(bytes.substr(at));
}

Text text_trim(std::string_view text) {
    return Text(trim_white_space(text));
}

} // namespace tarq
