// Control forms: case, cond, with and try in every statement mode, their
// layouts, warnings and errors, and programs that run.
#include <gtest/gtest.h>

#include "program.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// Wraps a function body as a whole module through testing::module_source.
std::string module(std::string_view body) { return testing::module_source(body); }
// With the functions g/0, g/1, h/1 and cleanup/0 that the bodies call.
std::string with_helpers(std::string_view body) {
    // The doubled backslashes in the C++ literal give `\\`, the default-argument marker, so the
    // one definition of g yields both g/0 and g/1.
    return module(std::string(body) + "\ndef g(x \\\\ nil), do: x\ndef h(x), do: x\ndef cleanup, do: nil");
}

TEST(ControlForms, Layouts) {
    struct Case {
        std::string body;
        // Only a fragment of the output is expected, so a case can show just the lines it is
        // about.
        std::string python;
    };
    // A case with no catch-all ends in `case _:`, which raises PelMatchError with the repr of the
    // value. cond tests a comparison directly and wraps any other condition in `_pel_truthy`. A
    // `true` clause becomes `else:` and drops the clauses after it; a chain without one ends in an
    // else that raises. Each with generator is a match whose fail clause returns the failing
    // value, or, when there is an else section, matches it in a new case. `rescue _` catches
    // Exception.
    const Case cases[] = {
        {"def f(x) do\n  case g(x) do\n    {:ok, v} -> v\n    _ -> nil\n  end\nend",
         "def f(x):\n"
         "    _pel_case0 = g(x)\n"
         "    match _pel_case0:\n"
         "        case (\"ok\", v) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            return v\n"
         "        case _:\n"
         "            return None\n"},
        {"def f(x) do\n  case x do\n    1 -> :one\n  end\nend",
         "    match _pel_case0:\n"
         "        case 1:\n"
         "            return \"one\"\n"
         "        case _:\n"
         "            raise PelMatchError(\"no case clause matched: \" + repr(_pel_case0))\n"},
        // Discard mode: a clause whose value is a bare name has nothing to run.
        {"def f(x, y) do\n  case x do\n    1 -> y\n    _ -> g(y)\n  end\n  :done\nend",
         "    match _pel_case0:\n"
         "        case 1:\n"
         "            pass\n"
         "        case _:\n"
         "            g(y)\n"
         "    return \"done\"\n"},
        // Expression position: every branch assigns the temporary.
        {"def f(x) do\n  y = case x do\n    1 -> :a\n    _ -> :b\n  end\n  y\nend",
         "    _pel_case1 = x\n"
         "    match _pel_case1:\n"
         "        case 1:\n"
         "            _pel_tmp0 = \"a\"\n"
         "        case _:\n"
         "            _pel_tmp0 = \"b\"\n"
         "    y = _pel_tmp0\n"},
        {"def f(x) do\n  cond do\n    true -> x\n  end\nend", "def f(x):\n    return x\n"},
        {"def f(x) do\n  cond do\n    x > 1 -> :big\n    x -> :set\n    true -> :other\n    g(x) -> :never\n  end\nend",
         "def f(x):\n"
         "    if x > 1:\n"
         "        return \"big\"\n"
         "    elif _pel_truthy(x):\n"
         "        return \"set\"\n"
         "    else:\n"
         "        return \"other\"\n"},
        {"def f(x) do\n  cond do\n    x == 1 -> :one\n    false -> :no\n  end\nend",
         "    if x == 1:\n"
         "        return \"one\"\n"
         "    elif False:\n"
         "        return \"no\"\n"
         "    else:\n"
         "        raise PelMatchError(\"no cond clause was truthy\")\n"},
        // A second head element is ignored.
        {"def f(x, y) do\n  cond do\n    x, y -> 1\n  end\nend",
         "def f(x, y):\n"
         "    if _pel_truthy(x):\n"
         "        return 1\n"
         "    else:\n"
         "        raise PelMatchError(\"no cond clause was truthy\")\n"},
        // The first condition may hoist statements: they run before the chain.
        {"def f(x) do\n  cond do\n    (case x do\n      1 -> true\n      _ -> false\n    end) -> 1\n    x > 2 -> 2\n"
         "  end\nend",
         "def f(x):\n"
         "    _pel_case1 = x\n"
         "    match _pel_case1:\n"
         "        case 1:\n"
         "            _pel_tmp0 = True\n"
         "        case _:\n"
         "            _pel_tmp0 = False\n"
         "    if _pel_truthy(_pel_tmp0):\n"
         "        return 1\n"
         "    elif x > 2:\n"},
        // A hand-written clause section without clauses: no branch for an `else` to follow.
        {"def f(x) do\n  cond(do: __clauses__(g(x)))\nend",
         "def f(x):\n    raise PelMatchError(\"no cond clause was truthy\")\n"},
        {"def f(x) do\n  with {:ok, v} <- g(x) do\n    v\n  end\nend",
         "    _pel_case0 = g(x)\n"
         "    match _pel_case0:\n"
         "        case (\"ok\", v) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            return v\n"
         "        case _pel_with_fail__pel0:\n"
         "            return _pel_with_fail__pel0\n"},
        // The outer generator's case is numbered first; each generator matches the else clauses itself.
        {"def f(x) do\n  with {:ok, a} <- g(x), {:ok, b} <- g(a) do\n    b\n  else\n    :bad -> 0\n  end\nend",
         "def f(x):\n"
         "    _pel_case0 = g(x)\n"
         "    match _pel_case0:\n"
         "        case (\"ok\", a) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            _pel_case2 = g(a)\n"
         "            match _pel_case2:\n"
         "                case (\"ok\", b) as _pel_t3 if isinstance(_pel_t3, tuple):\n"
         "                    return b\n"
         "                case _pel_with_fail__pel0:\n"
         "                    _pel_case4 = _pel_with_fail__pel0\n"
         "                    match _pel_case4:\n"
         "                        case \"bad\":\n"
         "                            return 0\n"
         "                        case _:\n"
         "                            raise PelMatchError(\"no case clause matched: \" + repr(_pel_case4))\n"
         "        case _pel_with_fail__pel0:\n"
         "            _pel_case5 = _pel_with_fail__pel0\n"
         "            match _pel_case5:\n"
         "                case \"bad\":\n"
         "                    return 0\n"
         "                case _:\n"
         "                    raise PelMatchError(\"no case clause matched: \" + repr(_pel_case5))\n"},
        {"def f(x) do\n  with y = g(x) do\n    y\n  end\nend", "def f(x):\n    y = g(x)\n    return y\n"},
        // Without a generator nothing can fail to match: the else section is never used.
        {"def f(x) do\n  with y = g(x) do\n    y\n  else\n    _ -> 0\n  end\nend",
         "def f(x):\n    y = g(x)\n    return y\n"},
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    e in $builtins.ValueError -> h(e)\n    _ -> nil\n  after\n"
         "    cleanup()\n  end\nend",
         "def f(x):\n"
         "    try:\n"
         "        return g(x)\n"
         "    except builtins.ValueError as e:\n"
         "        return h(e)\n"
         "    except Exception as _:\n"
         "        return None\n"
         "    finally:\n"
         "        cleanup()\n"},
        // Python unbinds the `as` name when the handler ends: a variable bound elsewhere in the
        // function is caught under a temporary.
        {"def f(e) do\n  try do\n    g(e)\n  rescue\n    e -> h(e)\n  end\n  e\nend",
         "def f(e):\n"
         "    try:\n"
         "        g(e)\n"
         "    except Exception as _pel_exc0:\n"
         "        e = _pel_exc0\n"
         "        h(e)\n"
         "    return e\n"},
        {"def f(x) do\n  try do\n    e = g(x)\n  rescue\n    e in $builtins.KeyError -> h(e)\n  end\n  e\nend",
         "    except builtins.KeyError as _pel_exc0:\n        e = _pel_exc0\n"},
        // Names that only rescue clauses bind need no temporary, however many clauses bind them.
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    e -> h(e)\n  end\n  try do\n    g(x)\n  rescue\n"
         "    e in $builtins.KeyError -> h(e)\n    e -> e\n  end\nend",
         "def f(x):\n"
         "    try:\n"
         "        g(x)\n"
         "    except Exception as e:\n"
         "        h(e)\n"
         "    try:\n"
         "        return g(x)\n"
         "    except builtins.KeyError as e:\n"
         "        return h(e)\n"
         "    except Exception as e:\n"
         "        return e\n"},
        // Python takes a tuple of types, and refuses a list once an exception arrives.
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    e in [$builtins.KeyError, $builtins.IndexError] -> e\n"
         "    e in [$builtins.ValueError] -> e\n  end\nend",
         "    except (builtins.KeyError, builtins.IndexError) as e:\n"
         "        return e\n"
         "    except (builtins.ValueError,) as e:\n"},
        {"def f(x) do\n  try do\n    x\n  after\n    x\n  end\nend",
         "def f(x):\n    try:\n        return x\n    finally:\n        pass\n"},
        // A self-call inside try is an ordinary call: the handlers must stay in force.
        {"def f(x) do\n  try do\n    f(x)\n  after\n    g()\n  end\nend",
         "def f(x):\n    try:\n        return f(x)\n    finally:\n        g()\n"},
    };
    for (const Case& c : cases) {
        Compiled compiled = compile_source(with_helpers(c.body));
        ASSERT_EQ(compiled.error, "") << c.body;
        // On a miss, the message shows the whole compiled Python next to the case.
        EXPECT_NE(compiled.python.find(c.python), std::string::npos) << c.body << "\n--- got:\n" << compiled.python;
    }
}

