// Module bodies: user-defined attributes and `@on_definition` hooks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "expand_helpers.h"

namespace pel::expander {
namespace {

using testing::expand_source;

TEST(ModuleBody, AttributeReadsSeeTheFinalValue) {
    // Reads anywhere in the module, before the sets too, see the last value; the
    // pending values empty at each definition, so one set per definition is fine.
    EXPECT_EQ(expand_source("defmodule M do\n"
                            "  def first(), do: @route\n"
                            "  defattr :route\n"
                            "  @route \"/a\"\n"
                            "  def a(), do: 1\n"
                            "  @route \"/b\"\n"
                            "  def b(), do: {@route, @doc}\n"
                            "  @unused 1\n"
                            "end\n"),
              "defmodule M do\n"
              "  def first() do\n"
              "    \"/b\"\n"
              "  end\n"
              "  def a() do\n"
              "    1\n"
              "  end\n"
              "  def b() do\n"
              "    {\"/b\", @doc}\n"
              "  end\n"
              "  @unused 1\n"
              "end\n");
}

TEST(ModuleBody, AccumulatingAttributesAndLateSets) {
    // A set before its `defattr`, and sets that macros produce, are recorded afterwards.
    std::string source =
        "defmacro tag_b(), do: quote(do: @tag :b)\n"
        "defmodule M do\n"
        "  @tag :a\n"
        "  def tags(), do: @tag\n"
        "  defattr :tag, accumulate: true\n"
        "  defattr :none, accumulate: true\n"
        "  defattr :unset\n"
        "  tag_b()\n"
        "  @tag :c\n"
        "  @tag :d\n"
        "  def f(), do: {@none, @unset, quote(do: @tag)}\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("defmodule M do\n"
                       "  def tags() do\n"
                       "    [:c, :d, :a, :b]\n"
                       "  end\n"
                       "  def f() do\n"
                       "    {[], nil, quote do\n"
                       "      [:c, :d, :a, :b]\n"
                       "    end}\n"
                       "  end\n"
                       "end\n"),
              std::string::npos)
        << out;
}

TEST(ModuleBody, ReadsInCodeTakeTheValueExpanded) {
    // The value's macro calls are expanded where reads stand in code, once; quotations, macro
    // definitions and attributes take it as written, and a hook the values as written.
    std::string source =
        "defmacro twice(x), do: quote(do: unquote(x) * 2)\n"
        "defmacro show(kind, head, attrs, body) do\n"
        "  quote do\n"
        "    def unquote(head), do: {unquote(attrs), unquote(body)}\n"
        "  end\n"
        "end\n"
        "defmodule M do\n"
        "  defattr :check\n"
        "  @check fn -> twice(1) end\n"
        "  def f(), do: {@check, @check, quote(do: @check)}\n"
        "  @doc @check\n"
        "  def g(), do: 1\n"
        "  @on_definition M.show\n"
        "  @check twice(2)\n"
        "  def h(), do: 1\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("defmodule M do\n"
                       "  def f() do\n"
                       "    {2 * 2, 2 * 2, quote do\n"
                       "      twice(2)\n"
                       "    end}\n"
                       "  end\n"
                       "  @doc twice(2)\n"
                       "  def g() do\n"
                       "    1\n"
                       "  end\n"
                       "  def h() do\n"
                       "    {[{:check, 2 * 2}], 1}\n"
                       "  end\n"
                       "end\n"),
              std::string::npos)
        << out;
}

TEST(ModuleBody, HookReceivesDefinitions) {
    // The hook gets the kind, the head, the attributes set since the previous
    // definition and the body; its result replaces the definition.
    std::string source =
        "defmacro wrap(kind, head, attrs, body) do\n"
        "  quote do: seen(unquote(kind), unquote(head), unquote(attrs), unquote(body))\n"
        "end\n"
        "defmacro make() do\n"
        "  quote do\n"
        "    def made(), do: 0\n"
        "  end\n"
        "end\n"
        "defmodule M do\n"
        "  defattr :route\n"
        "  @route \"/ignored\"\n"
        "  def before(), do: 0\n"
        "  @on_definition Tracer.wrap\n"
        "  @route \"/a\"\n"
        "  @doc \"kept\"\n"
        "  def f(x) when x > 0, do: x\n"
        "  make()\n"
        "  defp g()\n"
        "  async def h(), do: 2\n"
        "  defmacro n(), do: 3\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("defmodule M do\n"
                       "  def before() do\n"
                       "    0\n"
                       "  end\n"
                       "  @doc \"kept\"\n"
                       "  seen(:def, f(x) when x > 0, [{:route, \"/a\"}], x)\n"
                       "  def made() do\n"
                       "    0\n"
                       "  end\n"
                       "  seen(:defp, g(), [], nil)\n"
                       "  seen(:\"async def\", h(), [], 2)\n"
                       "  defmacro n() do\n"
                       "    3\n"
                       "  end\n"
                       "end\n"),
              std::string::npos)
        << out;
}

