// "/v1/guide": the language guide for the assistant, describing the rules this Core's checker enforces.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

namespace localcore {

namespace {

// Answers a request for the guide with one fixed Markdown text, wrapped as a JSON object with the
// single member "guide"; neither the request nor the Core's records play a part in the answer.
constexpr const char* kGuide =
    "# Tarq, as the local Core checks it\n"
    "\n"
    "This Core is a local stand-in for the Tarq Core: it checks the layout of Tarq source, not what it means.\n"
    "\n"
    "## Files\n"
    "- A program starts in main.tq, at a line that begins with `fn main(`.\n"
    "- Source files end in .tq. Pages (.tqp) are not checked.\n"
    "\n"
    "## Blocks and indentation\n"
    "- Indent with four spaces per level, never with a TAB.\n"
    "- A line that starts with fn, if, elif, else, for, par, while or struct opens a block and ends with \":\".\n"
    "- The lines of a block are indented one level deeper than its \":\" line, and a block is never empty.\n"
    "- A line is never more than one level deeper than the line before it.\n"
    "\n"
    "## Strings and brackets\n"
    "- A string starts and ends with \" on the same line.\n"
    "- Every (, [ and { is closed by its matching bracket on the same line.\n"
    "\n"
    "## Example\n"
    "```tq\n"
    "fn main():\n"
    "    let name = \"Tarq\"\n"
    "    if name != \"\":\n"
    "        print(\"hello \" + name)\n"
    "```\n";

} // namespace

void add_guide_endpoints(Core& core) {
    core.add_signed("/v1/guide", [](Core&, const Request&) -> Reply {
        // kGuide holds raw newlines and double quotes, as in its line `let name = "Tarq"`, so it
        // goes in through json_pair and not by plain joining, where the first such quote would end
        // the JSON string early.
        return {200, "{" + tarq::json_pair("guide", kGuide) + "}"};
    });
}

} // namespace localcore
