// Lexing throughput over a generated source of about 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "generated_module.h"
#include "lexer/lexer.h"

namespace {

// Appends numbered copies of one module until the text reaches target_size. The size is checked
// only before each copy, so the result runs past target_size by up to one module.
std::string generated_source(std::size_t target_size) {
    std::string out;
    out.reserve(target_size + 1024);
    for (int n = 0; out.size() < target_size; ++n) {
        std::string i = std::to_string(n);
        out += "defmodule Bench.Module" + i + " do\n";
        out += "  @doc \"\"\"\n  Sums the numbers of `list` and prints #{:total}.\n  \"\"\"\n";
        // The escaped C++ literal writes two backslashes into the source, which is the
        // default-argument operator.
        out += "  def sum_" + i + "(list, acc \\\\ 0) when is_list(list) do\n";
        out += "    # walk the list once\n";
        out += "    case list do\n";
        out += "      [] -> acc\n";
        out += "      [head | tail] -> sum_" + i + "(tail, acc + head * 2 - 1.5e3)\n";
        out += "    end\n  end\n\n";
        out += "  defp describe(%{name: name, age: age} = person) do\n";
        // Covers string interpolation, non-ASCII text inside a string, the concatenation operator
        // and a sigil that interpolates.
        out += "    label = \"#{name} is #{age + 1} years old, é中\" <> ~s(and #{person.note})\n";
        out += "    [1, 2, 3] |> Enum.map(fn x -> x * 1_000 end) |> $math.fsum()\n";
        // Adds a regex sigil with an escaped delimiter and a Python reference whose path is in
        // parentheses.
        out += "    {:ok, label, ~r/\\d+\\/x/, $(os.path).join(\"a\", \"b\")}\n";
        out += "  end\nend\n\n";
    }
    return out;
}

void BM_Tokenize(benchmark::State& state) {
    // 1 << 20 is 1,048,576 bytes. The source is built once, outside the timed loop.
    const std::string source = generated_source(1 << 20);
    for (auto _ : state) {
        auto tokens = pel::lexer::tokenize(source, "bench.pel");
        if (!tokens) state.SkipWithError(tokens.error().text().c_str());
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

// One module of the generated project's shape, at two sizes: the second
// doubles the first, and so should its time.
void BM_TokenizeGeneratedModule(benchmark::State& state) {
    // Index 1 makes the module import Gen.M0, so the import line is lexed too.
    const std::string source = pel::bench::generated_module(1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto tokens = pel::lexer::tokenize(source, "bench.pel");
        if (!tokens) state.SkipWithError(tokens.error().text().c_str());
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_TokenizeGeneratedModule)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
