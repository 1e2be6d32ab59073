// Pattern compilation: the Python pattern texts and guards of every pattern
// shape, their errors, and the comprehension conditions and bindings.
#include <gtest/gtest.h>

#include <cmath>

#include "codegen/emit/patterns.h"
#include "codegen/state.h"
#include "program.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

using ast::Term;

// Short builders for pattern terms. var gives no mark, so the Python name carries no __pel suffix.
Term var(std::string name) { return Term(ast::Var{std::move(name), std::nullopt}); }
Term num(std::int64_t value) { return Term(ast::Int{value}); }
Term flt(double value) { return Term(ast::Float{value}); }
// A string term is a list of parts; a single Text part makes a plain, uninterpolated literal.
Term str(std::string text) { return Term(ast::Str{{ast::Text{std::move(text)}}}); }
Term atom(std::string name) { return Term(ast::Atom{std::move(name)}); }
Term list(std::vector<Term> items) { return Term(ast::List{std::move(items)}); }
Term tuple(std::vector<Term> items) { return Term(ast::Tuple{std::move(items)}); }
Term pair(std::string key, Term value) { return Term(ast::Pair{std::move(key), std::move(value)}); }
// Builds an operator or call node at line and col, 2:5 by default, so error cases can check the
// span reported for that node.
Term call(std::string name, std::vector<Term> args, std::uint32_t line = 2, std::uint32_t col = 5) {
    return Term::call(std::move(name), std::move(args), line, col);
}
// Moves each key and value into the Map's entries in order. The compiled text and the
// duplicate-key check both follow that order.
Term map(std::vector<std::pair<Term, Term>> entries) {
    ast::Map m;
    for (auto& [k, v] : entries) m.entries.push_back({std::move(k), std::move(v)});
    return Term(std::move(m));
}

// One pattern, its expected Python case text and the guard lines compile_pattern must append, in
// order.
struct PatternCase {
    Term pattern;
    std::string text;
    std::vector<std::string> guards;
};