TEST(ControlForms, ClausesAfterACatchAllAreCheckedButNotEmitted) {
    const std::string warning =
        "this case clause matches every value; the clauses after it can never run (LDR-0022-R003)";
    Compiled compiled =
        compile_source(module("def f(x) do\n  case x do\n    y -> y\n    _ -> :never\n    1 -> :one\n  end\nend"));
    ASSERT_EQ(compiled.error, "");
    EXPECT_EQ(compiled.warnings, (std::vector<std::string>{"4:5: " + warning}));
    EXPECT_NE(compiled.python.find("        case y:\n            return y\n"), std::string::npos) << compiled.python;
    EXPECT_EQ(compiled.python.find("never"), std::string::npos) << compiled.python;
    EXPECT_EQ(compiled.python.find("case _"), std::string::npos) << compiled.python;
    // The output that drops those clauses must still compile in Python.
    EXPECT_EQ(testing::python_compile_error(compiled.python), "");

    // An error in a clause that is never emitted is still reported.
    Compiled bad =
        compile_source(module("def f(x) do\n  case x do\n    _ -> 1\n    {a, ^(case 1 do _ -> 1 end)} -> 2\n"
                              "  end\nend"));
    EXPECT_EQ(bad.error, "pin expressions must be simple expressions");

    // A `with` generator whose pattern is a variable takes every value: its fail clause, and the
    // `else` clauses inside it, are compiled (numbering their temporaries) and warned about, not written.
    Compiled with = compile_source(with_helpers(
        "def f(x) do\n  with y <- g(x) do\n    y\n  else\n    e -> e\n  end\n  case x do\n    z -> z\n  end\nend"));
    ASSERT_EQ(with.error, "");
    EXPECT_EQ(with.warnings, (std::vector<std::string>{"3:10: " + warning}));
    // The with is in statement position, so its body y is discarded as `pass`. The case after it
    // is `_pel_case2` because `_pel_case1` went to the else section's case, which was compiled but
    // not written.
    EXPECT_NE(with.python.find("    _pel_case0 = g(x)\n"
                               "    match _pel_case0:\n"
                               "        case y:\n"
                               "            pass\n"
                               "    _pel_case2 = x\n"),
              std::string::npos)
        << with.python;
    EXPECT_EQ(with.python.find("_pel_with_fail"), std::string::npos) << with.python;

    // Catch-alls that are not: guarded, or literals Python matches by identity.
    struct Case {
        std::string clauses;
        bool fallback;
    };
    // A guarded variable and the literals nil and true keep the fallback; a bare variable or `_`
    // removes it. A single clause has nothing after it, so none of these warns.
    const Case cases[] = {
        {"y when y > 0 -> 1", true}, {"nil -> 1", true}, {"true -> 1", true}, {"x -> 1", false}, {"_ -> 1", false},
    };
    for (const Case& c : cases) {
        Compiled one = compile_source(module("def f(x) do\n  case x do\n    " + c.clauses + "\n  end\nend"));
        ASSERT_EQ(one.error, "") << c.clauses;
        // The fallback is detected by its raise message appearing anywhere in the output.
        EXPECT_EQ(one.python.find("no case clause matched") != std::string::npos, c.fallback) << c.clauses;
        EXPECT_TRUE(one.warnings.empty()) << c.clauses;
    }
}

