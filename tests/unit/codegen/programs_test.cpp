// Whole programs from source text: compiled, run with python3 -P, and judged
// by what they print. Also the positions and texts of errors met in bodies.
#include <gtest/gtest.h>

#include "codegen/state.h"
#include "parser/parser.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

// A local compiler under the file name prog.pel that returns the Result itself. Error texts
// therefore read prog.pel:line:col.
Result<std::string> compile_source(const std::string& source) {
    PEL_ASSIGN(ast::Term tree, parser::parse_file("prog.pel", source));
    Codegen cg("prog.pel", {});
    return cg.compile(tree);
}

struct Program {
    std::string name;
    std::string source;
    std::string output;
};

// Compiles the program, checks that Python's compiler accepts the text, runs it, and compares the
// whole output and the exit status. The generated text is printed on failure.
void expect_runs(const Program& program) {
    Result<std::string> text = compile_source(program.source);
    // ASSERT stops the test before *text is read from a failed Result.
    ASSERT_TRUE(text.ok()) << program.name << ": " << text.error().text();
    EXPECT_EQ(testing::python_compile_error(*text), "") << *text;
    testing::PyRun run = testing::run_python(*text);
    EXPECT_EQ(run.output, program.output) << program.name << "\n" << *text;
    EXPECT_EQ(run.status, 0) << program.name;
}

// div and rem truncate toward zero, unlike Python's floor operators. div(7, -2) prints -3 and
// rem(7, -2) prints 1, where Python's 7 // -2 and 7 % -2 give -4 and -1. 7 / 2 is a true division,
// 3.5.
TEST(Programs, PrecedenceAndTruncatingDivision) {
    expect_runs({"precedence", R"(defmodule Prog do
  def main() do
    IO.puts(1 + 2 * 3)
    IO.puts((1 + 2) * 3)
    IO.puts(10 - 4 - 3)
    IO.puts(10 - (4 - 3))
    IO.puts(div(-7, 2))
    IO.puts(rem(-7, 2))
    IO.puts(div(7, -2))
    IO.puts(rem(7, -2))
    IO.puts(-7 // 2)
    IO.puts(7 / 2)
    IO.puts(not nil == 5)
    IO.puts(-2 * -3)
    IO.puts(-(2 + 3) * 2)
    IO.puts(3 > 2 == true)
    IO.puts(2 in [1, 2] == true)
    IO.puts("a" <> "b" <> "c")
    IO.puts(hd([1] ++ [2]))
    IO.puts(elem({1, 2, 3}, 1 + 1))
    IO.puts(length(tl([1, 2, 3])))
  end
end
)",
                 "7\n9\n3\n9\n-3\n-1\n-3\n1\n-3\n3.5\nFalse\n6\n-10\nTrue\nTrue\nabc\n1\n3\n2\n"});
}

// Only nil and false are falsy, so 0, "", [], %{}, {}, atoms and 0.0 all take the if branch. and
// and or return one of their operands rather than a boolean: nil and 1 gives None, and 0 or 5
// gives 0.
TEST(Programs, Truthiness) {
    expect_runs({"truthiness", R"(defmodule Prog do
  def check(x) do
    if x do "t" else "f" end
  end

  def main() do
    IO.puts(check(nil) <> check(false) <> check(0) <> check("") <> check([]) <> check(%{}) <> check({}) <> check(:ok) <> check(true) <> check(0.0))
    IO.inspect(nil and 1)
    IO.inspect(0 or 5)
    IO.inspect(false or nil)
    IO.inspect(1 and 2)
    IO.inspect(not 0)
    IO.inspect(not nil)
    IO.inspect(unless [], do: 1, else: 2)
    IO.inspect(is_nil(nil) and 0)
  end
end
)",
                 "fftttttttt\nNone\n0\nNone\n2\nFalse\nTrue\n2\n0\n"});
}

// An escaped \#{ stays literal text, braces are never treated as formatting, and a map
// interpolates as Python prints a dict. Under inspect, NUL and ESC show as repr escapes.
TEST(Programs, StringsAndInterpolation) {
    expect_runs({"strings", R"(defmodule Prog do
  def main() do
    name = "Ann"
    IO.puts("tab\tquote\" back\\ brace{x} hash\#{no}")
    IO.puts("hi #{name}!")
    IO.puts("#{"nested"} and {#{1 + 2}}")
    IO.puts("map #{%{1 => 2}} empty #{%{}}")
    IO.puts("list #{inspect([1, "a"])}")
    IO.puts("bool #{1 > 0 and 2 > 1}")
    IO.puts("helper #{nil or "x"}")
    IO.inspect("nul\0esc\e")
    IO.puts("multi
line")
    IO.puts("")
  end
end
)",
                 "tab\tquote\" back\\ brace{x} hash#{no}\nhi Ann!\nnested and {3}\nmap {1: 2} empty {}\n"
                 "list [1, 'a']\nbool True\nhelper x\n'nul\\x00esc\\x1b'\nmulti\nline\n\n"});
}

