// Anonymous functions and captures: lambdas, lifted local functions, the
// names they capture, their errors and programs that run.
#include <gtest/gtest.h>

#include "codegen/emit/closures.h"
#include "codegen/emit/expressions.h"
#include "codegen/state.h"
#include "diag/scoped.h"
#include "parser/parser.h"
#include "program.h"
#include "python_check.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using ast::Term;
using testing::compile_source;
using testing::Compiled;
using testing::run_program;

// Parses one expression under the file name "m.pel". A parse failure becomes a non-fatal test
// failure that names the source, and a default Term is returned so the caller's own assertions
// still report what follows. error() is read only when ok() is false.
Term parse(const std::string& source) {
    Result<Term> term = parser::parse_expr_str("m.pel", source);
    EXPECT_TRUE(term.ok()) << source << ": " << (term.ok() ? "" : term.error().message);
    return term.ok() ? std::move(*term) : Term();
}

// A module state inside a function that has bound `y` and `x`, with a private step/2.
struct InFunction {
    // The first field lists the names the surrounding function has bound, x and y. Only these
    // names can be captured, which is why `&{&1, y, z}` captures y but leaves z a free name.
    FnFrame frame{{"x", "y"}, {}, {}, {}, {}};
    // The module is named M, so `&M.step/2` and `&M.run/1` resolve to this module's own members
    // and are named as the module names them.
    Codegen cg{"m.pel", {"M"}};

    // Registers step/2 as private and run/1 as public, then points the generator at this object's
    // own frame, so each test builds a fresh InFunction in place. Only arity 2 of step is private:
    // `&step/3` gives plain `step`, while `&step/2` gives `_step`.
    InFunction() {
        cg.decls.functions.insert({"step", 2});
        cg.decls.private_fns.insert({"step", 2});
        cg.decls.functions.insert({"run", 1});
        cg.scratch.fn_frame = &frame;
    }
};

// One expression's source, the Python text emit_expr must return for it, and the statements it
// must hoist in front of that text, empty when the expression fits inline.
struct EmitCase {
    std::string source;
    std::string text;
    Lines pre = {};
};