// Python refuses a statement inside more than 20 loops, try bodies and handlers, and a line indented
// 100 levels: such a definition is an error, while the deepest one Python reads still compiles.
TEST(ControlForms, NestingPythonRefusesIsAnError) {
    struct Nest {
        std::string open;
        std::string close;
    };
    // Wraps the body x in as many copies of the opening and closing text as there are levels, and
    // adds g/0, which the nests call.
    auto nested = [](const Nest& nest, int levels) {
        std::string body = "x";
        for (int i = 0; i < levels; ++i) body = nest.open + body + nest.close;
        return "def f(x) do\n" + body + "\nend\ndef g(), do: 1";
    };
    // after nests one try body per level. both adds a handler beside each body. handler puts the
    // next level inside a handler, and handler_after inside a handler of a try that also has an
    // after. branch only indents, so it meets the 100-level indent limit rather than the block
    // limit.
    const Nest after{"try do\n", "\nafter\ng()\nend"};
    const Nest both{"try do\n", "\nrescue\ne -> g()\nafter\ng()\nend"};
    const Nest handler{"try do\ng()\nrescue\ne -> ", "\nend"};
    const Nest handler_after{"try do\ng()\nrescue\ne -> ", "\nafter\ng()\nend"};
    const Nest branch{"if x > 0 do\n", "\nelse\n0\nend"};
    const std::string blocks =
        "this definition compiles to Python with more than 20 nested loops, try bodies and handlers, which Python "
        "cannot compile; split it into smaller functions";
    const std::string indented =
        "this definition compiles to Python indented 100 levels deep, which Python cannot read; split it into "
        "smaller functions";
    struct Case {
        Nest nest;
        int deepest_read;  // levels that Python still reads
        std::string error;
    };
    // Each deepest_read is the last level count Python still reads for that nest.
    const Case cases[] = {
        {after, 20, blocks}, {both, 9, blocks}, {handler, 10, blocks}, {handler_after, 6, blocks}, {branch, 98, indented},
    };
    for (const Case& c : cases) {
        // The deepest level must pass both this compiler and Python; one level more must be
        // refused with the matching message.
        Compiled fits = compile_source(module(nested(c.nest, c.deepest_read)));
        ASSERT_EQ(fits.error, "") << c.nest.open;
        EXPECT_EQ(testing::python_compile_error(fits.python), "") << c.nest.open;
        Compiled deeper = compile_source(module(nested(c.nest, c.deepest_read + 1)));
        EXPECT_EQ(deeper.error, c.error) << c.nest.open;
        EXPECT_EQ(deeper.error_span, (Span{2, 1})) << c.nest.open;
    }
}

