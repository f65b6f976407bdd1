// Path queries on opened JSON documents: the path language, lookups with their memory, the typed
// getters, the canonical text of a value and the raw list walk behind json_texts.
// Sections: paths · numbers · members and items · lookup · canonical text · value readers · getters · raw lists
#include "runtime/json.h"

#include "runtime/failure.h"
#include "runtime/json_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>

namespace tarq {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- paths ----

// One step of a path: a member name or an index part, and the offset just past its text.
struct PathStep {
    // Selects which of the next two fields counts: `name` for a member step, `index` for a bracket
    // part.
    bool is_name = false;
    // A view into the path being walked, so it holds only as long as that text does.
    std::string_view name;
    std::optional<std::uint64_t> index; // nothing when the part is not a decimal index
    std::size_t end = 0;
};

// An index part with its trailing ']' removed: an optional '+' and decimal digits within 64 bits.
std::optional<std::uint64_t> read_index(std::string_view part) {
    // Drops each trailing ']', so "1", "1]" and "1]]" all read as 1. In "1]x" the bracket is not
    // last, stays in the part and fails the digit check below.
    while (!part.empty() && part.back() == ']')
        part.remove_suffix(1);
    // Only one sign is taken: "++1" still starts with '+' afterwards and is refused as a
    // non-digit.
    if (!part.empty() && part[0] == '+')
        part.remove_prefix(1);
    // Parts such as "", "]" and "+" have nothing left by now; without this test they would read as
    // item 0.
    if (part.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // The overflow checks make an index past 64 bits find nothing instead of wrapping round to a
    // small index that exists.
    for (char c : part)
        if (!is_digit(c) || __builtin_mul_overflow(value, 10u, &value)
            || __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value))
            return std::nullopt;
    return value;
}

// Calls `step` for each step of the path from `from` while it returns true; false when it stopped.
template <class Step> bool for_each_step(std::string_view path, std::size_t from, Step&& step) {
    std::size_t at = from;
    for (;;) {
        // Runs of dots are skipped here, so empty pieces never become steps. An empty path, or one
        // of dots only, calls no step and returns true, which leaves the caller at the root.
        while (at < path.size() && path[at] == '.')
            ++at;
        if (at == path.size())
            return true;
        // Both searches are clamped to the piece. In "a.b[2]" the first piece ends at 1, and the
        // '[' found at 3 is cut back to 1, so the bracket is not taken as belonging to "a".
        std::size_t piece_end = std::min(path.find('.', at), path.size());
        std::size_t bracket = std::min(path.find('[', at), piece_end);
        // A piece that starts with '[' has no name step, which is how "[0].id" addresses an array
        // at the root.
        if (bracket > at && !step(PathStep{true, path.substr(at, bracket - at), std::nullopt, bracket}))
            return false;
        at = bracket;
        while (at < piece_end) { // at a '['
            // A part runs up to the next '[' or the end of the piece, not to its ']'.
            // "items[3][0]" gives the parts "3]" ending at 8 and "0]" ending at 11, while "[1]x"
            // stays one part that read_index refuses.
            std::size_t part_end = std::min(path.find('[', at + 1), piece_end);
            if (!step(PathStep{false, {}, read_index(path.substr(at + 1, part_end - at - 1)), part_end}))
                return false;
            at = part_end;
        }
    }
}

// Plain paths: every '[' holds 1 to 18 digits and a ']' that a '[', a '.' or the end follows.
bool is_plain_path(std::string_view path) {
    for (std::size_t at = 0; at < path.size(); ++at) {
        // A ']' without its '[' sends the path to the general walk, where it is simply a character
        // of a name.
        if (path[at] == ']')
            return false;
        if (path[at] != '[')
            continue;
        std::size_t digits = 0;
        while (at + 1 + digits < path.size() && is_digit(path[at + 1 + digits]))
            ++digits;
        std::size_t close = at + 1 + digits;
        // Eighteen digits stay below 2^63, so the plain walk in json_index_lookup can add up an
        // index without overflow checks. Longer or signed indexes take the general walk.
        if (digits == 0 || digits > 18 || close >= path.size() || path[close] != ']')
            return false;
        if (close + 1 < path.size() && path[close + 1] != '[' && path[close + 1] != '.')
            return false;
        // Continues after the closing bracket; stepping onto it would trip the test for a stray
        // ']' above.
        at = close;
    }
    return true;
}

// ---- numbers ----

// Written as an optional '-' and 1 to 18 digits without a leading zero, or "0": read directly.
bool is_plain_number(std::string_view raw) {
    // An empty text and a lone "-" both come out with zero digits and are refused before any digit
    // is looked at.
    std::size_t digits_from = !raw.empty() && raw[0] == '-' ? 1 : 0;
    std::size_t digits = raw.size() - digits_from;
    if (digits < 1 || digits > 18)
        return false;
    for (std::size_t i = digits_from; i < raw.size(); ++i)
        if (!is_digit(raw[i]))
            return false;
    // "0" is plain, but "-0" is not: it has to go through read_number, which turns it into the
    // float -0.0. Numbers with a leading zero are refused too.
    if (raw[digits_from] == '0')
        return raw == "0";
    return true;
}

// Only for texts is_plain_number accepted. Their at most 18 digits keep the value below 10^18, so
// neither the sum nor the negation can overflow.
std::int64_t plain_number_value(std::string_view raw) {
    bool negative = raw[0] == '-';
    std::int64_t value = 0;
    for (std::size_t i = negative ? 1 : 0; i < raw.size(); ++i)
        value = value * 10 + (raw[i] - '0');
    return negative ? -value : value;
}

// A number text that a scan accepted, read the way the value writer sees it.
struct NumberValue {
    // Unsigned holds whole numbers from 0 to 2^64 - 1, Signed only negative ones down to -2^63,
    // and Float everything else. Only the field matching the form is meaningful.
    enum class Form { Unsigned, Signed, Float } form = Form::Float;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
};

// Tries the text as a whole number first and falls back to a double for a fraction, an exponent,
// -0 or a magnitude that does not fit. The text must not be empty.
NumberValue read_number(std::string_view raw) {
    NumberValue number;
    const bool negative = raw[0] == '-';
    // The integer parse stops quietly at the first non-digit and would read "1.5" as 1, so texts
    // with a point or an exponent must not reach it.
    if (raw.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        // The minus is stepped over because from_chars does not accept one for an unsigned type;
        // the sign is put back below.
        auto [end, ec] = std::from_chars(raw.data() + (negative ? 1 : 0), raw.data() + raw.size(), magnitude);
        constexpr std::uint64_t limit = std::uint64_t(1) << 63;
        if (ec == std::errc() && !negative) {
            number.form = NumberValue::Form::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        // -0 is the float -0.0, as JSON readers generally take it.
        if (ec == std::errc() && magnitude != 0 && magnitude <= limit) {
            number.form = NumberValue::Form::Signed;
            // A magnitude of exactly 2^63 has no positive 64-bit counterpart to negate, so the
            // smallest value is written directly.
            number.signed_value = magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
            return number;
        }
    }
    // Whole numbers that are too large arrive here as well: 18446744073709551616 (2^64) is kept as
    // the double 1.8446744073709552e19.
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), number.float_value);
    // from_chars leaves its target untouched when out of range, so the zero is set by hand to keep
    // the sign of a tiny negative number.
    if (ec == std::errc::result_out_of_range) // accepted texts only underflow
        number.float_value = negative ? -0.0 : 0.0;
    return number;
}