TEST(Closures, LambdasAndLiftedFunctions) {
    // A one-clause fn whose parameters are plain variables and whose body is a single expression
    // becomes a lambda. Pattern heads, guards, several clauses or a repeated parameter lift it
    // into a `_pel_fnN` def that matches `*_pel_args`. A body of several statements lifts it to a
    // def with plain parameters. Captures become keyword-only defaults `name=name` after `*`, so
    // each value is read when the closure is made. Name/arity captures turn a private name into
    // `_name`, a keyword into `name__kw`, a trailing `?` into `_p` and a module path into
    // lower-case dotted names.
    const EmitCase cases[] = {
        {"fn x -> x + 1 end", "lambda x: x + 1"},
        {"fn -> 42 end", "lambda : 42"},
        {"fn -> y end", "lambda *, y=y: y"},
        {"fn a, b -> a * b + y - x end", "lambda a, b, *, x=x, y=y: ((a * b) + y) - x"},
        // A parameter named like an outer variable is the parameter, not a capture.
        {"fn y -> y end", "lambda y: y"},
        // The inner default `x=x` is evaluated inside the outer lambda, where x is its parameter.
        {"fn x -> fn z -> {x, z, y} end end", "lambda x, *, y=y: lambda z, *, x=x, y=y: (x, z, y)"},
        {"fn _ -> 1 end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args):", "    match _pel_args:", "        case (_,):", "            return 1",
          "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))"}},
        {"fn {a, b} -> a + y end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args, y=y):", "    match _pel_args:", "        case ((a, b) as _pel_t0,) if isinstance(_pel_t0, tuple):",
          "            return a + y",
          "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))"}},
        {"fn n when n > y -> n end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args, y=y):", "    match _pel_args:", "        case (n,) if n > y:",
          "            return n",
          "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))"}},
        {"fn a ->\n  b = a * 2\n  b + x\nend",
         "_pel_fn0",
         {"def _pel_fn0(a, *, x=x):", "    b = a * 2", "    return b + x"}},
        // A name that the body reads before binding it is the outer variable: it is captured.
        {"fn a ->\n  x = x + a\n  x\nend", "_pel_fn0", {"def _pel_fn0(a, *, x=x):", "    x = x + a", "    return x"}},
        {"fn -> {y, for(y <- [1], do: y)} end",
         "_pel_fn0",
         {"def _pel_fn0(*, y=y):", "    _pel_tmp1 = [y for y in [1]]", "    return (y, _pel_tmp1)"}},
        // The pin reads the captured value; the head binds the name only once the clause is taken.
        {"fn {x, ^x} -> x; _ -> y end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args, x=x, y=y):", "    match _pel_args:",
          "        case ((_pel_v0, _pel_pin1) as _pel_t2,) if _pel_pin1 == x and isinstance(_pel_t2, tuple):",
          "            x = _pel_v0", "            return x", "        case (_,):", "            return y",
          "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))"}},
        // A lambda reads its captures where it is made: before a later operand rebinds them.
        {"[fn -> x end, (x = 2)]", "[_pel_tmp1, _pel_m0]", {"_pel_tmp1 = lambda *, x=x: x", "x = 2", "_pel_m0 = x"}},
        // A body that hoists statements is lifted; the abandoned attempt keeps its temporary number.
        {"fn a -> if a, do: 1, else: 2 end",
         "_pel_fn0",
         {"def _pel_fn0(a):", "    if _pel_truthy(a):", "        return 1", "    else:", "        return 2"}},
        {"fn 0 -> :zero; n -> n end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args):", "    match _pel_args:", "        case (0,):", "            return \"zero\"",
          "        case (n,):", "            return n",
          "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))"}},
        // Python refuses `lambda a, a:`: a repeated parameter is an equality test of a lifted function.
        {"fn a, a -> a end",
         "_pel_fn0",
         {"def _pel_fn0(*_pel_args):", "    match _pel_args:", "        case (a, _pel_eq0,) if _pel_eq0 == a:",
          "            return a",
          "    raise PelMatchError(\"no clause of this anonymous fn/2 matched \" + repr(_pel_args))"}},
        {"&inspect/1", "repr"},
        {"&to_string/1", "str"},
        {"&inspect/2", "inspect"},
        {"&step/2", "_step"},
        {"&step/3", "step"},
        {"&run/1", "run"},
        {"&class/1", "class__kw"},
        {"&:ok?/0", "ok_p"},
        {"&Other.Mod.fun/1", "other.mod.fun"},
        // A member of this module is named as the module names it, "_" in front when private.
        {"&M.step/2", "_step"},
        {"&M.run/1", "run"},
        // A built-in that the module does not define: the same Python as a call of it, in a lambda;
        // the four that are Python built-ins under their own name are named directly.
        {"&length/1", "lambda _pel_cap1: len(_pel_cap1)"},
        {"&hd/1", "lambda _pel_cap1: _pel_cap1[0]"},
        {"&elem/2", "lambda _pel_cap1, _pel_cap2: _pel_elem(_pel_cap1, _pel_cap2)"},
        {"&is_nil/1", "lambda _pel_cap1: (_pel_cap1 is None)"},
        {"&is_map/1", "lambda _pel_cap1: isinstance(_pel_cap1, dict)"},
        {"&div/2", "lambda _pel_cap1, _pel_cap2: _pel_div(_pel_cap1, _pel_cap2)"},
        {"&:length/1", "lambda _pel_cap1: len(_pel_cap1)"},
        {"&max/2", "max"},
        {"&abs/1", "abs"},
        {"&length/2", "length"},
        {"&M.length/1", "length"},
        {"&IO.puts/1", "print"},
        {"&IO.puts/2", "print"},
        {"&IO.inspect/1", "_pel_inspect"},
        {"&(&1 + x)", "lambda _pel_cap1, *, x=x: _pel_cap1 + x"},
        {"&(&2 + 1)", "lambda _pel_cap1, _pel_cap2: _pel_cap2 + 1"},
        {"&{&1, y, z}", "lambda _pel_cap1, *, y=y: (_pel_cap1, y, z)"},
        // A division by a literal with a placeholder on the left is a capture body, not name/arity.
        {"&(&1 / 2)", "lambda _pel_cap1: _pel_cap1 / 2"},
    };
    // A new fixture per case restarts the closure and temporary counters, which is why every
    // lifted function in the table is `_pel_fn0`.
    for (const EmitCase& c : cases) {
        InFunction in_function;
        Codegen& cg = in_function.cg;
        Lines pre;
        // emit_expr returns the text of the expression and appends to pre any statements that must
        // run before that text is evaluated.
        Result<std::string> text = emit_expr(cg, parse(c.source), pre);
        // ASSERT leaves the test at the first failure, since *text cannot be read from a failed
        // result.
        ASSERT_TRUE(text.ok()) << c.source << ": " << text.error().message;
        // Both the returned text and the hoisted lines must match exactly, so an extra or missing
        // hoisted statement fails the case as well.
        EXPECT_EQ(*text, c.text) << c.source;
        EXPECT_EQ(pre, c.pre) << c.source;
    }
}

