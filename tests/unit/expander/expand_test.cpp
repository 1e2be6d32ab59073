// Macro collection and the expansion driver: what the expanded file looks like
// through the printer, and the exact errors with their expansion notes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "diag/big_stack.h"
#include "expand_helpers.h"
#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::expander {
namespace {

using testing::expand_source;

TEST(CollectMacros, KeysParamsAndModules) {
    ast::Term tree = testing::parse(
        "defmacro top(a, b), do: a\n"
        "defmodule A do\n"
        "  defmacro m(x) do\n"
        "    x\n"
        "  end\n"
        "  defmacro m(), do: 1\n"
        "  defmodule Inner do\n"
        "    defmacro hidden(), do: 1\n"
        "  end\n"
        "end\n"
        "defmodule B\n");
    Result<MacroTable> table = collect_macros("t.pel", tree);
    ASSERT_TRUE(table.ok()) << table.error().text();
    ASSERT_EQ(table->size(), 3u);
    const MacroDef* top = find_macro(*table, "top", 2);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->params, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*top->body, ast::Term(ast::Var{"a", std::nullopt}));
    EXPECT_EQ(top->span, (Span{1, 1}));
    const MacroDef* m1 = find_macro(*table, "m", 1);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->span, (Span{3, 3}));
    EXPECT_EQ(printer::print_expr(*m1->body), "x");
    EXPECT_NE(find_macro(*table, "m", 0), nullptr);
    // Only one level of modules is opened.
    EXPECT_EQ(find_macro(*table, "hidden", 0), nullptr);
}

TEST(CollectMacros, Errors) {
    struct Case {
        std::string_view source;
        std::string_view error;
    };
    const Case cases[] = {
        {"defmacro()", "t.pel:1:9: error: defmacro requires a name and parameters"},
        {"defmacro m do\n  1\nend", "t.pel:1:1: error: defmacro head must be a call, found Var(\"m\", None)"},
        {"defmacro M.m(x), do: x", "t.pel:1:11: error: defmacro head must be a plain call like `name(a, b)`"},
        {"defmacro m(x, 1), do: x", "t.pel:1:11: error: defmacro parameters must be plain names, found Int(1)"},
        {"defmacro m(a) when a > 1 do\n  a\nend",
         "t.pel:1:15: error: defmacro parameters must be plain names, found Call(Call { callee: Name(\"m\"), args: "
         "[Var(\"a\", None)], span: Span { line: 1, col: 11 } })"},
        {"defmacro m(x)", "t.pel:1:1: error: defmacro requires a do block"},
        {"defmodule A do\n  defmacro m(x), do: x\nend\ndefmodule B do\n  defmacro m(y), do: y\nend",
         "t.pel:5:3: error: duplicate defmacro m/1 in module"},
    };
    for (const Case& c : cases) {
        Result<MacroTable> table = collect_macros("t.pel", testing::parse(c.source));
        ASSERT_FALSE(table.ok()) << c.source;
        EXPECT_EQ(table.error().text(), c.error) << c.source;
    }
}

TEST(Expand, CallsArgumentsAndPlacesLeftAlone) {
    // Arguments reach the macro unexpanded and are expanded where its result puts
    // them; quotes and attributes are never entered; definitions stay as written.
    std::string source =
        "defmacro twice(x) do\n"
        "  quote do: [unquote(x), unquote(x)]\n"
        "end\n"
        "defmacro one(), do: 1\n"
        "defmodule M do\n"
        "  @doc one()\n"
        "  def f() do\n"
        "    twice(one())\n"
        "  end\n"
        "  def g(), do: quote(do: one())\n"
        "  def h(), do: \"#{one()}\"\n"
        "  def i(), do: M.one()\n"
        "  def j(), do: M.one\n"
        "end\n";
    EXPECT_EQ(expand_source(source),
              "defmacro twice(x) do\n"
              "  quote do\n"
              "    [unquote(x), unquote(x)]\n"
              "  end\n"
              "end\n"
              "defmacro one() do\n"
              "  1\n"
              "end\n"
              "defmodule M do\n"
              "  @doc one()\n"
              "  def f() do\n"
              "    [1, 1]\n"
              "  end\n"
              "  def g() do\n"
              "    quote do\n"
              "      one()\n"
              "    end\n"
              "  end\n"
              "  def h() do\n"
              "    \"#{1}\"\n"
              "  end\n"
              "  def i() do\n"
              "    1\n"
              "  end\n"
              "  def j() do\n"
              "    M.one\n"
              "  end\n"
              "end\n");
}

