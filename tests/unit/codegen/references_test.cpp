// References that the generated Python could only fail on are errors, while
// those that something outside the compiler's sight could make work are not;
// and the close names offered for a name written wrongly.
#include <gtest/gtest.h>

#include "codegen/judge/faults.h"
#include "program.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// Each body calls or captures a name that the module does not define at the arity written, and
// something else binds it: it compiles.
TEST(References, CallsOfNamesThatSomethingElseBindsAreAccepted) {
    const std::string_view bodies[] = {
        // Variables whose values are functions: a parameter, a lambda's, a comprehension's, a clause's,
        // a binding's, and a capture of one.
        "def apply(f, x), do: f(x)",
        "def g(), do: fn h -> h(1) end",
        "def g(fs), do: for f <- fs, do: f(1)",
        "def g(x) do\n  case x do\n    {:fun, k} -> k(1)\n    _ -> 0\n  end\nend",
        "def g(x) do\n  k = fn y -> y end\n  k(x)\nend",
        "def g(f), do: &f/1",
        // A parameter named like a function of the module at other arities, which its code does not call.
        "def f(a, b), do: a + b\ndef g(f), do: f(1)",
        // A module constant, a Python built-in, and a function of the call table at its own arity.
        "@handler &to_string/1\ndef g(), do: handler(1)",
        "def g(xs), do: sorted(xs)",
        "def g(xs), do: &sorted/1",
        // A decorator may replace a function by one that takes other arities.
        "def wrap(f), do: f\n@decorate &wrap/1\ndef h(x), do: x\ndef g(), do: h(1, 2)",
        "def wrap(f), do: f\n@decorate &wrap/1\ndef h(x), do: x\ndef g(), do: &h/2",
        // An arity that a default provides.
        "def f(a, b \\\\ 1), do: a + b\ndef g(), do: {&f/1, &M.f/2}",
        // Raw Python may bind a name, or any name through globals().
        "def g() do\n  _ = $python((k := len))\n  k([1])\nend",
        "def g() do\n  _ = $python(globals().update(k=len))\n  k([1])\nend",
        "def g(), do: $builtins.exec(\"k = len\")\ndef h(), do: k([1])",
        // An import of a module whose exports are not known here.
        "import Other.Lib\ndef g(), do: anything(1)",
        // A private function at one arity leaves the public name free for an import.
        "import Other.Lib\ndefp step(x), do: x\ndef g(), do: step(1, 2) + step(1)",
    };
    for (std::string_view body : bodies) {
        Compiled compiled = compile_source(testing::module_source(body));
        EXPECT_EQ(compiled.error, "") << body;
    }
}

