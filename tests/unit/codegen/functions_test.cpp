// Function compilation: the Python shape of single- and multi-clause
// functions, tail loops, defaults, the checks of @param and @spec, the
// self-recursion warning, and programs that run.
#include <gtest/gtest.h>

#include "program.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;
using testing::run_program;

std::string module(std::string_view body) { return testing::module_source(body); }

// The text of the module, which must compile.
std::string python_of(std::string_view body) {
    // EXPECT rather than ASSERT reports a compile error with its body and still returns
    // compiled.python, so the remaining cases of a loop keep running.
    Compiled compiled = compile_source(module(body));
    EXPECT_EQ(compiled.error, "") << body;
    return compiled.python;
}

// Each case pairs Pel source with a fragment of the emitted Python. A single guardless clause
// stays a plain def, while several clauses, a guard or a pattern switch to *_pel_args with a match
// and a raise. A tail self-call becomes while True that rebinds the arguments and continues.
TEST(Functions, ShapesOfTheEmittedFunctions) {
    struct Case {
        std::string source;
        // A fragment, not the whole output; its leading newline makes it match only at the start
        // of a line, so "def add" cannot match inside a longer name.
        std::string python;
    };
    // List patterns bind `as _pel_lN` and test isinstance(..., list) because a Python sequence
    // pattern also accepts tuples. Arity labels such as w/1,2 list every arity the clauses accept.
    // The second tick arm is emitted even though the first already takes every call.
    const Case cases[] = {
        {"def add(a, b) do\n  a + b\nend", "\ndef add(a, b):\n    return a + b\n"},
        {"def count(n, acc) do\n  if n == 0 do\n    acc\n  else\n    count(n - 1, acc + 1)\n  end\nend",
         "\ndef count(n, acc):\n"
         "    while True:\n"
         "        if n == 0:\n"
         "            return acc\n"
         "        else:\n"
         "            n, acc = n - 1, acc + 1\n"
         "            continue\n"},
        {"def fact(0), do: 1\ndef fact(n) when n > 0, do: n * fact(n - 1)",
         "\ndef fact(*_pel_args):\n"
         "    match _pel_args:\n"
         "        case (0,):\n"
         "            return 1\n"
         "        case (n,) if n > 0:\n"
         "            return n * fact(n - 1)\n"
         "    raise PelMatchError(\"no clause of fact/1 matched \" + repr(_pel_args))\n"},
        {"def sum([], acc), do: acc\ndef sum([h | t], acc), do: sum(t, acc + h)",
         "\ndef sum(*_pel_args):\n"
         "    while True:\n"
         "        match _pel_args:\n"
         "            case ([] as _pel_l0, acc,) if isinstance(_pel_l0, list):\n"
         "                return acc\n"
         "            case ([h, *t] as _pel_l1, acc,) if isinstance(_pel_l1, list):\n"
         "                _pel_args = (t, acc + h)\n"
         "                continue\n"
         "        raise PelMatchError(\"no clause of sum/2 matched \" + repr(_pel_args))\n"},
        {"def greet(name, greeting \\\\ \"hi\") do\n  greeting <> \" \" <> name\nend",
         "\ndef greet(name, greeting=\"hi\"):\n    while True:\n        return greeting + (\" \" + name)\n"},
        {"def tick, do: 1\ndef tick, do: 2",
         "\ndef tick(*_pel_args):\n    match _pel_args:\n        case ():\n            return 1\n        case ():\n"
         "            return 2\n    raise PelMatchError(\"no clause of tick/0 matched \" + repr(_pel_args))\n"},
        {"def one(_), do: 1",
         "\ndef one(*_pel_args):\n    match _pel_args:\n        case (_,):\n            return 1\n"
         "    raise PelMatchError(\"no clause of one/1 matched \" + repr(_pel_args))\n"},
        {"defp class(x), do: x", "\ndef _class__kw(x):\n    return x\n"},
        {"async def fetch(x), do: await x", "\nasync def fetch(x):\n    return (await x)\n"},
        {"def tick, do: 1", "\ndef tick():\n    return 1\n"},
        // A guard on the only clause needs the dispatch, so a failing guard raises.
        {"def pos(x) when x > 0, do: x",
         "\ndef pos(*_pel_args):\n    match _pel_args:\n        case (x,) if x > 0:\n            return x\n"
         "    raise PelMatchError(\"no clause of pos/1 matched \" + repr(_pel_args))\n"},
        // A default that is no plain literal keeps the forwarding clause as an arm of the loop.
        {"def w(x, opts \\\\ [1]), do: {x, opts}",
         "\ndef w(*_pel_args):\n    while True:\n        match _pel_args:\n            case (x, opts,):\n"
         "                return (x, opts)\n            case (x,):\n                _pel_args = (x, [1])\n"
         "                continue\n"
         "        raise PelMatchError(\"no clause of w/1,2 matched \" + repr(_pel_args))\n"},
        {"def two(x), do: x\ndef two(x, y), do: {x, y}",
         "\ndef two(*_pel_args):\n    match _pel_args:\n        case (x,):\n            return x\n"
         "        case (x, y,):\n            return (x, y)\n"
         "    raise PelMatchError(\"no clause of two/1,2 matched \" + repr(_pel_args))\n"},
        {"@spec greet(string(), string()) :: string()\ndef greet(name, greeting \\\\ \"hi\") do\n"
         "  greeting <> \" \" <> name\nend",
         "\ndef greet(name: str, greeting: str = \"hi\") -> str:\n    while True:\n"
         "        return greeting + (\" \" + name)\n"},
        // A spec of the shorter arity keeps only the return hint.
        {"@spec h(integer()) :: integer()\ndef h(a, b \\\\ 1), do: a + b",
         "\ndef h(a, b=1) -> int:\n    while True:\n        return a + b\n"},
    };
    for (const Case& c : cases) {
        std::string python = python_of(c.source);
        // Only containment is checked; on failure the source and the full Python text are printed,
        // so a whitespace difference can be found.
        EXPECT_NE(python.find(c.python), std::string::npos) << c.source << "\n--- got:\n" << python;
    }
}

