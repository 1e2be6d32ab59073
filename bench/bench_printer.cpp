// Printing throughput: a generated module of 5,000 functions, parsed once,
// printed back to text each iteration (the work of `pelc expand`).
#include <benchmark/benchmark.h>

#include <string>

#include "parser/parser.h"
#include "printer/printer.h"

namespace {

// Every kind of term the printer lays out: block forms and clauses, operators
// that need parentheses, escaped strings, floats, atoms, maps and structs.
std::string generated_module(int functions) {
    std::string out = "defmodule Bench.Printed do\n";
    for (int n = 0; n < functions; ++n) {
        std::string i = std::to_string(n);
        out += "  @spec f" + i + "(integer, [term]) :: {:ok, float} | :error\n";
        out += "  def f" + i + "(x, xs) when x > " + i + " do\n";
        out += "    y = (x + " + i + ") * 2.5e-3 - (x - 1) / 3\n";
        out += "    case Enum.map(xs, fn a -> a * y end) do\n";
        out += "      [h | t] when h >= 0 -> {:ok, h + length(t)}\n";
        out += "      [] ->\n";
        out += "        log(\"empty\\t#" + i + ": #{inspect(xs)}\\n\")\n";
        out += "        :error\n";
        out += "    end\n";
        out += "  end\n";
        out += "  defp g" + i + "(m) do\n";
        out += "    if not (m.a and m.b), do: %{m | c: :\"x y\"}, else: %User{name: \"n\", age: " + i + "}\n";
        out += "  end\n";
    }
    out += "end\n";
    return out;
}

void BM_PrintModule(benchmark::State& state) {
    std::string source = generated_module(5'000);
    auto tree = pel::parser::parse_file("bench.pel", source);
    if (!tree) {
        state.SkipWithError(tree.error().text().c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = pel::printer::print_module(*tree);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PrintModule)->Unit(benchmark::kMillisecond);

}  // namespace