TEST(Expand, MacroCallsInSplices) {
    // The splices of `$python` and text sigil bodies in code are expanded; one that a macro call
    // changed is written as the code of its expansion, the others as they stand.
    const std::string macros =
        "defmacro twice(x), do: quote(do: unquote(x) * 2)\n"
        "defmacro bad(x), do: raise(\"no #{x}\")\n"
        "defmacro id_fn(), do: quote(do: fn x -> x end)\n";
    struct Case {
        std::string_view code;
        std::string_view expanded;
    };
    const Case cases[] = {
        {"$python(<%= twice(y) %> + <%=y%>)", "$python(<%= y * 2 %> + <%=y%>)"},
        {"~sql\"x <%= twice(twice(1)) %>\"", "~sql(x <%= 1 * 2 * 2 %>)"},
        {"$python(<%= y %> + 1)", "$python(<%= y %> + 1)"},
        {"quote(do: $python(<%= twice(y) %>))", "quote do\n      $python(<%= twice(y) %>)\n    end"},
        // Errors stand where the splice's code stands, for a `$python` call as the file holds it.
        {"$python(<%= y %> +\n  <%= bad(y) %>)",
         "t.pel:7:10: error: macro raised: no y\n  in expansion of macro bad at 2:27"},
        // A text sigil's tree does not keep its delimiters: its splices stand at the sigil.
        {"~sql\"x\n  <%= bad(y) %>\"", "t.pel:6:5: error: macro raised: no y\n  in expansion of macro bad at 2:27"},
        {"$python(<%= id_fn() %>)",
         "t.pel:6:5: error: a macro call in a splice must expand to code that reads back as the same code when "
         "printed, and `fn(->([x__pel1], x__pel1))` does not: bind the call's value to a variable and splice the "
         "variable"},
    };
    for (const Case& c : cases) {
        std::string out =
            expand_source(macros + "defmodule M do\n  def f(y) do\n    " + std::string(c.code) + "\n  end\nend\n");
        std::size_t at = out.find("  def f(y) do\n    ");
        std::string shown = at == std::string::npos ? out : out.substr(at + 18, out.rfind("\n  end") - at - 18);
        EXPECT_EQ(shown, c.expanded) << c.code;
    }
}

TEST(Expand, HygieneMarksEachInvocation) {
    std::string source =
        "defmacro keep(v) do\n"
        "  quote do\n"
        "    t = unquote(v)\n"
        "    var!(r) = t\n"
        "  end\n"
        "end\n"
        "defmodule M do\n"
        "  def f(t) do\n"
        "    keep(t)\n"
        "    keep(t + 1)\n"
        "    r\n"
        "  end\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("  def f(t) do\n"
                       "    t__pel1 = t\n"
                       "    r = t__pel1\n"
                       "    t__pel2 = t + 1\n"
                       "    r = t__pel2\n"
                       "    r\n"
                       "  end\n"),
              std::string::npos)
        << out;
}

TEST(Expand, UnquoteSplicingInSequences) {
    std::string source =
        "defmacro spread(xs) do\n"
        "  quote do: {[0, unquote_splicing(xs), 9], {unquote_splicing(xs)}, f(unquote_splicing(xs))}\n"
        "end\n"
        "spread([1, a])\n"
        "spread([])\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("\n{[0, 1, a, 9], {1, a}, f(1, a)}\n{[0, 9], {}, f()}\n"), std::string::npos) << out;
}

TEST(Expand, UseInvokesUsingWithTheRemainingArguments) {
    // The library's macros come from another file, as the build merges them.
    ast::Term lib = testing::parse(
        "defmodule Lib do\n"
        "  defmacro __using__(opts) do\n"
        "    quote do\n"
        "      def options(), do: unquote(opts)\n"
        "      def helper(x), do: x\n"
        "    end\n"
        "  end\n"
        "  defmacro __using__() do\n"
        "    quote do\n"
        "      def plain(), do: :ok\n"
        "    end\n"
        "  end\n"
        "end\n");
    Result<MacroTable> lib_macros = collect_macros("lib.pel", lib);
    ASSERT_TRUE(lib_macros.ok());
    std::string out = testing::expand_with(
        "defmodule App do\n"
        "  use Lib, [a: 1]\n"
        "  use Other\n"
        "end\n",
        *lib_macros);
    EXPECT_EQ(out,
              "defmodule App do\n"
              "  def options() do\n"
              "    [a: 1]\n"
              "  end\n"
              "  def helper(x__pel1) do\n"
              "    x__pel1\n"
              "  end\n"
              "  def plain() do\n"
              "    :ok\n"
              "  end\n"
              "end\n");
}

