// An error raised anywhere inside a function body leaves the code generator's
// state as it was (compile_source checks `at_rest` after every compilation)
// and keeps its own message and position, whatever constructs surround it.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// Function bodies with "@@" where the failing expression goes.
const char* const kWrappers[] = {
    // case
    "  def f(x) do\n"
    "    case x do\n"
    "      y ->\n"
    "        @@\n"
    "    end\n"
    "  end",
    // guarded clause of a multi-clause function
    "  def f(x) when x > 0 do\n"
    "    @@\n"
    "  end\n"
    "  def f(x), do: x",
    // cond
    "  def f(x) do\n"
    "    cond do\n"
    "      x ->\n"
    "        @@\n"
    "      true -> 1\n"
    "    end\n"
    "  end",
    // with and its else
    "  def f(x) do\n"
    "    with {:ok, y} <- x do\n"
    "      @@\n"
    "    else\n"
    "      _ -> 0\n"
    "    end\n"
    "  end",
    "  def f(x) do\n"
    "    with {:ok, y} <- x do\n"
    "      y\n"
    "    else\n"
    "      _ ->\n"
    "        @@\n"
    "    end\n"
    "  end",
    // try and its rescue
    "  def f(x) do\n"
    "    try do\n"
    "      @@\n"
    "    rescue\n"
    "      e -> e\n"
    "    end\n"
    "  end",
    "  def f(x) do\n"
    "    try do\n"
    "      x\n"
    "    rescue\n"
    "      e ->\n"
    "        @@\n"
    "    end\n"
    "  end",
    // for
    "  def f(x) do\n"
    "    for y <- x do\n"
    "      @@\n"
    "    end\n"
    "  end",
    // an anonymous function lifted to a local def
    "  def f(x) do\n"
    "    g = fn z ->\n"
    "      a = z\n"
    "      @@\n"
    "    end\n"
    "    g\n"
    "  end",
    // operands kept in order around a rebinding, and the right operand of `and` in an async def
    "  def f(x) do\n"
    "    [g(x), (x = 2), {x, @@}]\n"
    "  end",
    "  async def f(x) do\n"
    "    x and g(@@)\n"
    "  end",
    // nested twice: a lifted fn in a case clause in a lifted fn
    "  def f(x) do\n"
    "    fn z ->\n"
    "      case z do\n"
    "        y ->\n"
    "          fn w ->\n"
    "            a = w\n"
    "            @@\n"
    "          end\n"
    "      end\n"
    "    end\n"
    "  end",
};

struct Failure {
    std::string expr;
    std::string message;
};

const Failure kFailures[] = {
    {"^a", "pin (^) is only valid inside patterns"},
    {"~ab(text)",
     "unknown sigil ~ab — functional sigils are ~w ~s ~r ~p; language-tagged text sigils use names of 3+ "
     "characters (LDR-0005-R010)"},
    {"&foo", "a capture expression must use &1-style placeholders or name/arity"},
};

// Where "@@" stands in the module whose body is `wrapper` (the body starts on line 2).
Span placeholder_span(const std::string& wrapper) {
    std::size_t at = wrapper.find("@@");
    std::size_t line_start = wrapper.rfind('\n', at);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    auto line = static_cast<std::uint32_t>(2 + std::count(wrapper.begin(), wrapper.begin() + at, '\n'));
    return Span{line, static_cast<std::uint32_t>(at - line_start + 1)};
}

TEST(State, ErrorsInsideEveryConstructKeepTheirPosition) {
    for (const std::string wrapper : kWrappers) {
        for (const Failure& failure : kFailures) {
            std::string body = wrapper;
            body.replace(body.find("@@"), 2, failure.expr);
            Compiled compiled = compile_source(testing::module_source(body));
            EXPECT_EQ(compiled.error, failure.message) << body;
            EXPECT_EQ(compiled.error_span, placeholder_span(wrapper)) << body;
        }
    }
}

}  // namespace
}  // namespace pel::codegen
