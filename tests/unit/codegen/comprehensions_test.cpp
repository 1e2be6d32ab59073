// Comprehensions: `for` as list and dict comprehensions in every statement
// mode, generator patterns, filters, their errors and warnings, and programs
// that run.
#include <gtest/gtest.h>

#include "program.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// The warning expected when a `for` stands where its value is dropped; it is reported after a
// `line:column: ` prefix, as the expected lists show.
constexpr std::string_view kDiscarded =
    "the comprehension's result is discarded; `for` builds a collection — for side effects, walk the collection "
    "with a recursive function (LDR-0022-R004)";

TEST(Comprehensions, Layouts) {
    // body is the function body under `def f(xs, ys)`, python is the whole text expected after the
    // def line, and warnings are those left after the filter below.
    struct Case {
        std::string body;
        std::string python;  // the function's body lines
        std::vector<std::string> warnings = {};
    };
    // A plain variable pattern iterates directly. Other patterns loop over a `_pel_forN` name,
    // test type, length and literal parts in `if` clauses, and bind their variables by iterating a
    // one-element list of the extracted values. A two-element tuple pattern reads its source
    // through `_pel_pairs`, unless the source is a map by its form, which uses `.items()`. A range
    // `1..k` becomes `range(1, (k) + 1)`, so k = 3 yields 1, 2, 3.
    const Case cases[] = {
        {"for x <- xs, do: x * 2", "    return [x * 2 for x in xs]\n"},
        {"for x <- xs, y <- ys do\n    {x, y}\n  end", "    return [(x, y) for x in xs for y in ys]\n"},
        {"for _ <- xs, do: 1", "    return [1 for _pel_for0 in xs]\n"},
        {"for {k, v} <- xs, v > 0, do: k",
         "    return [k for _pel_for0 in _pel_pairs(xs) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 "
         "for (k, v,) in [(_pel_for0[0], _pel_for0[1],)] if v > 0]\n"},
        {"for {_, v} <- xs, do: v",
         "    return [v for _pel_for0 in _pel_pairs(xs) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 "
         "for (v,) in [(_pel_for0[1],)]]\n"},
        {"for {:ok, 1} <- xs, do: :hit",
         "    return [\"hit\" for _pel_for0 in _pel_pairs(xs) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 and "
         "_pel_for0[0] == \"ok\" and _pel_for0[1] == 1]\n"},
        {"for [a, [b]] <- xs, do: b",
         "    return [b for _pel_for0 in xs if isinstance(_pel_for0, list) and len(_pel_for0) == 2 and "
         "isinstance(_pel_for0[1], list) and len(_pel_for0[1]) == 1 for (a, b,) in [(_pel_for0[0], "
         "_pel_for0[1][0],)]]\n"},
        {"for x <- xs, x, [a: 1], do: x",
         "    return [x for x in xs if _pel_truthy(x) if _pel_truthy([(\"a\", 1)])]\n"},
        {"for {k, v} <- xs, into: %{}, do: {v, k}",
         "    return {v: k for _pel_for0 in _pel_pairs(xs) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 "
         "for (k, v,) in [(_pel_for0[0], _pel_for0[1],)]}\n"},
        // Python refuses a bare lambda as the iterable of a `for` clause, but not as the element.
        {"for x <- fn -> ys end, do: fn -> x end",
         "    return [lambda *, x=x: x for x in (lambda *, ys=ys: ys)]\n"},
        // A variable written twice in one pattern is an equality test; in two generators, a new binding.
        {"for {x, [x, y]} <- xs, do: y",
         "    return [y for _pel_for0 in _pel_pairs(xs) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 and "
         "isinstance(_pel_for0[1], list) and len(_pel_for0[1]) == 2 and _pel_for0[1][0] == _pel_for0[0] "
         "for (x, y,) in [(_pel_for0[0], _pel_for0[1][1],)]]\n"},
        {"for x <- xs, x <- [x], do: x", "    return [x for x in xs for x in [x]]\n"},
        // A map by its form yields its {key, value} pairs.
        {"for {k, v} <- %{a: 1}, do: {v, k}",
         "    return [(v, k) for _pel_for0 in {\"a\": 1}.items() if isinstance(_pel_for0, tuple) and "
         "len(_pel_for0) == 2 for (k, v,) in [(_pel_for0[0], _pel_for0[1],)]]\n"},
        {"for p <- %{xs | a: 1}, do: p", "    return [p for p in {**xs, \"a\": 1}.items()]\n"},
        // Any other source may be a map or a list of pairs: the running program tells them apart for a
        // {key, value} pattern, while any other pattern takes a map's keys.
        {"for {k, _} <- hd(ys), do: k",
         "    return [k for _pel_for0 in _pel_pairs(ys[0]) if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 "
         "for (k,) in [(_pel_for0[0],)]]\n"},
        {"for {k, v, _} <- xs, do: {v, k}",
         "    return [(v, k) for _pel_for0 in xs if isinstance(_pel_for0, tuple) and len(_pel_for0) == 3 "
         "for (k, v,) in [(_pel_for0[0], _pel_for0[1],)]]\n"},
        {"for {k} <- xs, [v] <- ys, do: {v, k}",
         "    return [(v, k) for _pel_for0 in xs if isinstance(_pel_for0, tuple) and len(_pel_for0) == 1 "
         "for (k,) in [(_pel_for0[0],)] for _pel_for1 in ys if isinstance(_pel_for1, list) and len(_pel_for1) == 1 "
         "for (v,) in [(_pel_for1[0],)]]\n"},
        {"for {k, v} <- [{1, 2}] ++ xs, x <- 1..k, do: {v, x}",
         "    return [(v, x) for _pel_for0 in [(1, 2)] + xs if isinstance(_pel_for0, tuple) and len(_pel_for0) == 2 "
         "for (k, v,) in [(_pel_for0[0], _pel_for0[1],)] for x in range(1, (k) + 1)]\n"},
        // A generator that binds a name which a clause before it reads from outside binds it under a
        // name of its own; the first enumerable runs outside the comprehension.
        {"for x <- xs, ys <- [ys, x], do: {x, ys}", "    return [(x, _pel_v0) for x in xs for _pel_v0 in [ys, x]]\n"},
        {"for x <- xs, x > ys, {ys, _} <- [{x, 1}], do: ys",
         "    return [_pel_v1 for x in xs if x > ys for _pel_for0 in [(x, 1)] if isinstance(_pel_for0, tuple) and "
         "len(_pel_for0) == 2 for (_pel_v1,) in [(_pel_for0[0],)]]\n"},
        // A lambda captures the binding under the variable's own name.
        {"for x <- xs, ys <- [ys], do: fn -> {x, ys} end",
         "    return [lambda *, x=x, ys=_pel_v0: (x, ys) for x in xs for _pel_v0 in [ys]]\n"},
        {"for x <- xs, ys <- [ys], do: &(&1 + ys)",
         "    return [lambda _pel_cap1, *, ys=_pel_v0: _pel_cap1 + ys for x in xs for _pel_v0 in [ys]]\n"},
        {"for ys <- ys, x <- ys, do: x", "    return [x for ys in ys for x in ys]\n"},
        // Expression position: the comprehension is assigned to a temporary.
        {"y = for x <- xs, do: x\n  y", "    _pel_tmp0 = [x for x in xs]\n    y = _pel_tmp0\n    return y\n"},
        // The first enumerable may hoist statements: they run before the comprehension.
        {"for x <- (case xs do\n    [] -> [0]\n    _ -> xs\n  end), do: x",
         "    _pel_case1 = xs\n"
         "    match _pel_case1:\n"
         "        case [] as _pel_l2 if isinstance(_pel_l2, list):\n"
         "            _pel_tmp0 = [0]\n"
         "        case _:\n"
         "            _pel_tmp0 = xs\n"
         "    return [x for x in _pel_tmp0]\n"},
        // Statement position: still emitted, with a warning.
        {"for x <- xs, do: IO.puts(x)\n  :ok", "    [print(x) for x in xs]\n    return \"ok\"\n",
         {"3:3: " + std::string(kDiscarded)}},
    };
    // The compiled modules are joined so that Python is asked only once to compile them all.
    std::string modules;  // one Python check for all of them
    for (const Case& c : cases) {
        // Every body is placed in the same two-parameter function, so names like xs and ys are
        // always bound.
        Compiled compiled = compile_source(testing::module_source("def f(xs, ys) do\n  " + c.body + "\nend"));
        ASSERT_EQ(compiled.error, "") << c.body;
        // The expected text is matched from just after the 15-character line `def f(xs, ys):\n` to
        // the end of the output, so it must cover everything the module emits after f's def line.
        std::size_t def = compiled.python.find("def f(xs, ys):\n");
        ASSERT_NE(def, std::string::npos) << compiled.python;
        EXPECT_EQ(compiled.python.substr(def + 15), c.python) << c.body;
        // The fixture leaves variables unused on purpose; only the comprehension's own warnings count.
        std::vector<std::string> warnings;
        // Warnings ending in that code are dropped, leaving only the ones the comprehension itself
        // raises.
        for (const std::string& warning : compiled.warnings) {
            if (!warning.ends_with("(LDR-0022-R002)")) warnings.push_back(warning);
        }
        EXPECT_EQ(warnings, c.warnings) << c.body;
        // Each module is appended whole, so the joined text defines f once per case.
        modules += compiled.python;
    }
    // Python accepts f being defined again in each joined module, so an empty result means every
    // layout compiles.
    EXPECT_EQ(testing::python_compile_error(modules), "") << modules;
}

