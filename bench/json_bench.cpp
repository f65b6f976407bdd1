// JSON throughput beside reference parsers in one run: opening documents of three sizes with the
// runtime's scanner, simdjson's DOM parser and nlohmann::json; then path lookups on a cached 100 KB
// document beside the same lookups in nlohmann::json's DOM.
#include "runtime/json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <string>
#include <variant>
#include <vector>

using namespace tarq;

namespace {

// A reply of the Core's kind, about 1 KB.
std::string core_reply() {
    std::string files;
    for (int i = 0; i < 7; ++i) {
        if (i)
            files += ",";
        // Seven entries, so s_reply's "files[5].rev" resolves, to 15 (10 + 5). Each sha is one
        // letter repeated 64 times, 'a' for the first entry and 'g' for the last.
        files += "{" + json_pair("path", "src/module_" + std::to_string(i) + ".tq") + ",\"rev\":" + std::to_string(10 + i)
                 + "," + json_pair("sha", std::string(64, static_cast<char>('a' + i))) + "}";
    }
    return "{\"ok\":true,\"status\":200," + json_pair("messages", "main.tq:3: expected \":\" after the block header\n")
           + ",\"files\":[" + files + "],\"user\":{" + json_pair("email", "ada@example.com") + ","
           + json_pair("name", "Ada \u00e9") + "},\"notice\":{" + json_pair("version", "0.4.38") + ","
           + json_pair("text", "A new version is ready.\tRestart to update.") + "}}";
}

// One item of the mixed documents: numbers, words, a nested object and strings with escapes.
std::string item(int i) {
    // Values follow from i, so a lookup's answer can be worked out: item 120 has score 120.25,
    // active false (120 is a multiple of 3), third tag "tag1" (120 % 7) and nested value 360.
    return "{\"id\":" + std::to_string(i) + "," + json_pair("name", "item " + std::to_string(i))
           + ",\"score\":" + std::to_string(i) + ".25,\"active\":" + (i % 3 ? "true" : "false")
           + ",\"tags\":[\"alpha\",\"beta\",\"tag" + std::to_string(i % 7) + "\"],"
           + json_pair("text", "Line one of item " + std::to_string(i) + " says \"hello\",\nthen a path C:\\tq\\"
                                   + std::to_string(i) + " and some more words to make it long.")
           + ",\"nested\":{\"level2\":{\"value\":" + std::to_string(i * 3) + ",\"label\":\"deep\",\"none\":null}}}";
}

// A document of at least `bytes` bytes: {"count":N,"items":[...]}.
std::string mixed_document(std::size_t bytes) {
    std::string items;
    int count = 0;
    // The size test counts the items text without the wrapper, and whole items are added, so the
    // document ends somewhat above `bytes`. The count is known only after this loop, which is why
    // the header is put in front at the end.
    while (items.size() < bytes) {
        if (count)
            items += ",\n  ";
        items += item(count++);
    }
    return "{\"count\":" + std::to_string(count) + ",\"items\":[\n  " + items + "\n]}";
}

enum class Size { Small, Medium, Large };

// The first call builds all three documents, whichever size is asked for, so callers fetch theirs
// before the timed loop. The statics live until the program ends, which keeps the returned
// reference good for a whole benchmark.
const std::string& document(Size size) {
    static const std::string small = core_reply();
    static const std::string medium = mixed_document(100 * 1024);
    static const std::string large = mixed_document(10 * 1024 * 1024);
    return size == Size::Small ? small : size == Size::Medium ? medium : large;
}

// Call it after the timed loop, when iterations() holds the full count; each iteration must have
// gone through the whole text once for the rate to be right.
void bytes_processed(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["doc_bytes"] = static_cast<double>(text.size());
}

void BM_JsonOpen(benchmark::State& state, Size size) {
    const std::string& text = document(size);
    std::vector<JsonNode> storage; // reused as the cache does
    for (auto _ : state) {
        JsonDoc doc = json_open(text, std::move(storage));
        if (!doc.valid())
            state.SkipWithError(doc.error.c_str());
        benchmark::DoNotOptimize(doc.nodes.data());
        // The node vector goes round: moved into json_open, out in the doc, and back here for the
        // next iteration. This has to come after the last use of doc.nodes, which is left
        // moved-from.
        storage = std::move(doc.nodes);
    }
    bytes_processed(state, text);
}

void BM_SimdjsonDom(benchmark::State& state, Size size) {
    const std::string& text = document(size);
    // simdjson reads a little past the end of its input, so the text is copied once, outside the
    // timing, into a buffer with the spare bytes it needs.
    simdjson::padded_string padded(text);
    // The parser owns the parsed document and keeps its buffers between iterations; `root` merely
    // refers into it and is good until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root))
            state.SkipWithError("simdjson refused the document");
        benchmark::DoNotOptimize(root);
    }
    bytes_processed(state, text);
}

void BM_NlohmannParse(benchmark::State& state, Size size) {
    const std::string& text = document(size);
    for (auto _ : state) {
        // The tree is built and destroyed within the iteration, so the time includes freeing it.
        nlohmann::json root = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(root);
    }
    bytes_processed(state, text);
}

// ---- lookups ----

const std::vector<std::string> s_shallow = {"count"};
// Different items in turn, so each lookup resolves again from the shared "items" prefix.
const std::vector<std::string> s_deep = {"items[57].name", "items[58].nested.level2.label", "items[120].tags[2]",
                                         "items[250].id"};

