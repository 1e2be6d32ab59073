/*
 * Measures JSONC parsing throughput on a generated configuration document: it is built once,
 * outside the timed loop, and parsed whole on each iteration, and bytes per second come from the
 * document's size.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "jsonc/jsonc.h"

namespace {

// A configuration-like document with comments, nesting and many keys.
std::string document(int entries) {
    std::string text = "{\n  // generated\n";
    for (int i = 0; i < entries; ++i) {
        // Each entry has a trailing comma, a block comment, a number with an exponent and a
        // Unicode escape.
        text += "  \"key" + std::to_string(i) + "\": {\"list\": [1, 2.5e3, true, null, \"t\\u00e9xt\"], /* c */},\n";
    }
    text += "}\n";
    return text;
}

void BM_ParseJsonc(benchmark::State& state) {
    std::string text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = pel::jsonc::parse_jsonc("bench.jsonc", text);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseJsonc)->Arg(10)->Arg(10000);

}  // namespace
