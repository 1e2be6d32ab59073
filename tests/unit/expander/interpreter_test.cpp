// The macro-body interpreter: built-ins, control forms, patterns and quotation,
// each as a macro body whose value the expanded file shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "expand_helpers.h"
#include "parser/parser.h"

namespace pel::expander {
namespace {

using testing::eval_body;

// One row of a body table. Both fields are views, so they must point at storage that outlives the
// row; each table here is built only from string literals, which satisfies this.
struct BodyCase {
    std::string_view body;
    std::string_view expected;  // printed value, or the error message
};

// Each body goes through eval_body and is compared as an exact string. EXPECT rather than ASSERT
// lets one failing row leave the others running, and the streamed body names the row that failed.
void check_bodies(std::initializer_list<BodyCase> cases) {
    for (const BodyCase& c : cases) EXPECT_EQ(eval_body(c.body), c.expected) << "body: " << c.body;
}

// `/` always yields a float, even for `4 / 2`, and dividing by zero with it does not fail. `//`
// truncates toward zero, so -7 // 2 is -3, and it refuses floats, a zero divisor and MIN // -1.
// Integer overflow wraps: 3 * 2^62 is 13835058055282163712, which less 2^64 is
// -4611686018427387904. The minimum int64 is printed as an expression, not as a literal.
TEST(Interpreter, Arithmetic) {
    check_bodies({
        {"1 + 2 * 3", "7"},
        {"1 / 2", "0.5"},
        {"4 / 2", "2.0"},
        {"1 / 0", "1.0e999"},
        {"7 // 2", "3"},
        {"-7 // 2", "-3"},
        {"2 * 1.5", "3.0"},
        {"1 - 0.5", "0.5"},
        {"9223372036854775807 + 1", "(-9223372036854775807 - 1)"},
        {"-(-9223372036854775807 - 1)", "(-9223372036854775807 - 1)"},
        {"3 * 4611686018427387904", "-4611686018427387904"},
        {"-2.5", "-2.5"},
        {"1 // 0", "invalid operands for // in macro body"},
        {"1.0 // 2", "invalid operands for // in macro body"},
        {"(-9223372036854775807 - 1) // -1", "invalid operands for // in macro body"},
        {"1 + :a", "invalid operands for + in macro body"},
        {"\"a\" * 2", "invalid operands for * in macro body"},
        {"-:a", "unary '-' expects a number"},
    });
}

// `==` does not equate an integer with a float, yet ordering compares them as numbers. NaN is
// unequal to itself and unordered. Atoms and strings cannot be ordered. Only nil and false are
// falsy, so 0 and [] count as true. `or` and `and` return an operand's value and skip the right
// side once the left decides, so an undefined name there is never looked up.
TEST(Interpreter, ComparisonAndLogic) {
    check_bodies({
        {"1 == 1.0", "false"},
        {"1 <= 1.0", "true"},
        {"2 > 1.5", "true"},
        {"{:a, [1]} == {:a, [1]}", "true"},
        {"\"a\" != \"a\"", "false"},
        {"9007199254740993 <= 9007199254740992", "true"},
        {"(0.0 / 0) == (0.0 / 0)", "false"},
        {"(0.0 / 0) < 1", "false"},
        {":a < :b", "cannot compare with <"},
        {"\"a\" >= \"b\"", "cannot compare with >="},
        {"not nil", "true"},
        {"not 0", "false"},
        {"nil or 3", "3"},
        {"2 or undefined_name", "2"},
        {"false and undefined_name", "false"},
        {"[] and :yes", ":yes"},
    });
}

// An `if` with no else yields nil when the condition fails. `=` returns its right side, so `x = y
// = 2` binds both. `cond` needs a do block of `->` clauses and fails when none is truthy. An empty
// `__block__` evaluates to nil.
TEST(Interpreter, ConditionalsAndBindings) {
    check_bodies({
        {"if nil, do: 1", "nil"},
        {"if 0, do: 1, else: 2", "1"},
        {"if false do\n 1\nelse\n 2\nend", "2"},
        {"unless false do 2 end", "2"},
        {"unless true, do: 2", "nil"},
        {"x = 5\nx", "5"},
        {"x = y = 2\n{x, y}", "{2, 2}"},
        {"{a, b} = {1}", "no match of right-hand side value in macro body"},
        {"y", "undefined variable 'y' in macro body"},
        {"cond do\n  false -> 1\n  :ok -> 2\nend", "2"},
        {"cond do\n  nil -> 1\nend", "no cond clause was truthy in macro body"},
        {"cond 1", "cond requires a do block"},
        {"cond do: 1", "cond requires -> clauses"},
        {"__block__()", "nil"},
    });
}

// In the guard-binding row, input 1 first binds m = 2, but 2 > 5 fails and that binding is
// dropped. The second clause binds m = 3, and 3 > 0 holds, so 3 is returned. With the nested case,
// 1 binds m = 1 inside, the guard is false, and m is gone before clause two. With 7 the outer
// clause holds, so m stays bound to 7.
TEST(Interpreter, Case) {
    check_bodies({
        {"case {1, 2} do\n  {a, b} -> a + b\nend", "3"},
        {"case 1 do\n  x when x > 5 -> :big\n  x -> {:small, x}\nend", "{:small, 1}"},
        {"case 3 do\n  1 -> :one\nend", "no case clause matched in macro body"},
        {"case 3, do: 4", "case requires -> clauses"},
        {"case 3", "case requires a do block"},
        // The chosen clause's bindings stay visible after the `case`.
        {"case [1, 2] do\n  [h | t] -> h\nend\nt", "[2]"},
        // A clause that fails, in its pattern or its guard, leaves nothing bound.
        {"x = 0\ncase {1, 2} do\n  {x, 3} -> 1\n  {y, z} when y > 1 -> 2\n  _ -> {x, y}\nend",
         "undefined variable 'y' in macro body"},
        {"x = 0\ncase {1, 2} do\n  {x, 3} -> 1\n  _ -> x\nend", "0"},
        // A binding made by the guard itself stays with the chosen clause.
        {"case 1 do\n  n when (m = n + 1) > 5 -> :no\n  n when (m = n + 2) > 0 -> m\nend", "3"},
        // A `case` inside a guard keeps its bindings only as long as the outer clause does.
        {"case 1 do\n  n when (case n do\n    m -> m > 5\n  end) -> m\n  n -> m\nend",
         "undefined variable 'm' in macro body"},
        {"case 7 do\n  n when (case n do\n    m -> m > 5\n  end) -> {n, m}\nend", "{7, 7}"},
    });
}

// A repeated name is rebound rather than compared, so `[a, _, a] = [1, 2, 3]` leaves a as 3. A map
// pattern needs only the keys it names. Pinning an unbound name gives a match failure, not an
// undefined-variable error. A keyword pattern does not match a list written with explicit tuples,
// even with the same key and value.
TEST(Interpreter, Patterns) {
    check_bodies({
        {"[h | t] = [1]\n{h, t}", "{1, []}"},
        {"[a, b | t] = [1, 2, 3, 4]\n{a, b, t}", "{1, 2, [3, 4]}"},
        {"[h | t] = []", "no match of right-hand side value in macro body"},
        {"[a, b] = [1]", "no match of right-hand side value in macro body"},
        {"[a, _, a] = [1, 2, 3]\na", "3"},
        {"{k, v} = hd([key: 1])\n{k, v}", "{:key, 1}"},
        {"{name, _, args} = quote(do: f(1, 2))\n{name, args}", "{:f, [1, 2]}"},
        {"{name, meta, args} = quote(do: m.f(1))", "no match of right-hand side value in macro body"},
        {"%{} = %{a: 1}", "%{a: 1}"},
        {"%{a: x} = %{}", "no match of right-hand side value in macro body"},
        {"%{b: x} = %{a: 1, b: 2}\nx", "2"},
        {"%{a: 2} = %{a: 1, a: 2}", "%{a: 1, a: 2}"},
        {"x = 1\n^x = 1", "1"},
        {"^y = 1", "no match of right-hand side value in macro body"},
        {":ok = :ok", ":ok"},
        {"\"ab\" = \"a\" <> \"b\"", "\"ab\""},
        {"1 = 1.0", "no match of right-hand side value in macro body"},
        // A keyword entry takes apart an entry of the same key; without variables it matches as equality did.
        {"[max: n] = [max: 10]\nn", "10"},
        {"[a: x, b: {y, _}] = [a: 1, b: {2, 3}]\n{x, y}", "{1, 2}"},
        {"x = 5\n[max: ^x] = [max: 5]", "[max: 5]"},
        {"[max: n] = [min: 10]", "no match of right-hand side value in macro body"},
        {"[max: n] = [{:max, 10}]", "no match of right-hand side value in macro body"},
        {"[max: 1] = [max: 1]", "[max: 1]"},
        {"[max: 1] = [max: 2]", "no match of right-hand side value in macro body"},
        {"case [max: 10] do\n  [min: n] -> {:min, n}\n  [max: n] -> {:max, n}\n  _ -> 0\nend", "{:max, 10}"},
    });
}

// elem counts from zero, and a negative index is out of range. slug lowercases and joins runs of
// other characters into a single underscore, trimmed at both ends: "Hello, World!" gives
// "hello_world" and "?!" gives "". Non-ASCII letters are kept and lowercased character by
// character, with no final-sigma form. replace works left to right without overlap, so "aaaa" with
// "aa" gives "bb". An empty pattern inserts between whole characters, giving "-é-". Interpolation
// writes atoms with their colon, lists in literal form and strings bare.
TEST(Interpreter, ListsAndStrings) {
    check_bodies({
        {"hd([1, 2])", "1"},
        {"tl([1, 2])", "[2]"},
        {"tl(tl([1, 2]))", "[]"},
        {"hd([])", "hd expects a non-empty list"},
        {"tl(:a)", "tl expects a non-empty list"},
        {"[1] ++ [2, 3]", "[1, 2, 3]"},
        {"[] ++ []", "[]"},
        {"1 ++ [2]", "++ expects two lists"},
        {"\"a\" <> \"b\"", "\"ab\""},
        {"\"a\" <> :b", "<> expects two strings"},
        {"length([1, 2, 3])", "3"},
        {"length(tl([1, 2, 3]))", "2"},
        {"length(5)", "length expects a list, got Int(5)"},
        {"length(\"ab\")", "length expects a list, got Str([Text(\"ab\")])"},
        {"reverse([1, 2, 3])", "[3, 2, 1]"},
        {"reverse({1})", "reverse expects a list"},
        {"elem({1, 2}, 1)", "2"},
        {"elem({1}, 1)", "elem expects a tuple and an index in range"},
        {"elem({1}, -1)", "elem expects a tuple and an index in range"},
        {"elem([1], 0)", "elem expects a tuple and an index in range"},
        {"slug(\"Hello, World!\")", "\"hello_world\""},
        {"slug(\"__a__b__\")", "\"a_b\""},
        {"slug(\"?!\")", "\"\""},
        {"slug(\"Ünïcode Straße 42\")", "\"ünïcode_straße_42\""},
        {"slug(1)", "slug expects a string"},
        {"replace(\"aaa\", \"a\", \"b\")", "\"bbb\""},
        {"replace(\"aaaa\", \"aa\", \"b\")", "\"bb\""},
        {"replace(\"ab\", \"\", \"-\")", "\"-a-b-\""},
        {"replace(\"é\", \"\", \"-\")", "\"-é-\""},
        {"replace(\"a\", 1, \"b\")", "replace expects three strings"},
        {"to_atom(\"Hello World\")", ":\"Hello World\""},
        {"to_atom(:a)", "to_atom expects a string"},
        {"downcase(\"ÀBC\")", "\"àbc\""},
        {"downcase(1)", "downcase expects a string"},
        {"downcase(\"ΟΔΟΣ ΣΑ\")", "\"οδος σα\""},
        {"slug(\"ΟΔΟΣ!\")", "\"οδος\""},
        {"\"n=#{1 + 1}\"", "\"n=2\""},
        {"\"#{:a} #{[1, 2]} #{\"s\"} #{nil}\"", "\":a [1, 2] s nil\""},
    });
}

// Remote calls, anonymous calls and field access all share one refusal. An unknown local name is
// refused by its name, and built-ins check their arity before anything else.
TEST(Interpreter, RaiseAndRefusedCalls) {
    check_bodies({
        {"raise(\"boom\")", "macro raised: boom"},
        {"raise()", "macro raised: nil"},
        {"raise(:oops)", "macro raised: :oops"},
        {"raise({1, \"a\"})", "macro raised: {1, \"a\"}"},
        {"raise(undefined_name)", "macro raised: "},
        {"IO.puts(undefined_name)", "remote and anonymous calls are not allowed in macro bodies (LDR-0002-R003)"},
        {"f.(1)", "remote and anonymous calls are not allowed in macro bodies (LDR-0002-R003)"},
        {"x.size", "remote and anonymous calls are not allowed in macro bodies (LDR-0002-R003)"},
        {"def f(x), do: x", "'def' is not available in macro bodies (LDR-0002-R003)"},
        {"fn x -> x end", "'fn' is not available in macro bodies (LDR-0002-R003)"},
        {"foo(1)", "'foo' is not available in macro bodies (LDR-0002-R003)"},
        {"[h | t]", "'|' is not available in macro bodies (LDR-0002-R003)"},
        {"unquote(1)", "unquote is only meaningful inside quote"},
        {"unquote_splicing([1])", "unquote_splicing is only meaningful inside quote"},
        {"quote()", "quote requires a body"},
        {"hd()", "'hd' expects 1 argument in macro body"},
        {"elem({1})", "'elem' expects 2 arguments in macro body"},
        {"compile_warn()", "'compile_warn' expects 1 argument in macro body"},
    });
}

// Names created inside a quote get the `__pelN` suffix of the invocation, while `var!` leaves a
// name unmarked. Unquoted values go in as they are: `n` becomes 3 while the literal n is marked. A
// nested quote keeps its own unquote unevaluated and unmarked. Unquoting a variable in call
// position makes an anonymous call, `g__pel1.(1)`.
TEST(Interpreter, Quotation) {
    check_bodies({
        // Invocation 1 marks the variables it creates with 1.
        {"quote do: x + y", "x__pel1 + y__pel1"},
        {"quote do: (var!(x) = y)", "x = y__pel1"},
        {"quote do: var!(1)", "var! expects a variable name"},
        {"quote do: unquote()", "unquote requires an argument"},
        {"v = quote(do: a)\nquote do: unquote(v) + b", "a__pel1 + b__pel1"},
        {"xs = [2, 3]\nquote do: [1, unquote_splicing(xs), 4]", "[1, 2, 3, 4]"},
        {"xs = []\nquote do: f(unquote_splicing(xs))", "f()"},
        {"xs = 5\nquote do: [unquote_splicing(xs)]", "unquote_splicing expects a list, got Int(5)"},
        {"quote do: [unquote_splicing()]", "unquote_splicing requires an argument"},
        {"xs = [1]\nquote do: %{a: unquote_splicing(xs)}", "%{a: unquote_splicing(xs__pel1)}"},
        {"quote do: \"#{x}!\"", "\"#{x__pel1}!\""},
        {"quote do: quote(do: unquote(x))", "quote do\n  unquote(x)\nend"},
        {"f = quote(do: g)\nquote do: unquote(f)(1)", "g__pel1.(1)"},
        {"quote do: Mod.f(x)", "Mod.f(x__pel1)"},
        {"n = 3\nquote do: {unquote(n), n}", "{3, n__pel1}"},
        // A do block that holds only an unquote takes the clauses it gives, else a block of its value.
        {"{_, _, [{_, _, [_, do: cs]}]} = quote do\n  f(1) do\n    1 -> :a\n    2 -> :b\n  end\nend\n"
         "quote do\n  case x do\n    unquote(cs)\n  end\nend",
         "case x__pel1 do\n  1 ->\n    :a\n  2 ->\n    :b\nend"},
        {"{_, _, [{_, _, [_, do: {_, _, cs}]}]} = quote do\n  f(1) do\n    1 -> :a\n    2 -> :b\n  end\nend\n"
         "quote do\n  case x do\n    unquote(reverse(cs))\n  end\nend",
         "case x__pel1 do\n  2 ->\n    :b\n  1 ->\n    :a\nend"},
        {"v = quote(do: y)\nquote do\n  if x do\n    unquote(v)\n  end\nend", "if x__pel1 do\n  y__pel1\nend"},
        {"quote do\n  case x do\n    unquote([])\n  end\nend", "case x__pel1 do\n  []\nend"},
    });
}

// In the expected line, twice's y and outer's own y are both y__pel1, while the two thrice calls
// get distinct ids.
TEST(Interpreter, MacroToMacroCalls) {
    // A body that calls another macro evaluates its arguments first and gets its value. A macro of
    // the same module shares the caller's expansion id, so that their quotations share variables;
    // one of another module takes a new id.
    std::string source =
        "defmacro twice(x) do\n"
        "  quote do: {unquote(x), y}\n"
        "end\n"
        "defmodule Other do\n"
        "  defmacro thrice(x) do\n"
        "    quote do: {unquote(x), y}\n"
        "  end\n"
        "end\n"
        "defmacro outer() do\n"
        "  a = twice(1)\n"
        "  b = thrice(2)\n"
        "  c = thrice(3)\n"
        "  quote do: [unquote(a), unquote(b), unquote(c), y]\n"
        "end\n"
        "outer()\n";
    std::string out = testing::expand_source(source);
    // The macro definitions print first, so the result is searched for as one whole line bounded
    // by newlines.
    EXPECT_NE(out.find("\n[{1, y__pel1}, {2, y__pel3}, {3, y__pel4}, y__pel1]\n"), std::string::npos) << out;
}

// Built-ins win over macros of their name and arity; other arities reach the macros.
// Reserved names are never expanded as plain calls in the module, only as `Mod.name(...)`.
TEST(Interpreter, BuiltinNamesAndArities) {
    // Inside t, slug/1 is the built-in and gives "a_b". There is no built-in replace/2, so the
    // macro runs and gives {"x", 2}. At the top level, `if(1, 2)` stays as written, while `M.if(1,
    // 2)` reaches the macro and yields :never.
    std::string out = testing::expand_source(
        "defmacro slug(x), do: 1\n"
        "defmacro replace(a, b), do: {a, b}\n"
        "defmacro if(a, b), do: :never\n"
        "defmacro t(), do: {slug(\"A b\"), replace(\"x\", 2)}\n"
        "t()\n"
        "if(1, 2)\n"
        "M.if(1, 2)\n");
    EXPECT_NE(out.find("\n{\"a_b\", {\"x\", 2}}\nif(1, 2)\n:never\n"), std::string::npos) << out;
}

// One step per term that evaluation visits: `raise()` evaluates the `nil` that stands
// for its missing argument; a missing branch of `if` and quoted text cost nothing.
// The body is a do-block: its `__block__` is one step too.
TEST(Interpreter, StepsCountEveryEvaluatedTerm) {
    struct Case {
        std::string_view body;
        std::uint64_t steps;
    };
    // Traced, "1" costs the body's `__block__` plus the literal, 2 in all. "if true, do: 1" costs
    // the block, the if, its condition and its branch, 4 in all. "x = [1, 2]" costs the block, the
    // match, the list and its two elements, 5 in all.
    const Case cases[] = {
        {"1", 2},
        {"raise()", 3},
        {"raise(:a)", 3},
        {"if false, do: 1", 3},
        {"if true, do: 1", 4},
        {"x = [1, 2]", 5},
        {"quote do: f(x, unquote(1 + 2))", 5},
        {"\"a#{1}\"", 3},
        {"case 1 do\n  x -> x\nend", 5},
    };
    // Each row gets a fresh parse and expander, so steps do not accumulate across rows.
    for (const Case& c : cases) {
        ast::Term tree = testing::parse("defmacro t() do\n" + std::string(c.body) + "\nend\nt()\n");
        Expander ex = testing::expander_for(tree);
        (void)ex.expand_module(tree);
        // The expansion result is ignored because rows such as raise fail, yet their step count is
        // still checked.
        EXPECT_EQ(ex.steps, c.steps) << "[" << c.body << "]";
    }
}

// compile_warn records a warning and evaluates to nil, which becomes the expansion's last item.
TEST(Interpreter, CompileWarnRecordsWarnings) {
    ast::Term tree = testing::parse(
        "defmacro t() do\n"
        "  compile_warn(\"careful\")\n"
        "  compile_warn({:x, 1})\n"
        "end\n"
        "t()\n");
    Expander ex = testing::expander_for(tree);
    Result<ast::Term> out = ex.expand_module(tree);
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(ast::block_items(*out).back(), ast::Term(ast::Nil{}));
    ASSERT_EQ(ex.warnings.size(), 2u);
    EXPECT_EQ(ex.warnings[0].file, "t.pel");
    EXPECT_EQ(ex.warnings[0].message, "careful");
    // The column is 15, where the call's opening parenthesis stands after "  compile_warn".
    EXPECT_EQ(ex.warnings[0].span, (Span{2, 15}));
    // A message that is not a string is stored in its debug form.
    EXPECT_EQ(ex.warnings[1].message, "Tuple([Atom(\"x\"), Int(1)])");
    // Seven steps: the block, then the call and its string, then the call, the tuple and its two
    // elements.
    EXPECT_EQ(ex.steps, 7u);
    // One invocation took id 1, and the counter holds the next id to be given out.
    EXPECT_EQ(ex.next_expansion_id, 2u);
}

}  // namespace
}  // namespace pel::expander
