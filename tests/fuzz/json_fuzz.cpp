// libFuzzer target: arbitrary bytes into the JSON scanner, with what it builds checked against the text.
// Any broken invariant aborts, so the fuzzer reports it with the input that broke it.
#include "runtime/json.h"

#include "tests/support/json_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tarq;

namespace {

[[noreturn]] void broken(std::string_view what) {
    std::fprintf(stderr, "json_fuzz: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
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
    } else if (!doc.error.starts_with("json: not valid JSON (") || !doc.error.ends_with(")")
               || doc.error.find(" at line ") == std::string::npos) {
        broken("malformed error message: " + doc.error);
    }

    // Any bytes quoted as a member name come back as they were.
    const std::string quoted = "{" + json_pair(text, "") + "}";
    JsonDoc member = json_open(quoted);
    if (!member.valid() || member.nodes.size() != 2 || json_member_name(quoted, member.nodes[1]) != text)
        broken("a quoted name does not read back");
    return 0;
}