TEST(Closures, LiftedFunctionsAreNumberedInCompileOrder) {
    InFunction in_function;
    Codegen& cg = in_function.cg;
    Lines pre;
    // The first and third fns have pattern heads and are lifted; the second stays a lambda and
    // takes no number. So the names are _pel_fn0 for the first, _pel_fn1 for the third, and
    // _pel_fn2 for the fn nested inside the third.
    Result<std::string> text = emit_expr(cg, parse("{fn _ -> 1 end, fn -> 2 end, fn _ -> fn _ -> 3 end end}"), pre);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "(_pel_fn0, lambda : 2, _pel_fn1)");
    // The counter counts lifted functions only: three here, though four fns were compiled.
    EXPECT_EQ(cg.scratch.closure_counter, 3u);
    // The outer function takes its number before its body lifts the inner one.
    const Lines expected = {
        "def _pel_fn0(*_pel_args):",
        "    match _pel_args:",
        "        case (_,):",
        "            return 1",
        "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))",
        "def _pel_fn1(*_pel_args):",
        "    match _pel_args:",
        "        case (_,):",
        "            def _pel_fn2(*_pel_args):",
        "                match _pel_args:",
        "                    case (_,):",
        "                        return 3",
        "                raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))",
        "            return _pel_fn2",
        "    raise PelMatchError(\"no clause of this anonymous fn/1 matched \" + repr(_pel_args))",
    };
    // The inner def is written inside the clause of _pel_fn1 that returns it, indented with that
    // clause, not among the top-level hoisted lines.
    EXPECT_EQ(pre, expected);
}

TEST(Closures, CapturesComeFromTheInnermostScope) {
    Codegen inner("m.pel", {"M"});
    FnFrame outer_frame{{"a", "outer"}, {}, {}, {}, {}};
    FnFrame inner_frame{{"a", "b"}, {}, {}, {}, {}};
    {
        // enter points fn_frame at the given frame and returns a guard. Both guards live to the
        // end of this block, after which no frame is active, as the empty capture list below
        // shows.
        auto in_outer = enter(inner.scratch.fn_frame, &outer_frame);
        auto in_inner = enter(inner.scratch.fn_frame, &inner_frame);
        // Only the innermost frame counts. "outer" is bound just in the outer frame and "c" in
        // neither, so of the four names only a and b are captured.
        EXPECT_EQ(closure_captures(inner, {"a", "b", "c", "outer"}), (std::vector<std::string>{"a", "b"}));
    }
    // With the guards gone, no frame is active and closure_captures returns nothing, even for a
    // name bound in both frames.
    EXPECT_EQ(closure_captures(inner, {"a"}), std::vector<std::string>{});
    // Outside any function nothing is captured.
    Codegen cg("m.pel", {"M"});
    // A Codegen with no frame leaves y a free name inside a lambda without defaults.
    Lines pre;
    Result<std::string> text = emit_expr(cg, parse("fn -> y end"), pre);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "lambda : y");
}