TEST(Comprehensions, Errors) {
    // The body sits after two spaces of indent, so an error at the `for` itself reports column 3.
    auto in_f = [](std::string body) { return "def f(xs, ys) do\n  " + body + "\nend"; };
    // Unknown options, a missing or multi-statement body, a missing generator, filters and later
    // generators that would hoist statements, an into: other than an empty map, and an into: %{}
    // body that is not a two-element tuple are all refused.
    const testing::ErrorCase cases[] = {
        {in_f("for x <- xs, uniq: true do x end"), "for does not take uniq: (LDR-0020)", {3, 3}},
        {in_f("for x <- xs, y: 1, do: x"), "for does not take y: (LDR-0020)", {3, 3}},
        {in_f("for x <- xs"), "for requires a do: body (LDR-0020-R001)", {3, 3}},
        {in_f("for()"), "for requires a do: body (LDR-0020-R001)", {3, 6}},
        {in_f("for x <- xs do\n    a = x\n    a\n  end"), "a for body must be a single expression (LDR-0020-R001)",
         {3, 3}},
        {in_f("for x <- xs do\n  end"), "a for body must be a single expression (LDR-0020-R001)", {3, 3}},
        {in_f("for do: 1"), "for requires at least one `pattern <- enumerable`", {3, 3}},
        {in_f("for xs > 0, do: xs"), "for requires at least one `pattern <- enumerable`", {3, 3}},
        {in_f("for x <- xs, (case x do _ -> true end), do: x"), "for filters must be simple expressions", {3, 3}},
        {in_f("for x <- xs, y <- (if x do ys else [] end), do: y"),
         "for generators after the first must be simple expressions", {3, 3}},
        {in_f("for x <- xs, into: [] do x end"), "into: supports %{} in this revision (LDR-0020-R003)", {3, 3}},
        {in_f("for x <- xs, into: %{a: 1}, do: {x, x}"), "into: supports %{} in this revision (LDR-0020-R003)",
         {3, 3}},
        {in_f("for x <- xs, into: ys, do: {x, x}"), "into: supports %{} in this revision (LDR-0020-R003)", {3, 3}},
        {in_f("for x <- xs, into: %{}, do: x"), "into: %{} needs a {key, value} body (LDR-0020-R003)", {3, 3}},
        {in_f("for x <- xs, into: %{}, do: {x, x, x}"), "into: %{} needs a {key, value} body (LDR-0020-R003)",
         {3, 3}},
        {in_f("for x <- xs, do: (if x do 1 else 2 end)"), "a for body must be a simple expression", {3, 3}},
        {in_f("for x <- xs, into: %{}, do: {x, (x = 1)}"), "a for body must be a simple expression", {3, 3}},
        // Errors of the parts pass through with their own positions, in item order, before the body checks.
        {in_f("for [h | t] <- xs, do: h"),
         "this pattern is not supported in a comprehension generator (LDR-0020-R002)", {3, 10}},
        {in_f("for {1.5} <- xs, do: 1"), "this pattern is not supported in a comprehension generator (LDR-0020-R002)",
         {0, 0}},
        {in_f("for \"#{xs}\" <- xs, do: 1"), "interpolated strings are not comprehension patterns (LDR-0020-R002)",
         {0, 0}},
        {in_f("for x <- xs, ^x, into: [], do: 1"), "pin (^) is only valid inside patterns", {3, 16}},
        // Python's comprehensions start with a `for` clause.
        {in_f("for xs > 0, x <- xs, do: x"),
         "a for comprehension must start with a `pattern <- enumerable` generator", {3, 3}},
    };
    // expect_errors compiles each source and checks its message and span.
    testing::expect_errors(cases);
}

