// Code generator throughput: one module of many expression-heavy functions,
// compiled from its expanded tree to Python text.
#include <benchmark/benchmark.h>

#include "ast/ast.h"
#include "codegen/codegen.h"

namespace {

using pel::ast::Term;

Term var(std::string name) { return pel::ast::Var{std::move(name), std::nullopt}; }
Term num(std::int64_t value) { return pel::ast::Int{value}; }
Term call(std::string name, std::vector<Term> args) { return Term::call(std::move(name), std::move(args), 1, 1); }
Term pair(std::string key, Term value) { return pel::ast::Pair{std::move(key), std::move(value)}; }

// def fI(a, b) do
//   x = a + b * I - div(a, 2)
//   if x > 0 and b < 3 do "v#{x} #{b}" else fI(b, a) end
// end
Term function(int i) {
    std::string name = "f" + std::to_string(i);
    Term sum = call("-", {call("+", {var("a"), call("*", {var("b"), num(i)})}), call("div", {var("a"), num(2)})});
    Term text = pel::ast::Str{{pel::ast::Text{"v"}, pel::ast::Interp{var("x")}, pel::ast::Text{" "},
                               pel::ast::Interp{var("b")}}};
    Term test = call("and", {call(">", {var("x"), num(0)}), call("<", {var("b"), num(3)})});
    Term branch = call("if", {std::move(test), pair("do", std::move(text)), pair("else", call(name, {var("b"), var("a")}))});
    Term body = call("__block__", {call("=", {var("x"), std::move(sum)}), std::move(branch)});
    return call("def", {call(name, {var("a"), var("b")}), pair("do", std::move(body))});
}

Term module(int functions) {
    std::vector<Term> items;
    items.push_back(call("@limit", {num(10)}));
    for (int i = 0; i < functions; ++i) items.push_back(function(i));
    Term body = call("__block__", std::move(items));
    return call("__block__", {call("defmodule", {pel::ast::Alias{{"Bench"}}, pair("do", std::move(body))})});
}

// Compiles the module tree once per iteration; the size of its Python text, 0 after an error.
std::size_t compile_each_iteration(benchmark::State& state, const Term& tree) {
    std::size_t bytes = 0;
    const pel::codegen::ProjectTables project;
    for (auto _ : state) {
        pel::Result<pel::codegen::ModulePython> python =
            pel::codegen::compile_module("bench.pel", {"Bench"}, project, tree);
        if (!python.ok()) {
            state.SkipWithError(python.error().message.c_str());
            return 0;
        }
        bytes = python->code.size();
        benchmark::DoNotOptimize(python);
    }
    return bytes;
}

void BM_CompileModule(benchmark::State& state) {
    std::size_t bytes = compile_each_iteration(state, module(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompileModule)->Arg(100)->Arg(2000);

// def f(_x), do: fn _a1 -> fn _a2 -> ... fn aN -> (y = aN; y) end ... end: every level is tried as a
// lambda and lifted, since the innermost needs statements.
Term nested_fns(int depth) {
    std::string last = "a" + std::to_string(depth);
    Term inner = call("__block__", {call("=", {var("y"), var(last)}), var("y")});
    Term fn = call("fn", {call("->", {pel::ast::List{{var(last)}}, std::move(inner)})});
    for (int level = depth - 1; level >= 1; --level) {
        fn = call("fn", {call("->", {pel::ast::List{{var("_a" + std::to_string(level))}}, std::move(fn)})});
    }
    Term def = call("def", {call("f", {var("_x")}), pair("do", std::move(fn))});
    return call("__block__", {call("defmodule", {pel::ast::Alias{{"Bench"}}, pair("do", std::move(def))})});
}

// Time grows with the nesting, not with two to its power.
void BM_CompileNestedFns(benchmark::State& state) {
    compile_each_iteration(state, nested_fns(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CompileNestedFns)->Arg(10)->Arg(20)->Arg(40);

}  // namespace