TEST(Closures, Errors) {
    using namespace tree;
    // Each case holds the term to emit, the expected error message, and the line and column where
    // the error must point.
    struct Case {
        Term term;
        std::string message;
        Span span;
    };
    // The first three terms are built by hand with set positions, giving fn shapes whose clauses
    // lack `->` or put `when` before the last parameter; the rest are parsed. A placeholder above
    // 255 is refused by its number, even one too large for a 32-bit integer. A name/arity of a
    // form that is no function is refused whatever its arity.
    const Case cases[] = {
        {at(c("fn", {n(1)}), 3, 4), "fn requires -> clauses", {3, 4}},
        {at(c("fn", {c("->", {v("x"), v("x")})}), 3, 5), "fn requires -> clauses", {3, 5}},
        {c("fn", {at(c("->", {list({c("when", {v("a"), b(true)}), v("b")}), v("a")}), 4, 2)}),
         "when must follow the last parameter",
         {4, 2}},
        {parse("&(x + 1)"), "a capture expression must use &1-style placeholders or name/arity", {1, 1}},
        {parse("&(\"a\" / 1)"), "cannot capture Str([Text(\"a\")])", {1, 7}},
        {parse("&({1} / 2)"), "cannot capture Tuple([Int(1)])", {1, 7}},
        {parse("&(&256 + &1)"), "capture placeholder &256 is too high: a capture takes at most 255 arguments", {1, 1}},
        {parse("&(&99999999999)"),
         "capture placeholder &99999999999 is too high: a capture takes at most 255 arguments",
         {1, 1}},
        {parse("&if/2"), "cannot capture if/2: it is not a function", {1, 4}},
        {parse("&raise/1"), "cannot capture raise/1: it is not a function", {1, 7}},
        {parse("&send/9999999999"), "cannot capture send/9999999999: it is not a function", {1, 6}},
        {parse("&IO.write/1"), "IO.write is not supported (only IO.puts and IO.inspect)", {1, 10}},
        {parse("&IO.inspect/2"), "IO.inspect takes exactly one argument, the value to print", {1, 12}},
        {parse("&(if &1, do: 1, else: 2)"),
         "capture bodies must be simple expressions; use fn ... end instead",
         {1, 1}},
        // Errors of the body pass through.
        {parse("fn x -> ^x end"), "pin (^) is only valid inside patterns", {1, 9}},
        {parse("fn x, y -> z = ^x; y end"), "pin (^) is only valid inside patterns", {1, 16}},
    };
    // A fresh fixture per case, so earlier cases leave no counters or frames behind.
    for (const Case& c : cases) {
        InFunction in_function;
        Codegen& cg = in_function.cg;
        Lines pre;
        Result<std::string> text = emit_expr(cg, c.term, pre);
        // If a case wrongly succeeds, the message shows the term and the text it produced.
        ASSERT_FALSE(text.ok()) << ast::debug(c.term) << " gave " << *text;
        EXPECT_EQ(text.error().message, c.message) << ast::debug(c.term);
        // The span must match as well, so an error raised at the wrong node fails even when its
        // message is right.
        EXPECT_EQ(text.error().span, c.span) << ast::debug(c.term);
    }
}

