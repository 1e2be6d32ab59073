// Function lints: unused variables, variables bound nowhere and unreachable
// clauses, with their texts, positions and order.
#include <gtest/gtest.h>

#include "codegen/state.h"
#include "parser/parser.h"
#include "program.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

std::string unused(std::string_view name, std::string_view label) {
    return "variable " + std::string(name) + " is bound but never used in " + std::string(label) +
           "; prefix it with _ to keep the intent visible (LDR-0022-R002)";
}

std::string unbound(std::string_view name, std::string_view label) {
    return "variable " + std::string(name) + " is never bound in " + std::string(label) +
           ": this is a guaranteed NameError at runtime (LDR-0022-R001)";
}

std::string unreachable(int position, std::string_view label, int after) {
    return "clause " + std::to_string(position) + " of " + std::string(label) +
           " already matches every argument; the " + std::to_string(after) +
           " clause(s) after it can never run (LDR-0022-R003)";
}

struct Case {
    std::string body;  // module M's body, starting on line 2
    std::vector<std::string> warnings;
};

void expect_warnings(std::span<const Case> cases) {
    for (const Case& c : cases) {
        Compiled compiled = compile_source(testing::module_source(c.body));
        EXPECT_EQ(compiled.error, "") << c.body;
        EXPECT_EQ(compiled.warnings, c.warnings) << c.body;
    }
}

TEST(Lints, UnusedVariables) {
    const Case cases[] = {
        {"def f(_acc), do: 1", {}},
        {"def f(acc), do: 1", {"2:1: " + unused("acc", "f/1")}},
        {"def f(x) do\n  y = x + 1\n  x\nend", {"2:1: " + unused("y", "f/1")}},
        // Reported in name order, across every clause; a name read in any clause counts as used.
        {"def f(b, a), do: 0\ndef f(c), do: c", {"2:1: " + unused("a", "f/1,2"), "2:1: " + unused("b", "f/1,2")}},
        {"def f({ok?, _}), do: 1", {"2:1: " + unused("ok_p", "f/1")}},
        // Pattern names bound in case clauses and with generators are bindings of the function.
        {"def f(x) do\n  case x do\n    {:ok, v} -> 1\n    _ -> 2\n  end\nend", {"2:1: " + unused("v", "f/1")}},
        // A pinned name is read; a guard reads its names.
        {"def f(x, y) do\n  case y do\n    ^x -> 1\n    _ -> 2\n  end\nend", {}},
        {"def f(x, y) when x > y, do: 1", {}},
        // Variables read by embedded splices are read.
        {"def f(x, y), do: {$python(\"<%= x %> * 2\"), ~sql\"select <%= y %>\"}", {}},
        // A variable read only inside a nested function is read.
        {"def f(x), do: fn -> x end", {}},
    };
    expect_warnings(cases);
}

TEST(Lints, VariablesBoundNowhere) {
    const Case cases[] = {
        {"def f, do: y", {"2:1: " + unbound("y", "f/0")}},
        {"def f(x), do: x + _hidden", {}},
        // A function name of the module, and names that imports bind, are known.
        {"def f, do: g\ndef g(x), do: x", {}},
        {"pyimport os.path\npyimport numpy, as: np\ndef f, do: {os, np, numpy}", {"4:1: " + unbound("numpy", "f/0")}},
        // Python binds its built-ins: one used as a value is bound.
        {"def f(x), do: {x, len, abs}", {}},
        // Free variables of a nested function that the body does not bind.
        {"def f(x), do: fn y -> x + y + z end", {"2:1: " + unbound("z", "f/1")}},
        // Unused warnings come before unbound ones.
        {"def f(a), do: b", {"2:1: " + unused("a", "f/1"), "2:1: " + unbound("b", "f/1")}},
        // An import that an earlier function's code needed is known to the functions after it.
        {"def a, do: re\ndef f, do: ~r/x/\ndef g, do: re", {"2:1: " + unbound("re", "a/0")}},
        // A module that imports another project module may take any name from it.
        {"import Other\ndef f, do: y", {}},
    };
    expect_warnings(cases);
}

TEST(Lints, UnreachableClauses) {
    const Case cases[] = {
        {"def f(x), do: x\ndef f(a, b), do: {a, b}\ndef f(0), do: 0", {"2:1: " + unreachable(1, "f/1,2", 1)}},
        {"def f(x) when x > 0, do: x\ndef f(y), do: y\ndef f(0), do: 0\ndef f(1), do: 1",
         {"2:1: " + unreachable(2, "f/1", 2)}},
        {"def f(0), do: 0\ndef f(_), do: 1", {}},
        {"def tick, do: 1\ndef tick, do: 2", {"2:1: " + unreachable(1, "tick/0", 1)}},
        // One warning per arity, by ascending arity.
        {"def g(_, _), do: 0\ndef g(1, 1), do: 1\ndef g(_), do: 2\ndef g(3), do: 3",
         {"2:1: " + unreachable(1, "g/1,2", 1), "2:1: " + unreachable(1, "g/1,2", 1)}},
        {"def g(_, _), do: 0\ndef g(1, 1), do: 1\ndef g(2, 2), do: 2\n"
         "def g(0), do: 0\ndef g(_), do: 1\ndef g(3), do: 3",
         {"2:1: " + unreachable(2, "g/1,2", 1), "2:1: " + unreachable(1, "g/1,2", 2)}},
        // A variable written twice is an equality test, which does not take every argument.
        {"def same(x, x), do: x\ndef same(_, _), do: false", {}},
        {"def f(_pel), do: 1\ndef f([]), do: 2", {"2:1: " + unreachable(1, "f/1", 1)}},
    };
    expect_warnings(cases);
}

