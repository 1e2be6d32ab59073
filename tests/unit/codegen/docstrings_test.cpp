// Docstrings: their parts and layout, doctest lines that Python's doctest
// runs, and the errors and warning of documentation text.
#include <gtest/gtest.h>

#include "program.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// Wraps a module body in the source text that testing::module_source builds, so each case below
// compiles as the contents of a module rather than as a bare fragment.
std::string module(std::string_view body) { return testing::module_source(body); }

// Each case compiles one body and only checks that the expected text appears somewhere in the
// generated Python, so a case pins down the docstring fragment it names and nothing else in the
// output.
TEST(Docstrings, PartsAndLayout) {
    struct Case {
        // Pelorin source placed inside the module: attributes followed by the def they document.
        std::string body;
        // Fragment that must occur verbatim in the output, including the indentation of the def's
        // body where a case shows it.
        std::string python;
    };
    // The cases show the layout: parameters under a "## Parameters" heading; the Deprecated line
    // before Since, with an unknown key such as team dropped; trailing whitespace and blank lines
    // trimmed while leading space stays; backslashes and triple quotes escaped so the docstring
    // cannot close early; examples without a pel> prompt kept as plain text; and @doc_trans adding
    // nothing to the docstring.
    const Case cases[] = {
        {"@doc \"Adds one.\\n\"\n@param x, \"a number\"\n@example \"    pel> inc(1)\\n    2\\n\"\n"
         "def inc(x), do: x + 1",
         "\ndef inc(x):\n"
         "    \"\"\"Adds one.\n\n## Parameters\n\n  - x: a number\n\n    >>> inc(1)\n    2\n\"\"\"\n"
         "    return x + 1\n"},
        {"@doc since: \"1.2\", deprecated: \"use g\", team: :core\ndef f(x), do: x",
         "\ndef f(x):\n    \"\"\"Deprecated: use g\n\nSince: 1.2\n\"\"\"\n"},
        {"@doc since: \"1.2\"\ndef f(x), do: x", "\ndef f(x):\n    \"\"\"Since: 1.2\"\"\"\n    return x\n"},
        {"@doc \"  Keeps leading space, drops trailing.  \\n\\n\"\ndef f(x), do: x",
         "    \"\"\"  Keeps leading space, drops trailing.\"\"\"\n"},
        {"@doc \"a\\\\b \\\"\\\"\\\" c\"\ndef f(x), do: x", "    \"\"\"a\\\\b \\\"\\\"\\\" c\"\"\"\n"},
        {"@doc \"Text.\"\n@example \"no prompt here  \\n\"\n@example \"pel>x stays\"\ndef f(x), do: x",
         "    \"\"\"Text.\n\nno prompt here\n\npel>x stays\n\"\"\"\n"},
        {"@moduledoc \"Module.\\nSecond line.\"\ndef f(x), do: x", "\"\"\"Module.\nSecond line.\n\"\"\"\n"},
        {"@doc \"Adds.\"\n@doc_trans zh_CN: \"加一\"\ndef f(x), do: x", "    \"\"\"Adds.\"\"\"\n"},
    };
    for (const Case& c : cases) {
        Compiled compiled = compile_source(module(c.body));
        // An error ends the test at this case, before its output is searched.
        ASSERT_EQ(compiled.error, "") << c.body;
        EXPECT_NE(compiled.python.find(c.python), std::string::npos) << c.body << "\n--- got:\n" << compiled.python;
    }
    // Hidden documentation has no docstring, whatever it holds.
    Compiled hidden = compile_source(module("@doc \"Text.\"\n@example \"pel> f(1)\\n1\"\n@doc false\ndef f(x), do: x"));
    ASSERT_EQ(hidden.error, "");
    // Searching for any triple quote covers both function and module docstrings, so neither the
    // earlier @doc text nor its @example may appear once a later @doc false hides them.
    EXPECT_EQ(hidden.python.find("\"\"\""), std::string::npos) << hidden.python;
}

// Four pel> lines are given: one in the moduledoc and three in function examples. attempted=4
// shows each became a line that doctest found, and failed=0 shows each expected output matched,
// including the tuple of strings that the atom :a gives.
TEST(Docstrings, DoctestsRunUnderPythonDoctest) {
    std::string source = module(R"pel(
  @moduledoc "Numbers."
  @example """
  pel> double(21)
  42
  """

  @doc "Doubles."
  @example "pel> double(2)\n4\npel> [double(1), double(-1)]\n[2, -2]"
  def double(x), do: x * 2

  @doc "Pairs."
  @example "pel> pair(:a)\n('a', 'a')"
  def pair(x), do: {x, x}
)pel");
    // Printing testmod's result makes its counts part of the program output compared below.
    std::string output = testing::run_program(source, "import doctest\nprint(doctest.testmod())\n");
    EXPECT_EQ(output, "TestResults(failed=0, attempted=4)\n");
}

TEST(Docstrings, WarningsAndErrors) {
    // Two indented pel> lines in the doc text still give a single warning, since the expected
    // vector holds one entry; the text compiles anyway.
    Compiled warned = compile_source(module("@doc \"Use it:\\n  pel> f(1)\\n  pel> f(2)\"\ndef f(x), do: x"));
    ASSERT_EQ(warned.error, "");
    EXPECT_EQ(warned.warnings,
              (std::vector<std::string>{"3:1: doc text contains a pel> line; it will not be tested — move examples "
                                        "into @example (LDR-0007-R005)"}));

    // Each case pairs a body with the message and {line, column} that expect_errors checks: an
    // incomplete call, a case expression that needs statements, and two expressions separated by a
    // semicolon.
    const testing::ErrorCase cases[] = {
        {"@example \"pel> inc(\"\ndef inc(x), do: x", "in doctest `inc(`: unexpected token Eof", {3, 1}},
        {"@example \"pel> case 1 do _ -> 2 end\"\ndef f(x), do: x",
         "doctest `case 1 do _ -> 2 end` needs statements; doctest expressions must be single simple expressions "
         "(LDR-0007-R007)",
         {3, 1}},
        {"@example \"pel> a; b\"\ndef f(x), do: x", "in doctest `a; b`: expected Eof, found Ident(\"b\")", {3, 1}},
    };
    testing::expect_errors(cases);
}

}  // namespace
}  // namespace pel::codegen