TEST(Expand, TopLevelBlocksStayNested) {
    ast::Term tree = testing::parse("defmacro two() do\n  quote do\n    a = 1\n    b = 2\n  end\nend\ntwo()\n");
    Expander ex = testing::expander_for(tree);
    Result<ast::Term> expanded = ex.expand_module(tree);
    ASSERT_TRUE(expanded.ok()) << expanded.error().text();
    std::span<const ast::Term> items = ast::block_items(*expanded);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[1].call_named("__block__"), nullptr);
    EXPECT_EQ(ast::block_items(items[1]).size(), 2u);
}

TEST(Expand, ErrorsCarryTheExpansionNote) {
    struct Case {
        std::string_view source;
        std::string_view error;
    };
    const Case cases[] = {
        // A raise in a macro called from another macro's body: one note, naming the
        // outer macro, at the raise.
        {"defmacro inner(x) do\n"
         "  raise(\"bad #{x}\")\n"
         "end\n"
         "defmacro outer(x) do\n"
         "  inner(x)\n"
         "end\n"
         "defmodule M do\n"
         "  def f(), do: outer(1)\n"
         "end\n",
         "t.pel:8:21: error: macro raised: bad 1\n  in expansion of macro outer at 2:8"},
        // A macro whose result calls itself is refused on entry to depth 65, at the call in the
        // module, with a note at the call that met the limit.
        {"defmacro again(x) do\n"
         "  quote do: again(unquote(x))\n"
         "end\n"
         "again(1)\n",
         "t.pel:4:6: error: macro expansion exceeded the depth limit of 64\n  in expansion of macro again at 2:18"},
        // A term at the limit with no position of its own: the note shows the call whose result it is.
        {"defmacro wrap(x) do\n"
         "  quote do: [wrap(unquote(x))]\n"
         "end\n"
         "defmodule M do\n"
         "  def f(), do: wrap(1)\n"
         "end\n",
         "t.pel:5:20: error: macro expansion exceeded the depth limit of 64\n  in expansion of macro wrap at 2:18"},
        {"defmodule App do\n  use Lib, 1\nend\n",
         "t.pel:2:3: error: use target Lib has no __using__/1 macro (LDR-0008-R003)"},
        {"defmodule App do\n  use \"x\"\nend\n",
         "t.pel:2:3: error: use target <module> has no __using__/0 macro (LDR-0008-R003)"},
        {"defmodule App do\n  use()\nend\n",
         "t.pel:2:6: error: use target <module> has no __using__/0 macro (LDR-0008-R003)"},
        {"defmacro __using__(a, b) do\n  a + b + c\nend\ndefmodule App do\n  use Lib, 1, 2\nend\n",
         "t.pel:5:3: error: undefined variable 'c' in macro body\n  in expansion of macro __using__ at 0:0"},
        // Failures in the expansion of a result get no note.
        {"defmacro bad(), do: quote(do: use(Nothing))\nbad()\n",
         "t.pel:1:34: error: use target Nothing has no __using__/0 macro (LDR-0008-R003)"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_source(c.source), c.error) << c.source;
}

TEST(Expand, SelfCallingMacroStopsAtTheStepLimit) {
    // Tail calls run in one interpreter frame, so the loop ends at the step limit.
    std::string source =
        "defmacro loop(x) do\n"
        "  loop(x)\n"
        "end\n"
        "loop(1)\n";
    EXPECT_EQ(expand_source(source),
              "t.pel:4:5: error: macro evaluation exceeded the step limit of 1000000\n"
              "  in expansion of macro loop at 2:7");

    // The step count lives in the expander: once over, every later evaluation fails too.
    ast::Term tree = testing::parse(source + "defmacro one(), do: 1\none()\n");
    Expander ex = testing::expander_for(tree);
    ASSERT_FALSE(ex.expand_module(tree).ok());
    EXPECT_EQ(ex.steps, max_eval_steps + 1);
    Result<ast::Term> again = ex.expand_term(testing::parse("one()"), 0);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "macro evaluation exceeded the step limit of 1000000");
}