TEST(Lints, AnonymousFunctionsAreLintedOnTheirOwn) {
    const Case cases[] = {
        // Captured names are never unused; the lifted function's messages name no function.
        {"def f(y) do\n  g = fn\n    0 -> y\n    n -> n\n  end\n  g.(1)\nend", {}},
        {"def f do\n  g = fn {a, b} -> a end\n  g\nend", {"3:7: " + unused("b", "this anonymous fn")}},
        {"def f do\n  fn\n    x -> 1\n    0 -> 2\n  end\nend",
         {"3:3: " + unused("x", "this anonymous fn"), "3:3: " + unreachable(1, "this anonymous fn", 1)}},
        // The enclosing function's lints come first, then the warnings met in its body.
        {"def f(a) do\n  fn {p, q} -> p end\nend",
         {"2:1: " + unused("a", "f/1"), "3:3: " + unused("q", "this anonymous fn")}},
        // A fn whose body needs statements is compiled once more as a function: its inner warnings stay single.
        {"def f do\n  fn y ->\n    case y do\n      1 -> fn {p, q} -> p end\n      _ -> 0\n    end\n  end\nend",
         {"5:12: " + unused("q", "this anonymous fn")}},
    };
    expect_warnings(cases);
}

// A variable of the function read where nothing can have bound it yet is refused where it is read, in
// the words of the unbound-variable warning; Python would fail there with UnboundLocalError.
TEST(Lints, ReadBeforeTheBindingIsRefused) {
    const std::string when_made = ": an anonymous function takes the values of the variables it reads when it is made";
    const testing::ErrorCase cases[] = {
        {"def f do\n  y = step\n  step = 2\n  {y, step}\nend",
         "variable step is read before it is bound in f/0",
         {3, 5}},
        {"def f(a, b \\\\ 1) do\n  x = a + ok?\n  ok? = b\n  x\nend",
         "variable ok_p is read before it is bound in f/1,2",
         {3, 9}},
        {"def f do\n  g = fn -> step end\n  step = 2\n  g\nend",
         "variable step is read before it is bound in f/0" + when_made,
         {3, 7}},
        {"def f do\n  fact = fn n -> if n == 0, do: 1, else: n * fact.(n - 1) end\n  fact\nend",
         "variable fact is read before it is bound in f/0" + when_made,
         {3, 10}},
        // A lifted anonymous function checks its own body; what it captures is bound from its start.
        {"def f(v) do\n  fn x ->\n    y = v + w\n    w = x\n    y\n  end\nend",
         "variable w is read before it is bound in this anonymous fn",
         {4, 11}},
        // A tail self-call repeats the body, but the first pass reads before it binds.
        {"def f([]), do: 0\ndef f([_ | t]) do\n  y = step\n  step = 2\n  f(t) + y\nend",
         "variable step is read before it is bound in f/1",
         {4, 5}},
        {"def f(0), do: 0\ndef f(n) do\n  y = step\n  step = n\n  f(n - 1 + y)\nend",
         "variable step is read before it is bound in f/1",
         {4, 5}},
        // The form's own faults come first.
        {"def f(x) do\n  y = step\n  with {:ok, b} when is_integer(b) <- x do\n    b\n  end\n  step = y\nend",
         "`when` stands only in a clause head, after the patterns of a def, fn or case clause; a `for` or `with` "
         "generator takes no guard",
         {4, 17}},
    };
    testing::expect_errors(cases);
}

TEST(Lints, OrderAmongTheFunctionsWarnings) {
    // Per function: self-recursion, then lints, then the docstring's warning, then the body's.
    const Case cases[] = {
        {"@doc \"pel> f(1)\"\n"
         "def f(0, _), do: 1\ndef f(n, unused), do: n * f(n - 1, 0)\ndef f(_, _), do: 2\n"
         "def g(x) do\n  case x do\n    _ -> 1\n    2 -> 2\n  end\nend",
         {"3:1: f/2 is self-recursive outside tail position: it grows the Python call stack (~1000 frames); make the "
          "self-call the last expression (accumulator form) or assert constant stack with recur (LDR-0019-R007)",
          "3:1: " + unused("unused", "f/2"), "3:1: " + unreachable(2, "f/2", 1),
          "3:1: doc text contains a pel> line; it will not be tested — move examples into @example (LDR-0007-R005)",
          "8:5: this case clause matches every value; the clauses after it can never run (LDR-0022-R003)"}},
    };
    expect_warnings(cases);
}

}  // namespace
}  // namespace pel::codegen