TEST(Comprehensions, DiscardedWarningStaysWhenTheFormFails) {
    // The warning for the dropped `for` is recorded before the `into: []` error stops compilation,
    // so both come back.
    Compiled compiled = compile_source(testing::module_source("def f(xs) do\n  for x <- xs, into: [], do: x\n  1\nend"));
    EXPECT_EQ(compiled.error, "into: supports %{} in this revision (LDR-0020-R003)");
    EXPECT_EQ(compiled.warnings, std::vector<std::string>{"3:3: " + std::string(kDiscarded)});
}

TEST(Comprehensions, ProgramsThatRun) {
    // Filters test truthiness: of [0, nil, false, 1, ""] only nil and false are dropped, leaving
    // [0, 1, '']. Items that fail the pattern are skipped without error: {:ok, 3, 4} and :ok leave
    // [1, 5], and the tuple {6, 7} fails the list pattern, leaving 3 and 9. Bindings stay inside
    // the comprehension, so x is still 10 afterwards. `x <- [x * y]` reads that 10, giving (1, 10)
    // and (2, 20).
    std::string source = R"(defmodule Prog do
  def main() do
    xs = [1, 2, 3]
    IO.inspect(for x <- xs, do: x * x)
    IO.inspect(for x <- xs, y <- [:a, :b], x != 2, do: {x, y})
    IO.inspect(for x <- [0, nil, false, 1, ""], x, do: x)
    IO.inspect(for {:ok, v} <- [{:ok, 1}, {:error, 2}, {:ok, 3, 4}, :ok, {:ok, 5}], do: v)
    IO.inspect(for {k, v} <- [a: 1, b: 2], into: %{}, do: {v, k})
    IO.inspect(for [a, b] <- [[1, 2], [3], [4, 5], {6, 7}], do: a + b)
    IO.inspect(for _ <- xs, do: :tick)
    x = 10
    ys = for x <- xs, do: x
    IO.inspect({x, ys})
    total = length(for x <- xs, x > 1, do: x) + 100
    IO.inspect(total)
    IO.inspect(for {x, x} <- [{1, 2}, {3, 3}], do: x)
    IO.inspect(for {k, v} <- %{a: 1, b: 2}, do: {v, k})
    IO.inspect(for {k, v} <- %{a: 1, b: 2}, into: %{}, do: {v, k})
    IO.inspect(for y <- [1, 2], x <- [x * y], do: {y, x})
    m = %{a: 1, b: 2}
    IO.inspect(for {k, v} <- m, do: {v, k})
    IO.inspect(for {name, pairs} <- [{:m, m}, {:l, [c: 3]}], {_, n} <- pairs, do: {name, n})
    _k = 100
    sums = for {_k, v} <- [{1, 2}, {3, 4}], do: _k + v
    IO.inspect({sums, _k})
  end
end
)";
    // Among the expected lines, length of the filtered [2, 3] plus 100 gives 102. {x, x} keeps
    // only {3, 3}. The sums are 1 + 2 = 3 and 3 + 4 = 7, while _k outside stays 100.
    EXPECT_EQ(testing::run_program(source, ""),
              "[1, 4, 9]\n"
              "[(1, 'a'), (1, 'b'), (3, 'a'), (3, 'b')]\n"
              "[0, 1, '']\n"
              "[1, 5]\n"
              "{1: 'a', 2: 'b'}\n"
              "[3, 9]\n"
              "['tick', 'tick', 'tick']\n"
              "(10, [1, 2, 3])\n"
              "102\n"
              "[3]\n"
              "[(1, 'a'), (2, 'b')]\n"
              "{1: 'a', 2: 'b'}\n"
              "[(1, 10), (2, 20)]\n"
              "[(1, 'a'), (2, 'b')]\n"
              "[('m', 1), ('m', 2), ('l', 3)]\n"
              "([3, 7], 100)\n");
}

}  // namespace
}  // namespace pel::codegen
