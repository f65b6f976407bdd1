#pragma once
// JSON on text. A JSON value is always a Text: it is built by concatenation with json_quote and
// json_pair and read by path queries. Each query opens its text through a small per-thread cache of
// indexed documents, so reading several members of one reply scans the reply once.
// Every call may be made on any thread; documents and their cache never cross threads.
#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarq {

// ---- documents ----

// The kind code of a node (the low four bits of JsonNode::kind).
enum class JsonCode : std::uint8_t { String = 0, Number = 1, True = 2, False = 3, Null = 4, Object = 5, Array = 6 };

inline constexpr std::uint8_t json_value_escaped = 0x40; // a string value holds at least one escape
inline constexpr std::uint8_t json_name_escaped = 0x80;  // the member name holds at least one escape

// Texts up to this many bytes are indexed (offsets are 32-bit); longer ones are not valid JSON here.
inline constexpr std::size_t json_max_bytes = 4'294'967'294;
// More nested containers than this are not valid JSON.
inline constexpr std::uint32_t json_max_depth = 128;

// One value of an indexed document, in pre-order: a container comes before its items, its first
// item is the next node and the following items are reached through `next`.
struct JsonNode {
    std::uint32_t start = 0;     // first byte of the value
    std::uint32_t end = 0;       // just past its last byte
    std::uint32_t key_start = 0; // a member's opening name quote; 0 for array items and the root
    std::uint32_t key_end = 0;   // just past the closing name quote; 0 when there is no name
    std::uint32_t next = 0;      // first node after this value's whole subtree
    std::uint32_t count = 0;     // items or members of a container, duplicate names included
    std::uint8_t kind = 0;       // kind code | json_value_escaped | json_name_escaped

    JsonCode code() const { return static_cast<JsonCode>(kind & 0x0F); }
};

// The members of one large object sorted by decoded name (stable: equal names keep their order).
struct JsonMemberIndex {
    struct Entry {
        std::uint32_t name_start; // offset of the decoded name in the text, or in `decoded`
        std::uint32_t name_size;
        std::uint32_t node;
        bool in_decoded;          // the name held an escape and was decoded into `decoded`
    };
    std::vector<Entry> entries;
    Text decoded;
};

// The latest lookup of a document and its answer.
struct JsonLastQuery {
    Text path;
    bool found = false;
    std::uint32_t node = 0;
};

// What lookups remember between queries on one document; results never depend on it.
struct JsonLookupMemory {
    Text last_path;                                                      // the path resolved last
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resolved_chain; // (offset past a step, node reached)
    std::optional<JsonLastQuery> last_query;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> item_index; // array node -> item nodes
    std::unordered_map<std::uint32_t, JsonMemberIndex> member_index;         // object node -> sorted members
};

// An opened text: the node table (indexed), or the failure message (invalid).
struct JsonDoc {
    std::vector<JsonNode> nodes; // empty when invalid
    Text error;                  // "json: not valid JSON ({detail})" when invalid, else empty
    JsonLookupMemory memory;

    bool valid() const { return error.empty(); }
};

// Opens a whole text in one pass. `storage` is a node table whose capacity is reused. Never raises:
// an invalid text gives a document whose error reads "json: not valid JSON ({what} at line L column C)".
JsonDoc json_open(std::string_view text, std::vector<JsonNode> storage = {});

// ---- the per-thread cache ----

// A cached document and its own copy of the text it was opened from (node offsets refer to it).
struct JsonCacheEntry {
    Text text;
    JsonDoc doc;
};

// The calling thread's cached document of that text, opened on a miss and placed first; the reference
// holds until the thread's next query. At most four documents stay cached, at most one over 1 MiB.
// Raises "json: not valid JSON ({detail})" for an invalid text, which is never cached.
JsonCacheEntry& json_doc_for(std::string_view json, std::source_location loc = std::source_location::current());
// The texts the calling thread has cached, most recently used first (for tests and diagnostics).
std::vector<Text> json_cache_texts();
// Drops the calling thread's cached documents.
void json_cache_clear();

// True when the text is valid JSON; a valid text is cached as any query would. Never raises.
bool json_valid(std::string_view json);

// ---- raw walks over accepted texts ----

// One item of a container, as offsets into the text: the name's quotes (0, 0 for array items) and the value.
struct JsonRawItem {
    std::uint64_t key_start = 0;
    std::uint64_t key_end = 0;
    std::uint64_t value_start = 0;
    std::uint64_t value_end = 0;

    bool operator==(const JsonRawItem&) const = default;
};

// Where json_raw_items looks: the offset of a container, with its item list when already known.
struct JsonRawMemo {
    std::size_t offset = 0;
    std::optional<std::vector<JsonRawItem>> items;
};

// The offset just past the value starting at `offset`. Only meaningful on a text a scan accepted.
std::size_t json_skip_value(std::string_view text, std::size_t offset);
// The items of the container at the memo's offset (a known list is handed over); empty for a
// non-container. Only meaningful on a text a scan accepted.
std::vector<JsonRawItem> json_raw_items(std::string_view text, JsonRawMemo& memo);

// ---- members of an indexed object ----

// Steps through the members of one object node of a document opened from `text`.
struct JsonMemberIter {
    const JsonDoc* doc = nullptr;
    std::string_view text;
    std::uint32_t current = 0; // node of the next member
    std::uint32_t end = 0;     // the object's `next`
};