TEST(Closures, ProgramsRun) {
    // add captures y while it is 1, so add.(1) prints 2 even though y is later rebound to 100.
    // kind is made after that, so kind.({1, 2}) is 1 + 2 + 100 = 103. Folding [1, 2, 3] from 0
    // with step gives 1, 12, 123; with `&1 + &2 * y` it gives 100, 300, 600. count goes 5000 deep
    // through recur, past Python's default recursion limit of 1000.
    std::string source = testing::module_source(R"pel(
  defp step(acc, x), do: acc * 10 + x
  def fold([], acc, _f), do: acc
  def fold([h | t], acc, f), do: fold(t, f.(acc, h), f)

  def main do
    y = 1
    add = fn x -> x + y end
    y = 100
    IO.puts(add.(1))
    kind = fn
      0 -> :zero
      {a, b} -> a + b + y
      n when n < 0 -> :negative
      _ -> :other
    end
    IO.inspect({kind.(0), kind.(-2), kind.({1, 2}), kind.(3)})
    IO.puts(fold([1, 2, 3], 0, &step/2))
    IO.puts(fold([1, 2, 3], 0, &(&1 + &2 * y)))
    second = &(&2)
    IO.puts(second.(:a, :b))
    show = &inspect/1
    IO.puts(show.("q"))
    count = fn
      0, acc -> acc
      n, acc -> recur(n - 1, acc + 1)
    end
    IO.puts(count.(5000, 0))
    adders = fn n -> fn m -> n + m end end
    IO.puts(adders.(2).(3))
    strict = fn {:ok, v} -> v end
    try do
      strict.(:error)
    rescue
      e -> IO.puts(inspect(e))
    end
  end
)pel");
    // The last line shows strict.(:error) raising PelMatchError, whose message holds the repr of
    // the argument tuple.
    EXPECT_EQ(run_program(source, ""),
              "2\n"
              "('zero', 'negative', 103, 'other')\n"
              "123\n"
              "600\n"
              "b\n"
              "'q'\n"
              "5000\n"
              "5\n"
              "PelMatchError(\"no clause of this anonymous fn/1 matched ('error',)\")\n");
    // Besides running, the generated Python is compiled on its own; an empty string means Python
    // reported no compile error.
    Compiled compiled = compile_source(source);
    EXPECT_EQ(testing::python_compile_error(compiled.python), "");
}

TEST(Closures, CapturedBuiltinsRun) {
    // map and zip_with call f.(...) on each item, so each captured built-in is called as a value.
    // div and rem take the sign of the dividend, unlike Python's floor division: -7 and 2 give -3
    // and -1. trunc of -2.7 gives -2. inspect turns 1 into the string '1', and IO.puts and
    // IO.inspect print each item as map walks the list.
    std::string source = testing::module_source(R"pel(
  def map([], _f), do: []
  def map([h | t], f), do: [f.(h)] ++ map(t, f)
  def zip_with([], [], _f), do: []
  def zip_with([a | as], [b | bs], f), do: [f.(a, b)] ++ zip_with(as, bs, f)

  def main do
    IO.inspect(map([[1], [2, 3], []], &length/1))
    IO.inspect(map([[1, 2], [3]], &hd/1))
    IO.inspect(map([[1, 2], [3]], &tl/1))
    IO.inspect(map([nil, 0], &is_nil/1))
    IO.inspect(map([1, 1.5, "a"], &is_integer/1))
    IO.inspect(map([2.7, -2.7], &trunc/1))
    IO.inspect(map([%{a: 1}], &map_size/1))
    IO.inspect(zip_with([{:a, :b}, {:c, :d}], [0, 1], &elem/2))
    IO.inspect(zip_with([7, -7], [2, 2], &div/2))
    IO.inspect(zip_with([7, -7], [2, 2], &rem/2))
    IO.inspect(zip_with([3, 9], [9, 3], &max/2))
    IO.inspect(map([1, :a], &inspect/1))
    map(["one", "two"], &IO.puts/1)
    map([:three], &IO.inspect/1)
  end
)pel");
    // The output lines follow the calls in order; the last three come from the printing captures
    // themselves, not from IO.inspect around them.
    EXPECT_EQ(run_program(source, ""),
              "[1, 2, 0]\n"
              "[1, 3]\n"
              "[[2], []]\n"
              "[True, False]\n"
              "[True, False, False]\n"
              "[2, -2]\n"
              "[1]\n"
              "['a', 'd']\n"
              "[3, -3]\n"
              "[1, -1]\n"
              "[9, 9]\n"
              "['1', \"'a'\"]\n"
              "one\n"
              "two\n"
              "'three'\n");
}

}  // namespace
}  // namespace pel::codegen