// A list or tuple compiles to a sequence pattern bound with as to a numbered _pel_l or _pel_t
// name, plus an isinstance guard, because a Python sequence pattern matches lists and tuples
// alike. Maps need no guard. Inner patterns take numbers first: in the nested tuple, (b, c) gets
// _pel_t0 and the outer tuple _pel_t1. A float with an exact integer value prints without .0, and
// atoms become strings.
TEST(Patterns, ShapesGiveSequencePatternsWithTypeGuards) {
    const PatternCase cases[] = {
        {list({}), "[] as _pel_l0", {"isinstance(_pel_l0, list)"}},
        {tuple({}), "() as _pel_t0", {"isinstance(_pel_t0, tuple)"}},
        {map({}), "{}", {}},
        {tuple({var("x")}), "(x,) as _pel_t0", {"isinstance(_pel_t0, tuple)"}},
        {tuple({var("x"), var("y")}), "(x, y) as _pel_t0", {"isinstance(_pel_t0, tuple)"}},
        {tuple({var("a"), tuple({var("b"), var("c")})}),
         "(a, (b, c) as _pel_t0) as _pel_t1",
         {"isinstance(_pel_t0, tuple)", "isinstance(_pel_t1, tuple)"}},
        {list({call("|", {var("h"), var("t")})}), "[h, *t] as _pel_l0", {"isinstance(_pel_l0, list)"}},
        {list({var("a"), call("|", {var("b"), var("_")})}), "[a, b, *_] as _pel_l0", {"isinstance(_pel_l0, list)"}},
        {list({pair("a", num(1)), pair("b", var("x"))}),
         "[(\"a\", 1), (\"b\", x)] as _pel_l0",
         {"isinstance(_pel_l0, list)"}},
        {call("^", {var("x")}), "_pel_pin0", {"_pel_pin0 == x"}},
        {num(42), "42", {}},
        {call("-", {num(1)}), "-1", {}},
        {flt(2.0), "2", {}},
        {flt(0.1), "0.1", {}},
        {call("-", {flt(2.5)}), "-2.5", {}},
        {flt(1e20), "100000000000000000000", {}},
        // Python compares an integer with a float exactly: where the shortest digits are not the
        // double's own value, the pattern stays a float.
        {flt(1e23), "100000000000000000000000.0", {}},
        {call("-", {flt(0x1p60)}), "-1152921504606847000.0", {}},
        {flt(0x1p53), "9007199254740992", {}},
        {Term(ast::Bool{true}), "True", {}},
        {Term(ast::Bool{false}), "False", {}},
        {Term(ast::Nil{}), "None", {}},
        {str("a\"b\n{c}"), "\"a\\\"b\\n{c}\"", {}},
        {atom("ok"), "\"ok\"", {}},
        {var("_"), "_", {}},
        {var("empty?"), "empty_p", {}},
        {Term(ast::Var{"x", 3}), "x__pel3", {}},
        {map({{num(1), var("a")}, {str("k"), var("b")}, {atom("c"), var("_")}, {call("-", {num(2)}), var("d")}}),
         "{1: a, \"k\": b, \"c\": _, -2: d}",
         {}},
        // A variable repeated in one pattern is an equality test: Python refuses a name captured twice.
        {tuple({var("x"), var("x")}), "(x, _pel_eq0) as _pel_t1", {"_pel_eq0 == x", "isinstance(_pel_t1, tuple)"}},
        {list({var("x"), call("|", {var("y"), var("x")})}),
         "[x, y, *_pel_eq0] as _pel_l1",
         {"_pel_eq0 == x", "isinstance(_pel_l1, list)"}},
    };
    std::string program;  // every pattern in one match statement, for one run of Python's compiler
    for (const PatternCase& c : cases) {
        // A fresh Codegen per case restarts temporary numbering at 0, which the expected texts
        // depend on.
        Codegen cg("m.pel", {"M"});
        Lines guards;
        // The case text comes back in the Result, and guards are appended to the Lines passed in.
        Result<std::string> text = compile_pattern(cg, c.pattern, guards);
        ASSERT_TRUE(text.ok()) << c.text << ": " << text.error().message;
        EXPECT_EQ(*text, c.text);
        EXPECT_EQ(guards, c.guards) << c.text;
        // Each compiled case becomes its own match statement on s, with its first guard after if
        // and the rest joined by and. Python's compiler then checks every pattern and guard in one
        // call, and an empty error text means all of them compiled.
        program += "match s:\n    case " + *text;
        for (std::size_t i = 0; i < guards.size(); ++i) program += (i == 0 ? " if " : " and ") + guards[i];
        program += ":\n        pass\n";
    }
    EXPECT_EQ(testing::python_compile_error(program), "");
}

// Each of these patterns must be refused with this exact message. Nodes built by call carry their
// own span, and the others report an empty span.
TEST(Patterns, Errors) {
    Term interpolated(ast::Str{{ast::Text{"a"}, ast::Interp{var("x")}}});
    struct Case {
        Term pattern;
        std::string message;
        Span span;
    };
    // An atom key and a string key with the same text collide, since both compile to the same
    // Python string. Infinite and NaN floats are refused even under a minus sign.
    const Case cases[] = {
        {interpolated, "interpolated strings are not valid patterns", {}},
        {Term(ast::PyRef{"os", false}), "module references are not valid patterns", {}},
        {Term(ast::Alias{{"Foo"}}), "module names are not valid patterns", {}},
        {pair("a", num(1)), "a keyword pair is not a valid pattern here", {}},
        {tuple({pair("a", num(1))}), "a keyword pair is not a valid pattern here", {}},
        {list({pair("a", num(1)), call("|", {var("h"), var("t")})}), "a keyword pair is not a valid pattern here", {}},
        {map({{var("k"), num(1)}}), "map pattern keys must be literals", {}},
        {map({{atom("a"), num(1)}, {str("a"), num(2)}}), "a map pattern names the key \"a\" twice", {}},
        {list({call("|", {var("h"), list({})}, 7, 4)}), "the tail of a cons pattern must be a variable or _", {7, 4}},
        {list({call("|", {var("h"), num(1)}, 7, 6)}), "the tail of a cons pattern must be a variable or _", {7, 6}},
        {call("+", {var("a"), num(1)}, 7, 9), "this expression is not a valid pattern", {7, 9}},
        {call("%struct%", {var("user"), list({})}, 7, 2), "struct patterns need a module name", {7, 2}},
        {call("%struct%", {Term(ast::Alias{{"User"}}), num(1)}, 7, 2),
         "struct patterns need field: pattern pairs",
         {7, 2}},
        {flt(INFINITY), "infinite and NaN floats are not valid patterns", {}},
        {call("-", {flt(NAN)}), "infinite and NaN floats are not valid patterns", {}},
    };
    for (const Case& c : cases) {
        Codegen cg("m.pel", {"M"});
        Lines guards;
        Result<std::string> text = compile_pattern(cg, c.pattern, guards);
        // ASSERT stops the case when a pattern wrongly compiles, before text.error() is read from
        // a success.
        ASSERT_FALSE(text.ok()) << c.message;
        EXPECT_EQ(text.error().message, c.message);
        EXPECT_EQ(text.error().span, c.span) << c.message;
    }
}