// IO.inspect prints a Python repr and returns its argument, so x is 3 + 1 = 4.
TEST(Programs, InspectFormats) {
    expect_runs({"inspect", R"(defmodule Prog do
  def main() do
    IO.inspect(:ok)
    IO.inspect("s")
    IO.inspect({1, :a})
    IO.inspect([a: 1])
    IO.inspect(nil)
    IO.inspect(%{"k" => [1]})
    IO.inspect(1.5)
    IO.inspect({})
    IO.inspect({1})
    IO.inspect(-0.0)
    x = IO.inspect(3) + 1
    IO.puts(x)
    IO.puts(inspect(:ok) <> to_string(2))
  end
end
)",
                 "'ok'\n's'\n(1, 'a')\n[('a', 1)]\nNone\n{'k': [1]}\n1.5\n()\n(1,)\n-0.0\n3\n4\n'ok'2\n"});
}

// An if or case used inside a larger expression still runs only when and or or reaches it.
// noisy(1) and noisy(2) never print, while noisy(3) and noisy(4) do.
TEST(Programs, HoistingInExpressionPosition) {
    expect_runs({"hoisting", R"(defmodule Prog do
  defp noisy(v) do
    IO.puts("evaluated #{v}")
    v
  end

  def pick(n) do
    "#{n}: " <> if n > 0 do "pos" else "non-pos" end
  end

  def main() do
    IO.puts(if 1 > 0 do "yes" else "no" end)
    IO.puts(pick(1) <> " " <> pick(0))
    IO.inspect(false and (if true do noisy(1) else 2 end))
    IO.inspect(1 or (if true do noisy(2) end))
    IO.inspect(true and (if true do noisy(3) end))
    IO.inspect(nil or (if true do noisy(4) end))
    total = case 2 do
      1 -> :one
      n -> n * 10
    end
    IO.puts(total)
    IO.puts(hd([if true do 7 end, 8]))
  end
end
)",
                 "yes\n1: pos 0: non-pos\nFalse\n1\nevaluated 3\n3\nevaluated 4\n4\n20\n7\n"});
}

// Module attributes work in defstruct defaults and in bodies. A struct update keeps the fields it
// does not name, and a map update may add key b as well as change a.
TEST(Programs, StructsMapsAndConstants) {
    expect_runs({"structs", R"(defmodule Shop do
  @limit 5
  defstruct name: "item", qty: @limit, tags: []

  def main() do
    s = %Shop{name: "pen"}
    IO.inspect(s.qty)
    t = %Shop{s | qty: 2}
    IO.puts(t.qty + @limit)
    m = %{a: 1}
    IO.inspect(%{m | a: 2, b: 3})
    IO.inspect(s.tags == t.tags)
    IO.puts(s.name)
  end
end
)",
                 "5\n7\n{'a': 2, 'b': 3}\nTrue\npen\n"});
}

// Python's default recursion limit is 1000, far below 100000 nested calls. Passing shows that
// self-calls, including those in with-else branches and through recur, do not grow Python's stack.
TEST(Programs, TailCallsRunInConstantStack) {
    expect_runs({"tail calls", R"(defmodule Prog do
  def count(n, acc) do
    if n == 0 do acc else count(n - 1, acc + 1) end
  end

  def up(n), do: (with true <- n >= 0 do n else false -> up(n + 1) end)
  def back(n), do: (with true <- n <= 0 do n else _ -> recur(n - 1) end)

  def main() do
    IO.puts(count(100000, 0))
    IO.puts(up(-100000))
    IO.puts(back(100000))
  end
end
)",
                 "100000\n0\n0\n"});
}

TEST(Programs, BodyErrors) {
    struct Case {
        std::string source;
        std::string error;
    };
    const Case cases[] = {
        {"defmodule Prog do\n  def f(x), do: ^x\nend\n",
         "prog.pel:2:17: error: pin (^) is only valid inside patterns"},
        {"defmodule Prog do\n  def f(x), do: [1 | x]\nend\n",
         "prog.pel:2:20: error: cons expressions are only valid in patterns; build lists with [head] ++ tail"},
        {"defmodule Prog do\n  def f(x), do: (1 | x)\nend\n",
         "prog.pel:2:20: error: '|' outside patterns is the @spec union operator (LDR-0017-R001)"},
        {"defmodule Prog do\n  def f(x), do: IO.write(x)\nend\n",
         "prog.pel:2:19: error: IO.write is not supported (only IO.puts and IO.inspect)"},
        {"defmodule Prog do\n  def f(x), do: IO.inspect(x, x)\nend\n",
         "prog.pel:2:19: error: IO.inspect takes exactly one argument, the value to print"},
        {"defmodule Prog do\n  def f(), do: @nope\nend\n",
         "prog.pel:2:16: error: undefined module attribute @nope (LDR-0004-R011)"},
    };
    for (const Case& c : cases) {
        Result<std::string> text = compile_source(c.source);
        // ASSERT keeps text.error() from being read from a success.
        ASSERT_FALSE(text.ok()) << c.source;
        EXPECT_EQ(text.error().text(), c.error);
    }
}

}  // namespace
}  // namespace pel::codegen