// Compiles the module, runs the script after it, and compares everything printed. count(100000, 0)
// and down(100000, 0) go far past Python's recursion limit, so they pass only because the
// self-call and recur became loops. down sums 100000 + ... + 1 = 5000050000.
TEST(Functions, DispatchDefaultsAndTailLoopsRun) {
    std::string source = module(R"pel(
  def kind(0), do: :zero
  def kind(n) when n < 0, do: :negative
  def kind(n) when is_integer(n), do: :positive
  def kind(x, y), do: {x, y}

  def pad(text, width \\ 3, fill \\ "."), do: pad_loop(text, width, fill)
  defp pad_loop(text, width, fill) do
    if length(text) >= width do
      text
    else
      pad_loop(text ++ [fill], width, fill)
    end
  end

  def wrap(x, opts \\ [1]), do: {x, opts}

  def count(n, acc) do
    if n == 0 do
      acc
    else
      count(n - 1, acc + 1)
    end
  end

  def down(0, acc), do: acc
  def down(n, acc), do: recur(n - 1, acc + n)

  def first(x, _), do: x
  def skip(_, y \\ 7), do: y
  def total([h | t], acc \\ 0), do: total(t, acc + h)
  def total([], acc), do: acc
  def get(%{a: a}, k \\ :b), do: {a, k}
  def shift(0, by \\ 10), do: by
  def shift(x, by), do: x + by
)pel");
    // The two try blocks catch the dispatch failure. kind(1.5) is not 0, not below 0 and not an
    // integer, and no clause takes three arguments, so both raise PelMatchError with repr of the
    // argument tuple.
    std::string script = R"pel(
print(kind(0), kind(-3), kind(5), kind(1, 2))
print(pad([]), pad(["a"], 2), pad([], 2, "-"))
print(wrap(1), wrap(1, 2))
print(count(100000, 0), down(100000, 0))
print(first(1, 2), skip(0), skip(0, 1))
print(total([1, 2, 3]), get({"a": 1, "b": 2}))
print(shift(0), shift(5), shift(5, 1))
try:
    kind(1.5)
except Exception as e:
    print(type(e).__name__, e)
try:
    kind(1, 2, 3)
except Exception as e:
    print(type(e).__name__, e)
)pel";
    // Traced values: pad([]) takes width 3 and fill "." and pads to three dots. shift(0) returns
    // the default 10, shift(5) gives 5 + 10 = 15, and shift(5, 1) gives 6. get fills k with :b,
    // which prints as 'b'.
    EXPECT_EQ(run_program(source, script),
              "zero negative positive (1, 2)\n"
              "['.', '.', '.'] ['a', '.'] ['-', '-']\n"
              "(1, [1]) (1, 2)\n"
              "100000 5000050000\n"
              "1 7 1\n"
              "6 (1, 'b')\n"
              "10 15 6\n"
              "PelMatchError no clause of kind/1,2 matched (1.5,)\n"
              "PelMatchError no clause of kind/1,2 matched (1, 2, 3)\n");
}