// Each `<-` clause of a `with` nests the rest two levels deeper: the clause count alone says when
// Python could not read the text, which is refused before it is made (making it costs the cube of the
// count), whatever the count.
TEST(ControlForms, WithTooDeepForPythonIsRefusedByItsClauseCount) {
    // Writes one `{:ok, x} <- g(x)` clause per generator, then the condition `true`, and defines
    // g/1 to return {:ok, x} so every clause matches.
    auto with_of = [](std::size_t generators) {
        std::string body = "def f(x) do\n  with ";
        for (std::size_t i = 0; i < generators; ++i) body += "{:ok, x} <- g(x),\n    ";
        return body + "true do\n    x\n  end\nend\ndef g(x), do: {:ok, x}";
    };
    // 49 clauses nest 98 levels, which Python still reads.
    Compiled deepest = compile_source(module(with_of(49)));
    ASSERT_EQ(deepest.error, "");
    EXPECT_EQ(testing::python_compile_error(deepest.python), "");
    for (std::size_t generators : {std::size_t{50}, std::size_t{200'000}}) {
        Compiled refused = compile_source(module(with_of(generators)));
        std::string count = std::to_string(generators);
        EXPECT_EQ(refused.error, "this with compiles to Python indented at least " + std::to_string(2 * generators) +
                                     " levels deep, two for each of its " + count +
                                     " `<-` clauses, which Python cannot read; split it into smaller functions");
        EXPECT_EQ(refused.error_span, (Span{3, 3})) << count;
    }
}

TEST(ControlForms, Errors) {
    const testing::ErrorCase cases[] = {
        {"def f(x) do\n  case x do\n    a, b -> a\n  end\nend", "case clauses take exactly one pattern", {4, 5}},
        {"def f(x) do\n  case x do\n    1\n  end\nend", "expected '->' clauses in this do block", {3, 3}},
        {"def f(x) do\n  case x\nend", "case requires a do block", {3, 3}},
        {"def f(x) do\n  case()\nend", "case requires a do block", {3, 7}},
        {"def f(x) do\n  case x do\n    -> 1\n  end\nend", "case clauses take exactly one pattern", {4, 5}},
        {"def f(x) do\n  case x do\n    y when (case y do _ -> true end) -> y\n  end\nend",
         "guards must be simple boolean expressions",
         {4, 13}},
        {"def f(x) do\n  cond do\n    x -> 1\n    (case x do _ -> true end) -> 2\n  end\nend",
         "cond conditions after the first must be simple expressions",
         {5, 5}},
        {"def f(x) do\n  cond do\n    x\n  end\nend", "expected '->' clauses in this do block", {3, 3}},
        {"def f(x) do\n  cond do\n    -> 1\n  end\nend", "cond clauses need a condition", {4, 5}},
        {"def f(x) do\n  with {:ok, y} <- x\nend", "with requires a do block", {3, 3}},
        // The else section becomes an inner case at the generator.
        {"def f(x) do\n  with {:ok, y} <- x do\n    y\n  else\n    0\n  end\nend",
         "expected '->' clauses in this do block",
         {3, 17}},
        {"def f(x) do\n  try(x)\nend", "try requires a do block", {3, 6}},
        {"def f(x) do\n  try do\n    x\n  end\nend", "try requires rescue and/or after (LDR-0014-R003)", {3, 3}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    1 in Foo -> x\n  end\nend",
         "rescue patterns are `e` or `e in Type` (LDR-0014-R002)",
         {6, 7}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    {:error, e} -> x\n  end\nend",
         "rescue patterns are `e` or `e in Type`, found Tuple([Atom(\"error\"), Var(\"e\", None)]) (LDR-0014-R002)",
         {6, 5}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    -> x\n  end\nend",
         "rescue patterns are `e` or `e in Type` (LDR-0014-R002)",
         {6, 5}},
        // Inside try the function cannot restart: the handlers must stay in force.
        {"def f(x) do\n  try do\n    recur(x)\n  after\n    g()\n  end\nend",
         "recur restarts the enclosing function and is only valid in a function tail; inside try it cannot be "
         "optimized (LDR-0014-R005, LDR-0019)",
         {4, 10}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    e in (case x do _ -> Foo end) -> x\n  end\nend",
         "rescue types must be simple expressions",
         {6, 7}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    x + 1\n  end\nend",
         "expected '->' clauses in this do block",
         {3, 3}},
        {"def f(x) do\n  try(do: x, rescue: __clauses__(g(x)), after: x)\nend",
         "expected '->' clauses in this do block",
         {3, 6}},
    };
    // expect_errors compiles each source and checks its message and span.
    testing::expect_errors(cases);
}

TEST(ControlForms, ProgramsRun) {
    // classify(-3) fails the guard n > 0 and falls to :other. truthy treats only nil and false as
    // falsy, so 0, "" and [] give yes. as_values(1) gives 10.0 because `/` divides to a float;
    // as_values(0) raises and the try yields :inf. quarter(6) gets {:ok, 3} from half(6), then
    // {:error, 3} from half(3), which the with returns unchanged. next_half(2) binds x = 3, and
    // half(3) fails.
    std::string source = module(R"pel(
  def classify(x) do
    case x do
      0 -> :zero
      n when is_integer(n) and n > 0 -> :pos
      {:ok, v} -> v
      _ -> :other
    end
  end

  def strict(x) do
    case x do
      1 -> :one
    end
  end

  def truthy(v) do
    cond do
      v -> :yes
      true -> :no
    end
  end

  def pick(v) do
    cond do
      v == 1 -> :one
      v == 2 -> :two
    end
  end

  def as_values(x) do
    y = case x do
      1 -> :a
      _ -> :b
    end
    z = cond do
      x > 0 -> :pos
      true -> :nonpos
    end
    {y, z, try do
      10 / x
    rescue
      _ -> :inf
    end}
  end

  def half(n) when rem(n, 2) == 0, do: {:ok, div(n, 2)}
  def half(n), do: {:error, n}

  def quarter(n) do
    with {:ok, h} <- half(n),
         q = h,
         {:ok, r} <- half(q) do
      r
    end
  end

  def quarter_else(n) do
    with {:ok, h} <- half(n),
         {:ok, r} <- half(h) do
      r
    else
      {:error, 3} -> :odd_three
    end
  end

  def next_half(n) do
    with x <- n + 1, {:ok, y} <- half(x) do
      y
    end
  end

  def ordered(b) do
    try do
      IO.puts("body")
      10 / b
    rescue
      _ ->
        IO.puts("rescue")
        :failed
    after
      IO.puts("after")
    end
  end

  def keep(flag) do
    e = :outer
    try do
      if flag do
        raise "boom"
      end
      :fine
    rescue
      e -> :caught
    end
    e
  end

  def lookup(key) do
    try do
      $operator.getitem(%{"a" => [1]}, key)
    rescue
      e in [$builtins.KeyError, $builtins.IndexError] -> {:missing, $builtins.type(e).__name__}
      e in [$builtins.TypeError] -> {:bad, $builtins.type(e).__name__}
    end
  end

  def countdown(n) do
    if n == 0 do
      :done
    else
      try do
        countdown(n - 1)
      after
        nil
      end
    end
  end
)pel");
    // The script runs after the module's Python and calls its functions directly, catching
    // PelMatchError to print the messages from strict, pick and quarter_else.
    std::string script = R"pel(
print(classify(0), classify(3), classify(-3), classify(("ok", 7)), classify("x"))
try:
    strict(2)
except PelMatchError as e:
    print(e)
print(truthy(0), truthy(""), truthy([]), truthy(None), truthy(False))
print(pick(2))
try:
    pick(3)
except PelMatchError as e:
    print(e)
print(as_values(1), as_values(0))
print(quarter(8), quarter(6), quarter(5))
print(quarter_else(8), quarter_else(6))
try:
    quarter_else(5)
except PelMatchError as e:
    print(e)
print(next_half(3), next_half(2))
print(ordered(2))
print(ordered(0))
print(keep(False), type(keep(True)).__name__)
print(countdown(5))
print(lookup("a"), lookup("b"), lookup([]))
)pel";
    // ordered prints body and after in that order, with rescue between them when dividing by 0.
    // keep(True) shows the rescue rebinding e to the raised RuntimeError in place of :outer.
    // lookup([]) raises TypeError, since a list cannot be a dict key.
    EXPECT_EQ(testing::run_program(source, script),
              "zero pos other 7 other\n"
              "no case clause matched: 2\n"
              "yes yes yes no no\n"
              "two\n"
              "no cond clause was truthy\n"
              "('a', 'pos', 10.0) ('b', 'nonpos', 'inf')\n"
              "2 ('error', 3) ('error', 5)\n"
              "2 odd_three\n"
              "no case clause matched: ('error', 5)\n"
              "2 ('error', 3)\n"
              "body\nafter\n5.0\n"
              "body\nrescue\nafter\nfailed\n"
              "outer RuntimeError\n"
              "done\n"
              "[1] ('missing', 'KeyError') ('bad', 'TypeError')\n");
}

}  // namespace
}  // namespace pel::codegen