TEST(Expand, RecursionOutsideTailPositionStopsAtTheStepLimit) {
    // Each call nests one evaluation in another. The stack holds far more levels than the
    // old fixed nesting bound of 10,000, so the step limit ends the loop, as for tail calls.
    std::string padding = "n";
    for (int i = 0; i < 60; ++i) padding += ", n";
    const std::string source =
        "defmacro count(n) do\n"
        "  xs = [" + padding + "]\n"
        "  1 + count(n)\n"
        "end\n"
        "count(0)\n";
    std::string result;
    run_with_big_stack([&] { result = expand_source(source); });
    EXPECT_EQ(result.substr(0, result.find('\n')),
              "t.pel:5:6: error: macro evaluation exceeded the step limit of 1000000");

    // When the stack runs low first, the evaluation fails cleanly at the macro call.
    run_with_big_stack([&] { result = expand_source(source); }, std::size_t{16} << 20);
    EXPECT_EQ(result.substr(0, result.find('\n')), "t.pel:5:6: error: macro evaluation nested too deeply");
    EXPECT_NE(result.find("\n  in expansion of macro count at "), std::string::npos) << result;
}

TEST(Expand, ValuesThatGrowTooLargeFail) {
    struct Case {
        std::string_view source;
        std::string message;
    };
    const std::string too_large =
        "macro evaluation built a value larger than the size limit of " + std::to_string(max_value_size);
    const std::string too_many =
        "macro results of this module exceed the size limit of " + std::to_string(max_result_size);
    const Case cases[] = {
        {"defmacro grow(xs, n) do\n  if n == 0, do: length(xs), else: grow(xs ++ xs, n - 1)\nend\ngrow([1], 40)\n",
         too_large},
        {"defmacro grow(s, n) do\n  if n == 0, do: s, else: grow(s <> s, n - 1)\nend\ngrow(\"ab\", 40)\n", too_large},
        // Sharing makes doubling cheap to build, but the value's size still counts.
        {"defmacro grow(x, n) do\n  if n == 0, do: 0, else: grow({x, x}, n - 1)\nend\ngrow(1, 40)\n", too_large},
        {"defmacro grow(s, n) do\n  if n == 0, do: 0, else: grow(replace(s, \"\", s), n - 1)\nend\n"
         "grow(\"abcd\", 40)\n",
         too_large},
        {"defmacro deep(x), do: deep([x])\ndeep(1)\n",
         "macro evaluation built a value nested deeper than " + std::to_string(max_value_depth) + " levels"},
        // A result is a tree of its own, without sharing: 2^21 leaves are too many, and
        // so are three results of 2^19 together.
        {"defmacro grow(x, n) do\n  if n == 0, do: x, else: grow({x, x}, n - 1)\nend\ngrow(1, 21)\n", too_many},
        {"defmacro grow(x, n) do\n  if n == 0, do: x, else: grow({x, x}, n - 1)\nend\n"
         "grow(1, 19)\ngrow(2, 19)\ngrow(3, 19)\n",
         too_many},
    };
    for (const Case& c : cases) {
        std::string out;
        run_with_big_stack([&] { out = expand_source(c.source); });
        std::size_t start = out.find("error: ");
        ASSERT_NE(start, std::string::npos) << out.substr(0, 200);
        EXPECT_EQ(out.substr(start + 7, out.find('\n') - start - 7), c.message) << c.source;
    }

    // A result too large as a whole is the macro's doing: the note names its definition.
    std::string out;
    run_with_big_stack([&] {
        out = expand_source("\ndefmacro grow(x, n) do\n  if n == 0, do: x, else: grow({x, x}, n - 1)\nend\ngrow(1, 21)\n");
    });
    EXPECT_EQ(out, "t.pel:5:5: error: " + too_many + "\n  in expansion of macro grow at 2:1");
}

TEST(Expand, DeepButLegalResultsSurvive) {
    // A result nested as deep as the later stages walk is converted, expanded, printed and
    // freed without exhausting the (big) stack; one level more is refused at the macro call.
    // The call stands at level 2 of the file, under its `__block__`.
    const std::size_t levels = ast::max_tree_depth - 3;
    auto expand_deep = [](std::size_t n) {
        std::string out;
        run_with_big_stack([&] {
            out = expand_source(
                "defmacro deep(x, n) do\n"
                "  if n == 0, do: x, else: deep([x], n - 1)\n"
                "end\n"
                "deep(7, " + std::to_string(n) + ")\n");
        });
        return out;
    };
    std::string out = expand_deep(levels);
    ASSERT_EQ(out.find("error"), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find(std::string(levels, '[') + "7" + std::string(levels, ']')), std::string::npos);
    EXPECT_EQ(expand_deep(levels + 1), "t.pel:4:5: error: expression nested too deeply");
}

}  // namespace
}  // namespace pel::expander
