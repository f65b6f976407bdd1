// libFuzzer target: arbitrary bytes into the JSON scanner and the path queries, with what they build
// checked against the text and against each other. A broken invariant aborts, so the fuzzer reports it
// with the input that broke it.
#include "runtime/json.h"

#include "runtime/failure.h"

#include "tests/support/json_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace tarq;

namespace {

[[noreturn]] void broken(std::string_view what) {
    std::fprintf(stderr, "json_fuzz: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

// Paths worth asking of a document: one to each node whose names can be addressed, and the document's
// own strings (so the fuzzer can write paths into the text).
std::vector<std::string> paths_of(std::string_view text, const JsonDoc& doc) {
    std::vector<std::string> to(doc.nodes.size());
    std::vector<bool> reachable(doc.nodes.size(), false);
    reachable[0] = true;
    std::vector<std::string> paths = {""};
    for (std::uint32_t i = 0; i < doc.nodes.size() && paths.size() < 48; ++i) {
        const JsonNode& node = doc.nodes[i];
        if (node.code() == JsonCode::String && paths.size() < 24)
            paths.push_back(json_text(text.substr(node.start, node.end - node.start), ""));
        if (node.code() != JsonCode::Object && node.code() != JsonCode::Array)
            continue;
        std::uint64_t index = 0;
        for (std::uint32_t j = i + 1; j < node.next; j = doc.nodes[j].next, ++index) {
            if (node.code() == JsonCode::Array) {
                to[j] = to[i] + "[" + std::to_string(index) + "]";
                reachable[j] = reachable[i];
            } else {
                std::string name = json_member_name(text, doc.nodes[j]);
                to[j] = to[i] + "." + name;
                reachable[j] = reachable[i] && !name.empty() && name.find_first_of(".[") == std::string::npos;
            }
            if (reachable[j])
                paths.push_back(to[j]);
        }
    }
    return paths;
}

// The getters may raise on a value of another kind; anything else escaping them is a fault.
template <class Getter> void ask(Getter&& getter) {
    try {
        getter();
    } catch (const Failure&) {
    }
}

void check_queries(std::string_view text, const JsonDoc& opened) {
    JsonDoc remembering = opened;
    for (const std::string& path : paths_of(text, opened)) {
        JsonDoc fresh = json_open(text);
        std::optional<std::uint32_t> node = json_index_lookup(remembering, text, path);
        if (node != json_index_lookup(fresh, text, path))
            broken("a lookup with memory differs from a fresh one at " + path);
        // The raw walk and the node table must find the same array items.
        std::vector<Text> raw = json_texts(text, path);
        std::vector<Text> expected;
        if (node && opened.nodes[*node].code() == JsonCode::Array)
            for (std::uint32_t j = *node + 1; j < opened.nodes[*node].next; j = opened.nodes[j].next)
                expected.emplace_back(text.substr(opened.nodes[j].start, opened.nodes[j].end - opened.nodes[j].start));
        if (raw != expected)
            broken("json_texts differs from the node table at " + path);
        if (json_has(text, path) != node.has_value())
            broken("json_has differs from the lookup at " + path);
        ask([&] { return json_kind(text, path); });
        ask([&] { return json_int(text, path); });
        ask([&] { return json_float(text, path); });
        ask([&] { return json_len(text, path); });
        if (node) {
            Text value = json_text(text, path);
            // Canonical text is valid JSON and a fixed point of writing again.
            if (JsonCode code = opened.nodes[*node].code(); code != JsonCode::String) {
                if (!json_valid(value) || json_text(value, "") != value)
                    broken("canonical text does not read back at " + path);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonDoc doc = json_open(text);
    if (json_valid(text) != doc.valid())
        broken("the cached and the direct open disagree");
    if (doc.valid()) {
        if (std::string fault = testing::json_node_table_fault(text, doc); !fault.empty())
            broken(fault);
        check_queries(text, doc);
    } else if (!doc.error.starts_with("json: not valid JSON (") || !doc.error.ends_with(")")
               || doc.error.find(" at line ") == std::string::npos) {
        broken("malformed error message: " + doc.error);
    }

    // Any bytes quoted as a member name come back as they were.
    const std::string quoted = "{" + json_pair(text, "") + "}";
    JsonDoc member = json_open(quoted);
    if (!member.valid() || member.nodes.size() != 2 || json_member_name(quoted, member.nodes[1]) != text)
        broken("a quoted name does not read back");
    if (json_text("[" + json_quote(text) + "]", "[0]") != text)
        broken("a quoted value does not read back");
    return 0;
}
