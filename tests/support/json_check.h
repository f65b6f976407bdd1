/*
 * Compares a parsed document's flat node table with the source text and returns a message for the
 * first mismatch. The root is checked first, then every node in table order: its own range, kind
 * and flags, and for an object or array the direct children found by following next from the node
 * after it. Ranges are compared with what json_skip_value and json_raw_items find in the text,
 * neither of which is given the table. The order of the checks matters, since the early range
 * checks make the later indexing and substrings valid.
 */
#pragma once
// Checks a document's node table against the text it was opened from: shared by the JSON tests and
// the fuzz target, which has no test framework.
#include "runtime/json.h"

#include <string>
#include <string_view>

namespace tarq::testing {

// Empty when every invariant of the node table holds, else the first one broken.
inline std::string json_node_table_fault(std::string_view text, const JsonDoc& doc) {
    auto fault = [](std::uint32_t node, const char* what) { return "node " + std::to_string(node) + ": " + what; };
    const auto& nodes = doc.nodes;
    if (!doc.valid() || nodes.empty())
        return "no nodes";
    if (nodes[0].key_start != 0 || nodes[0].key_end != 0 || nodes[0].next != nodes.size())
        return fault(0, "the root has a name or does not span the table");
    std::size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
    // The end offset is exclusive, hence last + 1: for " {} " first is 1 and last is 2, so the
    // root must be 1 to 3.
    if (nodes[0].start != first || nodes[0].end != last + 1)
        return fault(0, "the root does not span the text");
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const JsonNode& node = nodes[i];
        if (node.next <= i || node.next > nodes.size())
            return fault(i, "next out of order");
        if (node.start >= node.end || node.end > text.size())
            return fault(i, "bad value range");
        if (json_skip_value(text, node.start) != node.end)
            return fault(i, "skipping the value ends elsewhere");
        std::string_view raw = text.substr(node.start, node.end - node.start);
        static constexpr std::string_view first_bytes[] = {"\"", "-0123456789", "t", "f", "n", "{", "["};
        // The low four bits of kind index first_bytes, so the bound of 6 is tested before the
        // lookup. raw[0] exists because empty ranges were refused above.
        if ((node.kind & 0x0F) > 6 || first_bytes[node.kind & 0x0F].find(raw[0]) == std::string_view::npos)
            return fault(i, "kind does not match the first byte");
        // Only a string carries this flag; an object whose nested string holds a backslash must
        // not have it.
        bool escaped = node.code() == JsonCode::String && raw.find('\\') != std::string_view::npos;
        if (escaped != ((node.kind & json_value_escaped) != 0))
            return fault(i, "value escape flag wrong");
        bool container = node.code() == JsonCode::Object || node.code() == JsonCode::Array;
        if (!container) {
            if (node.count != 0 || node.next != i + 1)
                return fault(i, "a scalar with items");
            continue;
        }
        JsonRawMemo memo{node.start, std::nullopt};
        std::vector<JsonRawItem> raw_items = json_raw_items(text, memo);
        std::uint32_t items = 0;
        std::uint32_t previous_end = node.start;
        std::uint32_t j = i + 1;
        // Each step jumps over a child's whole subtree. For [1,[2,3]] the next values are 4, 2, 4,
        // 4, so the root visits nodes 1 and 2 and stops at 4 with two items. The children's own
        // next values are still unchecked here; the raw_items bound below ends the walk even if
        // one points backwards.
        for (; j < node.next; j = nodes[j].next, ++items) {
            const JsonNode& item = nodes[j];
            if (item.start < previous_end || item.end > node.end)
                return fault(j, "item outside its container or out of order");
            previous_end = item.end;
            if (node.code() == JsonCode::Array) {
                if (item.key_start != 0 || item.key_end != 0 || (item.kind & json_name_escaped))
                    return fault(j, "array item with a name");
            } else {
                if (item.key_start <= node.start || item.key_end > item.start || text[item.key_start] != '"'
                    || json_skip_value(text, item.key_start) != item.key_end)
                    return fault(j, "member name range wrong");
                std::string_view name = text.substr(item.key_start, item.key_end - item.key_start);
                if ((name.find('\\') != std::string_view::npos) != ((item.kind & json_name_escaped) != 0))
                    return fault(j, "name escape flag wrong");
            }
            if (items >= raw_items.size()
                || !(raw_items[items] == JsonRawItem{item.key_start, item.key_end, item.start, item.end}))
                return fault(j, "raw items differ from the node table");
        }
        // A child whose subtree runs past its container leaves j beyond node.next.
        if (j != node.next || items != node.count || raw_items.size() != items)
            return fault(i, "item count differs from the items reached");
    }
    return {};
}

} // namespace tarq::testing