TEST(Patterns, GuardedClausesCaptureIntoTemporaries) {
    // With no names known to outlive it, every capture of a guarded clause waits in a temporary.
    Codegen cg("m.pel", {"M"});
    // Here x appears twice and y once. The second x becomes an equality temporary, and with a null
    // name set every capture goes through a _pel_v temporary.
    Term pattern = tuple({var("x"), var("x"), var("y")});
    // The fourth argument is the set of names that outlive the clause; it is null here, and so is
    // the third.
    Result<ClauseMatch> match = compile_clause(cg, std::array<TermRef, 1>{pattern}, nullptr, nullptr);
    ASSERT_TRUE(match.ok()) << match.error().message;
    // One counter runs left to right across the clause: _pel_v0, _pel_eq1 and _pel_v2, then
    // _pel_t3 for the tuple that holds them.
    EXPECT_EQ(match->patterns, (Lines{"(_pel_v0, _pel_eq1, _pel_v2) as _pel_t3"}));
    EXPECT_EQ(match->guards, (Lines{"_pel_eq1 == _pel_v0", "isinstance(_pel_t3, tuple)"}));
    // The moves assign the real names only once the case is taken, so a failed guard leaves the
    // outer x and y untouched.
    EXPECT_EQ(match->moves, (Lines{"x = _pel_v0", "y = _pel_v2"}));

    // A function clause protects only the names that outlive it.
    Codegen fn_cg("m.pel", {"M"});
    Term x = var("x");
    // Two parameters bound to the same variable x, as in a head like f(x, x).
    std::vector<TermRef> params{x, x};
    std::set<std::string> none;
    // With an empty set no name outlives the clause, so x is captured directly and only its repeat
    // becomes _pel_eq0.
    Result<ClauseMatch> plain = compile_clause(fn_cg, params, nullptr, &none);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->patterns, (Lines{"x", "_pel_eq0"}));
    EXPECT_EQ(plain->guards, (Lines{"_pel_eq0 == x"}));
    EXPECT_TRUE(plain->moves.empty());
    std::set<std::string> captured{"x"};
    // With x in the set, its capture goes to a temporary and moves afterwards. fn_cg's counter
    // already stands at 1 after _pel_eq0, so the names are _pel_v1 and _pel_eq2.
    Result<ClauseMatch> shadowing = compile_clause(fn_cg, params, nullptr, &captured);
    ASSERT_TRUE(shadowing.ok());
    EXPECT_EQ(shadowing->patterns, (Lines{"_pel_v1", "_pel_eq2"}));
    EXPECT_EQ(shadowing->moves, (Lines{"x = _pel_v1"}));

    // Without any guard nothing moves, whatever the names.
    Codegen free_cg("m.pel", {"M"});
    // A map pattern adds no type guard, so this clause is unguarded and its capture a binds
    // directly even with a null name set.
    Term simple = map({{atom("a"), var("a")}});
    Result<ClauseMatch> unguarded = compile_clause(free_cg, std::array<TermRef, 1>{simple}, nullptr, nullptr);
    ASSERT_TRUE(unguarded.ok());
    EXPECT_EQ(unguarded->patterns, (Lines{"{\"a\": a}"}));
    EXPECT_TRUE(unguarded->guards.empty());
    EXPECT_TRUE(unguarded->moves.empty());
}

