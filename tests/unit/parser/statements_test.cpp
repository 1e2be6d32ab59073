/*
 * Checks how whole files parse into statements, do-blocks, sections and clauses, mostly through
 * expect_files. That helper reads the source with parse_file and renders the file's statements
 * joined by "; ". Sections render as keyword pairs: __block__ for plain bodies and __clauses__ of
 * `->` calls for clause bodies, with each clause's patterns in a list. Two tests wrap each case in
 * a surrounding body and rebuild the expected text to fit it. Others check positions, the full
 * debug text, file labels in error text, and a leading byte-order mark.
 */
#include <gtest/gtest.h>

#include "shape.h"

namespace pel::parser::testing {
namespace {

// Newlines and `;` both end statements. A trailing `;`, blank lines and comments leave nothing
// behind. An operator or a backslash at a line end continues the statement, and so does a line
// that starts with `|>`. A command call's trailing comma carries its arguments across the line
// break.
TEST(Statements, Sequences) {
    expect_files({
        {"", ""},
        {"# only a comment\n\n  \n", ""},
        {"x = 1\ny = 2", "=(x, 1); =(y, 2)"},
        {"x = 1; y = 2;", "=(x, 1); =(y, 2)"},
        {"\n\nf()\n\n", "f()"},
        {"foo 1,\n  2\nbar", "foo(1, 2); bar"},
        {"x = 1 +\n  2", "=(x, +(1, 2))"},
        {"x = 1 \\\n  + 2", "=(x, +(1, 2))"},
        {"x\n  |> f\n  |> g(1)\ny", "g(f(x), 1); y"},
        {"defmodule Foo do\n  def f, do: 1\nend", "defmodule(Foo, do: __block__(def(f, do: 1)))"},
        {"@moduledoc \"m\"\n@doc false\ndef f(x) do\n  x\nend",
         "@moduledoc(\"m\"); @doc(false); def(f(x), do: __block__(x))"},
    });
}

// A do-block may sit on one line. Sections keep the order in which they are written, repeats
// included (two `else` sections, `after` before `rescue`). A second do-block after `end` attaches
// to the same call.
TEST(Statements, DoBlocksAndSections) {
    expect_files({
        {"def f(x) do\n  x\nend", "def(f(x), do: __block__(x))"},
        {"def f(x) do\nend", "def(f(x), do: __block__())"},
        {"def f(x) do x end", "def(f(x), do: __block__(x))"},
        {"def f(x) do\n  y = x\n  y\nend", "def(f(x), do: __block__(=(y, x), y))"},
        {"if a do 1 else 2 end", "if(a, do: __block__(1), else: __block__(2))"},
        {"if a do\n  1\nelse\n  2\nend", "if(a, do: __block__(1), else: __block__(2))"},
        {"if a do 1 else 2 else 3 end", "if(a, do: __block__(1), else: __block__(2), else: __block__(3))"},
        {"try do\n  f()\nrescue\n  e -> g(e)\nafter\n  h()\nend",
         "try(do: __block__(f()), rescue: __clauses__(->([e], __block__(g(e)))), after: __block__(h()))"},
        {"try do\n  f()\nafter\n  h()\nrescue\n  e -> e\nend",
         "try(do: __block__(f()), after: __block__(h()), rescue: __clauses__(->([e], __block__(e))))"},
        {"quote do\n  unquote(x) + 1\nend", "quote(do: __block__(+(unquote(x), 1)))"},
        {"x = if a do\n  1\nend", "=(x, if(a, do: __block__(1)))"},
        {"def f(x) do\n  if x do\n    case x do\n      1 -> :one\n    end\n  end\nend",
         "def(f(x), do: __block__(if(x, do: __block__(case(x, do: __clauses__(->([1], __block__(:one))))))))"},
        {"foo do\nend do\nend", "foo(do: __block__(), do: __block__())"},
    });
}

// A do-block after an attribute read as an operand belongs to the command call around it; only an
// attribute that is itself the statement takes one.
TEST(Statements, DoBlockAfterAnAttribute) {
    // An attribute read renders as a call with no arguments, @limit(). Even inside a `when` guard,
    // the block still goes to `def`.
    expect_files({
        {"if n > @limit do :big else :small end", "if(>(n, @limit()), do: __block__(:big), else: __block__(:small))"},
        {"case @limit do\n  1 -> :one\nend", "case(@limit(), do: __clauses__(->([1], __block__(:one))))"},
        {"unless not @flag do 1 end", "unless(not(@flag()), do: __block__(1))"},
        {"for x <- @items do x end", "for(<-(x, @items()), do: __block__(x))"},
        {"def f(x) when x > @limit do\n  x\nend", "def(when(f(x), >(x, @limit())), do: __block__(x))"},
        {"foo @name do\nend", "foo(@name(), do: __block__())"},
        // With arguments of its own, it still leaves the block to the enclosing call.
        {"if @limit 1 do 2 end", "if(@limit(1), do: __block__(2))"},
        // A statement's own attribute keeps its do-block, also on the right of `=`.
        {"@limit do 1 end", "@limit(do: __block__(1))"},
        {"@limit 1 do 2 end", "@limit(1, do: __block__(2))"},
        {"x = @limit do 1 end", "=(x, @limit(do: __block__(1)))"},
    });
}

// Clauses on one line are separated by `;`. In a guard `when` binds looser than `or`, and in `fn
// a, b when a > b` it covers only the last pattern. `fn x = y` fails at the `=` in column 6. A
// clause with no patterns renders as `->([], ...)`.
TEST(Statements, Clauses) {
    // A section with clauses becomes __clauses__, and one without any becomes __block__, as in a
    // `case` with `do` clauses and an empty `else`.
    expect_files({
        {"case x do\n  0 -> :zero\n  n when n > 0 -> :pos\nend",
         "case(x, do: __clauses__(->([0], __block__(:zero)), ->([when(n, >(n, 0))], __block__(:pos))))"},
        {"case x do 0 -> :a; 1 -> :b end", "case(x, do: __clauses__(->([0], __block__(:a)), ->([1], __block__(:b))))"},
        // A body runs until the next line that reads as a clause head.
        {"case x do\n  0 ->\n    a = 1\n    a\n  n ->\n    n\nend",
         "case(x, do: __clauses__(->([0], __block__(=(a, 1), a)), ->([n], __block__(n))))"},
        {"case x do\n  {:ok, v} -> v\n  [h | t] -> h\n  %{a: a} -> a\n  _ -> nil\nend",
         "case(x, do: __clauses__(->([{:ok, v}], __block__(v)), ->([[|(h, t)]], __block__(h)), "
         "->([%{:a => a}], __block__(a)), ->([_], __block__(nil))))"},
        {"cond do\n  x > 1 -> :big\n  true -> :small\nend",
         "cond(do: __clauses__(->([>(x, 1)], __block__(:big)), ->([true], __block__(:small))))"},
        {"with {:ok, a} <- f() do\n  a\nelse\n  _ -> nil\nend",
         "with(<-({:ok, a}, f()), do: __block__(a), else: __clauses__(->([_], __block__(nil))))"},
        {"receive do\n  -> :none\nend", "receive(do: __clauses__(->([], __block__(:none))))"},
        {"fn -> 1 end", "fn(->([], __block__(1)))"},
        {"fn x -> x end", "fn(->([x], __block__(x)))"},
        {"fn a, b -> a end", "fn(->([a, b], __block__(a)))"},
        {"fn a,\n  b -> a end", "fn(->([a, b], __block__(a)))"},
        {"fn x when x > 0 and x < 9 or x == 20 -> x end",
         "fn(->([when(x, or(and(>(x, 0), <(x, 9)), ==(x, 20)))], __block__(x)))"},
        {"fn a, b when a > b -> a end", "fn(->([a, when(b, >(a, b))], __block__(a)))"},
        {"fn x when\n  x -> x end", "fn(->([when(x, x)], __block__(x)))"},
        {"fn\n  0 -> :zero\n  n -> n\nend", "fn(->([0], __block__(:zero)), ->([n], __block__(n)))"},
        {"fn x = y -> x end", "1:6: expected a '->' clause"},
        // Lines that are no clause head stay in the body; an empty section is a plain block.
        {"case x do\n  1 -> :a\n  :b\nelse\nend",
         "case(x, do: __clauses__(->([1], __block__(:a, :b))), else: __block__())"},
        {"fn {a, b} -> a + b end", "fn(->([{a, b}], __block__(+(a, b))))"},
        {"f = fn x ->\n  y = x * 2\n  y\nend", "=(f, fn(->([x], __block__(=(y, *(x, 2)), y))))"},
    });
}

// An anonymous function's parameters may stand in parentheses, as a named function's do. A single
// parenthesized pattern reads as it always has.
TEST(Statements, AnonymousFunctionParametersInParentheses) {
    // Parenthesized items are separated by commas, a trailing comma is dropped, and an item can be
    // a command call, giving a(b). After the list, text other than `->` or `when`, such as `foo`
    // or `= c`, fails at column 11. A single parenthesized pattern may go on into a larger
    // pattern, as in `(x), y` or `(a) + 1`.
    expect_files({
        {"fn(x, y) -> x * y end", "fn(->([x, y], __block__(*(x, y))))"},
        {"fn (x, y) -> x end", "fn(->([x, y], __block__(x)))"},
        {"fn() -> 1 end", "fn(->([], __block__(1)))"},
        {"fn (\n  a,\n  b,\n) ->\n  a\nend", "fn(->([a, b], __block__(a)))"},
        {"fn (a, b) when a > b -> a end", "fn(->([a, when(b, >(a, b))], __block__(a)))"},
        {"fn({:ok, v}, [h | t]) -> v end", "fn(->([{:ok, v}, [|(h, t)]], __block__(v)))"},
        {"fn (0, acc) -> acc\n  (n, acc) -> n + acc\nend",
         "fn(->([0, acc], __block__(acc)), ->([n, acc], __block__(+(n, acc))))"},
        // One pattern in parentheses, and what may follow it.
        {"fn (x) -> x end", "fn(->([x], __block__(x)))"},
        {"fn (x), y -> x end", "fn(->([x, y], __block__(x)))"},
        {"fn (x) when x > 0 -> x end", "fn(->([when(x, >(x, 0))], __block__(x)))"},
        {"fn ([h | _] = all) -> all end", "fn(->([=([|(h, _)], all)], __block__(all)))"},
        {"fn (a) + 1 -> a end", "fn(->([+(a, 1)], __block__(a)))"},
        {"f = fn(x) ->\n  y = x\n  y\nend", "=(f, fn(->([x], __block__(=(y, x), y))))"},
        // Each item reads as it would in parentheses of its own.
        {"fn (a = b, c) -> a end", "fn(->([=(a, b), c], __block__(a)))"},
        {"fn (a, b) foo end", "1:11: expected a '->' clause"},
        {"fn (a, b) = c -> a end", "1:11: expected a '->' clause"},
        {"fn (a, ) -> a end", "fn(->([a], __block__(a)))"},
        {"fn (a b) -> a end", "fn(->([a(b)], __block__(a)))"},
        {"fn (a, -> a end", "1:11: expected a '->' clause"},
    });
    // A `(` that opens a case clause is a pattern's, as before.
    expect_files({{"case x do\n  (a, b) -> a\nend", "2:5: expected Op(\")\"), found Op(\",\")"}});
}

// In a module's body an attribute read is of no use: `@name` followed by `(`, `-` or `%` sets the
// attribute as `@name value` does. In a function's body the old readings stand.
TEST(Statements, ModuleAttributeValues) {
    // Each body line is indented by nothing, so positions inside the module are not checked here.
    auto in_module = [](std::string body) { return "defmodule M do\n" + body + "\nend"; };
    // Statements inside the module are arguments of its __block__, so the expected ones are joined
    // by ", " rather than the "; " used for a file's top level.
    auto module_shape = [](std::string statements) { return "defmodule(M, do: __block__(" + statements + "))"; };
    struct Body {
        std::string source, expected;
    };
    // A spaced `- 40` and a parenthesized `(1 + 2) * 3` are still taken whole as the value. Inside
    // def, fn and quote bodies, `@x -1` subtracts and `@h(3)` applies the read value. A module
    // nested inside another gets the module reading again.
    const Body bodies[] = {
        {"@min_temp -40", "@min_temp(-(40))"},
        {"@min_temp - 40", "@min_temp(-(40))"},
        {"@min_temp -40 + 1", "@min_temp(+(-(40), 1))"},
        {"@limit(-5000)", "@limit(-(5000))"},
        {"@doc(\"text\")", "@doc(\"text\")"},
        {"@pair(1, 2)", "@pair(1, 2)"},
        {"@limit (1 + 2) * 3", "@limit(*(+(1, 2), 3))"},
        {"@origin %Point{}", "@origin(%struct%(Point, []))"},
        {"@origin %Point{x: 1}", "@origin(%struct%(Point, [x: 1]))"},
        {"@doc(\"a\")\ndef f, do: 1", "@doc(\"a\"), def(f, do: 1)"},
        {"@moduledoc \"m\"\n@x -1", "@moduledoc(\"m\"), @x(-(1))"},
        // What follows a call-like attribute is read as after any call.
        {"@doc(\"a\") <> \"b\"", "<>(@doc(\"a\"), \"b\")"},
        // Attribute reads and applications inside functions are untouched.
        {"def f do\n  @x -1\nend", "def(f, do: __block__(-(@x(), 1)))"},
        {"def f do\n  @h(3)\n  x = @h (3)\nend", "def(f, do: __block__((@h()).(3), =(x, (@h()).(3))))"},
        {"def f, do: @h(3)", "def(f, do: (@h()).(3))"},
        {"@f fn -> @x -1 end", "@f(fn(->([], __block__(-(@x(), 1)))))"},
        {"quote do\n  @x -1\nend", "quote(do: __block__(-(@x(), 1)))"},
        {"defmodule N do\n  @x -1\nend", "defmodule(N, do: __block__(@x(-(1))))"},
    };
    // Each body is wrapped in the same module, and its expected statements in the matching module
    // shape.
    for (const Body& b : bodies) {
        EXPECT_EQ(file_shape(in_module(b.source)), module_shape(b.expected)) << b.source;
    }
    // `defmodule(M) do` with parentheses still gives its body the module reading. At the top of a
    // file, `@limit(-5000)` applies the attribute's value instead.
    expect_files({
        {"defmodule(M) do\n  @x -1\nend", "defmodule(M, do: __block__(@x(-(1))))"},
        // Outside a module's body, as before.
        {"@limit(-5000)", "(@limit()).(-(5000))"},
        {"@x -1", "-(@x(), 1)"},
        {"if a do\n  @x -1\nend", "if(a, do: __block__(-(@x(), 1)))"},
    });
    expect_files(
        {{"defmodule M do\n  @limit(-5000)\nend", "defmodule@1:1(M, do: __block__@1:15(@limit@2:3(-@2:10(5000))))"}},
        true);
}

// Each statement of a clause body, and the first of each section, is first
// tried as a clause head; whatever that try reads, the statement must come
// out as if read directly.
TEST(Statements, StatementsThatBeginLikeClauseHeads) {
    // An expectation that starts with "expected" or "unexpected" is an error message without its
    // position, because the position differs between the two wrappers below.
    Case cases[] = {
        {"y = case z do\n2 -> 3\nend", "=(y, case(z, do: __clauses__(->([2], __block__(3)))))"},
        {"foo bar", "foo(bar)"},
        {"foo if a do\n1\nend", "foo(if(a, do: __block__(1)))"},
        {"g(x) do\n1\nend", "g(x, do: __block__(1))"},
        {"g(if a do 1 end) do\n2\nend", "g(if(a, do: __block__(1)), do: __block__(2))"},
        {"async def g, do: 1", "async def(g, do: 1)"},
        {"x when y", "when(x, y)"},
        {"x when y when z", "when(x, when(y, z))"},
        {"if a do 1 end = y", "=(if(a, do: __block__(1)), y)"},
        {"x :: t", "::(x, t)"},
        {"[h | t] = list", "=([|(h, t)], list)"},
        {"a \\\\ b", "\\\\(a, b)"},
        {"a | b", "|(a, b)"},
        {"x |> g\n|> h", "h(g(x))"},
        {"@doc \"x\"", "@doc(\"x\")"},
        {"@doc do\n1\nend", "@doc(do: __block__(1))"},
        {"if n > @limit do\n1\nend", "if(>(n, @limit()), do: __block__(1))"},
        {"if (a) and (b) do\n1\nend", "if(and(a, b), do: __block__(1))"},
        {"case (x) * 2 do\n2 -> 3\nend", "case(*(x, 2), do: __clauses__(->([2], __block__(3))))"},
        {"(a) + 1", "+(a, 1)"},
        {"m.end()", "m.end()"},
        {"&not/1", "&(/(not, 1))"},
        {"f = fn(a, b) -> a end", "=(f, fn(->([a, b], __block__(a))))"},
        {"-x", "-(x)"},
        {"a, b", "expected end of statement, found Op(\",\")"},
        {"x when y z", "expected end of statement, found Ident(\"z\")"},
        {"x = ) + 1", "unexpected token Op(\")\")"},
        {"f(]", "unexpected token Op(\"]\")"},
    };
    // Each case is checked twice: as the first statement of a def's do section, and as a statement
    // inside a case clause's body.
    for (const Case& c : cases) {
        std::string expected = c.expected;
        // Error cases are recognised by the first word of the expected text.
        bool error = expected.starts_with("expected") || expected.starts_with("unexpected");
        std::string first = "def f do\n" + std::string(c.source) + "\nend";
        std::string got = file_shape(first);
        // Drops the "line:col: " prefix, up to the first space, from an error. If the parse
        // unexpectedly succeeds, find gives npos, npos + 1 wraps to 0, and the whole shape is
        // kept, so the mismatch still shows.
        if (error) got = got.substr(got.find(' ') + 1);
        EXPECT_EQ(got, error ? expected : "def(f, do: __block__(" + expected + "))") << first;

        // The trailing :done checks that the case ends at its own line and does not swallow the
        // next statement of the body.
        std::string body = "case x do\n_ ->\n" + std::string(c.source) + "\n:done\nend";
        got = file_shape(body);
        if (error) got = got.substr(got.find(' ') + 1);
        // The expected text places the case beside :done inside the single `_` clause.
        EXPECT_EQ(got, error ? expected : "case(x, do: __clauses__(->([_], __block__(" + expected + ", :done))))")
            << body;
    }
    // A failed head still reports where it stopped.
    EXPECT_EQ(file_shape("fn x when y z end"), "1:13: expected a '->' clause");
}

// A section's position is that of the token after its keyword, for example 1:12 at the line end
// after `do` and 1:9 at the `1` of `do 1`. A clause's `->` call and its body sit at the clause's
// first pattern, not at the arrow. An indented next line starts a new statement.
TEST(Statements, Positions) {
    expect_files(
        {
            // A section takes the position of the token after `do` (or `else`, ...): usually the line end.
            {"def f(x) do\n  x\nend", "def@1:1(f@1:6(x), do: __block__@1:12(x))"},
            {"if a do 1 else 2 end", "if@1:1(a, do: __block__@1:9(1), else: __block__@1:16(2))"},
            {"case x do\n  0 -> :zero\n  n when n > 0 -> n\nend",
             "case@1:1(x, do: __clauses__@1:10(->@2:3([0], __block__@2:3(:zero)), "
             "->@3:3([when@3:5(n, >@3:12(n, 0))], __block__@3:3(n))))"},
            {"fn x -> x end", "fn@1:1(->@1:4([x], __block__@1:4(x)))"},
            {"x = 1\n  y", "=@1:3(x, 1); y"},
        },
        true);
}

// A missing `end` is reported at the `do` left open. In the nested case, the only `end` closes the
// inner `if`, so the error stands at the def's `do` in column 7. An empty clause body is reported
// at the clause's start. In `fn x -> y -> 1`, `y` begins a second clause, which leaves the first
// one empty.
TEST(Statements, Errors) {
    expect_files({
        {"x = 1 y = 2", "1:7: expected end of statement, found Ident(\"y\")"},
        {"a b c", "1:5: expected end of statement, found Ident(\"c\")"},
        {"x\n+ 1", "2:1: unexpected token Op(\"+\")"},
        {"end", "1:1: unexpected token Kw(\"end\")"},
        {"foo %User{}", "1:5: expected end of statement, found Op(\"%\")"},
        {"if a do\n  1\n", "1:6: missing 'end' for this 'do'"},
        {"if a do\n  1\nelse\n", "1:6: missing 'end' for this 'do'"},
        {"def f do\n  if a do\n    1\nend", "1:7: missing 'end' for this 'do'"},
        {"if a do 1 2 end", "1:11: expected end of statement, found Int(2)"},
        {"fn end", "1:4: expected at least one '->' clause"},
        {"fn x end", "1:6: expected a '->' clause"},
        {"fn x ->\nend", "1:4: clause has an empty body"},
        {"fn x -> y -> 1 end", "1:4: clause has an empty body"},
        {"fn x -> 1 2 end", "1:11: expected end of statement, found Int(2)"},
        {"fn x -> 1", "1:10: expected Kw(\"end\"), found Eof"},
        {"case x do\n  1 ->\nend", "2:3: clause has an empty body"},
        {"case x do\n  1 -> :a\n  ) -> :b\nend", "3:3: unexpected token Op(\")\")"},
        {"f(x) do\n  1\nend +", "3:6: unexpected token Eof"},
    });
}

// Leading and trailing line breaks around a single expression are allowed. A second statement,
// whether after `;` or on the next line, is refused at its first token.
TEST(Statements, ParseExprStr) {
    expect_exprs({
        {"\n  x + 1\n", "+(x, 1)"},
        {"foo bar", "foo(bar)"},
        {"if a do 1 end", "if(a, do: __block__(1))"},
        {"x = 1\n", "=(x, 1)"},
        {"a; b", "1:4: expected Eof, found Ident(\"b\")"},
        {"a\nb", "2:1: expected Eof, found Ident(\"b\")"},
        {"", "1:1: unexpected token Eof"},
    });
}

// An empty file still gives a __block__ call with no arguments, placed at 1:1.
TEST(Statements, FileLabelAndWholeTree) {
    Result<ast::Term> tree = parse_file("lib/app.pel", "");
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(ast::debug(*tree),
              "Call(Call { callee: Name(\"__block__\"), args: [], span: Span { line: 1, col: 1 } })");

    Result<ast::Term> error = parse_file("lib/app.pel", "\n  fn end");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().text(), "lib/app.pel:2:6: error: expected at least one '->' clause");

    // A byte-order mark before the first line is skipped, and the line's columns count from after
    // it; anywhere else it is a character like any other.
    EXPECT_EQ(file_shape("\xEF\xBB\xBFx = 1\ny", true), "=@1:3(x, 1); y");
    // A file holding only the mark is empty.
    EXPECT_EQ(file_shape("\xEF\xBB\xBF"), "");
    EXPECT_EQ(file_shape("x = 1\n\xEF\xBB\xBFy"), "2:1: unexpected character '\\u{feff}'");
    // Only one mark is skipped, so a second mark fails at 1:1, which is where the first line's
    // columns begin after the skipped mark.
    EXPECT_EQ(file_shape("\xEF\xBB\xBF\xEF\xBB\xBFx"), "1:1: unexpected character '\\u{feff}'");

    // Lexical errors come back unchanged.
    Result<ast::Term> lexical = parse_expr_str("<lint>", "x ? y");
    // Lexer errors pass through parse_expr_str with the caller's label and the lexer's own
    // position, column 3 for `?`.
    ASSERT_FALSE(lexical.ok());
    EXPECT_EQ(lexical.error().text(), "<lint>:1:3: error: unexpected character '?'");
}

}  // namespace
}  // namespace pel::parser::testing