// A Python pattern may not bind one name twice, so the second x becomes a fresh temporary and a
// guard compares the two.
TEST(Functions, RepeatedParameterIsAnEqualityTest) {
    std::string source = module("def same(x, x), do: true\ndef same(_, _), do: false");
    // same([1], [1]) printing True shows the comparison is ==, not identity.
    EXPECT_EQ(run_program(source, "print(same(1, 1), same(1, 2), same([1], [1]))\n"), "True False True\n");
    Compiled single = compile_source(module("def twice(x, x), do: x"));
    EXPECT_EQ(single.error, "");
    // Checks the exact arm text: the first occurrence keeps the name and the temporary is numbered
    // from 0.
    EXPECT_NE(single.python.find("case (x, _pel_eq0,) if _pel_eq0 == x:"), std::string::npos) << single.python;
}

TEST(Functions, AttributeChecks) {
    const testing::ErrorCase cases[] = {
        {"@param y, \"why\"\ndef f(x), do: x", "@param y names no parameter of f (LDR-0018-R002)", {3, 1}},
        {"@param _x, \"x\"\ndef f(_x), do: 1", "@param _x names no parameter of f (LDR-0018-R002)", {3, 1}},
        {"@param k, \"k\"\ndef f([k: k]), do: k", "@param k names no parameter of f (LDR-0018-R002)", {3, 1}},
        {"@spec g(integer()) :: integer()\ndef f(x), do: x",
         "@spec names g but the definition is f (LDR-0017-R001)",
         {3, 1}},
        {"@spec f(integer(), integer()) :: integer()\ndef f(x), do: x",
         "@spec for f/2 matches no clause (arities: 1) (LDR-0017-R001)",
         {3, 1}},
        {"@spec x :: integer()\ndef f(x), do: x", "@spec head must be `name(types)` (LDR-0017-R001)", {2, 9}},
        {"@decorate wrap(if true do 1 else 2 end)\ndef f(x), do: x",
         "@decorate expressions must be simple expressions",
         {2, 15}},
        {"def f(x) when (case x do _ -> true end), do: x", "guards must be simple boolean expressions", {2, 16}},
    };
    testing::expect_errors(cases);
    // Documented parameters found in any clause pass.
    EXPECT_EQ(compile_source(module("@param y, \"y\"\ndef f(0), do: 0\ndef f(y), do: y")).error, "");
}