// The same paths as steps for nlohmann::json: member names and indexes.
using Step = std::variant<std::string, std::size_t>;
// Splits each path at dots and brackets: "items[120].tags[2]" becomes "items", 120, "tags", 2.
// Paths must be well formed, with a closed bracket around decimal digits; a name containing a dot
// or a bracket can't be expressed.
std::vector<std::vector<Step>> steps_of(const std::vector<std::string>& paths) {
    std::vector<std::vector<Step>> all;
    for (const auto& path : paths) {
        std::vector<Step> steps;
        std::size_t at = 0;
        while (at < path.size()) {
            if (path[at] == '.') {
                ++at;
            } else if (path[at] == '[') {
                std::size_t close = path.find(']', at);
                // The type of the argument picks the variant's alternative: a number here makes an
                // index step, the substring below a name step, and walk branches on that. For
                // "[120]" at 5 the bracket closes at 9, so 9 - 5 - 1 = 3 digits are taken.
                steps.emplace_back(std::stoul(path.substr(at + 1, close - at - 1)));
                at = close + 1;
            } else {
                std::size_t end = path.find_first_of(".[", at);
                // The last name in a path has no separator after it and runs to the end.
                end = end == std::string::npos ? path.size() : end;
                steps.emplace_back(path.substr(at, end - at));
                at = end;
            }
        }
        all.push_back(std::move(steps));
    }
    return all;
}

// Returns a pointer into `root`, which must outlive it, or null when a member name isn't found.
const nlohmann::json* walk(const nlohmann::json& root, const std::vector<Step>& steps) {
    const nlohmann::json* at = &root;
    for (const Step& step : steps) {
        if (const auto* name = std::get_if<std::string>(&step)) {
            auto it = at->find(*name);
            if (it == at->end())
                return nullptr;
            at = &*it;
        } else {
            // The const operator[] doesn't check the range, so an index must exist. The highest in
            // s_deep is 250; at roughly 260 bytes an item the 100 KB document holds several
            // hundred.
            at = &(*at)[std::get<std::size_t>(step)];
        }
    }
    return at;
}

const std::vector<std::string> s_reply = {"files[3].path", "user.email", "notice.version", "files[5].rev"};

// The getter Studio calls: the cache step (which compares the whole text), the lookup and the value.
void BM_JsonTextLookup(benchmark::State& state, Size size, const std::vector<std::string>* paths) {
    const std::string& text = document(size);
    // Opens the document into the cache before timing, so the first timed lookup doesn't pay for
    // the parse.
    json_doc_for(text);
    std::size_t i = 0;
    for (auto _ : state) {
        // The paths are taken in rotation; with a single path, as in s_shallow, the same lookup
        // repeats.
        Text value = json_text(text, (*paths)[i++ % paths->size()]);
        benchmark::DoNotOptimize(value.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The lookup alone on an opened document: what a query costs once the cache has found its entry.
void BM_JsonIndexLookup(benchmark::State& state, const std::vector<std::string>* paths) {
    const std::string& text = document(Size::Medium);
    JsonDoc doc = json_open(text);
    std::size_t i = 0;
    for (auto _ : state) {
        auto node = json_index_lookup(doc, text, (*paths)[i++ % paths->size()]);
        benchmark::DoNotOptimize(node);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Value makes the row comparable with BM_JsonTextLookup, Nothing with BM_JsonIndexLookup.
enum class Copy { Value, Nothing };

// nlohmann::json: the walk, and with Copy::Value the value copied out as a string like json_text.
void BM_NlohmannLookup(benchmark::State& state, const std::vector<std::string>* paths, Copy copy) {
    const nlohmann::json root = nlohmann::json::parse(document(Size::Medium));
    // The paths are split before timing, so the nlohmann rows measure the walk without path
    // parsing, while the runtime's lookups receive the path as text each time.
    const auto steps = steps_of(*paths);
    std::size_t i = 0;
    for (auto _ : state) {
        const nlohmann::json* value = walk(root, steps[i++ % steps.size()]);
        if (copy == Copy::Value) {
            // Strings come out unescaped and without quotes, other values as JSON text:
            // "items[57].name" gives item 57, "items[250].id" gives 250. The paths given must
            // exist in the medium document, since the value is dereferenced here.
            std::string out = value->is_string() ? value->get<std::string>() : value->dump();
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

// The second argument is just the label in the reported name; the Size after it chooses the
// document, so the two must be kept in step.
BENCHMARK_CAPTURE(BM_JsonOpen, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_NlohmannParse, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_JsonOpen, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_NlohmannParse, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_JsonOpen, 10MB, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 10MB, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NlohmannParse, 10MB, Size::Large)->Unit(benchmark::kMillisecond);

// Rows to compare stand next to each other. The path lists are passed by address and read when the
// benchmark runs.
BENCHMARK_CAPTURE(BM_JsonTextLookup, shallow_100KB, Size::Medium, &s_shallow);
BENCHMARK_CAPTURE(BM_NlohmannLookup, shallow_100KB, &s_shallow, Copy::Value);
BENCHMARK_CAPTURE(BM_JsonTextLookup, deep_100KB, Size::Medium, &s_deep);
BENCHMARK_CAPTURE(BM_NlohmannLookup, deep_100KB, &s_deep, Copy::Value);
BENCHMARK_CAPTURE(BM_JsonIndexLookup, shallow_100KB, &s_shallow);
BENCHMARK_CAPTURE(BM_NlohmannLookup, walk_shallow_100KB, &s_shallow, Copy::Nothing);
BENCHMARK_CAPTURE(BM_JsonIndexLookup, deep_100KB, &s_deep);
BENCHMARK_CAPTURE(BM_NlohmannLookup, walk_deep_100KB, &s_deep, Copy::Nothing);
// This row has no nlohmann partner, as BM_NlohmannLookup parses the medium document, where the
// s_reply paths don't exist.
BENCHMARK_CAPTURE(BM_JsonTextLookup, core_reply_1KB, Size::Small, &s_reply);