TEST(References, CallsThatCanOnlyFailAreErrors) {
    const std::string name_error =
        ", which M does not define and nothing imported or built in provides under the Python name ";
    const testing::ErrorCase cases[] = {
        // In a guard, a default value, an anonymous function and a nested one.
        {"def g(x) when is_large(x), do: x",
         "this code calls is_large/1" + name_error +
             "is_large: running it would fail with a NameError; define it or call a function that exists",
         {2, 23}},
        {"def g(x, y \\\\ zero()), do: x + y",
         "this code calls zero/0" + name_error +
             "zero: running it would fail with a NameError; define it or call a function that exists",
         {2, 19}},
        {"def helper(x), do: x\ndef g(), do: fn x -> fn -> hepler(x) end end",
         "this code calls hepler/1" + name_error +
             "hepler: running it would fail with a NameError; did you mean helper/1?",
         {3, 34}},
        // A function of the call table at an arity it does not take is a plain call.
        {"def g(a, b), do: length(a, b)",
         "this code calls length/2" + name_error +
             "length: running it would fail with a NameError; did you mean length/1?",
         {2, 24}},
        // A private function called at an arity it lacks reads its public name, which nothing binds.
        {"defp step(x), do: x\ndef g(), do: step(1, 2)",
         "this code calls step/2, but M defines step only as step/1: running it would fail; define step/2 or call a "
         "function that exists",
         {3, 18}},
        // Arities made by defaults, and by several clauses.
        {"def f(a, b \\\\ 1), do: a + b\ndef f(a, b, c), do: a + b + c\ndef g(), do: f(1, 2, 3, 4)",
         "this code calls f/4, but M defines f only as f/1, f/2, f/3: running it would fail; define f/4 or call a "
         "function that exists",
         {4, 15}},
        // A parameter that takes another Python name, since its code calls the function of its name, no
        // longer answers to that name.
        {"def f(a, b), do: a + b\ndef g(f), do: f(1) + f(1, 2)",
         "this code calls f/1, but M defines f only as f/2: running it would fail; define f/1 or call a function "
         "that exists",
         {3, 16}},
        // Written with the module's own name.
        {"def f(x), do: x\ndef g(), do: M.f(1, 2)",
         "this code calls M.f/2, but M defines f only as f/1: running it would fail; define f/2 or call a function "
         "that exists",
         {3, 15}},
        // A capture at an arity that the function lacks, as the call at that arity; one of a name that a
        // built-in has too captures the module's function.
        {"def helper(x), do: x\ndef g(), do: &helper/2",
         "this code captures helper/2, but M defines helper only as helper/1: running it would fail; define "
         "helper/2 or capture a function that exists",
         {3, 21}},
        {"def f(x), do: x\ndef g(), do: fn -> &M.f/2 end",
         "this code captures M.f/2, but M defines f only as f/1: running it would fail; define f/2 or capture a "
         "function that exists",
         {3, 24}},
        {"def sorted, do: 1\ndef g(xs), do: map(&sorted/1, xs)",
         "this code captures sorted/1, but M defines sorted only as sorted/0: running it would fail; define "
         "sorted/1 or capture a function that exists",
         {3, 27}},
        // Struct fields of the module's own struct, in a literal, an update, a pattern and a constant.
        {"defstruct name: nil\ndef g(), do: %M{nam: 1}",
         "struct M has no field `nam` (its fields: name): building it would fail with a TypeError; did you mean "
         "`name`?",
         {3, 14}},
        {"defstruct name: nil, size: 0\ndef g(s), do: %M{s | colour: 1}",
         "struct M has no field `colour` (its fields: name, size): updating it would fail with a TypeError; name a "
         "field it declares",
         {3, 15}},
        {"defstruct name: nil, size: 0\ndef g(x) do\n  case x do\n    %M{size: 1, sise: s} -> s\n  end\nend",
         "struct M has no field `sise` (its fields: name, size): the pattern can never match; did you mean "
         "`size`?",
         {5, 5}},
        // A pattern with such a field could never match: in a head, and in a case clause.
        {"defstruct x: 0, z: 0\ndef f(%M{y: y}), do: y\ndef f(_), do: 0",
         "struct M has no field `y` (its fields: x, z): the pattern can never match; name a field it declares",
         {3, 7}},
        {"defstruct x: 0, z: 0\ndef f(v) do\n  case v do\n    %M{x: 1, zz: z} -> z\n    _ -> 0\n  end\nend",
         "struct M has no field `zz` (its fields: x, z): the pattern can never match; did you mean `z`?",
         {5, 5}},
    };
    testing::expect_errors(cases);
}

