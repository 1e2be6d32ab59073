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

void expect_expansions(std::span<const Case> cases, std::shared_ptr<const MacroOwners> owners = nullptr) {
    for (const Case& c : cases) EXPECT_EQ(testing::expand_with(c.source, {}, owners), c.expanded) << c.source;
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
        {"$python(<%= var!(y) + unquote(y) %>)", "$python(<%= var!(y) + unquote(y) %>)"},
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

TEST(WhereWritten, UnrequiredMacroOfAnotherModule) {
    auto owners = std::make_shared<const MacroOwners>(MacroOwners{
        {"Lib", {MacroKey{"twice", 1}}},
        {"Tools.Macros", {MacroKey{"twice", 1}, MacroKey{"shout", 1}}},
    });
    const Case cases[] = {
        {"defmodule App do\n  def f(), do: Lib.twice(3)\nend\n",
         "t.pel:2:19: error: Lib.twice/1 is a macro; add `require Lib` to this module to use it"},
        // The module's aliases name the module.
        {"defmodule App do\n  alias Tools.Macros\n  def f(), do: Macros.shout(3)\nend\n",
         "t.pel:3:22: error: Tools.Macros.shout/1 is a macro; add `require Tools.Macros` to this module to use it"},
        // Met in a macro's result: placed at the call that the module wrote, the macro's call in a note.
        {"defmodule Helpers do\n"
         "  alias Tools.Macros\n"
         "  defmacro quad(x), do: quote(do: Macros.twice(unquote(x)))\n"
         "end\n"
         "defmodule App do\n"
         "  def f(), do: quad(3)\n"
         "end\n",
         "t.pel:6:20: error: Tools.Macros.twice/1 is a macro; add `require Tools.Macros` to this module to use it\n"
         "  in expansion of macro quad at 3:41"},
        // Another arity, another module, or a visible macro of that name and arity: no complaint.
        {"defmodule App do\n  def f(), do: {Lib.twice(1, 2), Other.twice(1), Lib.twice}\nend\n",
         "defmodule App do\n"
         "  def f() do\n"
         "    {Lib.twice(1, 2), Other.twice(1), Lib.twice}\n"
         "  end\n"
         "end\n"},
        {"defmodule App do\n  defmacro twice(x), do: x\n  def f(), do: Lib.twice(3)\nend\n",
         "defmodule App do\n"
         "  defmacro twice(x) do\n"
         "    x\n"
         "  end\n"
         "  def f() do\n"
         "    3\n"
         "  end\n"
         "end\n"},
    };
    expect_expansions(cases, owners);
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
    std::set<MacroKey, MacroKeyLess> owned = owned_macros(*macros, tree);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned.begin()->name, "twice");
}

}  // namespace
}  // namespace pel::expander