JsonMemberIter json_members(const JsonDoc& doc, std::string_view text, std::uint32_t object);
// The next member's decoded name and value node, or nothing after the last.
std::optional<std::pair<Text, std::uint32_t>> json_members_next(JsonMemberIter& it);
// The next member's decoded name only.
std::optional<Text> json_keys_next(JsonMemberIter& it);
// The decoded member name stored on a node (escapes replaced); empty when it cannot be decoded.
Text json_member_name(std::string_view text, const JsonNode& node);

// ---- path queries ----
// A path is member names joined by '.', each optionally followed by [index] parts: items[3].name,
// [0].id. Empty pieces are skipped (".", "a..b" and ".a." are fine); an index is decimal digits with an
// optional '+' (a[+1], a[01] and a[1]] find item 1; a[-1], a[ 1], a[] and a[1]x find nothing). Of
// several members with one name the last counts. Names holding '.' or '[' cannot be addressed.

// The node at the path in a document opened from `text`, or nothing; uses and updates its lookup memory.
std::optional<std::uint32_t> json_index_lookup(JsonDoc& doc, std::string_view text, std::string_view path);
// The value node of the last member of that decoded name in an object node, or nothing.
std::optional<std::uint32_t> json_index_member(JsonDoc& doc, std::string_view text, std::uint32_t object,
                                               std::string_view name);
// The item node at that index of an array node, or nothing.
std::optional<std::uint32_t> json_index_item(JsonDoc& doc, std::uint32_t array, std::uint64_t index);
// The decoded text of a string node of a document opened from `text`; nothing for any other node.
std::optional<Text> json_index_string(const JsonDoc& doc, std::string_view text, std::uint32_t node);
// The decoded text of the string member of that name of an object node; nothing when there is none.
std::optional<Text> json_index_member_string(JsonDoc& doc, std::string_view text, std::uint32_t object,
                                             std::string_view name);
// Walking the accepted text itself from its top-level items: the (start, end) byte ranges of the items
// of the array at the path, or nothing when no array is there.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>>
json_raw_lookup(std::string_view text, std::vector<JsonRawItem> top_items, std::string_view path);

// ---- getters ----
// Each opens the text through the cache, raises "json: not valid JSON ({detail})" for an invalid text,
// and raises its other failures at the caller's line. {path} in messages is the path as passed.
// Outside replies (Core, AI, teammates' files) must not raise: test json_valid and json_kind before a
// getter that raises, or read them with the _or readers below, which do both in one lookup.

// True when a value (null included) is at the path.
bool json_has(std::string_view json, std::string_view path, std::source_location loc = std::source_location::current());
// The whole number at the path (no fraction, no exponent, not -0, within 64 bits); raises
// "json: nothing at path {path}" or "json: {path} is not a whole number".
std::int64_t json_int(std::string_view json, std::string_view path,
                      std::source_location loc = std::source_location::current());
// The number at the path as a double; raises "json: nothing at path {path}" or "json: {path} is not a number".
double json_float(std::string_view json, std::string_view path,
                  std::source_location loc = std::source_location::current());
// Characters of a string, items of an array, distinct member names of an object; raises
// "json: nothing at path {path}" or "json: {path} has no length".
std::int64_t json_len(std::string_view json, std::string_view path,
                      std::source_location loc = std::source_location::current());
// A string's decoded content; any other value as canonical JSON (members sorted by name, the last of
// equal names, no whitespace, numbers in their shortest form); raises "json: nothing at path {path}".
Text json_text(std::string_view json, std::string_view path, std::source_location loc = std::source_location::current());
// "null", "bool", "int", "float", "string", "array", "object", or "missing" when nothing is at the path.
Text json_kind(std::string_view json, std::string_view path, std::source_location loc = std::source_location::current());
// True or false at the path; raises "json: nothing at path {path}" or "json: {path} is not a bool".
bool json_bool(std::string_view json, std::string_view path, std::source_location loc = std::source_location::current());
// Each item of the array at the path as its own JSON text, exactly as written (strings keep their
// quotes); an empty list when no array is there. Scans the text without caching it.
std::vector<Text> json_texts(std::string_view json, std::string_view path,
                             std::source_location loc = std::source_location::current());

// ---- readers for outside replies ----
// Never raise: an invalid text, a missing value or one of another kind gives the fallback.

// json_text of any value at the path.
Text json_text_or(std::string_view json, std::string_view path, std::string_view fallback);
// The decoded content of a string at the path.
Text json_string_or(std::string_view json, std::string_view path, std::string_view fallback);
// A whole number at the path.
std::int64_t json_int_or(std::string_view json, std::string_view path, std::int64_t fallback);
// Any number at the path.
double json_float_or(std::string_view json, std::string_view path, double fallback);

// ---- building JSON text ----

// The text as a JSON string literal with its quotes: \" \\ \n \r \t, other bytes below 0x20 as \u00xx
// (lowercase hex), everything else (non-ASCII, '/', 0x7F) unchanged.
Text json_quote(std::string_view text);
// One member whose name and value are both strings: json_quote(name) ":" json_quote(value).
Text json_pair(std::string_view name, std::string_view value);
// Appends json_pair(name, value) to `out`, for bodies built of many members.
void json_pair_append(Text& out, std::string_view name, std::string_view value);

} // namespace tarq