// Compiles whole modules and looks for a fragment of the Python text. The fragment shows whether
// each case capture binds the real name or waits in a _pel_v temporary and a later move.
TEST(Patterns, CaseClausesMoveOnlyNamesBoundElsewhereInTheFunction) {
    struct Case {
        std::string body;
        std::string python;
    };
    const Case cases[] = {
        // Names bound by the clauses of this case alone are captured directly.
        {"def f(p) do\n  case p do\n    {:ok, v} -> v\n    {:error, v} -> v\n  end\nend",
         "        case (\"ok\", v) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            return v\n"
         "        case (\"error\", v) as _pel_t2 if isinstance(_pel_t2, tuple):\n"},
        // A parameter rebound by a clause keeps its value when the clause's guard fails.
        {"def f(x, p) do\n  case p do\n    {x, 0} -> x\n    _ -> x\n  end\nend",
         "        case (_pel_v1, 0) as _pel_t2 if isinstance(_pel_t2, tuple):\n"
         "            x = _pel_v1\n"
         "            return x\n"},
        // So does a name that an enclosing clause bound.
        {"def f(p) do\n  case p do\n    {a, b} ->\n      case b do\n        [a] when a > 1 -> a\n"
         "        _ -> a\n      end\n  end\nend",
         "        case (a, b) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            _pel_case2 = b\n"
         "            match _pel_case2:\n"
         "                case [_pel_v3] as _pel_l4 if isinstance(_pel_l4, list) and _pel_v3 > 1:\n"
         "                    a = _pel_v3\n"},
        // A name that another case's clauses bind is out of scope here.
        {"def f(p, q) do\n  x = case p do\n    {:ok, v} -> v\n    _ -> 0\n  end\n  case q do\n"
         "    {:ok, v} when v > x -> v\n    _ -> x\n  end\nend",
         "        case (\"ok\", v) as _pel_t4 if isinstance(_pel_t4, tuple) and v > x:\n"},
        // So is a name bound by `=`, or by a rescue clause, for the rest of its block.
        {"def f(p) do\n  try do\n    hd(p)\n  rescue\n    e ->\n      case p do\n        [e] when e > 0 -> e\n"
         "        _ -> e\n      end\n  end\nend",
         "            case [_pel_v2] as _pel_l3 if isinstance(_pel_l3, list) and _pel_v2 > 0:\n"},
        // At module level every capture is a module global, whichever clause is taken.
        {"@c case {1} do\n  {a} when a > 0 -> a\n  _ -> 0\nend\ndef f(), do: @c",
         "    case (a,) as _pel_t2 if isinstance(_pel_t2, tuple) and a > 0:\n"
         "        _pel_tmp0 = a\n"},
        // A failed `=` raises: its captures need no protection.
        {"def f(p) do\n  a = 1\n  {a, b} = p\n  a + b\nend",
         "    _pel_val0 = p\n"
         "    match _pel_val0:\n"
         "        case (a, b) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            pass\n"},
        // A pin's guard follows the guards of the parameters before it and precedes the `when` guard.
        {"def f(x, p) do\n  g = fn [a], ^x when a > 0 -> a end\n  g.(p, x)\nend",
         "            case ([a] as _pel_l0, _pel_pin1,) if isinstance(_pel_l0, list) and _pel_pin1 == x and a > 0:\n"},
        // `=`: a variable takes the value directly, `_` a temporary, any other pattern a one-arm match.
        {"def f(v) do\n  {a, b} = v\n  _ = v\n  c = v\n  {a, b, c}\nend",
         "    _pel_val0 = v\n"
         "    match _pel_val0:\n"
         "        case (a, b) as _pel_t1 if isinstance(_pel_t1, tuple):\n"
         "            pass\n"
         "        case _:\n"
         "            raise PelMatchError(\"no match of right-hand side value: \" + repr(_pel_val0))\n"
         "    _pel_tmp2 = v\n"
         "    c = v\n"},
    };
    // module_source wraps each body in module M. The error must be empty before the text is
    // searched.
    for (const Case& c : cases) {
        testing::Compiled compiled = testing::compile_source(testing::module_source(c.body));
        ASSERT_EQ(compiled.error, "") << c.body;
        // A fragment search ties each case to the lines it is about, and the full output is
        // printed on failure.
        EXPECT_NE(compiled.python.find(c.python), std::string::npos) << c.body << "\n--- got:\n" << compiled.python;
    }
}

