// JSON throughput: opening documents of three sizes with the runtime's scanner, simdjson's DOM parser
// and nlohmann::json, side by side in one run.
#include "runtime/json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <string>

using namespace tarq;

namespace {

// A reply of the Core's kind, about 1 KB.
std::string core_reply() {
    std::string files;
    for (int i = 0; i < 7; ++i) {
        if (i)
            files += ",";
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
    while (items.size() < bytes) {
        if (count)
            items += ",\n  ";
        items += item(count++);
    }
    return "{\"count\":" + std::to_string(count) + ",\"items\":[\n  " + items + "\n]}";
}

enum class Size { Small, Medium, Large };

const std::string& document(Size size) {
    static const std::string small = core_reply();
    static const std::string medium = mixed_document(100 * 1024);
    static const std::string large = mixed_document(10 * 1024 * 1024);
    return size == Size::Small ? small : size == Size::Medium ? medium : large;
}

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
        storage = std::move(doc.nodes);
    }
    bytes_processed(state, text);
}

void BM_SimdjsonDom(benchmark::State& state, Size size) {
    const std::string& text = document(size);
    simdjson::padded_string padded(text);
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
        nlohmann::json root = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(root);
    }
    bytes_processed(state, text);
}

} // namespace

BENCHMARK_CAPTURE(BM_JsonOpen, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_NlohmannParse, 1KB, Size::Small);
BENCHMARK_CAPTURE(BM_JsonOpen, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_NlohmannParse, 100KB, Size::Medium);
BENCHMARK_CAPTURE(BM_JsonOpen, 10MB, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimdjsonDom, 10MB, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NlohmannParse, 10MB, Size::Large)->Unit(benchmark::kMillisecond);