// The shortest digits that read back as the same double, laid out without an exponent from 1e-5 up
// to 1e16 and with ".0" on whole values, so a float never reads back as an integer.
void append_float(Text& out, double value) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // the conversion always fits.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    // Testing the written sign rather than the value also catches -0.0, which comes out as "-0.0".
    if (sci[0] == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exponent_text = sci.substr(e + 1);
    // to_chars writes positive exponents as "e+03", but from_chars for integers refuses a '+'.
    if (exponent_text[0] == '+')
        exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    const int length = static_cast<int>(digits.size());
    // For 1200.0 the scientific form is "1.2e+03": the digits are "12", the exponent 3 and the
    // point 4. The branches below lay the number out from the digits and this position alone.
    const int point = exponent + 1; // digits before the decimal point
    if (point >= length && point <= 16) {
        // All digits stand before the point, so the gap is filled with zeros: "12" with point 4
        // becomes "1200.0".
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: "125" with point 2 becomes "12.5".
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Values below 1 get their leading zeros back: 0.00125 has digits "125" and point -2,
        // giving "0." then "00" then "125". The smallest power of ten written this way is 1e-5,
        // with point -4.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Very large and very small values keep an exponent, as in "1.5e20" or "1e-6". No ".0" is
        // needed here, since read_number takes any text with an 'e' as a float.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
}

void append_number(Text& out, std::string_view raw) {
    // A plain number is already in its shortest form and is copied. Others are rewritten from
    // their value: "1.50" becomes "1.5", "1e2" becomes "100.0" and "-0" becomes "-0.0".
    if (is_plain_number(raw)) {
        out += raw;
        return;
    }
    NumberValue number = read_number(raw);
    switch (number.form) {
    case NumberValue::Form::Unsigned: out += std::to_string(number.unsigned_value); break;
    case NumberValue::Form::Signed: out += std::to_string(number.signed_value); break;
    case NumberValue::Form::Float: append_float(out, number.float_value); break;
    }
}

// ---- members and items ----

std::string_view raw_of(std::string_view text, const JsonNode& node) {
    // The text must be the one the document was opened from, since the node holds only offsets
    // into it.
    return text.substr(node.start, node.end - node.start);
}

// The bytes between a member name's quotes.
std::string_view quoted_name_body(std::string_view text, const JsonNode& node) {
    // Only for member nodes. An array item or the root has both key offsets at 0, and the
    // subtraction would wrap round.
    return text.substr(node.key_start + 1, node.key_end - node.key_start - 2);
}

// The members of an object as (decoded name, node), in document order. Escaped names are decoded
// into `decoded`, whose elements never move.
std::vector<std::pair<std::string_view, std::uint32_t>> object_members(std::string_view text, const JsonDoc& doc,
                                                                       std::uint32_t object,
                                                                       std::deque<Text>& decoded) {
    // Plain names are views into the text and escaped ones views into `decoded`, so both must
    // outlive the returned list.
    std::vector<std::pair<std::string_view, std::uint32_t>> members;
    members.reserve(doc.nodes[object].count);
    // Going on by `next` jumps over a member's whole subtree, so members of nested objects are not
    // listed. An empty object's `next` is the node right after it, and the loop does not run.
    for (std::uint32_t i = object + 1; i < doc.nodes[object].next; i = doc.nodes[i].next) {
        const JsonNode& node = doc.nodes[i];
        if (node.kind & json_name_escaped)
            members.emplace_back(decoded.emplace_back(json_member_name(text, node)), i);
        else
            members.emplace_back(quoted_name_body(text, node), i);
    }
    return members;
}

// Compares names byte by byte and ignores the node, so equal names tie. Callers pair it with a
// stable sort to keep such names in document order.
bool by_name(const std::pair<std::string_view, std::uint32_t>& a, const std::pair<std::string_view, std::uint32_t>& b) {
    return a.first < b.first;
}

// Entries store offsets because `index.decoded` may move its bytes while it grows; the view is
// made fresh on each call, from whichever text holds the name.
std::string_view entry_name(std::string_view text, const JsonMemberIndex& index, const JsonMemberIndex::Entry& entry) {
    std::string_view source = entry.in_decoded ? std::string_view(index.decoded) : text;
    return source.substr(entry.name_start, entry.name_size);
}

// Builds the sorted member list on the first request for an object and keeps it in the document's
// memory. Later calls return it as it is, and the reference survives further objects being added
// to the map.
const JsonMemberIndex& member_index(JsonDoc& doc, std::string_view text, std::uint32_t object) {
    auto [it, inserted] = doc.memory.member_index.try_emplace(object);
    JsonMemberIndex& index = it->second;
    if (!inserted)
        return index;
    for (std::uint32_t i = object + 1; i < doc.nodes[object].next; i = doc.nodes[i].next) {
        const JsonNode& node = doc.nodes[i];
        if (node.kind & json_name_escaped) {
            Text name = json_member_name(text, node);
            // The entry must be pushed before the name is appended, because the current size of
            // `decoded` is the offset where the name will start. After a first name of 3 bytes,
            // the second starts at 3.
            index.entries.push_back({static_cast<std::uint32_t>(index.decoded.size()),
                                     static_cast<std::uint32_t>(name.size()), i, true});
            index.decoded += name;
        } else {
            index.entries.push_back({node.key_start + 1, node.key_end - node.key_start - 2, i, false});
        }
    }
    // Stability matters: json_index_member takes the last entry among equal names and relies on
    // that being the last in the document.
    std::stable_sort(index.entries.begin(), index.entries.end(), [&](const auto& a, const auto& b) {
        return entry_name(text, index, a) < entry_name(text, index, b);
    });
    return index;
}

// The number of distinct decoded member names of an object.
std::int64_t distinct_names(std::string_view text, const JsonDoc& doc, std::uint32_t object) {
    // With no member or just one there can be no duplicate, so the sort is skipped.
    if (doc.nodes[object].count <= 1)
        return doc.nodes[object].count;
    std::deque<Text> decoded;
    auto members = object_members(text, doc, object, decoded);
    // std::unique drops only neighbours, so equal names must be brought together first: a, b, a
    // sorts to a, a, b and counts as 2.
    std::stable_sort(members.begin(), members.end(), by_name);
    auto last = std::unique(members.begin(), members.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    return last - members.begin();
}

// ---- canonical text ----

void write_value(std::string_view text, const JsonDoc& doc, std::uint32_t node_index, Text& out) {
    // Writes the node and, by recursion, its subtree. The scan's nesting limit of json_max_depth
    // bounds how deep this goes.
    const JsonNode& node = doc.nodes[node_index];
    switch (node.code()) {
    case JsonCode::String:
        if (node.kind & json_value_escaped) {
            Text content;
            json_decode_string(raw_of(text, node), content);
            json_append_quoted(out, content, JsonControlStyle::ShortEscapes);
        } else {
            out += raw_of(text, node);
        }
        return;
    case JsonCode::Number: append_number(out, raw_of(text, node)); return;
    case JsonCode::True: out += "true"; return;
    case JsonCode::False: out += "false"; return;
    case JsonCode::Null: out += "null"; return;
    case JsonCode::Array:
        out += '[';
        for (std::uint32_t i = node_index + 1; i < node.next; i = doc.nodes[i].next) {
            // The first item is always the node right after its container, so this test alone
            // tells where a comma belongs.
            if (i != node_index + 1)
                out += ',';
            write_value(text, doc, i, out);
        }
        out += ']';
        return;
    case JsonCode::Object: {
        // Must stay alive until the object is written, since the member names below may be views
        // into it.
        std::deque<Text> decoded;
        auto members = object_members(text, doc, node_index, decoded);
        // Sorting gives the canonical order and puts equal names side by side in document order:
        // {"b":1,"a":2,"a":3} is written as {"a":3,"b":1}.
        std::stable_sort(members.begin(), members.end(), by_name);
        out += '{';
        bool first = true;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].first == members[i].first)
                continue; // only the last of equal names
            // A flag rather than the loop index decides on the comma, because the first entry may
            // have been skipped as a duplicate.
            if (!first)
                out += ',';
            first = false;
            const JsonNode& member = doc.nodes[members[i].second];
            if (member.kind & json_name_escaped)
                json_append_quoted(out, members[i].first, JsonControlStyle::ShortEscapes);
            else
                out += text.substr(member.key_start, member.key_end - member.key_start);
            out += ':';
            write_value(text, doc, members[i].second, out);
        }
        out += '}';
        return;
    }
    }
}

