// Parsing throughput over a generated module of 10,000 functions whose
// bodies nest blocks, clauses and anonymous functions up to 20 levels deep.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "generated_module.h"
#include "parser/parser.h"

namespace {

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void append_body(std::string& out, int depth, int level);

// `opener`, a clause whose body nests further, and a last one-line clause.
void append_clauses(std::string& out, std::string_view opener, std::string_view head, std::string_view last, int depth,
                    int level) {
    out += opener;
    indent(out, level + 1);
    out += head;
    append_body(out, depth - 1, level + 2);
    indent(out, level + 1);
    out += last;
}

// A body of `depth` nested forms, cycling through `if`, `case`, `fn` and `cond`.
void append_body(std::string& out, int depth, int level) {
    indent(out, level);
    out += "y = x * 2 + 1 |> clamp(0, 100)\n";
    if (depth == 0) {
        indent(out, level);
        out += "%{a: y, \"b\" => [x | rest], c: {:ok, \"n=#{x + 1}\"}}\n";
        return;
    }
    indent(out, level);
    switch (depth % 4) {
    case 0:
        out += "if x > " + std::to_string(depth) + " and not done do\n";
        append_body(out, depth - 1, level + 1);
        indent(out, level);
        out += "else\n";
        indent(out, level + 1);
        out += ":no\n";
        break;
    case 1: append_clauses(out, "case fetch(x) do\n", "{:ok, v} when v > 0 ->\n", "_ -> nil\n", depth, level); break;
    case 2:
        out += "Enum.map(xs, fn a ->\n";
        append_body(out, depth - 1, level + 1);
        indent(out, level);
        out += "end)\n";
        return;
    default: append_clauses(out, "cond do\n", "x > 1 ->\n", "true -> %User{user | name: \"z\"}\n", depth, level); break;
    }
    indent(out, level);
    out += "end\n";
}

std::string generated_module(int functions) {
    std::string out = "defmodule Bench.Generated do\n  @moduledoc \"Generated for benchmarks\"\n\n";
    for (int n = 0; n < functions; ++n) {
        out += "  @doc \"Function " + std::to_string(n) + "\"\n";
        out += "  def f" + std::to_string(n) + "(x, xs, rest \\\\ []) do\n";
        append_body(out, n % 21, 2);
        out += "  end\n\n";
    }
    out += "end\n";
    return out;
}

void parse(benchmark::State& state, const std::string& source) {
    for (auto _ : state) {
        auto tree = pel::parser::parse_file("bench.pel", source);
        if (!tree) state.SkipWithError(tree.error().text().c_str());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

void BM_ParseModule(benchmark::State& state) { parse(state, generated_module(10'000)); }
BENCHMARK(BM_ParseModule)->Unit(benchmark::kMillisecond);

// One function nested 20 levels deep: the cost of clause-head attempts
// inside nested bodies shows here first.
void BM_ParseDeepFunction(benchmark::State& state) {
    std::string source = "def f(x, xs, rest) do\n";
    append_body(source, 20, 1);
    source += "end\n";
    parse(state, source);
}
BENCHMARK(BM_ParseDeepFunction)->Unit(benchmark::kMicrosecond);

// One module of the generated project's shape, at two sizes; the tree is
// dropped in each iteration too.
void BM_ParseGeneratedModule(benchmark::State& state) {
    parse(state, pel::bench::generated_module(1, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseGeneratedModule)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
