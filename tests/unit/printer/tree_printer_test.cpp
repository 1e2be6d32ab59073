// The printer over hand-built trees, including shapes only a macro builds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diag/big_stack.h"
#include "printer/printer.h"

namespace pel::printer {
namespace {

using namespace ast;

Term var(std::string name) { return Var{std::move(name), std::nullopt}; }
Term num(std::int64_t n) { return Int{n}; }
Term flt(double x) { return Float{x}; }
Term atom(std::string name) { return Atom{std::move(name)}; }
Term str(std::string text) { return Str{{Text{std::move(text)}}}; }
Term kw(std::string key, Term value) { return Pair{std::move(key), std::move(value)}; }
Term list(std::vector<Term> items) { return List{std::move(items)}; }
Term call(std::string name, std::vector<Term> args = {}) { return Term::call(std::move(name), std::move(args), 1, 1); }
Term block(std::vector<Term> statements) { return call("__block__", std::move(statements)); }
Term clause(std::vector<Term> patterns, std::vector<Term> body) {
    return call("->", {list(std::move(patterns)), block(std::move(body))});
}
Term clauses(std::vector<Term> items) { return call("__clauses__", std::move(items)); }
Term op(std::string name, Term left, Term right) { return call(std::move(name), {std::move(left), std::move(right)}); }
Term dot(Term base, std::string name, bool is_call, std::vector<Term> args = {}) {
    return Call{Dot{std::move(base), std::move(name), is_call}, std::move(args), Span{1, 1}};
}
Term apply(Term fn, std::vector<Term> args) {
    Callee callee(Apply{std::move(fn)});
    return Call{std::move(callee), std::move(args), Span{1, 1}};
}

struct Case {
    const char* what;
    Term term;
    std::string expected;
};

// Uses EXPECT rather than ASSERT, so every failing case is reported with its description and the
// later cases still run.
void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(print_expr(c.term), c.expected) << c.what;
}

// Floats print in positional notation from the shortest digits that read back, with ".0" added to
// whole values. For 1e23 the shortest digits "1e23" are padded with zeros rather than written as
// the double's exact value 99999999999999991611392. Infinity prints as 1.0e999, a literal too
// large for a double, so reading it back gives infinity again. NaN goes through a Python splice,
// and the negative NaN case prints the same text.
TEST(PrintExpr, Numbers) {
    double inf = std::numeric_limits<double>::infinity();
    expect_all({
        {"zero", num(0), "0"},
        {"negative int", num(-7), "-7"},
        // No literal is the most negative integer, infinite or NaN: each prints as text that reads back
        // to the same value.
        {"most negative int", num(std::numeric_limits<std::int64_t>::min()), "(-9223372036854775807 - 1)"},
        {"whole float", flt(1.0), "1.0"},
        {"two", flt(2.0), "2.0"},
        {"tenth", flt(0.1), "0.1"},
        {"sum with rounding", flt(0.1 + 0.2), "0.30000000000000004"},
        {"fraction", flt(-123.456), "-123.456"},
        {"small, never an exponent", flt(1.5e-7), "0.00000015"},
        {"large, never an exponent", flt(1e20), "100000000000000000000.0"},
        {"shortest digits padded, not exact digits", flt(1e23), "100000000000000000000000.0"},
        {"past the debug exponent threshold", flt(1e16), "10000000000000000.0"},
        {"negative zero", flt(-0.0), "-0.0"},
        {"positive zero", flt(0.0), "0.0"},
        {"smallest subnormal", flt(5e-324), "0." + std::string(323, '0') + "5"},
        {"infinity", flt(inf), "1.0e999"},
        {"negative infinity", flt(-inf), "-1.0e999"},
        {"not a number", flt(std::nan("")), "$python(float(\"nan\"))"},
        {"negative not a number", flt(-std::nan("")), "$python(float(\"nan\"))"},
    });
}

// Atoms print bare only when they read as a name, so "valid?" and "1st" are quoted. A quoted atom
// escapes `"`, `\`, `#{` and a carriage return directly before a line feed. In the escape case,
// the first "\r\n" becomes `\r` plus a raw line feed, while the later lone "\r" stays raw.
TEST(PrintExpr, ScalarsAndNames) {
    // A Python name is wrapped in parentheses when it is dotted, flagged as written that way,
    // starts with a digit or is empty. A hygienic counter goes before a trailing ? or !, and `&N`
    // captures print by position alone.
    expect_all({
        {"true", Bool{true}, "true"},
        {"false", Bool{false}, "false"},
        {"nil", Nil{}, "nil"},
        {"atom", atom("ok"), ":ok"},
        {"atom with a blank", atom("hello world"), ":\"hello world\""},
        {"atom with a question mark", atom("valid?"), ":\"valid?\""},
        {"empty atom", atom(""), ":\"\""},
        {"atom starting with a digit", atom("1st"), ":\"1st\""},
        {"atom of letters beyond ASCII", atom("größe_2"), ":größe_2"},
        {"quoted atom escapes only what the lexer would read otherwise", atom("a\"b\\c#{d}#e\r\n\rf\n"),
         ":\"a\\\"b\\\\c\\#{d}#e\\r\n\rf\n\""},
        {"python name", PyRef{"print", false}, "$print"},
        {"dotted python name", PyRef{"os.path", false}, "$(os.path)"},
        {"python name written in parentheses", PyRef{"len", true}, "$(len)"},
        {"python name starting with a digit", PyRef{"1x", false}, "$(1x)"},
        {"python name ending in a question mark, as the lexer reads it", PyRef{"ok?", false}, "$ok?"},
        {"empty python name", PyRef{"", false}, "$()"},
        {"variable", var("x"), "x"},
        {"hygienic variable", Var{"x", 12}, "x__pel12"},
        {"hygienic variable whose name ends in ?, written as one name", Var{"ok?", 3}, "ok__pel3?"},
        {"hygienic variable whose name ends in !", Var{"save!", 3}, "save__pel3!"},
        {"capture variable", var("&1"), "&1"},
        {"capture variable from a quote, by its position alone", Var{"&2", 5}, "&2"},
        {"alias", Alias{{"Foo", "Bar", "Baz"}}, "Foo.Bar.Baz"},
    });
}

// Unlike atoms, strings escape every `#`, not only `#{`, and they leave a carriage return and
// other control bytes raw. An interpolated part prints as `#{expr}`, and a string inside it is
// escaped on its own, as the last case shows.
TEST(PrintExpr, Strings) {
    expect_all({
        {"empty", str(""), "\"\""},
        {"no parts", Str{}, "\"\""},
        {"the five escapes", str("a\tb\nc\"d#e\\f"), "\"a\\tb\\nc\\\"d\\#e\\\\f\""},
        {"hash brace", str("#{x}"), "\"\\#{x}\""},
        {"carriage return and other controls unchanged", str("a\rb\x01"), "\"a\rb\x01\""},
        {"non-ASCII unchanged", str("né 日本"), "\"né 日本\""},
        {"single quote unchanged", str("it's"), "\"it's\""},
        {"interpolation", Str{{Text{"n = "}, Interp{var("n")}, Text{"!"}}}, "\"n = #{n}!\""},
        {"interpolated expression", Str{{Interp{op("+", var("a"), num(1))}}}, "\"#{a + 1}\""},
        {"interpolated string", Str{{Interp{str("q\"")}}}, "\"#{\"q\\\"\"}\""},
    });
}

// A two-argument `|` call as the last list item prints as a cons tail. Map keys that are name-like
// atoms use the `a: 1` form. Any other key, including a quoted or empty atom, uses `=>` with the
// key's full text.
TEST(PrintExpr, Collections) {
    expect_all({
        {"empty list", list({}), "[]"},
        {"list", list({num(1), atom("a"), str("s")}), "[1, :a, \"s\"]"},
        {"cons", list({var("h"), op("|", var("a"), var("t"))}), "[h, a | t]"},
        {"keyword list", list({kw("a", num(1)), kw("b", num(2))}), "[a: 1, b: 2]"},
        {"empty tuple", Tuple{}, "{}"},
        {"tuple", Tuple{{atom("ok"), var("x")}}, "{:ok, x}"},
        {"empty map", Map{}, "%{}"},
        {"map keys",
         Map{{
             MapEntry{atom("a"), num(1)},
             MapEntry{str("b"), num(2)},
             MapEntry{atom("x y"), num(3)},
             MapEntry{num(4), list({})},
             MapEntry{atom(""), num(5)},
         }},
         "%{a: 1, \"b\" => 2, :\"x y\" => 3, 4 => [], :\"\" => 5}"},
        {"pair", kw("key", var("v")), "key: v"},
        {"nested pair", kw("a", kw("b", num(1))), "a: b: 1"},
    });
}

// `a = b when a <- b or ...`: each operator is the right operand of the one looser than it.
Term chain_right() {
    // Lists one operator per precedence level, from 1 (`=`) to 13 (`|`), matching the levels that
    // the Table test checks.
    std::vector<std::string> ops = {"=", "when", "<-", "or", "and", "==", "<", "|>", "++", "..", "+", "*", "|"};
    // The tightest operator is innermost, so building outward gives each operator a tighter right
    // operand than itself.
    Term term = op(ops.back(), var("a"), var("b"));
    // The post-decrement starts i at 11 and runs down to 0. For example, i = 11 gives `b * (a |
    // b)`, then i = 10 gives `a + ...`, so names alternate by index parity as in the expected
    // text.
    for (std::size_t i = ops.size() - 1; i-- > 0;) term = op(ops[i], var(i % 2 == 0 ? "a" : "b"), std::move(term));
    return term;
}

// `(((a = b) when a) <- b) ...`: each operator is the left operand of the one tighter than it.
Term chain_left() {
    // Lists levels 2 to 13, one operator each. It uses `!=`, `<=` and `<>` in place of `==`, `<`
    // and `++` to cover other operators of the same levels.
    std::vector<std::string> ops = {"when", "<-", "or", "and", "!=", "<=", "|>", "<>", "..", "+", "*", "|"};
    Term term = op("=", var("a"), var("b"));
    // Each pass makes the current term the left operand of a tighter operator. All twelve wraps
    // are looser on the left, so the expected text opens with twelve parentheses.
    for (std::size_t i = 0; i < ops.size(); ++i) term = op(ops[i], std::move(term), var(i % 2 == 0 ? "a" : "b"));
    return term;
}

// A left operand is wrapped only when it is looser. A right operand is also wrapped at equal
// precedence, so `a - (b - c)`. The exception is `=`, which nests to the right unwrapped. An
// operator name called with three arguments prints in call form and is never wrapped as an
// operand.
TEST(PrintExpr, Operators) {
    // The three variables are reused by value in every case below.
    Term a = var("a"), b = var("b"), c = var("c");
    expect_all({
        {"tighter right operand", op("+", a, op("*", b, c)), "a + b * c"},
        {"looser left operand", op("*", op("+", a, b), c), "(a + b) * c"},
        {"looser right operand", op("*", a, op("+", b, c)), "a * (b + c)"},
        {"equal precedence on the right", op("-", a, op("-", b, c)), "a - (b - c)"},
        {"equal precedence, different operators", op("*", a, op("/", b, c)), "a * (b / c)"},
        {"right-nested match", op("=", a, op("=", b, c)), "a = b = c"},
        {"left-nested match", op("=", op("=", a, b), c), "(a = b) = c"},
        {"unary operand", op("*", call("-", {a}), b), "-a * b"},
        {"cons binds tightest", list({op("|", op("+", a, num(1)), var("t"))}), "[(a + 1) | t]"},
        {"type operator binds tightest", op("::", op("when", a, b), c), "(a when b) :: c"},
        {"default argument", op("\\\\", var("x"), num(1)), "x \\\\ 1"},
        {"tighter under type operator", op("*", a, op("::", b, c)), "a * (b :: c)"},
        {"or under and", op("and", op("or", a, b), c), "(a or b) and c"},
        {"guard", op("when", var("n"), op(">", var("n"), num(0))), "n when n > 0"},
        {"every level, each tighter on the right", chain_right(),
         "a = b when a <- b or a and b == a < b |> a ++ b .. a + b * (a | b)"},
        {"every level, each looser on the left", chain_left(),
         "((((((((((((a = b) when a) <- b) or a) and b) != a) <= b) |> a) <> b) .. a) + b) * a) | b"},
        {"membership", op("in", var("x"), var("xs")), "x in xs"},
        {"membership binds tighter than or", op("or", op("in", a, b), c), "a in b or c"},
        {"clause is a call", clause({var("x")}, {var("x")}), "->([x], x)"},
        {"operator with three arguments", call("+", {a, b, c}), "+(a, b, c)"},
        {"three-argument operand is not wrapped", op("*", call("+", {a, b, c}), c), "+(a, b, c) * c"},
    });
}

// One-argument `-`, `not`, `^`, `&` and `await` print as prefixes; word prefixes are followed by a
// space. The operand is wrapped when it is an infix operator or another prefix, as in `-(-a)`. A
// plain call is not wrapped, as in `&f(&1)`. Any other argument count falls back to call syntax.
TEST(PrintExpr, PrefixOperators) {
    Term a = var("a"), b = var("b");
    expect_all({
        {"negation", call("-", {a}), "-a"},
        {"negated literal", call("-", {num(1)}), "-1"},
        {"negated sum", call("-", {op("+", a, b)}), "-(a + b)"},
        {"double negation", call("-", {call("-", {a})}), "-(-a)"},
        {"not", call("not", {a}), "not a"},
        {"not of and", call("not", {op("and", a, b)}), "not (a and b)"},
        {"not of membership", call("not", {op("in", a, b)}), "not (a in b)"},
        {"pin", call("^", {a}), "^a"},
        {"capture", call("&", {op("/", var("f"), num(1))}), "&(f / 1)"},
        {"capture of a call", call("&", {call("f", {var("&1")})}), "&f(&1)"},
        {"await", call("await", {call("task")}), "await task()"},
        {"three-argument operator is still wrapped", call("-", {call("+", {a, b, a})}), "-(+(a, b, a))"},
        {"not with two arguments", call("not", {a, b}), "not(a, b)"},
        {"capture with no argument", call("&"), "&()"},
    });
}

// `@` names print without parentheses, with comma-separated values, and `@example` drops its
// second argument. A dot base is wrapped when it is an operator, prefix or membership, but not
// when it is a plain call. A sigil prints its first string argument raw and drops the rest; a
// non-string body prints empty. A body ending in a backslash gets it doubled so it cannot escape
// the closing delimiter. A regex keeps `\)` as written, so `(` still serves. With interpolation,
// the delimiter is chosen over the text parts only: `[` is free there, so only `]` is escaped.
TEST(PrintExpr, Calls) {
    Term a = var("a"), b = var("b");
    expect_all({
        {"no arguments", call("f"), "f()"},
        {"arguments", call("f", {a, num(1)}), "f(a, 1)"},
        {"keyword argument", call("f", {a, kw("key", b)}), "f(a, key: b)"},
        {"attribute", call("@doc", {str("x")}), "@doc \"x\""},
        {"attribute without value", call("@attr"), "@attr"},
        {"attribute with two values", call("@spec", {a, b}), "@spec a, b"},
        {"example with the expanded lines the expander hands it",
         call("@example", {str("pel> f(1)\n2\n"), call(std::string(doctest_expressions), {call("f", {num(1)})})}),
         "@example \"pel> f(1)\\n2\\n\""},
        {"apply", apply(var("f"), {a}), "f.(a)"},
        {"apply of a call result", apply(call("f", {a}), {b}), "f(a).(b)"},
        {"member", dot(a, "b", false), "a.b"},
        {"member call", dot(Alias{{"Foo"}}, "bar", true, {a}), "Foo.bar(a)"},
        {"member call without arguments", dot(a, "b", true), "a.b()"},
        {"member of an operator call", dot(op("+", a, b), "c", false), "(a + b).c"},
        {"member of a prefix call", dot(call("-", {a}), "c", false), "(-a).c"},
        {"member of a plain call", dot(call("f"), "c", true), "f().c()"},
        {"member of membership", dot(op("in", a, b), "c", false), "(a in b).c"},
        {"sigil", call("~r", {str("a+b")}), "~r(a+b)"},
        {"sigil body is raw", call("~s", {str("a\"b\\\n#")}), "~s(a\"b\\\n#)"},
        // A delimiter that the text holds is passed over for one that it does not hold, and where
        // every one is held, the closing one is escaped.
        {"sigil holding a closing parenthesis", call("~s", {str("a)b")}), "~s[a)b]"},
        {"sigil holding every delimiter", call("~s", {str(")]}/|\"")}), "~s(\\)]}/|\")"},
        {"sigil with balanced brackets", call("~s", {str("a(b)[c]")}), "~s(a(b)[c])"},
        {"sigil ending in a backslash", call("~s", {str("a\\")}), "~s(a\\\\)"},
        {"regex whose escape the pattern keeps", call("~r", {str("x\\)")}), "~r(x\\))"},
        {"regex holding a backslash and a slash", call("~r", {str("a\\/)")}), "~r[a\\/)]"},
        {"interpolation between texts that hold delimiters",
         call("~s", {Str{{Text{")]}/|\""}, Interp{a}, Text{"("}}}}), "~s[)\\]}/|\"#{a}(]"},
        {"sigil interpolation", call("~s", {Str{{Text{"x"}, Interp{op("+", a, b)}}}}), "~s(x#{a + b})"},
        {"sigil without body", call("~w"), "~w()"},
        {"sigil with a body that is not a string", call("~w", {num(1), str("x")}), "~w()"},
        {"sigil extra arguments dropped", call("~w", {str("a b"), str("c")}), "~w(a b)"},
        {"python splice", call("$python", {str("x = [1]")}), "$python(x = [1])"},
        // A splice opens with its parenthesis: one that would end it early is escaped.
        {"python splice holding a closing parenthesis", call("$python", {str("len(\")\")")}),
         "$python(len(\")\"\\))"},
    });
}

// `%struct%` with an alias and a list prints as `%User{...}`; fields that are not a list give
// empty braces. With too few arguments, each form falls back to a call under its raw name. An
// empty update list still prints `| ` with its trailing space.
TEST(PrintExpr, StructsAndUpdates) {
    Term user = Alias{{"User"}};
    expect_all({
        {"struct", call("%struct%", {user, list({kw("name", var("n")), kw("age", num(3))})}), "%User{name: n, age: 3}"},
        {"empty struct", call("%struct%", {user, list({})}), "%User{}"},
        {"struct update", call("%struct_update%", {user, var("u"), list({kw("name", var("n"))})}),
         "%User{u | name: n}"},
        {"map update", call("%map_update%", {var("m"), list({kw("a", num(1))})}), "%{m | a: 1}"},
        {"map update of a call", call("%map_update%", {call("f"), list({})}), "%{f() | }"},
        {"fields that are not a list", call("%struct%", {user, var("fields")}), "%User{}"},
        {"struct missing its fields", call("%struct%", {user}), "%struct%(User)"},
        {"struct update missing its fields", call("%struct_update%", {user, var("u")}), "%struct_update%(User, u)"},
        {"map update missing its base", call("%map_update%"), "%map_update%()"},
    });
}

// A block name with a `do` pair prints as do...end, and the last `do` wins. `else` becomes its own
// section. Other pairs, and a list holding `do`, stay in the header as arguments. Statements
// indent two spaces; clauses print `patterns ->` with their body at four. With no patterns the
// clause line is the two-space indent, the empty pattern text, then " ->", giving three spaces.
// `try`, unknown names and block names without `do` keep call form.
TEST(PrintExpr, BlockForms) {
    Term c = var("c");
    expect_all({
        {"if else", call("if", {c, kw("do", block({var("a")})), kw("else", block({var("b")}))}),
         "if c do\n  a\nelse\n  b\nend"},
        {"keyword form", call("if", {c, kw("do", num(1)), kw("else", num(2))}), "if c do\n  1\nelse\n  2\nend"},
        {"empty do", call("if", {c, kw("do", block({}))}), "if c do\nend"},
        {"def keyword form", call("def", {call("f", {var("x")}), kw("do", var("x"))}), "def f(x) do\n  x\nend"},
        {"statements", call("unless", {c, kw("do", block({op("=", var("x"), num(1)), call("g", {var("x")})}))}),
         "unless c do\n  x = 1\n  g(x)\nend"},
        {"clauses",
         call("case",
              {var("x"), kw("do", clauses({clause({num(0)}, {atom("zero")}),
                                           clause({op("when", var("n"), op(">", var("n"), num(0)))}, {atom("pos")}),
                                           clause({var("n")}, {var("n")})}))}),
         "case x do\n  0 ->\n    :zero\n  n when n > 0 ->\n    :pos\n  n ->\n    n\nend"},
        {"clause with several patterns and statements",
         call("with", {kw("do", clauses({clause({var("a"), var("b")}, {call("f", {var("a")}), var("b")})}))}),
         "with do\n  a, b ->\n    f(a)\n    b\nend"},
        {"clause without patterns", call("cond", {kw("do", clauses({clause({}, {num(1)})}))}),
         "cond do\n   ->\n    1\nend"},
        {"else with clauses",
         call("if", {c, kw("do", block({num(1)})), kw("else", clauses({clause({var("e")}, {var("e")})}))}),
         "if c do\n  1\nelse\n  e ->\n    e\nend"},
        {"header keeps rescue and after",
         call("if", {c, kw("rescue", var("r")), kw("do", block({var("a")})), kw("after", var("z"))}),
         "if c, rescue: r, after: z do\n  a\nend"},
        {"do in a list is a header argument too", call("if", {c, list({kw("do", var("a"))})}),
         "if c, [do: a] do\n  a\nend"},
        {"last do wins", call("for", {kw("do", var("a")), kw("do", var("b"))}), "for do\n  b\nend"},
        {"async def", call("async def", {call("f"), kw("do", block({call("g")}))}), "async def f() do\n  g()\nend"},
        {"async defp", call("async defp", {call("f"), kw("do", block({}))}), "async defp f() do\nend"},
        {"quote", call("quote", {kw("do", block({op("+", var("a"), num(1))}))}), "quote do\n  a + 1\nend"},
        {"fn with a do", call("fn", {kw("do", var("x"))}), "fn do\n  x\nend"},
        {"fn from the parser", call("fn", {clause({var("x")}, {var("x")})}), "fn(->([x], x))"},
        {"multi-clause fn",
         call("fn", {clause({num(0)}, {atom("z")}), clause({var("n")}, {op("=", var("m"), var("n")), var("m")})}),
         "fn(->([0], :z), ->([n], m = n\nm))"},
        {"try is a plain call",
         call("try", {kw("do", block({var("a")})), kw("rescue", clauses({clause({var("e")}, {var("b")})}))}),
         "try(do: a, rescue: __clauses__(->([e], b)))"},
        {"unknown name with do", call("describe", {str("x"), kw("do", var("a"))}), "describe(\"x\", do: a)"},
        {"block name without do", call("if", {c, kw("else", var("a"))}), "if(c, else: a)"},
        {"else without do is not a section", call("case", {c}), "case(c)"},
    });
}

// Each nested do...end adds two spaces of indent.
TEST(PrintExpr, Nesting) {
    Term fdef = call(
        "def", {call("f", {var("x")}),
                kw("do", block({call("if", {var("x"), kw("do", block({num(1)})), kw("else", block({num(2)}))})}))});
    // `try` is not a block name, so its `do` block is printed as a call argument. Its statements
    // are split by a line feed at the statement's own indent, not indented further.
    Term tried = call("try", {kw("do", block({var("a"), var("b")}))});
    // The module holds the def and the try as two statements of its body, so both print at two
    // spaces.
    Term module = call("defmodule", {Alias{{"M"}}, kw("do", block({fdef, tried}))});
    EXPECT_EQ(print_expr(module),
              "defmodule M do\n"
              "  def f(x) do\n"
              "    if x do\n"
              "      1\n"
              "    else\n"
              "      2\n"
              "    end\n"
              "  end\n"
              "  try(do: a\n"
              "  b)\n"
              "end");

    // A block form inside an argument keeps the indentation of its statement.
    Term inner =
        call("case",
             {var("x"),
              kw("do", clauses({clause({num(0)}, {call("g", {call("if", {var("y"), kw("do", block({num(1)}))})})})}))});
    // The inner `if` sits inside `g(...)` in a clause body at indent 4. Its body therefore goes to
    // 6 and its `end` back to 4, not to the column of the `if` itself.
    EXPECT_EQ(print_expr(inner), "case x do\n  0 ->\n    g(if y do\n      1\n    end)\nend");

    // A block nested in a block prints its statements at the same level, as if flattened.
    EXPECT_EQ(print_expr(block({var("a"), block({var("b"), var("c")})})), "a\nb\nc");
}

TEST(PrintExpr, UnusualClauses) {
    // Only macros build these: arguments of `__clauses__` that are no clause.
    Term section = clauses({
        num(7),                                   // not a call: skipped
        call("->", {var("x")}),                   // too few arguments: printed as a statement
        call("->", {var("p"), block({num(1)})}),  // patterns not in a list
        call("f", {list({var("q")}), num(2)}),    // any call with two arguments is a clause
    });
    // The number is dropped, and the one-argument `->` prints as a plain statement. `p` is used as
    // the pattern text even though it is not a list. The call named `f` counts as a clause because
    // it has two arguments, and its list gives `q`.
    EXPECT_EQ(print_expr(call("case", {var("v"), kw("do", section)})),
              "case v do\n  ->(x)\n  p ->\n    1\n  q ->\n    2\nend");
}

// print_module ends each top-level statement with a line feed, where print_expr adds none. An
// empty block gives an empty string, and a term that is not a block prints as a single statement.
TEST(PrintModule, StatementsEachOnALine) {
    Term file = block({op("=", var("x"), num(1)), call("if", {var("x"), kw("do", block({var("y")}))})});
    EXPECT_EQ(print_module(file), "x = 1\nif x do\n  y\nend\n");
    EXPECT_EQ(print_module(block({})), "");
    EXPECT_EQ(print_module(str("a b")), "\"a b\"\n");
    EXPECT_EQ(print_expr(str("a b")), "\"a b\"");
}

TEST(PrintTerm, AppendsAtTheGivenLevel) {
    std::string out = "> ";
    // Level 2 puts the body at six spaces and `end` at four, that is two spaces per level plus the
    // usual two for a body. The first line carries no indent because it is appended after the
    // existing "> ".
    print_term(call("if", {var("c"), kw("do", block({var("a"), var("b")}))}), 2, out);
    EXPECT_EQ(out, "> if c do\n      a\n      b\n    end");
}

// Operators take levels 1 to 13, and `in` shares level 7 with the comparisons. Everything else,
// including `->`, `not`, `&`, an ordinary name and the empty name, reports 13, the tightest level.
TEST(Operators, Table) {
    struct Row {
        const char* name;
        bool is_op;
        int prec;
    };
    for (const Row& row : std::vector<Row>{
             {"=", true, 1},     {"when", true, 2}, {"<-", true, 3},   {"or", true, 4},    {"and", true, 5},
             {"==", true, 6},    {"!=", true, 6},   {"<", true, 7},    {">=", true, 7},    {"|>", true, 8},
             {"++", true, 9},    {"<>", true, 9},   {"..", true, 10},  {"+", true, 11},    {"-", true, 11},
             {"*", true, 12},    {"/", true, 12},   {"//", true, 12},  {"|", true, 13},    {"::", true, 13},
             {"\\\\", true, 13}, {"in", true, 7}, {"->", false, 13}, {"not", false, 13}, {"f", false, 13},
             {"&", false, 13},   {"", false, 13},
         }) {
        // Both queries are checked for every row, and the name is logged so a failing row can be
        // identified.
        EXPECT_EQ(is_operator(row.name), row.is_op) << row.name;
        EXPECT_EQ(op_prec(row.name), row.prec) << row.name;
    }
}

// Twenty thousand nested lists would make the printer recurse twenty thousand times, so the test
// runs under run_with_big_stack.
TEST(PrintExpr, DeepTree) {
    constexpr int depth = 20000;
    // The lambda captures by reference; the tree is built and printed inside it, so all of the
    // deep work happens under run_with_big_stack.
    run_with_big_stack([&] {
        Term term = var("x");
        for (int i = 0; i < depth; ++i) {
            List outer;  // built by moving: a braced list would copy the whole subtree each time
            outer.items.push_back(std::move(term));
            term = std::move(outer);
        }
        std::string text = print_expr(term);
        // One bracket per level on each side of `x`, with no separators, because each list has a
        // single item.
        EXPECT_EQ(text, std::string(depth, '[') + "x" + std::string(depth, ']'));
    });
}

}  // namespace
}  // namespace pel::printer