// ---- value readers ----

std::optional<std::int64_t> value_int(std::string_view text, const JsonNode& node) {
    // Judges by how the number is written, not only by its value: 1.0 and 1e3 are floats to
    // read_number and give nothing here.
    if (node.code() != JsonCode::Number)
        return std::nullopt;
    std::string_view raw = raw_of(text, node);
    if (is_plain_number(raw))
        return plain_number_value(raw);
    NumberValue number = read_number(raw);
    if (number.form == NumberValue::Form::Signed)
        return number.signed_value;
    // Unsigned values from 9223372036854775808 (2^63) up have no signed counterpart and count as
    // not whole.
    if (number.form == NumberValue::Form::Unsigned && number.unsigned_value <= INT64_MAX)
        return static_cast<std::int64_t>(number.unsigned_value);
    return std::nullopt;
}

std::optional<double> value_float(std::string_view text, const JsonNode& node) {
    if (node.code() != JsonCode::Number)
        return std::nullopt;
    std::string_view raw = raw_of(text, node);
    // Whole numbers go through an integer first; beyond 2^53 the conversion to double may round.
    if (is_plain_number(raw))
        return static_cast<double>(plain_number_value(raw));
    NumberValue number = read_number(raw);
    switch (number.form) {
    case NumberValue::Form::Unsigned: return static_cast<double>(number.unsigned_value);
    case NumberValue::Form::Signed: return static_cast<double>(number.signed_value);
    case NumberValue::Form::Float: return number.float_value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> value_count(std::string_view text, const JsonDoc& doc, std::uint32_t node_index) {
    const JsonNode& node = doc.nodes[node_index];
    switch (node.code()) {
    case JsonCode::String: {
        // Declared outside the branch below because `content` may end up as a view into it and is
        // still read after the branch.
        Text decoded;
        std::string_view content = raw_of(text, node).substr(1, node.end - node.start - 2);
        if (node.kind & json_value_escaped) {
            json_decode_string(raw_of(text, node), decoded);
            content = decoded;
        }
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), which gives code
        // points rather than bytes: a two-byte "é" counts as 1.
        return std::count_if(content.begin(), content.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    }
    case JsonCode::Array: return node.count;
    // The node's own count includes duplicate names, so an object needs the distinct count
    // instead.
    case JsonCode::Object: return distinct_names(text, doc, node_index);
    default: return std::nullopt;
    }
}

Text value_text(std::string_view text, const JsonDoc& doc, std::uint32_t node_index) {
    const JsonNode& node = doc.nodes[node_index];
    if (node.code() == JsonCode::String) {
        // Without escapes the content is exactly the bytes between the quotes, so no decoding is
        // needed.
        if (!(node.kind & json_value_escaped))
            return Text(raw_of(text, node).substr(1, node.end - node.start - 2));
        Text content;
        if (!json_decode_string(raw_of(text, node), content))
            return {};
        return content;
    }
    if (node.code() == JsonCode::Number && is_plain_number(raw_of(text, node)))
        return Text(raw_of(text, node));
    Text out;
    // The source length is only a first guess; the canonical form can be longer, as when "1e15"
    // becomes "1000000000000000.0".
    out.reserve(node.end - node.start);
    write_value(text, doc, node_index, out);
    return out;
}

Text kind_name(std::string_view text, const JsonNode& node) {
    switch (node.code()) {
    case JsonCode::String: return "string";
    // Uses the same test as json_int, so "int" means that json_int can read the value. 1.0, -0 and
    // 2^63 are reported as "float".
    case JsonCode::Number: return value_int(text, node) ? "int" : "float";
    case JsonCode::True:
    case JsonCode::False: return "bool";
    case JsonCode::Null: return "null";
    case JsonCode::Object: return "object";
    case JsonCode::Array: return "array";
    }
    return "missing";
}

// ---- getters ----

// The cached document of the text and the node at the path, if any.
struct Found {
    // Refers into the thread's cache and holds only until the thread's next query, so a getter
    // must finish with it before starting another.
    JsonCacheEntry& entry;
    std::optional<std::uint32_t> node;

    // Requires that a node was found; find may return without one, while find_value and
    // find_quietly do not.
    const JsonNode& value() const { return entry.doc.nodes[*node]; }
};

Found find(std::string_view json, std::string_view path, std::source_location loc) {
    JsonCacheEntry& entry = json_doc_for(json, loc);
    // The lookup runs on the cache's own copy of the text, which lives as long as the document. It
    // also writes to the document's lookup memory, so even a getter that only reads changes the
    // cached entry.
    return {entry, json_index_lookup(entry.doc, entry.text, path)};
}

// As find, but nothing for an invalid text instead of a failure.
std::optional<Found> find_quietly(std::string_view json, std::string_view path) {
    // Needed only to receive the message, which is dropped: an invalid text and a missing value
    // look the same to the _or readers.
    Text error;
    JsonCacheEntry* entry = json_cache_find_or_open(json, error);
    if (!entry)
        return std::nullopt;
    auto node = json_index_lookup(entry->doc, entry->text, path);
    if (!node)
        return std::nullopt;
    return Found{*entry, node};
}

// As find, raising "json: nothing at path {path}" when no value is there.
Found find_value(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find(json, path, loc);
    if (!found.node)
        fail("json: nothing at path " + Text(path), loc);
    return found;
}

// Never returns, which lets the getters end in a call to it without a return value. `what` has to
// bring its own leading space.
[[noreturn]] void fail_value(std::string_view path, std::string_view what, std::source_location loc) {
    fail("json: " + Text(path) + Text(what), loc);
}

} // namespace

// ---- lookup ----

std::optional<Text> json_index_string(const JsonDoc& doc, std::string_view text, std::uint32_t node) {
    // The bounds test comes first and also covers an invalid document, whose node table is empty.
    if (node >= doc.nodes.size() || doc.nodes[node].code() != JsonCode::String)
        return std::nullopt;
    Text decoded;
    if (!json_decode_string(raw_of(text, doc.nodes[node]), decoded))
        return std::nullopt;
    return decoded;
}

std::optional<Text> json_index_member_string(JsonDoc& doc, std::string_view text, std::uint32_t object,
                                             std::string_view name) {
    const std::optional<std::uint32_t> node = json_index_member(doc, text, object, name);
    return node ? json_index_string(doc, text, *node) : std::nullopt;
}

std::optional<std::uint32_t> json_index_member(JsonDoc& doc, std::string_view text, std::uint32_t object,
                                               std::string_view name) {
    // `object` must be the index of an object node; this is not checked here. json_index_lookup
    // tests the kind before it calls.
    const JsonNode& node = doc.nodes[object];
    // Up to 32 members are compared one by one on each call; larger objects pay once for a sorted
    // index. Both ways give the same answer.
    if (node.count <= 32) {
        std::optional<std::uint32_t> match;
        for (std::uint32_t i = object + 1; i < node.next; i = doc.nodes[i].next) {
            const JsonNode& member = doc.nodes[i];
            bool equal = member.kind & json_name_escaped ? json_member_name(text, member) == name
                                                          : quoted_name_body(text, member) == name;
            // The scan goes on after a match, so that the last of several equal names wins.
            if (equal)
                match = i;
        }
        return match;
    }
    const JsonMemberIndex& index = member_index(doc, text, object);
    // Finds the first entry above the wanted name, so the one before it is the last of any equal
    // names. With a, a, b and wanted a, `after` points at b and the second a is the answer.
    auto after = std::upper_bound(index.entries.begin(), index.entries.end(), name,
                                  [&](std::string_view wanted, const JsonMemberIndex::Entry& entry) {
                                      return wanted < entry_name(text, index, entry);
                                  });
    // The first test keeps the step back from leaving the list when the name sorts before every
    // entry, or there is none.
    if (after == index.entries.begin() || entry_name(text, index, *(after - 1)) != name)
        return std::nullopt;
    return (after - 1)->node;
}

std::optional<std::uint32_t> json_index_item(JsonDoc& doc, std::uint32_t array, std::uint64_t index) {
    const JsonNode& node = doc.nodes[array];
    // Doing this first guarantees that the walk and the list below stay within the array.
    if (index >= node.count)
        return std::nullopt;
    // Early items are reached in at most 31 steps along `next`, without storing anything.
    if (index < 32) {
        std::uint32_t item = array + 1;
        for (std::uint64_t i = 0; i < index; ++i)
            item = doc.nodes[item].next;
        return item;
    }
    // Further items use a list of the array's nodes, built once. Reading items[40], items[41] and
    // so on then costs one access each instead of a walk from the start.
    auto [it, inserted] = doc.memory.item_index.try_emplace(array);
    if (inserted) {
        it->second.reserve(node.count);
        for (std::uint32_t i = array + 1; i < node.next; i = doc.nodes[i].next)
            it->second.push_back(i);
    }
    return it->second[index];
}

std::optional<std::uint32_t> json_index_lookup(JsonDoc& doc, std::string_view text, std::string_view path) {
    JsonLookupMemory& memory = doc.memory;
    // Asking for the same path again, as a json_has followed by a getter does, is answered from
    // memory; a miss is remembered too.
    if (memory.last_query && memory.last_query->path == path)
        return memory.last_query->found ? std::optional(memory.last_query->node) : std::nullopt;

    // Resume from the deepest step the previous path resolved that this path shares.
    std::size_t common = 0;
    while (common < path.size() && common < memory.last_path.size() && path[common] == memory.last_path[common])
        ++common;
    // Without a usable earlier step the walk starts at the beginning of the path and at node 0,
    // the root.
    std::size_t at = 0;
    std::uint32_t current = 0;
    std::size_t keep = 0;
    // After "items[3].name" the chain holds offsets 5, 8 and 13. For "items[3].id" the shared
    // prefix is 9 bytes, so the walk resumes at 8, already on item 3.
    for (std::size_t i = 0; i < memory.resolved_chain.size() && memory.resolved_chain[i].first <= common; ++i) {
        std::size_t offset = memory.resolved_chain[i].first;
        // The shared bytes must end at a step boundary in the new path too. After "item", the path
        // "items" shares 4 bytes but goes on with 's', so the node reached for "item" must not be
        // used.
        if (offset == path.size() || path[offset] == '.' || path[offset] == '[') {
            at = offset;
            current = memory.resolved_chain[i].second;
            keep = i + 1;
        }
    }
    // Steps belonging only to the previous path are cut off, so that the chain again describes a
    // prefix of `last_path`. Since this happens before the walk, a lookup that fails halfway still
    // leaves the steps it resolved for the next one.
    memory.resolved_chain.resize(keep);
    memory.last_path.assign(path);

    // Moves `current` only on success. Testing for an object here upholds what json_index_member
    // requires of its node.
    auto member_step = [&](std::string_view name) {
        auto next = doc.nodes[current].code() == JsonCode::Object ? json_index_member(doc, text, current, name)
                                                                  : std::nullopt;
        if (next)
            current = *next;
        return next.has_value();
    };
    // An index that could not be read arrives as nothing and fails like one past the end.
    auto item_step = [&](std::optional<std::uint64_t> index) {
        auto next = index && doc.nodes[current].code() == JsonCode::Array ? json_index_item(doc, current, *index)
                                                                          : std::nullopt;
        if (next)
            current = *next;
        return next.has_value();
    };

    bool found = true;
    // Plain paths are parsed in place with no checks for malformed parts. The outcome must match
    // for_each_step, because both branches feed the same chain.
    if (is_plain_path(path)) {
        for (;;) {
            while (at < path.size() && path[at] == '.')
                ++at;
            if (at == path.size())
                break;
            std::size_t name_end = at;
            while (name_end < path.size() && path[name_end] != '.' && path[name_end] != '[')
                ++name_end;
            // The name is empty when the piece starts with '[' or when the walk resumed right
            // after a name, as at offset 5 of "items[3]".
            if (name_end > at) {
                if (!(found = member_step(path.substr(at, name_end - at))))
                    break;
                at = name_end;
                memory.resolved_chain.emplace_back(static_cast<std::uint32_t>(at), current);
            }
            while (found && at < path.size() && path[at] == '[') {
                std::uint64_t index = 0;
                // Needs no bounds or overflow check: is_plain_path has made sure that 1 to 18
                // digits and a ']' follow.
                for (++at; path[at] != ']'; ++at)
                    index = index * 10 + static_cast<std::uint64_t>(path[at] - '0');
                ++at;
                if ((found = item_step(index)))
                    memory.resolved_chain.emplace_back(static_cast<std::uint32_t>(at), current);
            }
            if (!found)
                break;
        }
    } else {
        // Starting in the middle is fine, since a resume offset always lies at a '.', a '[' or the
        // end of the path.
        found = for_each_step(path, at, [&](const PathStep& step) {
            if (!(step.is_name ? member_step(step.name) : item_step(step.index)))
                return false;
            memory.resolved_chain.emplace_back(static_cast<std::uint32_t>(step.end), current);
            return true;
        });
    }

    if (!memory.last_query)
        memory.last_query.emplace();
    memory.last_query->path.assign(path);
    memory.last_query->found = found;
    // After a miss this is merely the last node reached; `found` keeps it from being handed out.
    memory.last_query->node = current;
    return found ? std::optional(current) : std::nullopt;
}

// ---- getters ----

bool json_has(std::string_view json, std::string_view path, std::source_location loc) {
    return find(json, path, loc).node.has_value();
}

std::int64_t json_int(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find_value(json, path, loc);
    if (auto value = value_int(found.entry.text, found.value()))
        return *value;
    fail_value(path, " is not a whole number", loc);
}

double json_float(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find_value(json, path, loc);
    if (auto value = value_float(found.entry.text, found.value()))
        return *value;
    fail_value(path, " is not a number", loc);
}

std::int64_t json_len(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find_value(json, path, loc);
    if (auto count = value_count(found.entry.text, found.entry.doc, *found.node))
        return *count;
    fail_value(path, " has no length", loc);
}

Text json_text(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find_value(json, path, loc);
    return value_text(found.entry.text, found.entry.doc, *found.node);
}

Text json_kind(std::string_view json, std::string_view path, std::source_location loc) {
    // Uses find rather than find_value, so a missing value is an answer here and only an invalid
    // text raises.
    Found found = find(json, path, loc);
    return found.node ? kind_name(found.entry.text, found.value()) : Text("missing");
}

bool json_bool(std::string_view json, std::string_view path, std::source_location loc) {
    Found found = find_value(json, path, loc);
    JsonCode code = found.value().code();
    if (code != JsonCode::True && code != JsonCode::False)
        fail_value(path, " is not a bool", loc);
    return code == JsonCode::True;
}

Text json_text_or(std::string_view json, std::string_view path, std::string_view fallback) {
    auto found = find_quietly(json, path);
    return found ? value_text(found->entry.text, found->entry.doc, *found->node) : Text(fallback);
}

Text json_string_or(std::string_view json, std::string_view path, std::string_view fallback) {
    auto found = find_quietly(json, path);
    // The kind is tested first because value_text would turn any other value into text, giving "5"
    // for the number 5.
    if (!found || found->value().code() != JsonCode::String)
        return Text(fallback);
    return value_text(found->entry.text, found->entry.doc, *found->node);
}

std::int64_t json_int_or(std::string_view json, std::string_view path, std::int64_t fallback) {
    auto found = find_quietly(json, path);
    // The fallback covers two cases: nothing at the path, and a value that is not a whole number,
    // such as 1.5 or "7" in quotes.
    return found ? value_int(found->entry.text, found->value()).value_or(fallback) : fallback;
}

double json_float_or(std::string_view json, std::string_view path, double fallback) {
    auto found = find_quietly(json, path);
    return found ? value_float(found->entry.text, found->value()).value_or(fallback) : fallback;
}

// ---- raw lists ----

std::optional<std::vector<std::pair<std::size_t, std::size_t>>>
json_raw_lookup(std::string_view text, std::vector<JsonRawItem> top_items, std::string_view path) {
    // Starts at the outermost value with its items already known, so the first step does not walk
    // that container again.
    JsonRawMemo memo{json_skip_space(text, 0), std::move(top_items)};
    // Reading past the end gives a byte that is neither '{' nor '[', so the kind tests below
    // simply fail there.
    auto byte_at = [&](std::size_t at) { return at < text.size() ? text[at] : '\0'; };
    bool found = for_each_step(path, 0, [&](const PathStep& step) {
        if (byte_at(memo.offset) != (step.is_name ? '{' : '['))
            return false;
        std::vector<JsonRawItem> items = json_raw_items(text, memo);
        std::optional<std::size_t> next;
        if (step.is_name) {
            // Goes backwards and stops at the first match, so the last of equal names counts, as
            // in json_index_member.
            for (std::size_t i = items.size(); i-- > 0 && !next;) {
                std::string_view quoted = text.substr(items[i].key_start, items[i].key_end - items[i].key_start);
                std::string_view body = quoted.substr(1, quoted.size() - 2);
                Text decoded;
                // Only names holding a backslash are decoded. `body` then points into `decoded`,
                // which lives until the end of this pass.
                if (body.find('\\') != std::string_view::npos && json_decode_string(quoted, decoded))
                    body = decoded;
                if (body == step.name)
                    next = items[i].value_start;
            }
        } else if (step.index && *step.index < items.size()) {
            next = items[*step.index].value_start;
        }
        if (!next)
            return false;
        // The new container's items are left unknown, and json_raw_items walks it only if a
        // further step or the final listing needs them.
        memo = JsonRawMemo{*next, std::nullopt};
        return true;
    });
    // With an empty path no step ran and the memo still holds the top-level items, so an array at
    // the root is listed from the first scan.
    if (!found || byte_at(memo.offset) != '[')
        return std::nullopt;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const JsonRawItem& item : json_raw_items(text, memo))
        ranges.emplace_back(item.value_start, item.value_end);
    return ranges;
}

std::vector<Text> json_texts(std::string_view json, std::string_view path, std::source_location loc) {
    // One scan without nodes that remembers only the top-level items; then only the containers on
    // the path are walked.
    std::vector<JsonRawItem> top;
    JsonScanner scanner;
    scanner.text = json;
    scanner.members = &top;
    scanner.record_members = true;
    // The whole text must be accepted before json_raw_lookup runs, because the raw walks rely on
    // well-formed input and do not check it themselves.
    if (!json_scan_whole(scanner))
        fail(json_invalid_message(scanner), loc);
    std::vector<Text> texts;
    if (auto ranges = json_raw_lookup(json, std::move(top), path)) {
        texts.reserve(ranges->size());
        // The ranges are offsets into `json`; each item is copied out, so the result does not
        // depend on the caller's text staying alive.
        for (auto [start, end] : *ranges)
            texts.emplace_back(json.substr(start, end - start));
    }
    return texts;
}

} // namespace tarq
