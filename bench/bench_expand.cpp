// Macro expansion throughput: a module with many macro calls and hygienic
// quotes, and macro bodies that recurse over long lists.
#include <benchmark/benchmark.h>

#include <string>

#include "expander/expander.h"
#include "generated_module.h"
#include "parser/parser.h"

namespace {

using namespace pel;

const char* const macros_source =
    "defmacro getter(name, value) do\n"
    "  key = to_atom(slug(name))\n"
    "  quote do\n"
    "    def unquote(key)(conn) do\n"
    "      tmp = {unquote(value), conn}\n"
    "      case tmp do\n"
    "        {v, _} when v != nil -> v\n"
    "        _ -> unquote(name)\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "end\n"
    "defmacro total(xs) do\n"
    "  case xs do\n"
    "    [] -> 0\n"
    "    [h | t] -> h + total(t)\n"
    "  end\n"
    "end\n"
    "defmacro count_up(n, acc) do\n"
    "  if n == 0, do: acc, else: count_up(n - 1, acc + n)\n"
    "end\n";

std::string module_with_getters(int count) {
    std::string source = macros_source;
    source += "defmodule Big do\n  defattr :tag, accumulate: true\n";
    for (int i = 0; i < count; ++i) {
        source += "  @tag " + std::to_string(i) + "\n";
        source += "  getter(\"Field " + std::to_string(i) + "\", " + std::to_string(i) + " + 1)\n";
    }
    source += "  def tags(), do: @tag\nend\n";
    return source;
}

std::string call_on_long_list(const char* macro, int length) {
    std::string source = macros_source;
    source += std::string(macro) + "([";
    for (int i = 0; i < length; ++i) source += std::to_string(i) + ", ";
    source += "0])\n";
    return source;
}

void expand(benchmark::State& state, const std::string& source) {
    Result<ast::Term> tree = parser::parse_file("bench.pel", source);
    if (!tree.ok()) {
        state.SkipWithError(tree.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        Result<expander::MacroTable> macros = expander::collect_macros("bench.pel", *tree);
        expander::Expander ex("bench.pel", std::move(*macros));
        Result<ast::Term> out = ex.expand_module(*tree);
        if (!out.ok()) {
            state.SkipWithError(out.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_ModuleOfMacroCalls(benchmark::State& state) {
    expand(state, module_with_getters(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ModuleOfMacroCalls)->Arg(2000)->Unit(benchmark::kMillisecond);

// Non-tail recursion over a list: each level takes the tail of the one before.
void BM_RecursionOverList(benchmark::State& state) {
    expand(state, call_on_long_list("total", static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RecursionOverList)->Arg(5000)->Unit(benchmark::kMillisecond);

// A tail-recursive macro-to-macro loop.
void BM_TailLoop(benchmark::State& state) {
    std::string source = std::string(macros_source) + "count_up(" + std::to_string(state.range(0)) + ", 0)\n";
    expand(state, source);
}
BENCHMARK(BM_TailLoop)->Arg(50000)->Unit(benchmark::kMillisecond);

// One module of the generated project's shape, at two sizes, as the build
// expands it: macros collected, then the parsed tree handed over (copied
// untimed). Nothing expands as a macro; the walk itself is measured.
void BM_ExpandGeneratedModule(benchmark::State& state) {
    Result<ast::Term> tree = parser::parse_file("bench.pel", bench::generated_module(1, static_cast<int>(state.range(0))));
    if (!tree.ok()) {
        state.SkipWithError(tree.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ast::Term copy = *tree;
        state.ResumeTiming();
        Result<expander::MacroTable> macros = expander::collect_macros("bench.pel", copy);
        expander::Expander ex("bench.pel", std::move(*macros));
        Result<ast::Term> out = ex.expand_module(std::move(copy));
        if (!out.ok()) {
            state.SkipWithError(out.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ExpandGeneratedModule)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
