// Names that the generated code reads from the module or the built-ins, and
// local or module-level names that would take their place in Python.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "codegen/codegen.h"
#include "program.h"

namespace pel::codegen {
namespace {

using testing::run_program;

// A program whose code, run with `script` after it, prints `output`.
struct RunCase {
    std::string source;
    std::string script;
    std::string output;
};

void expect_runs(std::span<const RunCase> cases) {
    for (const RunCase& c : cases) EXPECT_EQ(run_program(c.source, c.script), c.output) << c.source;
}

// The Python text of a module that compiles.
std::string python_of(std::string_view source) {
    testing::Compiled compiled = testing::compile_source(source);
    EXPECT_EQ(compiled.error, "") << source;
    return compiled.python;
}

TEST(HiddenNames, LocalVariablesTakeNamesOfTheirOwn) {
    using testing::module_source;
    const RunCase cases[] = {
        // List and tuple patterns test their type with `isinstance(_, list)`; no-match errors call `repr`.
        {module_source("def f(list) do\n  case list do\n    [a] -> a\n    _ -> 0\n  end\nend"),
         "print(f([5]), f([1, 2]))\n", "5 0\n"},
        {module_source("def f(tuple) do\n  {a, _} = tuple\n  a\nend"), "print(f((1, 2)))\n", "1\n"},
        {module_source("def f(0), do: 0\ndef f(repr), do: repr"), "print(f(0), f(7))\n", "0 7\n"},
        {module_source("def f(str), do: to_string(str)"), "print(repr(f(3)))\n", "'3'\n"},
        // The top package of a module that the code refers to.
        {module_source("def f(os), do: {os, $os.sep}"), "print(f(1))\n", "(1, '/')\n"},
        // A function of the module called by its Python name, and a built-in called by its own.
        {module_source("def f(g), do: g(g)\ndef g(x), do: x + 1"), "print(f(4))\n", "5\n"},
        {module_source("def f(sum), do: sum([sum, 1])"), "print(f(2))\n", "3\n"},
        // A name of a pyimport that `$python` text reads, and a function of the module that it calls.
        {module_source("pyimport statistics, as: stats\ndef f(stats), do: $python(stats.mean(<%= stats %>))"),
         "print(f([1, 3]))\n", "2\n"},
        {module_source("def f do\n  helper = 10\n  $python(helper(<%= helper %>))\nend\ndef helper(x), do: x * 2"),
         "print(f())\n", "20\n"},
        // Anonymous functions: a lambda's parameter, and a lifted function's own variable.
        {module_source("def f, do: fn str -> to_string(str) end"), "print(repr(f()(5)))\n", "'5'\n"},
        {module_source("def f, do: fn {a, tuple} -> a + tuple end"), "print(f()((1, 2)))\n", "3\n"},
        // A capture that names a Python built-in, or applies one, reads it as a call would.
        {module_source("def pick(a, b, f), do: f.(a, b)\ndef f do\n  max = pick(3, 9, &max/2)\n  max\nend"),
         "print(f())\n", "9\n"},
        {module_source("def f do\n  str = \"!\"\n  conv = &to_string/1\n  conv.(str)\nend"), "print(f())\n", "!\n"},
        {module_source("def f(repr), do: {repr, &inspect/1}"), "r = f(1)\nprint(r[0], r[1](\"x\"))\n", "1 'x'\n"},
        {module_source("def f(len), do: {len, &length/1}"), "r = f(2)\nprint(r[0], r[1]([1]))\n", "2 1\n"},
        {module_source("def f(print), do: {print, &IO.puts/1}"), "r = f(3)\nr[1](r[0])\n", "3\n"},
        // What a nested function reads passes through the enclosing function: a capture keeps one name.
        {module_source("def f(str), do: fn x -> to_string(x) end"), "print(repr(f(0)(8)))\n", "'8'\n"},
        {module_source("def f(len), do: fn xs -> length(xs) + len end"), "print(f(10)([1, 2]))\n", "12\n"},
    };
    expect_runs(cases);
    // The variable's own name is the reserved prefix and its name, the same in every compilation.
    std::string text = python_of(module_source("def f(list), do: is_list(list)"));
    EXPECT_NE(text.find("def f(_pel_var_list):\n    return isinstance(_pel_var_list, list)\n"), std::string::npos)
        << text;
    // Modules that these programs cannot load: the text says what they would run.
    text = python_of(module_source("def f(shapes), do: %Shapes.Shape{size: shapes}"));
    EXPECT_NE(text.find("    return shapes.shape.Shape(size=_pel_var_shapes)\n"), std::string::npos) << text;
    text = python_of(module_source("def f(dataclasses, s), do: %Shop.Item{s | name: dataclasses}"));
    EXPECT_NE(text.find("    return dataclasses.replace(s, name=_pel_var_dataclasses)\n"), std::string::npos) << text;
    // A private function's Python name starts with "_", so a variable of its source name hides nothing;
    // nor does a variable named like a built-in that the function's code does not use, or that only a
    // runtime helper reads.
    std::string source = testing::module_source(
        "def f(helper), do: helper(helper)\ndefp helper(x), do: x + 1\ndef g(list, str), do: list + str\n"
        "def h(dict), do: for {k, v} <- dict, do: {v, k}");
    text = python_of(source);
    EXPECT_EQ(text.find("_pel_var_"), std::string::npos) << text;
    EXPECT_EQ(run_program(source, "print(f(1), g(2, 3), h({'a': 1}))\n"), "2 5 [(1, 'a')]\n");
}

TEST(HiddenNames, ModuleLevelNamesKeepTheirNames) {
    using testing::module_source;
    const RunCase cases[] = {
        // Patterns and no-match errors need the built-ins, annotations the types they name.
        {module_source("def f([x]), do: x\ndef list(x), do: x"), "print(f([3]), list(4))\n", "3 4\n"},
        {module_source("def f(0), do: 0\ndef f(n) when n > 0, do: n\n@repr 1"),
         "try:\n    f(-1)\nexcept Exception as e:\n    print(type(e).__name__, e, repr)\n",
         "PelMatchError no clause of f/1 matched (-1,) 1\n"},
        {module_source("@spec f(map()) :: integer()\ndef f(m), do: map_size(m)\ndef dict, do: 1"),
         "print(f({\"a\": 1}), dict(), f.__annotations__[\"m\"])\n", "1 1 <class 'dict'>\n"},
        // A runtime helper reads the built-ins from the module too.
        {module_source("def f(m), do: for {k, _} <- m, do: k\ndef dict(x), do: x\ndef isinstance(x), do: x"),
         "print(f({\"a\": 1}), f([(2, 3)]), dict(4), isinstance(5))\n", "['a'] [2] 4 5\n"},
        // Modules: the package that an import line binds.
        {module_source("def f(s), do: $python(<%= ~r/a/ %>.search(<%= s %>) is not None)\ndef re, do: 1"),
         "print(f(\"cat\"), f(\"dog\"), re())\n", "True False 1\n"},
        {module_source("def f, do: $os.sep\ndef os, do: 1"), "print(f(), os())\n", "/ 1\n"},
        // A variable that a constant's code binds at module level, where every function reads through it.
        {module_source("@x case [1] do\n  list -> is_list(list)\nend\n@ys for list <- [[1], 2], do: is_list(list)\n"
                       "def f(x), do: is_list(x)"),
         "print(x, ys, f([]))\n", "True [True, False] True\n"},
        // The no-match exception, and a struct class named like a Python keyword.
        {"defmodule PelMatchError do\n  defstruct v: 1\n  def f({:ok, x}), do: x\nend\n",
         "try:\n    f(1)\nexcept Exception as e:\n    print(type(e).__name__, PelMatchError(v=2))\n",
         "_pel_PelMatchError PelMatchError(v=2)\n"},
        {"defmodule Option.None do\n  defstruct r: 1\n  def make, do: %Option.None{r: 2}\n  def r(%Option.None{r: r}), "
         "do: r\nend\n",
         "print(r(make()), None__kw())\n", "2 None__kw(r=1)\n"},
        // A pyimport's name that the compiler's own imports bind too: raw text reads the pyimport, the
        // compiler's code its own module.
        {module_source("pyimport json, as: re\ndef f(s), do: {$python(<%= ~r/a/ %>.search(<%= s %>) is not None), "
                       "$python(re.dumps([1]))}"),
         "print(f(\"cat\"))\n", "(True, '[1]')\n"},
        {module_source("pyimport json, as: dataclasses\ndefstruct a: []\n"
                       "def f, do: {%M{%M{} | a: [1]}, $python(dataclasses.dumps([1]))}"),
         "print(f())\n", "(M(a=[1]), '[1]')\n"},
        {module_source("pyimport json, as: typing\n@spec f(a) :: a\ndef f(x), do: $python(typing.dumps(<%= x %>))"),
         "print(f([2]))\n", "[2]\n"},
    };
    expect_runs(cases);
    std::string text = python_of(module_source("def f, do: %Shapes.Shape{}\ndef shapes, do: 1"));
    EXPECT_NE(text.find("import shapes as _pel_mod_shapes\nimport shapes.shape\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    return _pel_mod_shapes.shape.Shape()\n"), std::string::npos) << text;
    // The alias's line comes after the compiler's own, which reaches its module through a reserved name.
    text = python_of(module_source("pyimport json, as: re\ndef f, do: ~r/a/"));
    EXPECT_NE(text.find("import re\nimport re as _pel_mod_re\nimport json as re\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    return _pel_mod_re.compile(\"a\")\n"), std::string::npos) << text;
    // A pyimport that names a module by its own last name, or no standard one, is read by the reference.
    EXPECT_EQ(run_program(module_source("pyimport collections.abc, as: abc\npyimport statistics, as: stats\n"
                                        "def f, do: {$abc.Mapping == $python(abc.Mapping), $stats.median([1, 3, 5])}"),
                          "print(f())\n"),
              "(True, 3)\n");
    // A module function of a name the code calls is what the code means.
    std::string source = testing::module_source("def f(x), do: run(x) + 1\ndef run(x), do: x * 2");
    EXPECT_EQ(run_program(source, "print(f(4))\n"), "9\n");
    // A pyimport's name is read by raw text as it stands: nothing else of the module may take it.
    const testing::ErrorCase errors[] = {
        {"pyimport statistics, as: stats\ndef stats, do: 1",
         "`stats` and `pyimport statistics, as: stats` both take the Python name stats; rename one of them",
         {3, 1}},
        {"pyimport os.path\n@os 1",
         "`@os` and `pyimport os.path` both take the Python name os; rename one of them",
         {3, 1}},
        // Nor another pyimport, for another module.
        {"pyimport os.path\npyimport json, as: os\ndef f, do: 1",
         "`pyimport os.path` and `pyimport json, as: os` both bind the Python name os to different modules; "
         "choose another name after as:",
         {3, 1}},
        // A `$` reference that starts with a pyimport's name reads it; when that name is a standard module's
        // too, and the pyimport gives it another, the reference may mean either.
        {"pyimport json, as: math\ndef f, do: $math.sqrt(16)",
         "`$math.sqrt` reads math, which `pyimport json, as: math` makes the module json, while math also names a "
         "module of Python's standard library that the reference may mean; choose another name after as:",
         {3, 17}},
    };
    testing::expect_errors(errors);
}

// What an import brings in is named only when a message needs it, each kind in its own words.
TEST(HiddenNames, ExportedNamesAsMessagesNameThem) {
    ModuleExports exports;
    exports.owner = "Shop.Util";
    using Kind = ExportedName::Kind;
    const std::pair<ExportedName, std::string> cases[] = {
        {{Kind::Function, "total", 2}, "the function total/2 of Shop.Util"},
        {{Kind::Attribute, "limit"}, "the module attribute @limit of Shop.Util"},
        {{Kind::StructClass, "Util"}, "the struct class Util of Shop.Util"},
        {{Kind::Module, "json"}, "the module json that Shop.Util imports"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(describe_export(name, exports), text);
}

}  // namespace
}  // namespace pel::codegen