TEST(ModuleBody, ExpansionsBypassTheHook) {
    // What a macro call yields is flattened into the module untouched by the hook: its
    // definitions keep the pending values for the next written definition, and its
    // attribute set is recorded afterwards, seen by reads but never by the hook.
    std::string source =
        "defmacro wrap(kind, head, attrs, body) do\n"
        "  quote do: seen(unquote(kind), unquote(head), unquote(attrs), unquote(body))\n"
        "end\n"
        "defmacro two() do\n"
        "  quote do\n"
        "    @tag :from_macro\n"
        "    def m1(), do: 1\n"
        "    def m2(), do: 2\n"
        "  end\n"
        "end\n"
        "defmodule M do\n"
        "  defattr :tag, accumulate: true\n"
        "  @on_definition Tracer.wrap\n"
        "  @tag :a\n"
        "  two()\n"
        "  def f(), do: @tag\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("defmodule M do\n"
                       "  def m1() do\n"
                       "    1\n"
                       "  end\n"
                       "  def m2() do\n"
                       "    2\n"
                       "  end\n"
                       "  seen(:def, f(), [{:tag, :a}], [:a, :from_macro])\n"
                       "end\n"),
              std::string::npos)
        << out;
}

TEST(ModuleBody, Errors) {
    struct Case {
        std::string_view body;  // statements of a module M
        std::string_view error;
    };
    const Case cases[] = {
        {"  defattr :route\n  @route \"/a\"\n  @route \"/b\"\n",
         "t.pel:4:3: error: @route is not accumulating; register it with defattr :route, accumulate: true "
         "(LDR-0008-R004)"},
        {"  @route \"/a\"\n  defattr :route\n  @route \"/b\"\n  def f(), do: 1\n",
         "t.pel:2:3: error: @route is not accumulating; register it with defattr :route, accumulate: true "
         "(LDR-0008-R004)"},
        {"  defattr :doc\n", "t.pel:2:3: error: @doc is a built-in attribute and cannot be registered (LDR-0008-R006)"},
        {"  defattr \"route\"\n", "t.pel:2:3: error: defattr requires an atom name, e.g. defattr :route"},
        {"  defattr :route\n  @route\n", "t.pel:3:3: error: @route requires a value"},
        {"  @route\n  defattr :route\n", "t.pel:2:3: error: @route requires a value"},
        {"  @on_definition wrap\n", "t.pel:2:3: error: @on_definition expects Mod.hook_macro"},
        {"  @on_definition Tracer.wrap()\n", "t.pel:2:3: error: @on_definition expects Mod.hook_macro"},
        {"  @on_definition Tracer.wrap\n  def f(x), do: x\n",
         "t.pel:3:3: error: @on_definition hook wrap/4 is not a known macro (LDR-0008-R005)"},
    };
    for (const Case& c : cases) {
        std::string source = "defmodule M do\n" + std::string(c.body) + "end\n";
        EXPECT_EQ(expand_source(source), c.error) << c.body;
    }
}

TEST(ModuleBody, ReadsOfLargeValuesAreBounded) {
    // Every read is a copy of the whole value: 1,500 reads of a list of 1,500 values
    // would add 2,251,500 terms, so the read that passes 2,000,000 fails.
    std::string source = "defmodule M do\n  defattr :tag, accumulate: true\n";
    for (int i = 0; i < 1500; ++i) source += "  @tag " + std::to_string(i) + "\n";
    source += "  def f() do\n";
    for (int i = 0; i < 1500; ++i) source += "    x = @tag\n";
    source += "  end\nend\n";
    // Each read costs the list and its 1,500 elements; read 1,333 is the first too many.
    std::string expected = "t.pel:" + std::to_string(1503 + 1333) +
                           ":9: error: attribute reads of this module exceed the size limit of " +
                           std::to_string(max_result_size);
    EXPECT_EQ(expand_source(source), expected);
}

TEST(ModuleBody, HookFailureNamesTheHook) {
    std::string source =
        "defmacro wrap(kind, head, attrs, body) do\n"
        "  raise(\"no\")\n"
        "end\n"
        "defmodule M do\n"
        "  @on_definition T.wrap\n"
        "  def f(), do: 1\n"
        "end\n";
    EXPECT_EQ(expand_source(source), "t.pel:6:3: error: macro raised: no\n  in expansion of macro wrap at 2:8");
}

TEST(ModuleBody, NestedModulesHaveTheirOwnState) {
    std::string source =
        "defmodule Outer do\n"
        "  defattr :v\n"
        "  @v 1\n"
        "  defmodule Inner do\n"
        "    def f(), do: @v\n"
        "  end\n"
        "  def g(), do: @v\n"
        "end\n";
    std::string out = expand_source(source);
    EXPECT_NE(out.find("  defmodule Inner do\n"
                       "    def f() do\n"
                       "      1\n"
                       "    end\n"
                       "  end\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace pel::expander