// comp_pattern flattens a pattern into index-based tests on the named element and a list of
// name-to-subscript bindings, for the conditions of a comprehension generator.
TEST(ComprehensionPatterns, ConditionsAndBindings) {
    Codegen cg("m.pel", {"M"});
    Lines conditions;
    std::vector<std::pair<std::string, std::string>> bindings;
    // The outer tuple holds _ and a list of eight items. Each literal in the list gives one test
    // at its index, using == for values and is for nil and true, and _ gives none.
    Term pattern = tuple({var("_"), list({num(1), call("-", {num(2)}), atom("a"), str("s"), Term(ast::Nil{}),
                                          Term(ast::Bool{true}), var("x"), var("_skip")})});
    // comp_pattern returns only a Status; the conditions and bindings are filled through the last
    // two arguments.
    ASSERT_TRUE(comp_pattern(cg, pattern, "_pel_for0", conditions, bindings).ok());
    // Each sequence adds one combined type-and-length test ahead of the tests on its elements,
    // outer before inner.
    EXPECT_EQ(conditions, (Lines{"isinstance(_pel_for0, tuple) and len(_pel_for0) == 2",
                                 "isinstance(_pel_for0[1], list) and len(_pel_for0[1]) == 8", "_pel_for0[1][0] == 1",
                                 "_pel_for0[1][1] == -2", "_pel_for0[1][2] == \"a\"", "_pel_for0[1][3] == \"s\"",
                                 "_pel_for0[1][4] is None", "_pel_for0[1][5] is True"}));
    // `_` binds nothing; `_skip` binds, as in a function head.
    EXPECT_EQ(bindings, (std::vector<std::pair<std::string, std::string>>{{"x", "_pel_for0[1][6]"},
                                                                          {"_skip", "_pel_for0[1][7]"}}));

    struct Case {
        Term pattern;
        std::string message;
        Span span;
    };
    // Shapes the generator does not handle share one message, and the bracketed code is part of
    // the exact text checked.
    const std::string unsupported = "this pattern is not supported in a comprehension generator (LDR-0020-R002)";
    // Floats, maps, pins and cons patterns are refused. A span is reported only where the node was
    // built by call with a position.
    const Case errors[] = {
        {Term(ast::Str{{ast::Interp{var("x")}}}),
         "interpolated strings are not comprehension patterns (LDR-0020-R002)",
         {}},
        {flt(1.5), unsupported, {}},
        {map({}), unsupported, {}},
        {call("^", {var("x")}, 3, 8), unsupported, {3, 8}},
        {list({call("|", {var("h"), var("t")}, 3, 9)}), unsupported, {3, 9}},
    };
    for (const Case& c : errors) {
        Lines conds;
        std::vector<std::pair<std::string, std::string>> binds;
        // Only the error matters here, so the element name v is arbitrary.
        Status status = comp_pattern(cg, c.pattern, "v", conds, binds);
        ASSERT_FALSE(status.ok()) << c.message;
        EXPECT_EQ(status.error().message, c.message);
        EXPECT_EQ(status.error().span, c.span);
    }
}