namespace pel::codegen {
namespace {

// `raise` without an argument re-raises the exception that the rescue clause around it handles;
// a variable named raise stays a variable.
TEST(ControlForms, BareRaise) {
    struct Case {
        std::string body;
        std::string python;
    };
    // A bare raise becomes Python's bare `raise` in a handler, in forms nested in a handler, and
    // in a fn's own rescue clause. Where a value is needed, the operand before it is hoisted
    // first, so h(x) runs before the raise. A variable, parameter or fn parameter named raise is
    // renamed `raise__kw`.
    const Case layouts[] = {
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    e ->\n      h(e)\n      raise\n  end\nend",
         "    except Exception as e:\n        h(e)\n        raise\n"},
        // Where a value is needed, it re-raises before the value is read.
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    _ -> h(x) + (if x, do: raise, else: 1)\n  end\nend",
         "    except Exception as _:\n"
         "        _pel_tmp1 = h(x)\n"
         "        if _pel_truthy(x):\n"
         "            raise\n"
         "        else:\n"
         "            _pel_tmp0 = 1\n"
         "        return _pel_tmp1 + _pel_tmp0\n"},
        // Forms nested in the clause run while it handles the exception, another try's body too.
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    _ ->\n      case x do\n        0 -> raise\n        _ -> x\n"
         "      end\n  end\nend",
         "            case 0:\n                raise\n"},
        {"def f(x) do\n  try do\n    g(x)\n  rescue\n    _ ->\n      try do\n        raise\n      after\n"
         "        cleanup()\n      end\n  end\nend",
         "        try:\n            raise\n        finally:\n            cleanup()\n"},
        // A fn that handles its own exception.
        {"def f(x) do\n  fn y ->\n    try do\n      g(y)\n    rescue\n      _ -> raise\n    end\n  end\nend",
         "        except Exception as _:\n            raise\n"},
        {"def f(raise), do: raise", "def f(raise__kw):\n    return raise__kw\n"},
        {"def f(x) do\n  raise = x\n  g(raise)\nend", "    raise__kw = x\n    return g(raise__kw)\n"},
        {"def f(x), do: (fn raise -> raise end).(x)", "    return (lambda raise__kw: raise__kw)(x)\n"},
    };
    for (const Case& c : layouts) {
        Compiled compiled = compile_source(with_helpers(c.body));
        ASSERT_EQ(compiled.error, "") << c.body;
        // Each layout is checked as a fragment of the whole compiled module.
        EXPECT_NE(compiled.python.find(c.python), std::string::npos) << c.body << "\n--- got:\n" << compiled.python;
        // A bare raise is no read of a variable that nothing binds.
        for (const std::string& warning : compiled.warnings) EXPECT_EQ(warning.find("raise__kw"), std::string::npos);
    }

    const std::string outside =
        "a bare raise re-raises the rescued exception and is only valid in a rescue clause; elsewhere give it a "
        "message: raise(\"...\")";
    const std::string in_fn =
        "a bare raise inside fn cannot re-raise the rescued exception: the function may run after the rescue "
        "clause has ended";
    const testing::ErrorCase errors[] = {
        {"def f(x) do\n  g(x)\n  raise\nend", outside, {2, 1}},
        {"def f(x) do\n  try do\n    raise\n  rescue\n    _ -> x\n  end\nend", outside, {3, 3}},
        {"def f(x) do\n  try do\n    x\n  after\n    g(raise)\n  end\nend", outside, {6, 6}},
        {"@limit raise\ndef f(x), do: x", outside, {2, 1}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    _ -> fn -> raise end\n  end\nend", in_fn, {6, 10}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    _ -> fn y ->\n      g(y)\n      raise\n    end\n  end\nend",
         in_fn,
         {6, 10}},
        {"def f(x) do\n  try do\n    x\n  rescue\n    _ -> &(&1 + raise)\n  end\nend", in_fn, {6, 15}},
    };
    // expect_errors compiles each source and checks its message and span.
    testing::expect_errors(errors);
}

}  // namespace
}  // namespace pel::codegen