// Two variables of one function that Python reads as one name, whichever comes first: a plain name
// is its own Python name, a keyword takes "__kw", a macro's variable its mark, and NFKC folds the rest.
TEST(Functions, VariablesThatShareAPythonName) {
    // Each pair is tried in both orders, because the message names the two variables in source
    // order.
    const testing::ErrorCase cases[] = {
        {"def f(x, \uff58), do: x + \uff58",
         "variables `x` and `\uff58` in f both compile to the Python name x; rename one of them",
         {2, 1}},
        {"def f(\uff58, x), do: x + \uff58",
         "variables `\uff58` and `x` in f both compile to the Python name x; rename one of them",
         {2, 1}},
        {"def f(lambda__kw, lambda), do: lambda + lambda__kw",
         "variables `lambda__kw` and `lambda` in f both compile to the Python name lambda__kw; rename one of them",
         {2, 1}},
        {"def f(lambda, lambda__kw), do: lambda + lambda__kw",
         "variables `lambda` and `lambda__kw` in f both compile to the Python name lambda__kw; rename one of them",
         {2, 1}},
        {"def f(_pel_x), do: _pel_x",
         "variable `_pel_x` in f takes the Python name _pel_x; names that begin with _pel_ are reserved for the "
         "temporaries, lifted functions and runtime helpers that the compiler makes, so rename it",
         {2, 1}},
        {"def f(x, x_p, x__kw), do: x + x_p + x__kw", "", {}},
    };
    testing::expect_errors(cases);
}

TEST(Functions, SelfRecursionWarning) {
    // The position 2:1 is the def of the first clause of fact, the line where the function begins.
    const std::string warning =
        "2:1: fact/1 is self-recursive outside tail position: it grows the Python call stack (~1000 frames); make "
        "the self-call the last expression (accumulator form) or assert constant stack with recur (LDR-0019-R007)";
    struct Case {
        std::string body;
        // The vector is compared whole, so count and order matter, and an empty list asserts that
        // no warning appears.
        std::vector<std::string> warnings;
    };
    // In the third case fact(n - 1) is not in tail position, but fact(x) is the last expression,
    // and that single tail call is enough. In the last case f(x, y) + 1 is not a tail call, yet
    // the default's forwarding clause supplies one.
    const Case cases[] = {
        {"def fact(0), do: 1\ndef fact(n), do: n * fact(n - 1)", {warning}},
        {"@allow :stack_recursion\ndef fact(0), do: 1\ndef fact(n), do: n * fact(n - 1)", {}},
        // One tail self-call anywhere silences it.
        {"def fact(0), do: 1\ndef fact(n) do\n  x = fact(n - 1)\n  fact(x)\nend", {}},
        // A default makes the forwarding clause a tail self-call.
        {"def f(x, y \\\\ fact(1)), do: f(x, y) + 1\ndef fact(_), do: 1", {}},
    };
    for (const Case& c : cases) {
        Compiled compiled = compile_source(module(c.body));
        // Warnings do not stop compilation, so every case must also compile without error.
        EXPECT_EQ(compiled.error, "") << c.body;
        EXPECT_EQ(compiled.warnings, c.warnings) << c.body;
    }
}

// Python refuses a case after an irrefutable one, such as c(0) after c(x), and refuses a name
// bound twice in one pattern, such as x in a and d. The compiler must emit these shapes in a form
// Python accepts.
TEST(Functions, EveryGeneratedModuleIsValidPython) {
    // Shapes that Python would refuse if emitted naively: a repeated name, a wildcard forwarded by a
    // default, clauses after a catch-all, guards that bind names.
    std::string python = python_of(R"pel(
  def a(x, x, y), do: y
  def b(_, z \\ 1), do: z
  def c(x), do: x
  def c(0), do: 0
  def d({x, x}, [x | _]), do: x
)pel");
    // An empty result from python_compile_error is taken to mean that Python compiled the whole
    // module text.
    EXPECT_EQ(testing::python_compile_error(python), "") << python;
}

}  // namespace
}  // namespace pel::codegen