// Runs one module through Python and checks what each function returns. The module covers every
// pattern shape, pins, repeated variables, guards that fail after a capture, and a failed `=`.
TEST(PatternPrograms, ShapesPinsAndFailedClauses) {
    std::string source = R"pel(defmodule M do
  defstruct name: nil, age: 0

  def shape({a, b}), do: {:tuple, a, b}
  def shape([a, b]), do: {:list, a, b}
  def shape([k: v]), do: {:kw, v}
  def shape([h | t]), do: {:cons, h, t}
  def shape(%M{name: n}), do: {:struct, n}
  def shape(%{"a" => x, b: y}), do: {:map, x, y}
  def shape(-1), do: :minus_one
  def shape(-2.5), do: :minus_float
  def shape(_), do: :other

  def pinned(x, y) do
    case y do
      {^x, z} -> {:same, z}
      _ -> :different
    end
  end

  def rebind_pin(x) do
    case {1, 2} do
      {x, ^x} -> {:matched, x}
      _ -> {:kept, x}
    end
  end

  def leak() do
    a = 10
    case [1, 2] do
      {a, b} -> {a, b}
      _ -> a
    end
  end

  def guard_leak(v) do
    a = 10
    case v do
      {a, b} when b > 5 -> a
      _ -> a
    end
  end

  def nested(p) do
    case p do
      {a, b} ->
        case b do
          [a] when a > 100 -> a
          _ -> a
        end
      _ -> 0
    end
  end

  def rebind_param(x, p) do
    case p do
      {x, 0} -> {:hit, x}
      _ -> x
    end
  end

  def eq({x, x}), do: :eq
  def eq(_), do: :ne

  # A pinned name that only the pattern itself binds is compared with that capture.
  def pin_own(x, ^x), do: :same
  def pin_own(_, _), do: :diff

  def pin_own_case(v) do
    case v do
      {y, ^y} when y > 0 -> :pair
      _ -> :no
    end
  end

  def matcher(v) do
    {a, [b | _]} = v
    a + b
  end
end
)pel";
    // The script follows the module text in the same Python run and calls the compiled functions
    // directly. M(name=...) builds the struct, and PelMatchError is what a failed `=` raises.
    std::string script = R"pel(
print(shape((1, 2)), shape([1, 2]), shape([("k", 9)]), shape([1, 2, 3]))
print(shape(M(name="n")), shape({"a": 1, "b": 2}), shape(-1), shape(-2.5), shape(7), shape((1, 2, 3)))
print(pinned(1, (1, 5)), pinned(1, (2, 5)))
print(rebind_pin(2), rebind_pin(3))
print(leak(), guard_leak((1, 2)), guard_leak((1, 9)))
print(nested((5, [3])), nested((5, [300])), rebind_param(7, [1, 0]), rebind_param(7, (1, 0)))
print(eq((1, 1)), eq((1, 2)), eq([1, 1]))
print(pin_own(1, 1), pin_own(1, 2), pin_own_case((2, 2)), pin_own_case((2, 3)), pin_own_case((-1, -1)))
print(matcher((1, [2, 3])))
try:
    matcher((1, 2))
except PelMatchError as e:
    print(e)
)pel";
    // leak() gives 10 because [1, 2] fails the tuple pattern, and guard_leak((1, 2)) gives 10
    // because b > 5 fails and a keeps its value. rebind_pin(2) matches since ^x reads the
    // parameter 2 while the first x captures 1. nested((5, [3])) falls to _ and returns the outer
    // a, 5. rebind_param(7, [1, 0]) returns 7 because a list fails the tuple pattern. eq([1, 1])
    // gives ne for the same reason.
    EXPECT_EQ(testing::run_program(source, script),
              "('tuple', 1, 2) ('list', 1, 2) ('kw', 9) ('cons', 1, [2, 3])\n"
              "('struct', 'n') ('map', 1, 2) minus_one minus_float other other\n"
              "('same', 5) different\n"
              "('matched', 1) ('kept', 3)\n"
              "10 10 1\n"
              "5 300 7 ('hit', 1)\n"
              "eq ne ne\n"
              "same diff pair no no\n"
              "3\n"
              "no match of right-hand side value: (1, 2)\n");
}

}  // namespace
}  // namespace pel::codegen
