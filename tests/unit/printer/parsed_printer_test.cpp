// Source text through the parser and back through the printer. The printer is
// no inverse of the parser: the expected texts follow the printer's own rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::printer {
namespace {

// One parse-and-print check. `source` goes through the parser, and `expected` is the exact text
// the printer must give back. That text often differs from the source, as when `x |> f` comes back
// as `f(x)`.
struct Case {
    std::string source;
    std::string expected;
};

// Parses each source with `parse` and checks the text that `print` makes of it.
void expect_printed(const std::vector<Case>& cases, Result<ast::Term> (*parse)(std::string_view, std::string_view),
                    std::string (*print)(const ast::Term&)) {
    // Each case is checked on its own. A parse failure is recorded and the loop moves on, so one
    // bad source does not hide the results of the rest.
    for (const Case& c : cases) {
        // The file name given to the parser is fixed; only the source text varies between cases.
        Result<ast::Term> term = parse("t.pel", c.source);
        if (!term) {
            // ADD_FAILURE marks the test failed without returning, and its message carries the
            // source and the parser's error text.
            ADD_FAILURE() << c.source << ": " << term.error().text();
            // Skipping is required here, because the print below dereferences the result, which
            // holds no term after a failed parse.
            continue;
        }
        // The source is streamed after the comparison so that a mismatch names the case that
        // failed.
        EXPECT_EQ(print(*term), c.expected) << c.source;
    }
}

// Expression cases use print_expr, whose output ends without a newline, as `1..10` coming back as
// `1 .. 10` shows.
void expect_exprs(const std::vector<Case>& cases) { expect_printed(cases, parser::parse_expr_str, print_expr); }
// Module cases use print_module, which ends each statement with a newline. So `x = 1\ny = x + 1`
// gains a final `\n`, and an empty or comment-only file prints as the empty string.
void expect_modules(const std::vector<Case>& cases) { expect_printed(cases, parser::parse_file, print_module); }

TEST(PrintParsed, Operators) {
    expect_exprs({
        {"1 + 2 * 3", "1 + 2 * 3"},
        {"(1 + 2) * 3", "(1 + 2) * 3"},
        {"a * (b + c)", "a * (b + c)"},
        // Equal precedence gets parentheses on the side that the operator does not group to.
        {"a - (b - c)", "a - (b - c)"},
        {"a - b - c", "a - b - c"},
        {"a / (b * c)", "a / (b * c)"},
        {"(a = b) = c", "(a = b) = c"},
        {"a = b = c", "a = b = c"},
        {"(a <> b) <> c", "(a <> b) <> c"},
        {"a or b and c", "a or b and c"},
        {"(a or b) and c", "(a or b) and c"},
        {"a == b and c != d", "a == b and c != d"},
        {"x = a < b", "x = a < b"},
        {"a when b when c", "a when b when c"},
        {"x <- f(y)", "x <- f(y)"},
        {"a ++ b ++ c", "a ++ b ++ c"},
        {"1..10", "1 .. 10"},
        {"x :: t | u", "x :: t | u"},
        {"(a + b) :: t", "(a + b) :: t"},
        {"x \\\\ 1", "x \\\\ 1"},
        {"x \\\\ a + 1", "x \\\\ (a + 1)"},
        {"x in xs", "x in xs"},
        {"a and x in xs", "a and x in xs"},
        {"[a + 1 | t]", "[(a + 1) | t]"},
        {"[h | t]", "[h | t]"},
        {"[a, b | t]", "[a, b | t]"},
        {"{a | b}", "{a | b}"},
    });
}

// Prefix operators: a nested negation is wrapped as `-(-1)`, and `(-a) * b` loses its parentheses.
// A capture of `name/arity` prints its operand as a parenthesised division, `&(foo / 2)`, and a
// bare `await` stays a plain word.
TEST(PrintParsed, PrefixOperators) {
    expect_exprs({
        {"-1", "-1"},
        {"- -1", "-(-1)"},
        {"-(a + b)", "-(a + b)"},
        {"(-a) * b", "-a * b"},
        {"-a.b", "-a.b"},
        {"not a == b", "not a == b"},
        {"not (a == b)", "not (a == b)"},
        {"not (a and b)", "not (a and b)"},
        {"not x in xs", "not x in xs"},
        {"^pinned", "^pinned"},
        {"&foo/2", "&(foo / 2)"},
        {"&Mod.f/1", "&(Mod.f / 1)"},
        {"&(&1 + 1)", "&(&1 + 1)"},
        {"&f(&1, 2)", "&f(&1, 2)"},
        {"await task", "await task"},
        {"await g(x)", "await g(x)"},
        {"await", "await"},
    });
}

// Calls written without parentheses gain them, and a call on a call prints the outer call as
// `.(...)`. Each pipe is folded into its right side with the piped value as first argument, so `x
// |> a + b` prints as `+(x, a, b)` and `x |> .trim()` as `x.trim()`. Attributes keep their
// space-separated argument.
TEST(PrintParsed, CallsAndPipes) {
    expect_exprs({
        {"f()", "f()"},
        {"f(x, y: 1)", "f(x, y: 1)"},
        {"f x, y", "f(x, y)"},
        {"f a: 1, b: 2", "f(a: 1, b: 2)"},
        {"f.(x)", "f.(x)"},
        {"f(x)(y)", "f(x).(y)"},
        {"a.b", "a.b"},
        {"a.b()", "a.b()"},
        {"a.b.c(1)", "a.b.c(1)"},
        {"Foo.Bar.baz(1)", "Foo.Bar.baz(1)"},
        {"(a + b).c", "(a + b).c"},
        {"$math.pi", "$math.pi"},
        {"x |> f", "f(x)"},
        {"x |> f(1)", "f(x, 1)"},
        {"x |> Mod.g(1)", "Mod.g(x, 1)"},
        {"x |> a + b", "+(x, a, b)"},
        {"x |> .trim()", "x.trim()"},
        {"x\n|> f()\n|> g(1)", "g(f(x), 1)"},
        {"@doc \"x\"", "@doc \"x\""},
        {"@attr", "@attr"},
        {"@attr.field", "@attr.field"},
        {"@spec add(integer, integer) :: integer", "@spec add(integer, integer) :: integer"},
        {"@spec f(t) :: :ok | {:error, term}", "@spec f(t) :: :ok | {:error, term}"},
        {"@type t :: integer", "@type t :: integer"},
    });
}

// Numbers print in one form: leading zeros and underscores go, and floats print without an
// exponent (`1e3` as `1000.0`). The exception is `1e400`, which prints as `1.0e999`. Atoms ending
// in `?` or `!` are printed quoted.
TEST(PrintParsed, Literals) {
    expect_exprs({
        {"42", "42"},
        {"007", "7"},
        {"1_000", "1000"},
        {"1.0", "1.0"},
        {"0.1", "0.1"},
        {"1.5e-7", "0.00000015"},
        {"1e3", "1000.0"},
        {"1e20", "100000000000000000000.0"},
        {"1e400", "1.0e999"},
        {"true", "true"},
        {"false", "false"},
        {"nil", "nil"},
        {":ok", ":ok"},
        {":Foo", ":Foo"},
        {":do", ":do"},
        {":\"hello world\"", ":\"hello world\""},
        {":valid?", ":\"valid?\""},
        {":save!", ":\"save!\""},
        {":\"\"", ":\"\""},
        {":\"a\\\"b\"", ":\"a\\\"b\""},
        {"$print", "$print"},
        {"$(os.path)", "$(os.path)"},
        {"$(len)", "$(len)"},
        {"x", "x"},
        {"_ignored", "_ignored"},
        {"Foo.Bar", "Foo.Bar"},
    });
}

// Quotes, backslashes and `#` are escaped on output (`a # b` gains `\#`), and a raw newline
// becomes `\n`. `\r`, `\e` and `\0` come out as raw bytes, so the NUL case needs the three-byte
// std::string. A heredoc prints as a one-line string with its indentation removed. Sigils switch
// to `(` delimiters unless the body holds `)`, as `~s[a)b]` shows.
TEST(PrintParsed, Strings) {
    expect_exprs({
        {R"("")", R"("")"},
        {R"("plain text")", R"("plain text")"},
        {R"("a\tb\nc")", R"("a\tb\nc")"},
        {R"("say \"hi\"")", R"("say \"hi\"")"},
        {R"("back\\slash")", R"("back\\slash")"},
        {R"("a # b")", R"("a \# b")"},
        {R"("\#{x}")", R"("\#{x}")"},
        {"\"a\\rb\"", "\"a\rb\""},
        {"\"\\e[0m\"", "\"\x1b[0m\""},
        {"\"\\0\"", std::string("\"\0\"", 3)},
        {"\"two\nlines\"", "\"two\\nlines\""},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
        {R"("x = #{x + 1}!")", R"("x = #{x + 1}!")"},
        {R"("#{x}")", R"("#{x}")"},
        {R"("#{"in\"ner"}")", R"("#{"in\"ner"}")"},
        {R"("#{ {1} }")", R"("#{{1}}")"},
        {"\"\"\"\n  hello\n  world\n  \"\"\"", R"("hello\nworld\n")"},
        {"~r/a+b/", "~r(a+b)"},
        {"~r/a\\/b/", "~r(a/b)"},
        {"~r/\\d+\"/", "~r(\\d+\")"},
        {"~s/a)b/", "~s[a)b]"},
        {"~r/x\\)/", "~r(x\\))"},
        {"$python(len(\"\\)\"))", "$python(len(\")\"\\))"},
        {"~s(a(b)c)", "~s(a(b)c)"},
        {"~s(x#{y + 1})", "~s(x#{y + 1})"},
        {"~c(#{x})", "~c(#{x})"},
        {"~w[a b]", "~w(a b)"},
        {"~s\"\"\"\n  a\n  \"\"\"", "~s(a\n)"},
        {"$python(print(1))", "$python(print(1))"},
    });
}

// Collections drop trailing commas and line breaks. A map key that is a plain atom is printed in
// keyword form (`:a => 1` as `a: 1`), while an atom that needs quotes keeps `=>`.
TEST(PrintParsed, Collections) {
    expect_exprs({
        {"[]", "[]"},
        {"[1, 2,]", "[1, 2]"},
        {"[\n  1,\n  2\n]", "[1, 2]"},
        {"[a: 1, b: 2]", "[a: 1, b: 2]"},
        {"{}", "{}"},
        {"{:ok, x}", "{:ok, x}"},
        {"%{}", "%{}"},
        {"%{a: 1, \"b\" => 2}", "%{a: 1, \"b\" => 2}"},
        {"%{:a => 1, :\"x y\" => 2, 1 => [3]}", "%{a: 1, :\"x y\" => 2, 1 => [3]}"},
        {"%{m | a: 1, b: 2}", "%{m | a: 1, b: 2}"},
        {"%{f(x) | a: 1}", "%{f(x) | a: 1}"},
        {"%User{}", "%User{}"},
        {"%User{name: \"x\", age: 3}", "%User{name: \"x\", age: 3}"},
        {"%User{u | name: \"x\"}", "%User{u | name: \"x\"}"},
        {"%A.B{c: 1}", "%A.B{c: 1}"},
    });
}

// An `fn` prints in call form, each clause as `->` applied to a list of patterns and a body, and a
// multi-statement body keeps its newline unindented. The `do:`/`else:` keyword forms of `if`,
// `unless` and `for` become `do ... end` blocks, even inside a call argument.
TEST(PrintParsed, FnAndInlineBlocks) {
    expect_exprs({
        {"fn x -> x end", "fn(->([x], x))"},
        {"fn -> 1 end", "fn(->([], 1))"},
        {"fn a, b -> a + b end", "fn(->([a, b], a + b))"},
        {"fn x when x > 0 -> x end", "fn(->([x when x > 0], x))"},
        {"fn 0 -> :zero\n n -> n end", "fn(->([0], :zero), ->([n], n))"},
        {"fn x ->\n  y = x\n  y\nend", "fn(->([x], y = x\ny))"},
        {"if a, do: 1, else: 2", "if a do\n  1\nelse\n  2\nend"},
        {"x = if a do 1 end", "x = if a do\n  1\nend"},
        {"f(if x do 1 else 2 end)", "f(if x do\n  1\nelse\n  2\nend)"},
        {"unless a, do: b", "unless a do\n  b\nend"},
        {"for x <- xs, x > 1, do: x * 2", "for x <- xs, x > 1 do\n  x * 2\nend"},
    });
}

// At module level, `;` becomes a newline, and `do:` definitions and clause bodies are expanded
// onto indented lines. `try`, `test`, `use`, `import` and `defstruct` print in call form with
// keyword arguments, with the `rescue` clauses wrapped in `__clauses__`.
TEST(PrintParsed, Modules) {
    expect_modules({
        {"", ""},
        {"# only a comment\n\n", ""},
        {"x = 1\ny = x + 1", "x = 1\ny = x + 1\n"},
        {"a; b", "a\nb\n"},
        {"if a do 1 else 2 end", "if a do\n  1\nelse\n  2\nend\n"},
        {"if c do\nend", "if c do\nend\n"},
        {"def f(x), do: x", "def f(x) do\n  x\nend\n"},
        {"def f(a \\\\ 1), do: a", "def f(a \\\\ 1) do\n  a\nend\n"},
        {"case x do\n  0 -> :zero\n  n when n > 0 -> :pos\nend",
         "case x do\n  0 ->\n    :zero\n  n when n > 0 ->\n    :pos\nend\n"},
        {"case r do\n  {:ok, v} ->\n    log(v)\n    v\n  _ -> nil\nend",
         "case r do\n  {:ok, v} ->\n    log(v)\n    v\n  _ ->\n    nil\nend\n"},
        {"cond do\n  a > 1 -> :big\n  true -> :small\nend",
         "cond do\n  a > 1 ->\n    :big\n  true ->\n    :small\nend\n"},
        {"with {:ok, a} <- f(), {:ok, b} <- g(a) do\n  a + b\nelse\n  e -> e\nend",
         "with {:ok, a} <- f(), {:ok, b} <- g(a) do\n  a + b\nelse\n  e ->\n    e\nend\n"},
        {"quote do\n  unquote(x) + 1\nend", "quote do\n  unquote(x) + 1\nend\n"},
        {"try do\n  f()\nrescue\n  e -> g(e)\nafter\n  h()\nend",
         "try(do: f(), rescue: __clauses__(->([e], g(e))), after: h())\n"},
        {"test \"adds\" do\n  assert 1 + 1 == 2\nend", "test(\"adds\", do: assert(1 + 1 == 2))\n"},
        {"use Foo.Bar\nimport Baz, only: [f: 1]\ndefstruct name: nil, age: 0",
         "use(Foo.Bar)\nimport(Baz, only: [f: 1])\ndefstruct(name: nil, age: 0)\n"},
        {"defmacro my_unless(c, body) do\n  quote do\n    if not unquote(c), do: unquote(body)\n  end\nend",
         "defmacro my_unless(c, body) do\n  quote do\n    if not unquote(c) do\n      unquote(body)\n    end\n  "
         "end\nend\n"},
    });
}

// A whole module: blank lines and comments are dropped, and guarded one-line `defp`s become do
// blocks. The trailing pipe becomes `Enum.map` with the awaited call as its first argument.
TEST(PrintParsed, NestedModule) {
    std::string source =
        "defmodule Shapes.Circle do\n"
        "  @moduledoc \"Circles.\"\n"
        "  defstruct radius: 1.0\n"
        "\n"
        "  @doc \"Area of `c`.\"\n"
        "  @spec area(t) :: float\n"
        "  def area(%Shapes.Circle{radius: r}) do\n"
        "    pi = $math.pi   # a Python constant\n"
        "    pi * r * r\n"
        "  end\n"
        "\n"
        "  defp classify(n) when n < 0, do: :negative\n"
        "  defp classify(0), do: :zero\n"
        "  defp classify(n) do\n"
        "    if rem(n, 2) == 0 do\n"
        "      :even\n"
        "    else\n"
        "      case n do\n"
        "        1 -> :one\n"
        "        _ -> :odd\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "\n"
        "  async def fetch(url) do\n"
        "    await get(url)\n"
        "    |> Enum.map(fn x -> x * 2 end)\n"
        "  end\n"
        "end\n";
    std::string expected =
        "defmodule Shapes.Circle do\n"
        "  @moduledoc \"Circles.\"\n"
        "  defstruct(radius: 1.0)\n"
        "  @doc \"Area of `c`.\"\n"
        "  @spec area(t) :: float\n"
        "  def area(%Shapes.Circle{radius: r}) do\n"
        "    pi = $math.pi\n"
        "    pi * r * r\n"
        "  end\n"
        "  defp classify(n) when n < 0 do\n"
        "    :negative\n"
        "  end\n"
        "  defp classify(0) do\n"
        "    :zero\n"
        "  end\n"
        "  defp classify(n) do\n"
        "    if rem(n, 2) == 0 do\n"
        "      :even\n"
        "    else\n"
        "      case n do\n"
        "        1 ->\n"
        "          :one\n"
        "        _ ->\n"
        "          :odd\n"
        "      end\n"
        "    end\n"
        "  end\n"
        "  async def fetch(url) do\n"
        "    Enum.map(await get(url), fn(->([x], x * 2)))\n"
        "  end\n"
        "end\n";
    Result<ast::Term> term = parser::parse_file("shapes.pel", source);
    // ASSERT stops the test here on a parse failure, since the print below dereferences the
    // result.
    ASSERT_TRUE(term) << term.error().text();
    EXPECT_EQ(print_module(*term), expected);
}

// Forms once refused print in the printer's own layout, and what they print reads back as the same forms.
TEST(PrintParsed, FormsReadAsWrittenPrintBack) {
    // Each pair is checked twice: source to expected, then expected back through parser and
    // printer, which must give the same text again. Attribute arguments in parentheses lose them,
    // so `@pair(1, 2)` prints as `@pair 1, 2`. Words such as `end`, `in` and `do` still print as
    // names after a dot.
    const std::vector<Case> cases = {
        {"defmodule M do\n  @min_temp -40\n  @limit(-5000)\n  @doc(\"text\")\n  @origin %Point{}\n  @pair(1, 2)\nend",
         "defmodule M do\n  @min_temp -40\n  @limit -5000\n  @doc \"text\"\n  @origin %Point{}\n  @pair 1, 2\nend\n"},
        {"if (x > 1) and (x < 10) do\n  1\nend", "if x > 1 and x < 10 do\n  1\nend\n"},
        {"case -x do\n  _ -> 1\nend", "case -x do\n  _ ->\n    1\nend\n"},
        {"g = &not/1", "g = &(not / 1)\n"},
        {"m.end() + m.in.do", "m.end() + m.in.do\n"},
    };
    expect_modules(cases);
    for (const Case& c : cases) {
        // The second pass parses the printed text, not the original source.
        Result<ast::Term> again = parser::parse_file("t.pel", c.expected);
        // ASSERT here because the next line dereferences the reparsed term.
        ASSERT_TRUE(again) << c.expected << ": " << again.error().text();
        EXPECT_EQ(print_module(*again), c.expected);
    }
}

}  // namespace
}  // namespace pel::printer
