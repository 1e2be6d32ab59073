/*
 * Table-driven checks of the expression grammar. Each case passes one source string to
 * expect_exprs, which reads it with parse_expr_str and compares the compact shape rendering with
 * the expected text. A parse that succeeds shows every call as callee(args), with operators as
 * callees, so precedence and associativity show up as nesting. A parse that fails shows its
 * diagnostic as "line:col: message". Passing true as the second argument also prints each call's
 * position after its callee. One test compares the full ast::debug text instead of the shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "lexer/lexer.h"
#include "shape.h"

namespace pel::parser::testing {
namespace {

// Nesting on the right, as for <>, =, when and ::, means the operator groups to the right; nesting
// on the left, as for -, // and <=/>=, means it groups to the left. Mixed pairs give the relative
// order: `a or b and c` puts `and` under `or`, so `and` binds tighter. `a = b | c` and `a | b = c`
// both put `|` under `=`, so `|` binds tighter than `=`. `1..n + 1` shows `+` inside the range.
TEST(Expressions, OperatorsByPrecedenceAndAssociativity) {
    // An operator left at a line end carries the expression onto the next line, and parentheses
    // leave no node of their own, so "(1)" renders as just 1.
    expect_exprs({
        {"1 + 2 * 3", "+(1, *(2, 3))"},
        {"a - b - c", "-(-(a, b), c)"},
        {"a / b // c * d", "*(//(/(a, b), c), d)"},
        {"a <> b <> c", "<>(a, <>(b, c))"},
        {"a ++ b <> c", "++(a, <>(b, c))"},
        {"x = y = 1", "=(x, =(y, 1))"},
        {"a when b when c", "when(a, when(b, c))"},
        {"a or b and c", "or(a, and(b, c))"},
        {"a and b or c", "or(and(a, b), c)"},
        {"a == b < c", "==(a, <(b, c))"},
        {"a != b in c", "!=(a, in(b, c))"},
        {"a <= b >= c", ">=(<=(a, b), c)"},
        {"1..n + 1", "..(1, +(n, 1))"},
        {"a \\\\ b = c", "=(\\\\(a, b), c)"},
        {"x :: t = v", "::(x, =(t, v))"},
        {"a = b | c", "=(a, |(b, c))"},
        {"a | b = c", "=(|(a, b), c)"},
        {"a <- b when c", "when(<-(a, b), c)"},
        {"x = a +\n  b", "=(x, +(a, b))"},
        {"a * (b + c)", "*(a, +(b, c))"},
        {"(1)", "1"},
    });
}

// Prefix operators sit under binary ones: `not a == b` negates only a, and `-a.b` negates the
// whole member access. A capture with `name/arity` wraps the `/` call. The capture takes `&foo/2 +
// 1` whole but stops before `==`, so `&` binds looser than `+` and tighter than `==`. `await` and
// an attribute with nothing to apply stay plain names, and a bare attribute renders as a call with
// no arguments, `@attr()`.
TEST(Expressions, PrefixOperatorsAndCaptures) {
    // `f(@doc "x", y)` shows an attribute inside an argument list taking every remaining argument,
    // as a command call does. The two spellings of the lowest integer fold into one literal even
    // with white space and underscores, while one above it stays a negation call.
    expect_exprs({
        {"-1", "-(1)"},
        {"- -x", "-(-(x))"},
        {"-a + b", "+(-(a), b)"},
        {"-a.b", "-(a.b)"},
        {"^pinned", "^(pinned)"},
        {"not a == b", "==(not(a), b)"},
        {"not not a", "not(not(a))"},
        {"&1", "&1"},
        {"&1.name", "&1.name"},
        {"&foo/2", "&(/(foo, 2))"},
        {"&Mod.fun/1", "&(/(Mod.fun, 1))"},
        {"&(&1 + 1)", "&(+(&1, 1))"},
        {"&foo/2 + 1", "&(+(/(foo, 2), 1))"},
        {"&foo/2 == x", "==(&(/(foo, 2)), x)"},
        // The lowest integer is the one negation read as a literal.
        {"-9223372036854775808", "-9223372036854775808"},
        {"- 9_223_372_036_854_775_808 + 1", "+(-9223372036854775808, 1)"},
        {"-9223372036854775807", "-(9223372036854775807)"},
        {"await task", "await(task)"},
        {"await f(x) + 1", "+(await(f(x)), 1)"},
        {"await", "await"},
        {"await.x", "await.x"},
        {"@doc \"x\"", "@doc(\"x\")"},
        {"@attr", "@attr()"},
        {"@attr.field", "@attr().field"},
        {"@spec f(x) :: int", "@spec(::(f(x), int))"},
        {"@doc false", "@doc(false)"},
        {"f(@doc \"x\", y)", "f(@doc(\"x\", y))"},
    });
}

// Applying a value, whether `f.(x)` or the result of `f(x)(y)`, renders as (callee).(args).
// Trailing commas and line breaks inside the parentheses leave no trace. Keyword arguments render
// as `key: value`.
TEST(Expressions, CallsAndMemberAccess) {
    // A do-block written inside an argument list becomes do:/else: pairs whose values are
    // __block__ calls, and a whole `fn ... end` can itself be applied with `.(1)`. `$` references
    // keep their path as written, plain or in parentheses.
    expect_exprs({
        {"f(x)", "f(x)"},
        {"f()", "f()"},
        {"f(x, y,)", "f(x, y)"},
        {"f(\n  x,\n  y\n)", "f(x, y)"},
        {"f.(x)", "(f).(x)"},
        {"f(x)(y)", "(f(x)).(y)"},
        {"a.b", "a.b"},
        {"a.b()", "a.b()"},
        {"a.b.c(1).d", "a.b.c(1).d"},
        {"a.B", "a.B"},
        {"Foo.Bar", "Foo.Bar"},
        {"Foo.Bar.Baz.qux(1)", "Foo.Bar.Baz.qux(1)"},
        {"Foo.bar", "Foo.bar"},
        {"1.foo", "1.foo"},
        {"f(a: 1, b: 2)", "f(a: 1, b: 2)"},
        {"f(x, opt: y)", "f(x, opt: y)"},
        {"f(if x do 1 else 2 end)", "f(if(x, do: __block__(1), else: __block__(2)))"},
        {"f(fn x -> x end)", "f(fn(->([x], __block__(x))))"},
        {"fn x -> x end.(1)", "(fn(->([x], __block__(x)))).(1)"},
        {"$math.pi", "$math.pi"},
        {"$(os.path).join(a)", "$(os.path).join(a)"},
    });
}

// After `.` a keyword is a member's name, as `m.end()` names Python's `end`.
TEST(Expressions, KeywordsAfterADotAreMemberNames) {
    // Keywords stay names along a whole chain and after a pipe's leading dot. In `if m.end do`,
    // the `.end` is a member, so the block still needs its own `end`.
    expect_exprs({
        {"m.end()", "m.end()"},
        {"m.end", "m.end"},
        {"m.in", "m.in"},
        {"Foo.do(1)", "Foo.do(1)"},
        {"$re.search(\"b\", s).end()", "$re.search(\"b\", s).end()"},
        {"a.nil.true.fn.when", "a.nil.true.fn.when"},
        {"x |> .end()", "x.end()"},
        {"m.end() + 1", "+(m.end(), 1)"},
        {"if m.end do 1 end", "if(m.end, do: __block__(1))"},
    });
    // A whole file goes through expect_files, so `m.end` alone on a line inside a block is checked
    // not to close that block.
    expect_files({{"if x do\n  m.end\nend", "if(x, do: __block__(m.end))"}});
}

// `not`, `and`, `or` and `in` are functions too; with an arity after `/` they are named, as a capture
// names them.
TEST(Expressions, FunctionKeywordsNamedWithTheirArity) {
    // Spaces or parentheses around the `/` give the same capture. Without `&`, `not x / 1` negates
    // x before dividing. `not / x` fails at the `/` at column 5. `when` is not one of the four, so
    // `&when/2` fails at the keyword in column 2.
    expect_exprs({
        {"&not/1", "&(/(not, 1))"},
        {"&and/2", "&(/(and, 2))"},
        {"&or/2", "&(/(or, 2))"},
        {"&in/2", "&(/(in, 2))"},
        {"&(not / 1)", "&(/(not, 1))"},
        {"f(&not/1, xs)", "f(&(/(not, 1)), xs)"},
        {"not x / 1", "/(not(x), 1)"},
        {"not / x", "1:5: unexpected token Op(\"/\")"},
        {"&when/2", "1:2: unexpected token Kw(\"when\")"},
    });
}

// A name followed by a space and an operand becomes a call with the rest of the comma-separated
// arguments, and a line break after a comma keeps the list going. `foo -1` is still a subtraction,
// while `foo (x)`, `foo [1]`, `foo %{...}` and `foo &bar/1` pass their operand as an argument.
TEST(Expressions, CommandCalls) {
    // `async` joins the definition word after it into one callee, `async def`, and alone it stays
    // a name. Block words on the right of `=` or inside a list still take their do-block.
    expect_exprs({
        {"foo bar, baz", "foo(bar, baz)"},
        {"foo bar,\n  baz", "foo(bar, baz)"},
        {"f a: 1", "f(a: 1)"},
        {"f x, a: 1, b: 2", "f(x, a: 1, b: 2)"},
        {"foo (x)", "foo(x)"},
        {"foo -1", "-(foo, 1)"},
        {"foo %{a: 1}", "foo(%{:a => 1})"},
        {"foo [1]", "foo([1])"},
        {"foo &bar/1", "foo(&(/(bar, 1)))"},
        {"foo do 1 end", "foo(do: __block__(1))"},
        {"foo x do end", "foo(x, do: __block__())"},
        {"x = foo bar", "=(x, foo(bar))"},
        {"(foo bar)", "foo(bar)"},
        {"def f(x), do: x", "def(f(x), do: x)"},
        {"if x, do: 1, else: 2", "if(x, do: 1, else: 2)"},
        {"async def f(x) do x end", "async def(f(x), do: __block__(x))"},
        {"async defp f, do: 1", "async defp(f, do: 1)"},
        {"async", "async"},
        {"a.b(1) do end", "a.b(1, do: __block__())"},
        {"f(x) do 1 end", "f(x, do: __block__(1))"},
        {"for x <- xs, do: x * 2", "for(<-(x, xs), do: *(x, 2))"},
        {"with {:ok, a} <- f(), do: a", "with(<-({:ok, a}, f()), do: a)"},
        {"x = if a do 1 end", "=(x, if(a, do: __block__(1)))"},
        {"[if a do 1 end]", "[if(a, do: __block__(1))]"},
    });
}

// Set apart from a block word by white space, `(`, `%` or a negation opens its condition, which goes
// on up to `do`; written against the word, `(` still makes a call.
TEST(Expressions, BlockWordConditionsInParenthesesOrNegated) {
    // A tab separates the word as a space does. `if (max a, b)` stays a condition because its
    // comma belongs to the paren-less call inside. `quote (do: x)` is an argument list because its
    // keyword pair stands directly in the parentheses.
    expect_exprs({
        {"if (x > 1) and (x < 10) do 1 end", "if(and(>(x, 1), <(x, 10)), do: __block__(1))"},
        {"unless (a) or (b) do 1 end", "unless(or(a, b), do: __block__(1))"},
        {"case (x + 1) * 2 do\n  4 -> :four\nend", "case(*(+(x, 1), 2), do: __clauses__(->([4], __block__(:four))))"},
        {"if -x < 0 do 1 end", "if(<(-(x), 0), do: __block__(1))"},
        {"if %S{} == s do 1 end", "if(==(%struct%(S, []), s), do: __block__(1))"},
        {"for (x <- xs) do x end", "for(<-(x, xs), do: __block__(x))"},
        {"if (a), do: 1, else: 2", "if(a, do: 1, else: 2)"},
        {"if\t(a) do 1 end", "if(a, do: __block__(1))"},
        // Parentheses that hold a comma of their own are the argument list, as for any call; a comma
        // that a paren-less call inside them takes, or one deeper down, leaves them a condition.
        {"if (x, do: 1, else: 2)", "if(x, do: 1, else: 2)"},
        {"unless (a and b,\n  do: 1)", "unless(and(a, b), do: 1)"},
        {"for (x <- xs, x > 1, do: x)", "for(<-(x, xs), >(x, 1), do: x)"},
        {"for (x <- xs, into: []) do x end", "for(<-(x, xs), into: [], do: __block__(x))"},
        {"if (f(a, b)) and ([c, d] == e) do 1 end", "if(and(f(a, b), ==([c, d], e)), do: __block__(1))"},
        {"if (fn a, b -> a end).(1, 2) do 1 end", "if((fn(->([a, b], __block__(a)))).(1, 2), do: __block__(1))"},
        {"if (max a, b) do 1 end", "if(max(a, b), do: __block__(1))"},
        {"quote (do: x)", "quote(do: x)"},
        // In any context, as block words' command calls are.
        {"f(if (x > 1) do 1 else 2 end)", "f(if(>(x, 1), do: __block__(1), else: __block__(2)))"},
        {"[case (x) do _ -> 1 end]", "[case(x, do: __clauses__(->([_], __block__(1))))]"},
        // Written against the word, `(` is a call's, as before; so is a `-` set apart from what follows.
        {"if(a) do 1 end", "if(a, do: __block__(1))"},
        {"if(a) + 1", "+(if(a), 1)"},
        {"if - 1", "-(if, 1)"},
        {"foo (a) + 1", "+(foo(a), 1)"},
        {"foo -1", "-(foo, 1)"},
    });
    // The call is where its word is, as for `if a do`.
    expect_exprs({{"if (a) do 1 end", "if@1:1(a, do: __block__@1:11(1))"},
                  {"x = if -a do 1 end", "=@1:3(x, if@1:5(-@1:8(a), do: __block__@1:14(1)))"}},
                 true);
}

// The left side becomes the first argument of the call on the right. For a binary operator it
// becomes a third operand in front, `+(x, a, b)`. `|>` binds looser than `+`, so `a + b |> f`
// pipes the sum. A line that starts with `|>` continues the statement, even after a blank line.
TEST(Expressions, Pipes) {
    // An applied value `f.(1)` receives x before its own argument, and a right side that starts
    // with `.` becomes a member call on the piped value.
    expect_exprs({
        {"x |> f", "f(x)"},
        {"x |> f(1)", "f(x, 1)"},
        {"x |> f |> g(2)", "g(f(x), 2)"},
        {"x |> Mod.g(1)", "Mod.g(x, 1)"},
        {"x |> f.(1)", "(f).(x, 1)"},
        {"x |> a + b", "+(x, a, b)"},
        {"a + b |> f", "f(+(a, b))"},
        {"x |> .trim()", "x.trim()"},
        {"x |> .trim() |> f", "f(x.trim())"},
        {"x |> @attr", "@attr(x)"},
        {"x\n|> f\n|> g", "g(f(x))"},
        {"x\n\n|> f", "f(x)"},
        {"x |>\n  f", "f(x)"},
        {"y = x\n  |> f", "=(y, f(x))"},
        // A piped value is an argument, so member access becomes a call with parentheses.
        {"x |> Mod.f", "Mod.f(x)"},
        {"x |> obj.m", "obj.m(x)"},
        {"x |> a.b.c", "a.b.c(x)"},
    });
}

// Trailing commas and line breaks vanish. `|` inside a list or tuple is an ordinary call. `[x =
// 1]` is refused at the `=` in column 4. Keyword-written map keys come out as atoms with `=>`, and
// a repeated key is kept twice, in order. `%{m | ...}` becomes a %map_update% call with the new
// fields as a keyword list. A struct is %struct%(name, fields), and its update form adds the base
// value as a middle argument.
TEST(Expressions, CollectionsMapsAndStructs) {
    expect_exprs({
        {"[]", "[]"},
        {"[1, 2,]", "[1, 2]"},
        {"[\n  1,\n  2\n]", "[1, 2]"},
        {"[a | b]", "[|(a, b)]"},
        {"[a, b | t]", "[a, |(b, t)]"},
        {"[h |\n  t]", "[|(h, t)]"},
        {"[a: 1, b: 2]", "[a: 1, b: 2]"},
        {"[x = 1]", "1:4: expected Op(\"]\"), found Op(\"=\")"},
        {"{}", "{}"},
        {"{a, b}", "{a, b}"},
        {"{:ok, [x | _]}", "{:ok, [|(x, _)]}"},
        {"{a | b}", "{|(a, b)}"},
        {"%{}", "%{}"},
        {"%{a: 1, \"b\" => 2}", "%{:a => 1, \"b\" => 2}"},
        {"%{\n  a: 1,\n  b:\n    2,\n}", "%{:a => 1, :b => 2}"},
        {"%{1 => :one, x => y}", "%{1 => :one, x => y}"},
        {"%{%{a: 1} => 2}", "%{%{:a => 1} => 2}"},
        {"%{a: 1, a: 2}", "%{:a => 1, :a => 2}"},
        {"%{m | a: 1}", "%map_update%(m, [a: 1])"},
        {"%{m |\n  a: 1,\n  b: 2,\n}", "%map_update%(m, [a: 1, b: 2])"},
        {"%{f(x) | a: 1}", "%map_update%(f(x), [a: 1])"},
        {"%{%{m | a: 1} | b: 2}", "%map_update%(%map_update%(m, [a: 1]), [b: 2])"},
        {"%User{}", "%struct%(User, [])"},
        {"%User{name: \"x\", age: 3}", "%struct%(User, [name: \"x\", age: 3])"},
        {"%App.User{\n  name: n\n}", "%struct%(App.User, [name: n])"},
        {"%User{u | name: \"x\"}", "%struct_update%(User, u, [name: \"x\"])"},
        {"foo(%User{})", "foo(%struct%(User, []))"},
    });
}

// `1e3` comes back as the float 1000.0. An interpolated string renders as str(...) with a #{...}
// for each interpolation, and interpolations can nest. A do-block inside `#{}` fails at `do`,
// because the interpolation is read as one expression up to its end. Sigils keep their text as one
// string, and `~s` still interpolates. `$python(...)` keeps its text raw as well.
TEST(Expressions, LiteralsStringsAndSigils) {
    expect_exprs({
        {"42", "42"},
        {"1.5", "1.5"},
        {"1e3", "1000.0"},
        {"nil", "nil"},
        {"true", "true"},
        {"false", "false"},
        {":ok", ":ok"},
        {"$(a.b)", "$(a.b)"},
        {"Foo", "Foo"},
        {"\"\"", "\"\""},
        {"\"hi\"", "\"hi\""},
        {"\"a#{x}\"", "str(\"a\", #{x})"},
        {"\"#{a + b}!\"", "str(#{+(a, b)}, \"!\")"},
        {"\"#{\n  x\n}\"", "str(#{x})"},
        {"\"#{\"#{x}\"}\"", "str(#{str(#{x})})"},
        {"\"#{foo do 1 end}\"", "1:8: expected Eof, found Kw(\"do\")"},
        {"~r/a+/", "~r(\"a+\")"},
        {"~s(a#{b})", "~s(str(\"a\", #{b}))"},
        {"~w[a b]", "~w(\"a b\")"},
        {"$python(x + 1)", "$python(\"x + 1\")"},
    });
}

// Compares the complete ast::debug text rather than the compact shape, so node kinds such as Name,
// Dot, Var and Str appear by name.
TEST(Expressions, TreeDebugText) {
    // The full debug text, which messages quote, for a few shapes that the
    // compact form abbreviates.
    Case cases[] = {
        {" f(1)", "Call(Call { callee: Name(\"f\"), args: [Int(1)], span: Span { line: 1, col: 3 } })"},
        {"x |> m.f",
         "Call(Call { callee: Dot { base: Var(\"m\", None), name: \"f\", is_call: true }, "
         "args: [Var(\"x\", None)], span: Span { line: 1, col: 7 } })"},
        {"\"a#{x}\"", "Str([Text(\"a\"), Interp(Var(\"x\", None))])"},
        {"%{a: 1, \"b\" => 2}", "Map([(Atom(\"a\"), Int(1)), (Str([Text(\"b\")]), Int(2))])"},
    };
    // Each case is parsed on its own; the source goes into the failure message so a broken case
    // can be found in the table.
    for (const Case& c : cases) {
        // The file label only matters for error text, which this test never reaches on success.
        Result<ast::Term> tree = parse_expr_str("t.pel", c.source);
        // ASSERT stops the test if the parse fails, so the dereference below never touches a
        // failed result.
        ASSERT_TRUE(tree.ok()) << c.source;
        // The leading space in " f(1)" puts `f` at column 2 and its `(` at column 3, and the span
        // shows column 3: a parenthesized call is placed at its opening parenthesis.
        EXPECT_EQ(ast::debug(*tree), c.expected);
    }
}

// With spans on, an operator call sits at its operator (`1 + 2` at column 3), a parenthesized call
// at its `(` (`f (x)` at column 3), and a member access at its dot. A piped call takes the `|>`
// position for a bare name, the `(` for a call (column 7 in `x |> f(1)`), and the dot for `m.f`.
TEST(Expressions, CallPositions) {
    expect_exprs(
        {
            {"1 + 2", "+@1:3(1, 2)"},
            {"-1", "-@1:1(1)"},
            {"not x", "not@1:1(x)"},
            {"&f/1", "&@1:1(/@1:3(f, 1))"},
            {"f(x)", "f@1:2(x)"},
            {"f (x)", "f@1:3(x)"},
            {"f.(x)", "(f).@1:2(x)"},
            {"a.b", "a.b@1:2"},
            {"a.b(c)", "a.b@1:2(c)"},
            {"x |> f", "f@1:3(x)"},
            {"x |> f(1)", "f@1:7(x, 1)"},
            {"x |> m.f", "m.f@1:7(x)"},
            {"x |> a + b", "+@1:8(x, a, b)"},
            {"foo bar", "foo@1:1(bar)"},
            {"@doc \"x\"", "@doc@1:1(\"x\")"},
            {"await x", "await@1:1(x)"},
            {"async def f do end", "async def@1:1(f, do: __block__@1:16())"},
            {"~r/a/", "~r@1:1(\"a\")"},
            {"[a | b]", "[|@1:4(a, b)]"},
            {"%{m | a: 1}", "%map_update%@1:1(m, [a: 1])"},
            {"x = %U{}", "=@1:3(x, %struct%@1:5(U, []))"},
            {"%U{u | a: 1}", "%struct_update%@1:1(U, u, [a: 1])"},
            {"\"#{f(x)}\"", "str(#{f@1:5(x)})"},
            {"\"a\n#{f(x)}\"", "str(\"a\\n\", #{f@2:4(x)})"},
        },
        true);
}

// The magnitude of the lowest integer is no integer, written anywhere but after a negation: refused as
// the lexer refuses larger ones, just after the literal.
TEST(Expressions, LowestIntegerMagnitudeAloneIsRefused) {
    // The expected message comes from the lexer's own range error, and its column is just after
    // the literal. That is column 20 for the 19 digits alone, 30 after "x - " and the 25
    // characters with underscores, and 21 after `&`.
    const std::string range = lexer::integer_range_error("9223372036854775808");
    // Each pair holds a source and the full "line:col: message" that expr_shape should return for
    // it.
    const std::pair<std::string_view, std::string> cases[] = {
        {"9223372036854775808", "1:20: " + range},
        {"x - 9_223_372_036_854_775_808", "1:30: " + range},
        {"&9223372036854775808", "1:21: " + range},
    };
    // The source goes into the failure message so it is clear which spelling failed.
    for (const auto& [source, expected] : cases) EXPECT_EQ(expr_shape(source), expected) << source;
}

// Each error stands at the token where reading stopped. `f(foo bar)` is refused at `bar`, so a
// command call cannot stand alone as a parenthesized argument. `a not in b` fails at `in`. A pipe
// error is reported at the `|>` itself, column 3, and quotes the right side's debug text.
TEST(Expressions, Errors) {
    expect_exprs({
        {"", "1:1: unexpected token Eof"},
        {"\n\n", "3:1: unexpected token Eof"},
        {"()", "1:2: unexpected token Op(\")\")"},
        {"(a, b)", "1:3: expected Op(\")\"), found Op(\",\")"},
        {"f(x", "1:4: expected Op(\")\"), found Eof"},
        {"f(foo bar)", "1:7: expected Op(\")\"), found Ident(\"bar\")"},
        {"1 +", "1:4: unexpected token Eof"},
        {"!x", "1:1: unexpected token Op(\"!\")"},
        {"end", "1:1: unexpected token Kw(\"end\")"},
        {"f(a not in b)", "1:5: expected Op(\")\"), found Kw(\"not\")"},
        {"a not in b", "1:7: unexpected token Kw(\"in\")"},
        {"x + foo bar", "1:9: expected Eof, found Ident(\"bar\")"},
        {"a.1", "1:2: expected Eof, found Op(\".\")"},
        {"a.b do end", "1:5: expected Eof, found Kw(\"do\")"},
        {"x |> 1", "1:3: the right side of |> must be a call, found Int(1)"},
        {"x |> [f]", "1:3: the right side of |> must be a call, found List([Var(\"f\", None)])"},
        {"@Foo", "1:1: expected attribute name after '@', found UpIdent(\"Foo\")"},
        {"@1", "1:1: expected attribute name after '@', found Int(1)"},
        {"[1 2]", "1:4: expected Op(\"]\"), found Int(2)"},
        {"{1,", "1:4: unexpected token Eof"},
        {"%{1 2}", "1:5: expected Op(\"=>\"), found Int(2)"},
        {"%{a: 1 b}", "1:8: expected Op(\"}\"), found Ident(\"b\")"},
        {"%{m | 1}", "1:7: expected a `field: value` pair, found Int(1)"},
        {"%user{}", "1:1: expected a module name after '%', found Var(\"user\", None)"},
        {"%:a{}", "1:1: expected a module name after '%', found Atom(\"a\")"},
        {"%User{1}", "1:8: expected Op(\"|\"), found Op(\"}\")"},
        {"%User{u | 1}", "1:11: expected a `field: value` pair, found Int(1)"},
        {"%User{a: 1 b: 2}", "1:12: expected Op(\"}\"), found KwKey(\"b\")"},
        {"%User[]", "1:6: expected Op(\"{\"), found Op(\"[\")"},
        {"\"#{a b}\"", "1:6: expected Eof, found Ident(\"b\")"},
        {"\"#{}\"", "1:4: unexpected token Eof"},
        {"a; b", "1:4: expected Eof, found Ident(\"b\")"},
        {"foo %User{}", "1:5: expected Eof, found Op(\"%\")"},
        {"[1 9223372036854775808]", "1:4: expected Op(\"]\"), found Int(9223372036854775808)"},
        // Operators that are no functions have no name to capture; the form that works is shown.
        {"&+/2",
         "1:1: the operator `+` cannot be captured by name: of the operators, only `not`, `and`, `or` and "
         "`in` can; write `&(&1 + &2)`"},
        {"&<>/2",
         "1:1: the operator `<>` cannot be captured by name: of the operators, only `not`, `and`, `or` and "
         "`in` can; write `&(&1 <> &2)`"},
        {"f(&-/1)",
         "1:3: the operator `-` cannot be captured by name: of the operators, only `not`, `and`, `or` and "
         "`in` can; write `&(-&1)`"},
    });
}

}  // namespace
}  // namespace pel::parser::testing
