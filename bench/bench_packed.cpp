// Packing and unpacking throughput: a build packs every parsed tree to let it
// wait for its module's turn, and some expanded trees too, and unpacks each
// when its module is built.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>

#include "ast/packed.h"
#include "generated_module.h"
#include "parser/parser.h"

namespace {

using namespace pel;

const ast::Term& parsed_module() {
    static const ast::Term tree = [] {
        Result<ast::Term> parsed = parser::parse_file("bench.pel", bench::generated_module(1, 2000));
        if (!parsed.ok()) std::abort();
        return std::move(*parsed);
    }();
    return tree;
}

void BM_Pack(benchmark::State& state) {
    const ast::Term& tree = parsed_module();
    for (auto _ : state) {
        ast::CheckedPack packed = ast::pack(tree, ast::max_tree_depth);
        benchmark::DoNotOptimize(packed.packed.bytes.data());
    }
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
    ast::PackedTree packed = ast::pack(parsed_module());
    for (auto _ : state) {
        ast::UnpackedTree tree = ast::unpack(packed, ast::max_tree_depth);
        benchmark::DoNotOptimize(&tree.tree);
    }
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

}  // namespace
