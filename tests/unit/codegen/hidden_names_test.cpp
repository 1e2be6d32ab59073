// Names that the generated code reads from the module or the built-ins, and
// local or module-level names that would take their place in Python.
#include <gtest/gtest.h>

#include "codegen/codegen.h"
#include "program.h"

namespace pel::codegen {
namespace {

using testing::run_program;

TEST(HiddenNames, LocalVariables) {
    const testing::ErrorCase cases[] = {
        // List and tuple patterns test their type with `isinstance(_, list)`; no-match errors call `repr`.
        {"def f(list) do\n  case list do\n    [a] -> a\n    _ -> 0\n  end\nend",
         "variable list in f hides the Python built-in list that its code calls; rename the variable",
         {2, 1}},
        {"def f(tuple) do\n  {a, _} = tuple\n  a\nend",
         "variable tuple in f hides the Python built-in tuple that its code calls; rename the variable",
         {2, 1}},
        {"def f(0), do: 0\ndef f(repr), do: repr",
         "variable repr in f hides the Python built-in repr that its code calls; rename the variable",
         {2, 1}},
        {"def f(str), do: to_string(str)",
         "variable str in f hides the Python built-in str that its code calls; rename the variable",
         {2, 1}},
        // The top package of a module that the code refers to.
        {"def f(shapes), do: %Shapes.Shape{size: shapes}",
         "variable shapes in f hides the Python module shapes that its code uses; rename the variable",
         {2, 1}},
        {"def f(other), do: Other.run(other)",
         "variable other in f hides the Python module other that its code uses; rename the variable",
         {2, 1}},
        {"def f(os), do: $os.getcwd(os)",
         "variable os in f hides the Python module os that its code uses; rename the variable",
         {2, 1}},
        {"def f(dataclasses, s), do: %Shop.Item{s | name: dataclasses}",
         "variable dataclasses in f hides the Python module dataclasses that its code uses; rename the variable",
         {2, 1}},
        // A function of the module called by its Python name.
        {"def f(g), do: g(g)\ndef g(x), do: x",
         "variable g in f hides the function g/1 that its code calls; rename the variable",
         {2, 1}},
        // Anonymous functions: a lambda's parameter, and a lifted function's own variable.
        {"def f, do: fn str -> to_string(str) end",
         "variable str in this anonymous fn hides the Python built-in str that its code calls; rename the variable",
         {2, 12}},
        {"def f, do: fn {a, tuple} -> a + tuple end",
         "variable tuple in this anonymous fn hides the Python built-in tuple that its code calls; rename the "
         "variable",
         {2, 12}},
        // A capture that names a Python built-in, or applies one, reads it as a call would.
        {"def pick(a, b, f), do: f.(a, b)\ndef f do\n  max = pick(3, 9, &max/2)\n  max\nend",
         "variable max in f hides the Python built-in max that its code calls; rename the variable",
         {3, 1}},
        {"def f do\n  str = \"!\"\n  conv = &to_string/1\n  conv.(str)\nend",
         "variable str in f hides the Python built-in str that its code calls; rename the variable",
         {2, 1}},
        {"def f(repr), do: {repr, &inspect/1}",
         "variable repr in f hides the Python built-in repr that its code calls; rename the variable",
         {2, 1}},
        {"def f(len), do: {len, &length/1}",
         "variable len in f hides the Python built-in len that its code calls; rename the variable",
         {2, 1}},
        {"def f(print), do: {print, &IO.puts/1}",
         "variable print in f hides the Python built-in print that its code calls; rename the variable",
         {2, 1}},
        // What a nested function reads passes through the enclosing function too.
        {"def f(str), do: fn x -> to_string(x) end",
         "variable str in f hides the Python built-in str that its code calls; rename the variable",
         {2, 1}},
    };
    testing::expect_errors(cases);
    // A private function's Python name starts with "_", so a variable of its source name hides nothing;
    // nor does a variable named like a built-in that the function's code does not use, or that only a
    // runtime helper reads.
    std::string source = testing::module_source(
        "def f(helper), do: helper(helper)\ndefp helper(x), do: x + 1\ndef g(list, str), do: list + str\n"
        "def h(dict), do: for {k, v} <- dict, do: {v, k}");
    EXPECT_EQ(run_program(source, "print(f(1), g(2, 3), h({'a': 1}))\n"), "2 5 [(1, 'a')]\n");
}

TEST(HiddenNames, ModuleLevelNames) {
    const testing::ErrorCase cases[] = {
        // Patterns and no-match errors need the built-ins, annotations the types they name.
        {"def f([x]), do: x\ndef list(x), do: x",
         "`list` takes the Python name list, which this module's code needs for the Python built-in; rename it",
         {3, 1}},
        {"def f(0), do: 0\ndef f(n), do: n\n@repr 1",
         "`@repr` takes the Python name repr, which this module's code needs for the Python built-in; rename it",
         {4, 1}},
        {"@spec f(map()) :: integer()\ndef f(m), do: map_size(m)\ndef dict, do: 1",
         "`dict` takes the Python name dict, which this module's code needs for the Python built-in; rename it",
         {4, 1}},
        // A runtime helper reads the built-ins from the module too.
        {"def f(m), do: for {k, _} <- m, do: k\ndef dict(x), do: x",
         "`dict` takes the Python name dict, which this module's code needs for the Python built-in; rename it",
         {3, 1}},
        // Modules: the package that an import line binds.
        {"def f, do: %Shapes.Shape{}\ndef shapes, do: 1",
         "`shapes` takes the Python name shapes, which this module's code needs for an imported Python module; "
         "rename it",
         {3, 1}},
        {"def f(s), do: Regex.run(~r/a/, s)\ndef re, do: 1",
         "`re` takes the Python name re, which this module's code needs for an imported Python module; rename it",
         {3, 1}},
        {"def f, do: $os.getcwd()\ndef os, do: 1",
         "`os` takes the Python name os, which this module's code needs for an imported Python module; rename it",
         {3, 1}},
    };
    testing::expect_errors(cases);
    // A module function of a name the code calls is what the code means.
    std::string source = testing::module_source("def f(x), do: run(x) + 1\ndef run(x), do: x * 2");
    EXPECT_EQ(run_program(source, "print(f(4))\n"), "9\n");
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
