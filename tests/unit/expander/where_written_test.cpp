// Quoted code means what it meant where the macro was written: its aliases are
// the macro module's, the names in its splices take the quotation's hygiene, and
// a macro of another module that the expanding module does not see is an error,
// not a function call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "expand_helpers.h"

namespace pel::expander {
namespace {

struct Case {
    std::string_view source;
    std::string_view expanded;
};

void expect_expansions(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(testing::expand_with(c.source, {}), c.expanded) << c.source;
}

TEST(WhereWritten, QuotedAliasesResolveInTheMacrosModule) {
    const Case cases[] = {
        // Declared by the macro's module: the full name, whatever the caller declares.
        {"defmodule Lib do\n"
         "  alias Shop.Item\n"
         "  alias Shop.Cart, as: C\n"
         "  defmacro m(), do: quote(do: {Item.make(1), C.Sub.new(), %Item{name: 1}})\n"
         "end\n"
         "m()\n",
         "defmodule Lib do\n"
         "  alias(Shop.Item)\n"
         "  alias(Shop.Cart, as: C)\n"
         "  defmacro m() do\n"
         "    quote do\n"
         "      {Item.make(1), C.Sub.new(), %Item{name: 1}}\n"
         "    end\n"
         "  end\n"
         "end\n"
         "{Shop.Item.make(1), Shop.Cart.Sub.new(), %Shop.Item{name: 1}}\n"},
        // Not declared there: left to the module that receives it, where the quotation may declare it;
        // the module names that `alias`, `import`, `require` and `use` take stay as written.
        {"defmodule Lib do\n"
         "  alias Shop.Item\n"
         "  defmacro m() do\n"
         "    quote do\n"
         "      alias Item.Sub, as: Item\n"
         "      import Item, Item\n"
         "      Other.f(Sub.g())\n"
         "    end\n"
         "  end\n"
         "end\n"
         "m()\n",
         "defmodule Lib do\n"
         "  alias(Shop.Item)\n"
         "  defmacro m() do\n"
         "    quote do\n"
         "      alias(Item.Sub, as: Item)\n"
         "      import(Item, Item)\n"
         "      Other.f(Sub.g())\n"
         "    end\n"
         "  end\n"
         "end\n"
         "alias(Item.Sub, as: Item)\n"
         "import(Item, Shop.Item)\n"
         "Other.f(Sub.g())\n"},
        // The caller's own code, handed in as an argument, keeps its aliases.
        {"defmodule Lib do\n"
         "  alias Shop.Item\n"
         "  defmacro m(x), do: quote(do: [Item, unquote(x)])\n"
         "end\n"
         "m(Item)\n",
         "defmodule Lib do\n"
         "  alias(Shop.Item)\n"
         "  defmacro m(x) do\n"
         "    quote do\n"
         "      [Item, unquote(x)]\n"
         "    end\n"
         "  end\n"
         "end\n"
         "[Shop.Item, Item]\n"},
    };
    expect_expansions(cases);
}

TEST(WhereWritten, SpliceNamesTakeTheQuotationsHygiene) {
    // `t()` is invocation 1, so its variables carry the mark 1.
    auto lib = [](std::string_view quoted) {
        std::string source = "defmodule Lib do\n  alias Shop.Item\n  defmacro t() do\n    quote do\n      ";
        source += quoted;
        source += "\n    end\n  end\nend\nt()\n";
        return source;
    };
    struct SpliceCase {
        std::string_view quoted;
        std::string_view result;  // the last line of the expanded file
    };
    const SpliceCase cases[] = {
        {"$python(<%= y %> * 2)", "$python(<%= y__pel1 %> * 2)"},
        {"~sql\"select <%= z %> from t\"", "~sql(select <%= z__pel1 %> from t)"},
        // The rest of the splice stays as written, spacing included.
        {"$python(<%=y+  y%>)", "$python(<%=y__pel1+  y__pel1%>)"},
        // A final "?" or "!" stays last, so that the text still reads as one name.
        {"$python(<%= ok? %> and <%= go! %>)", "$python(<%= ok__pel1? %> and <%= go__pel1! %>)"},
        // Only variables: a function or member named like one keeps its name.
        {"$python(<%= y(y.y) %>)", "$python(<%= y(y__pel1.y) %>)"},
        {"$python(<%= \"#{y}!\" %>)", "$python(<%= \"#{y__pel1}!\" %>)"},
        // Declared aliases, as in the tree.
        {"$python(<%= Item.make(Other.x) %>)", "$python(<%= Shop.Item.make(Other.x) %>)"},
        // What quotation leaves alone is left alone here too.
        {"$python(<%= var!(y) %>)", "$python(<%= var!(y) %>)"},
        {"$python(<%%= y %> <%= 1 %>)", "$python(<%%= y %> <%= 1 %>)"},
        {"~w(<%= y %>)", "~w(<%= y %>)"},
        {"~s(<%= y %>)", "~s(<%= y %>)"},
        // A splice that does not parse is the code generator's to report.
        {"$python(<%= y + %> <%= z %>)", "$python(<%= y + %> <%= z__pel1 %>)"},
    };
    for (const SpliceCase& c : cases) {
        // The result is the last statement of the file.
        std::string out = testing::expand_source(lib(c.quoted));
        std::string_view result = std::string_view(out).substr(0, out.size() - 1);
        EXPECT_EQ(result.substr(result.rfind('\n') + 1), c.result) << c.quoted;
    }
}

TEST(WhereWritten, PyImportsOfTheMacrosModuleReachItsPythonText) {
    auto expand = [](std::string_view python) {
        std::string source =
            "defmodule Lib do\n"
            "  pyimport statistics, as: stats\n"
            "  pyimport os.path\n"
            "  pyimport xml.etree.ElementTree\n"
            "  defmacro t(), do: quote(do: $python(";
        source += python;
        source += "))\nend\ndefmodule App do\n  def f(), do: Lib.t()\nend\n";
        std::string out = testing::expand_source(source);
        std::size_t at = out.rfind("$python(");
        return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
    };
    struct PyCase {
        std::string_view written;
        std::string_view landed;
    };
    const PyCase cases[] = {
        // A name bound with as: stands for the whole module; the longest module a dotted name starts with.
        {"stats.median(<%= x %>)", "$python(<%= $(statistics) %>.median(<%= x__pel1 %>))"},
        {"os.path.join('a', 'b')", "$python(<%= $(os.path) %>.join('a', 'b'))"},
        {"xml.etree.ElementTree.fromstring(s)", "$python(<%= $(xml.etree.ElementTree) %>.fromstring(s))"},
        {"os.getcwd()", "$python(<%= $(os) %>.getcwd())"},
        // Members, keyword arguments, strings and comments are not the names bound.
        {"f(stats=1).stats + len('stats')", "$python(f(stats=1).stats + len('stats'))"},
        {"\"\\\"stats\" + stats.mode([1])", "$python(\"\\\"stats\" + <%= $(statistics) %>.mode([1]))"},
        {"stats_of(x)", "$python(stats_of(x))"},
    };
    for (const PyCase& c : cases) EXPECT_EQ(expand(c.written), c.landed) << c.written;

    // In the macro's own module the names are bound already: the text stays as written.
    std::string own = testing::expand_source(
        "defmodule Lib do\n"
        "  pyimport statistics, as: stats\n"
        "  defmacro t(), do: quote(do: $python(stats.median([1])))\n"
        "  def f(), do: t()\n"
        "end\n");
    EXPECT_NE(own.find("    $python(stats.median([1]))\n"), std::string::npos) << own;
}

TEST(WhereWritten, UnquoteInASpliceWritesTheCodeOfItsValue) {
    auto expand = [](std::string_view argument) {
        std::string source =
            "defmacro sq(x) do\n"
            "  v = quote(do: y)\n"
            "  quote do: $python(<%= unquote(x) %> ** 2 + <%= unquote(v) %>)\n"
            "end\n"
            "sq(";
        source += argument;
        source += ")\n";
        std::string out = testing::expand_source(source);
        std::size_t end = out.rfind("end\n");
        return end == std::string::npos ? out : out.substr(end + 4);
    };
    // The value's code in parentheses, a marked variable as its marked name.
    EXPECT_EQ(expand("n + 1"), "$python(<%= (n + 1) %> ** 2 + <%= (y__pel1) %>)\n");
    EXPECT_EQ(expand("f(\"a\", [1, :b])"), "$python(<%= (f(\"a\", [1, :b])) %> ** 2 + <%= (y__pel1) %>)\n");
    EXPECT_EQ(expand("a - (b - c)"), "$python(<%= (a - (b - c)) %> ** 2 + <%= (y__pel1) %>)\n");
    // Code that would read back as another tree is refused, naming the way around: an anonymous
    // function prints as a call of `fn`.
    EXPECT_EQ(expand("fn x -> x end"),
              "t.pel:5:3: error: unquote in a splice needs a value whose printed code reads back as the same code, "
              "and `fn(->([x], x))` does not: bind it to a variable in the quotation and splice the variable\n"
              "  in expansion of macro sq at 3:3");
}

TEST(WhereWritten, MacroOfAnotherModuleRunsWhereItIsSeen) {
    using testing::BuildModule;
    const BuildModule lib{"Lib", "defmodule Lib do\n  defmacro twice(x), do: quote(do: unquote(x) * 2)\nend\n"};
    const BuildModule tools{"Tools.Macros",
                            "defmodule Tools.Macros do\n"
                            "  defmacro twice(x), do: quote(do: unquote(x) + unquote(x))\n"
                            "  defmacro shout(x), do: x\n"
                            "end\n"};
    struct BuildCase {
        std::vector<BuildModule> modules;
        std::string_view expanded;
    };
    const BuildCase cases[] = {
        {{lib, {"App", "defmodule App do\n  def f(), do: Lib.twice(3)\nend\n"}},
         "App.pel:2:19: error: Lib.twice/1 is a macro; add `require Lib` to this module to use it"},
        // The module's aliases name the module.
        {{tools, {"App", "defmodule App do\n  alias Tools.Macros\n  def f(), do: Macros.shout(3)\nend\n"}},
         "App.pel:3:22: error: Tools.Macros.shout/1 is a macro; add `require Tools.Macros` to this module to use it"},
        // Met in the result of a macro of another file: at the call that the module wrote, the macro's
        // definition in a note.
        {{tools,
          {"Helpers",
           "defmodule Helpers do\n"
           "  alias Tools.Macros\n"
           "  defmacro quad(x), do: quote(do: Macros.twice(unquote(x)))\n"
           "end\n"},
          {"App", "defmodule App do\n  def f(), do: quad(3)\nend\n", {"Helpers"}}},
         "App.pel:2:20: error: Tools.Macros.twice/1 is a macro; add `require Tools.Macros` to Helpers to use it\n"
         "  in expansion of macro quad at Helpers.pel:3:3"},
        // The macro's module sees it: the call runs it wherever the result lands.
        {{tools,
          {"Helpers",
           "defmodule Helpers do\n"
           "  alias Tools.Macros\n"
           "  defmacro quad(x), do: quote(do: Macros.twice(unquote(x)))\n"
           "end\n",
           {"Tools.Macros"}},
          {"App", "defmodule App do\n  def f(), do: quad(3)\nend\n", {"Helpers"}}},
         "defmodule App do\n  def f() do\n    3 + 3\n  end\nend\n"},
        // Another arity, another module, a reference without a call: no macro.
        {{lib, {"App", "defmodule App do\n  def f(), do: {Lib.twice(1, 2), Other.twice(1), Lib.twice}\nend\n"}},
         "defmodule App do\n"
         "  def f() do\n"
         "    {Lib.twice(1, 2), Other.twice(1), Lib.twice}\n"
         "  end\n"
         "end\n"},
        // A `use` that a macro writes for a module that the build lacks is the build's error for a
        // module found nowhere; for one that it has, the `use`'s own.
        {{{"Uses",
           "defmodule Uses do\n"
           "  defmacro __using__() do\n    quote do\n      use Nope.Thing\n    end\n  end\n"
           "end\n"},
          lib,
          {"App", "defmodule App do\n  use Uses\nend\n", {"Uses"}}},
         "App.pel:2:3: error: module Nope.Thing named by require/import is not among the compiled files"},
        {{{"Uses",
           "defmodule Uses do\n  defmacro __using__() do\n    quote do\n      use Lib\n    end\n  end\nend\n"},
          lib,
          {"App", "defmodule App do\n  use Uses\nend\n", {"Uses"}}},
         "App.pel:2:3: error: use target Lib has no __using__/0 macro (LDR-0008-R003)"},
        // A macro of the same name of the module itself or of another module named is not Lib's.
        {{lib,
          tools,
          {"App",
           "defmodule App do\n  defmacro twice(x), do: x\n  def f(), do: {Lib.twice(3), twice(4), "
           "Tools.Macros.twice(5)}\nend\n",
           {"Lib", "Tools.Macros"}}},
         "defmodule App do\n"
         "  defmacro twice(x) do\n"
         "    x\n"
         "  end\n"
         "  def f() do\n"
         "    {3 * 2, 4, 5 + 5}\n"
         "  end\n"
         "end\n"},
    };
    for (const BuildCase& c : cases) {
        EXPECT_EQ(testing::expand_in_build(c.modules), c.expanded) << c.modules.back().source;
    }
}

TEST(WhereWritten, FunctionsThatExpansionsDefineAreTheModulesOwn) {
    // A function that `use` or a macro call puts into the module answers its calls rather than
    // another module's macro of that name and arity, before or after the call; a call that ran the
    // macro first makes the module expand again from the start, so its marks count from 1 again.
    using testing::BuildModule;
    const BuildModule lib{"Lib",
                          "defmodule Lib do\n"
                          "  defmacro twice(x), do: quote(do: unquote(x) * 2)\n"
                          "  defmacro gen(x) do\n"
                          "    quote do\n"
                          "      def twice(y), do: y * 100\n"
                          "      def both(), do: {twice(5), unquote(x)}\n"
                          "    end\n"
                          "  end\n"
                          "end\n"};
    const BuildModule gen{"Gen",
                          "defmodule Gen do\n"
                          "  defmacro __using__() do\n"
                          "    quote do\n"
                          "      def twice(z), do: z * 100\n"
                          "    end\n"
                          "  end\n"
                          "end\n"};
    struct BuildCase {
        std::vector<BuildModule> modules;
        std::string_view expanded;
    };
    const BuildCase cases[] = {
        {{lib,
          gen,
          {"App", "defmodule App do\n  import Lib\n  use Gen\n  def f(), do: twice(1)\nend\n", {"Lib", "Gen"}}},
         "defmodule App do\n"
         "  import(Lib)\n"
         "  def twice(z__pel1) do\n"
         "    z__pel1 * 100\n"
         "  end\n"
         "  def f() do\n"
         "    twice(1)\n"
         "  end\n"
         "end\n"},
        {{lib,
          gen,
          {"App", "defmodule App do\n  import Lib\n  def f(), do: twice(1)\n  use Gen\nend\n", {"Lib", "Gen"}}},
         "defmodule App do\n"
         "  import(Lib)\n"
         "  def f() do\n"
         "    twice(1)\n"
         "  end\n"
         "  def twice(z__pel1) do\n"
         "    z__pel1 * 100\n"
         "  end\n"
         "end\n"},
        // The module's call stands in the same result as the definition. The call that Lib's quotation
        // wrote means what it means in Lib, its macro.
        {{lib, {"App", "defmodule App do\n  import Lib\n  gen(twice(1))\nend\n", {"Lib"}}},
         "defmodule App do\n"
         "  import(Lib)\n"
         "  def twice(y__pel1) do\n"
         "    y__pel1 * 100\n"
         "  end\n"
         "  def both() do\n"
         "    {5 * 2, twice(1)}\n"
         "  end\n"
         "end\n"},
        // No function of that name and arity: the macro runs.
        {{lib,
          gen,
          {"App",
           "defmodule App do\n  import Lib\n  use Gen\n  def f(), do: twice(1, 2)\n  def g(), do: twice(3)\nend\n",
           {"Lib", "Gen"}}},
         "defmodule App do\n"
         "  import(Lib)\n"
         "  def twice(z__pel1) do\n"
         "    z__pel1 * 100\n"
         "  end\n"
         "  def f() do\n"
         "    twice(1, 2)\n"
         "  end\n"
         "  def g() do\n"
         "    twice(3)\n"
         "  end\n"
         "end\n"},
    };
    for (const BuildCase& c : cases) {
        EXPECT_EQ(testing::expand_in_build(c.modules), c.expanded) << c.modules.back().source;
    }
    // The same without a build, as `pelc expand` sees the macros of every file.
    std::string flat = testing::expand_source(
        "defmodule Lib do\n"
        "  defmacro twice(x), do: quote(do: unquote(x) * 2)\n"
        "  defmacro gen() do\n"
        "    quote do\n"
        "      def twice(y), do: y * 100\n"
        "    end\n"
        "  end\n"
        "end\n"
        "defmodule App do\n"
        "  def f(), do: {twice(1), twice(2)}\n"
        "  gen()\n"
        "end\n");
    EXPECT_NE(flat.find("defmodule App do\n"
                        "  def f() do\n"
                        "    {twice(1), twice(2)}\n"
                        "  end\n"
                        "  def twice(y__pel1) do\n"
                        "    y__pel1 * 100\n"
                        "  end\n"
                        "end\n"),
              std::string::npos)
        << flat;
}

TEST(WhereWritten, OwnedMacrosLeaveOutThoseNamedLikeFunctions) {
    ast::Term tree = testing::parse(
        "defmodule Lib do\n"
        "  defmacro twice(x), do: x\n"
        "  defmacro half(x), do: x\n"
        "  def half(x, y) when x > y, do: x\n"
        "end\n");
    Result<MacroTable> macros = collect_macros(testing::test_file, tree);
    ASSERT_TRUE(macros.ok());
    MacroKeys owned = owned_macros(*macros, tree);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned.begin()->name, "twice");
}

}  // namespace
}  // namespace pel::expander