// Keywords reach a Python function by its parameters' names; each body calls with some that it takes,
// or that something outside the compiler's sight may take.
TEST(References, KeywordCallsThatPythonMayBindAreAccepted) {
    const std::string_view bodies[] = {
        // Parameters of a single plain clause, with literal defaults, private, and mapped alike.
        "def f(x, by \\\\ 1), do: x * by\ndef g(), do: f(2, by: 3) + f(by: 3, x: 2) + M.f(2, by: 3)",
        "defp f(x, by \\\\ 1), do: x * by\ndef g(), do: f(x: 2)",
        "def f(valid?), do: valid?\ndef g(), do: f(valid?: true)",
        // A decorator or raw Python may put a function that takes them in the function's place.
        "def wrap(f), do: f\n@decorate &wrap/1\ndef h(x, opts \\\\ []), do: {x, opts}\ndef g(), do: h(1, a: 2)",
        "def h(x, opts \\\\ []), do: {x, opts}\ndef g() do\n  _ = $python(globals().update(h=dict))\n  h(1, a: 2)\nend",
        // A Python callable, a function value, and an import whose exports are not known here.
        "def g(), do: $builtins.dict(1, a: 2)",
        "def g(f), do: f.(1, a: 2)",
        "import Other.Lib\ndef g(), do: anything(1, a: 2)",
    };
    for (std::string_view body : bodies) {
        Compiled compiled = compile_source(testing::module_source(body));
        EXPECT_EQ(compiled.error, "") << body;
    }
}

TEST(References, KeywordCallsThatPythonCannotBindAreErrors) {
    const std::string type_error = ": running it would fail with a TypeError; ";
    const testing::ErrorCase cases[] = {
        // Several clauses, a guard or a pattern make a match over the argument tuple.
        {"def f(0), do: 0\ndef f(n), do: n\ndef g(), do: f(n: 1)",
         "this code calls f/1 with the keyword argument `n`, but f of M compiles to `f(*_pel_args)`, which takes "
         "its arguments only by position" +
             type_error + "pass the keywords as one keyword list: f([n: ...])",
         {4, 15}},
        {"defp f(x, [a: a]), do: x + a\ndefp f(x, a, b), do: x + a + b\ndef g(), do: fn -> f(1, a: 2, b: 3) end",
         "this code calls f/3 with the keyword argument `a`, but f of M compiles to `_f(*_pel_args)`, which takes "
         "its arguments only by position" +
             type_error + "pass the keywords as one keyword list: f(..., [a: ..., b: ...])",
         {4, 21}},
        // A plain def takes each of its parameters once, by its own name.
        {"def f(x), do: x\ndef g(), do: f(y: 1)",
         "this code calls f/1 with the keyword argument `y`, but f of M compiles to `f(x)`, which has no parameter "
         "named y" +
             type_error + "name one of its parameters, or pass the keywords as one keyword list: f([y: ...])",
         {3, 15}},
        {"def f(x, y), do: x + y\ndef g(), do: f(1, x: 2)",
         "this code calls f/2 with the keyword argument `x`, but f of M compiles to `f(x, y)`, whose parameter x "
         "the call already fills by position" +
             type_error + "pass x only once",
         {3, 15}},
    };
    testing::expect_errors(cases);
}

TEST(References, CloseNamesAreOfferedOnlyWhenClose) {
    struct Case {
        std::string written;
        std::vector<std::string> candidates;
        std::optional<std::string> offered;
    };
    const Case cases[] = {
        {"helpr", {"helper", "main"}, "helper"},
        {"nmae", {"count", "name"}, "name"},  // a transposition counts once
        {"totl", {"total", "totals"}, "total"},
        {"Shelf.Statz", {"Shelf.Stats", "Shelf.Main"}, "Shelf.Stats"},
        {"f", {"g", "h"}, std::nullopt},  // never all of a name
        {"ab", {"ac"}, "ac"},
        {"main", {"run", "start"}, std::nullopt},
        {"report", {"reporting"}, std::nullopt},    // a third of the name at most
        {"close", {"closed", "closer"}, "closed"},  // of two as close, the first
        {"same", {"same"}, std::nullopt},
    };
    for (const Case& c : cases) {
        CloseName close(c.written);
        for (const std::string& candidate : c.candidates) close.consider(candidate);
        EXPECT_EQ(close.best(), c.offered) << c.written;
    }
}

}  // namespace
}  // namespace pel::codegen
