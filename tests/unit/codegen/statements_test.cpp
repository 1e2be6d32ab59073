// Statements: modes, conditionals, raise, loop restarts and the self-call queries.
#include <gtest/gtest.h>

#include "codegen/emit/statements.h"
#include "codegen/self_calls.h"
#include "codegen/state.h"
#include "program.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using namespace tree;

// A term, the mode it is emitted in, and the exact lines expected.
struct StmtCase {
    Term term;
    Mode mode;
    Lines lines;
};

Lines emit(Codegen& cg, const Term& term, Mode mode) {
    // The first reservation on a new generator is 0, so Assign results land in `_pel_tmp0`;
    // temporaries the term needs take later indices, as `_pel_tmp1` in the nested if cases.
    std::size_t index = cg.fresh_tmp("tmp");
    Lines out;
    Status status = emit_stmt(cg, term, mode, index, out);
    // The message is read only from a failed status; a success adds nothing to the output.
    EXPECT_TRUE(status.ok()) << ast::debug(term) << ": " << (status.ok() ? "" : status.error().message);
    return out;
}

TEST(Statements, ModesAndConditionals) {
    // Discard drops terms without effects (variables, member reads, literals, nil) but keeps
    // calls, operators and strings. Comparisons are used as conditions directly, and other
    // conditions go through `_pel_truthy`. An `if` without else gets an else of None in Return and
    // Assign but none in Discard, and an empty then-block becomes `pass`. In a block only the last
    // statement takes the mode, so the middle `x` vanishes. A nested `if` in an argument is
    // emitted first into `_pel_tmp1`.
    const StmtCase cases[] = {
        {v("x"), Mode::Return, {"return x"}},
        {v("x"), Mode::Assign, {"_pel_tmp0 = x"}},
        {v("x"), Mode::Discard, {}},
        {member(v("x"), "y"), Mode::Discard, {}},
        {n(1), Mode::Discard, {}},
        {nil(), Mode::Discard, {}},
        {v("café"), Mode::Discard, {}},
        {c("f", {v("x")}), Mode::Discard, {"f(x)"}},
        {c("-", {v("x")}), Mode::Discard, {"-(x)"}},
        {s("doc"), Mode::Discard, {"\"doc\""}},
        {block({}), Mode::Return, {"return None"}},
        {block({c("f", {}), v("x"), c("g", {})}), Mode::Assign, {"f()", "_pel_tmp0 = g()"}},
        {if_else(c(">", {v("a"), n(1)}), block({n(1)}), block({n(2)})),
         Mode::Return,
         {"if a > 1:", "    return 1", "else:", "    return 2"}},
        {if_(v("c"), n(1)), Mode::Return, {"if _pel_truthy(c):", "    return 1", "else:", "    return None"}},
        {if_(v("c"), n(1)), Mode::Assign, {"if _pel_truthy(c):", "    _pel_tmp0 = 1", "else:", "    _pel_tmp0 = None"}},
        {if_(c(">", {v("c"), n(0)}), block({})), Mode::Discard, {"if c > 0:", "    pass"}},
        {if_(v("c"), c("f", {})), Mode::Discard, {"if _pel_truthy(c):", "    f()"}},
        {c("if", {v("c")}), Mode::Return, {"if _pel_truthy(c):", "    return None", "else:", "    return None"}},
        {c("unless", {c("==", {v("a"), v("b")}), kw("do", n(1)), kw("else", n(2))}),
         Mode::Return,
         {"if not (a == b):", "    return 1", "else:", "    return 2"}},
        {if_(c("f", {if_(v("a"), n(1))}), n(2)),
         Mode::Discard,
         {"if _pel_truthy(a):", "    _pel_tmp1 = 1", "else:", "    _pel_tmp1 = None", "if _pel_truthy(f(_pel_tmp1)):",
          "    pass"}},
        {c("raise", {s("boom")}), Mode::Return, {"raise RuntimeError(\"boom\")"}},
        {c("raise", {}), Mode::Assign, {"raise RuntimeError(\"raise\")"}},
        {c("raise", {if_(v("c"), s("a"))}),
         Mode::Discard,
         {"if _pel_truthy(c):", "    _pel_tmp1 = \"a\"", "else:", "    _pel_tmp1 = None", "raise RuntimeError(_pel_tmp1)"}},
    };
    for (const StmtCase& c : cases) {
        // A new generator per case restarts the temp counter, so every case expects `_pel_tmp0`.
        Codegen cg("m.pel", {"M"});
        EXPECT_EQ(emit(cg, c.term, c.mode), c.lines) << ast::debug(c.term);
    }
}

TEST(Statements, LoopRestarts) {
    struct Case {
        CurrentFn fn;
        Term term;
        Lines lines;
    };
    // Without parameter names, the arguments travel as the `_pel_args` tuple, a one-element tuple
    // keeping its comma. With names, they are rebound in one parallel assignment, and with no
    // parameters the restart is a bare `continue`. The `g` case has arities 1 and 2 but no default
    // for `b`, so its one-argument call stays an ordinary return.
    const Case cases[] = {
        {{"f", {1}, std::nullopt, {}}, c("recur", {n(1)}), {"_pel_args = (1,)", "continue"}},
        {{"f", {2}, std::nullopt, {}}, c("f", {v("a"), v("b")}), {"_pel_args = (a, b)", "continue"}},
        {{"f", {0}, std::nullopt, {}}, c("f", {}), {"_pel_args = ()", "continue"}},
        {{"count", {2}, std::vector<std::string>{"n", "acc"}, {}},
         c("count", {c("-", {v("n"), n(1)}), c("+", {v("acc"), n(1)})}),
         {"n, acc = n - 1, acc + 1", "continue"}},
        {{"f", {0}, std::vector<std::string>{}, {}}, c("f", {}), {"continue"}},
        // A call that leaves out trailing parameters rebinds them to their defaults.
        {{"greet", {1, 2}, std::vector<std::string>{"name", "greeting"}, {"\"hi\""}},
         c("greet", {v("x")}),
         {"name, greeting = x, \"hi\"", "continue"}},
        {{"g", {1, 2}, std::vector<std::string>{"a", "b"}, {}}, c("g", {v("x")}), {"return g(x)"}},
        // Not a tail call: another arity, or not the function.
        {{"f", {1}, std::nullopt, {}}, c("f", {v("a"), v("b")}), {"return f(a, b)"}},
        {{"f", {1}, std::nullopt, {}}, c("g", {v("a")}), {"return g(a)"}},
        {{"f", {1}, std::nullopt, {}},
         if_else(v("c"), c("f", {v("x")}), n(0)),
         {"if _pel_truthy(c):", "    _pel_args = (x,)", "    continue", "else:", "    return 0"}},
    };
    for (const Case& c : cases) {
        Codegen cg("m.pel", {"M"});
        // Setting the current function is what turns its calls in Return mode into restarts; the
        // temp index 0 is passed directly because no case assigns.
        cg.scratch.current_fn = c.fn;
        Lines out;
        Status status = emit_stmt(cg, c.term, Mode::Return, 0, out);
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_EQ(out, c.lines) << ast::debug(c.term);
    }
}

TEST(Statements, TailSelfCallOnlyInReturnMode) {
    Codegen cg("m.pel", {"M"});
    cg.scratch.current_fn = CurrentFn{"f", {1}, std::nullopt, {}};
    // Only a Return-mode self-call restarts. The Assign result takes `_pel_tmp1` because the
    // Discard emit already reserved 0 on this generator.
    EXPECT_EQ(emit(cg, c("f", {v("x")}), Mode::Discard), (Lines{"f(x)"}));
    EXPECT_EQ(emit(cg, c("f", {v("x")}), Mode::Assign), (Lines{"_pel_tmp1 = f(x)"}));
}

TEST(Statements, Errors) {
    struct Case {
        std::optional<CurrentFn> fn;
        Term term;
        Mode mode;
        std::string message;
    };
    // The first case has no current function, so recur has nothing to restart. The second and
    // third have one and fail on the mode or on the arity (f takes 1, recur passes 2).
    const Case cases[] = {
        {std::nullopt, c("recur", {v("x")}), Mode::Return,
         "recur restarts the enclosing function and is only valid in a function tail; inside try it cannot be "
         "optimized (LDR-0014-R005, LDR-0019)"},
        {CurrentFn{"f", {1}, std::nullopt, {}}, c("recur", {v("x")}), Mode::Discard,
         "recur must be in tail position (LDR-0019-R005)"},
        {CurrentFn{"f", {1}, std::nullopt, {}}, c("recur", {v("x"), v("y")}), Mode::Return,
         "recur/2 matches no clause of this function (LDR-0019-R005)"},
        {std::nullopt, c("loop", {kw("do", n(1))}), Mode::Return,
         "loop was retired (LDR-0014-R007): write a recursive helper — `defp step(state) do body end; "
         "step(init)`; recur(x) stays, break(v) becomes the value v"},
        {std::nullopt, c("break", {n(1)}), Mode::Return,
         "break was retired with loop (LDR-0014-R007): return the value directly from your recursive helper"},
        {std::nullopt, c("if", {}), Mode::Return, "if requires a condition"},
        {std::nullopt, c("unless", {}), Mode::Return, "unless requires a condition"},
    };
    for (const Case& c : cases) {
        Codegen cg("m.pel", {"M"});
        cg.scratch.current_fn = c.fn;
        Lines out;
        Status status = emit_stmt(cg, at(c.term, 9, 4), c.mode, 0, out);
        ASSERT_FALSE(status.ok()) << ast::debug(c.term);
        EXPECT_EQ(status.error().message, c.message);
        EXPECT_EQ(status.error().span, (Span{9, 4}));
    }
}

// A function is a loop target only when some clause ends in a self-call or recur.
TEST(Statements, RecurBeforeTheLastStatement) {
    const testing::ErrorCase cases[] = {
        {"def f(x) do\n  recur(1)\n  f(x)\nend", "recur must be in tail position (LDR-0019-R005)", {3, 8}},
        {"def f(x) do\n  recur(1)\n  2\nend",
         "recur restarts the enclosing function and is only valid in a function tail; inside try it cannot be "
         "optimized (LDR-0014-R005, LDR-0019)",
         {3, 8}},
    };
    testing::expect_errors(cases);
}

// Forms that mean something only elsewhere (a module body, a clause head, a generator) are refused
// where they would become calls of names Python does not know.
TEST(Statements, FormsThatStandElsewhere) {
    const std::string attribute =
        "a module attribute read takes no arguments: `@limit` is set only by a statement "
        "of the module body";
    const std::string when =
        "`when` stands only in a clause head, after the patterns of a def, fn or case clause; "
        "a `for` or `with` generator takes no guard";
    const std::string module_level = "` belongs at module level, as a statement of the module body";
    const testing::ErrorCase cases[] = {
        {"@limit 3\ndef f(n) do\n  if n > @limit 1 do :a end\nend", attribute, {4, 10}},
        {"@limit 3\ndef f do\n  @limit 5\nend", attribute, {4, 3}},
        {"@limit 3\ndef f do\n  x = @limit do 1 end\n  x\nend", attribute, {4, 7}},
        {"def f(a) do\n  with {:ok, b} when is_integer(b) <- a do b end\nend", when, {3, 17}},
        {"def f(a), do: for x when x > 0 <- a, do: x", when, {2, 21}},
        {"def f(a) do\n  cond do\n    x when x > 1 -> a\n  end\nend", when, {4, 7}},
        {"def f(a), do: [b <- a]", "`<-` stands only as a generator of `for` or `with`", {2, 18}},
        {"def f(a) do\n  alias Shop.Item\n  a\nend", "`alias" + module_level, {3, 3}},
        {"def f(a) do\n  import Shop\n  a\nend", "`import" + module_level, {3, 3}},
        {"def f(a) do\n  require Shop\n  a\nend", "`require" + module_level, {3, 3}},
        {"def f(a) do\n  pyimport math\n  a\nend", "`pyimport" + module_level, {3, 3}},
        {"def f(a) do\n  def g(x), do: x\n  a\nend", "`def" + module_level, {3, 3}},
        {"def f(a) do\n  defp g(x), do: x\n  a\nend", "`defp" + module_level, {3, 3}},
    };
    testing::expect_errors(cases);
    // A function of the module that has one of those names is called like any other.
    std::string source = testing::module_source("def require(x), do: x + 1\ndef f(a), do: require(a)");
    // The test script prints f(1); `require(1)` runs the module's own function and gives 2.
    EXPECT_EQ(testing::run_program(source, "print(f(1))\n"), "2\n");
}

TEST(Statements, SelfCallQueries) {
    // The arity set of f: the `f(x)` calls match it, so asking with {2} instead finds none.
    const std::set<std::uint64_t> one = {1};
    Term tail_if = block({c("g", {}), if_else(v("c"), c("f", {v("x")}), n(0))});
    EXPECT_TRUE(term_has_tail_self(tail_if, "f", one));
    EXPECT_FALSE(term_has_tail_self(tail_if, "f", {2}));
    EXPECT_TRUE(term_has_tail_self(c("recur", {}), "f", one));
    EXPECT_TRUE(term_has_tail_self(c("unless", {v("c"), kw("do", n(1)), kw("else", c("f", {n(1)}))}), "f", one));
    // A case body as clauses: `__clauses__` holding `->` calls of a pattern list and a body, the
    // second clause ending in `f(n)`.
    Term clauses = c("__clauses__", {c("->", {list({n(0)}), block({n(0)})}), c("->", {list({v("n")}), block({c("f", {v("n")})})})});
    EXPECT_TRUE(term_has_tail_self(c("case", {v("x"), kw("do", clauses)}), "f", one));
    // A do that is not `__clauses__` is not searched, even when it holds a self-call.
    EXPECT_FALSE(term_has_tail_self(c("case", {v("x"), kw("do", block({c("f", {v("n")})}))}), "f", one));
    // The else clauses of `with` take the value that failed to match, in tail position; without a `<-`
    // item they never run. A block as the last statement ends where its own last statement does.
    Term gen = c("<-", {v("x"), v("y")});
    EXPECT_TRUE(term_has_tail_self(c("with", {gen, kw("do", n(1)), kw("else", clauses)}), "f", one));
    // With only `=` items no match can fail, so the else clauses never run and their self-call
    // does not count.
    EXPECT_FALSE(
        term_has_tail_self(c("with", {c("=", {v("x"), v("y")}), kw("do", n(1)), kw("else", clauses)}), "f", one));
    EXPECT_TRUE(term_has_tail_self(block({c("g", {}), block({n(0), c("f", {n(1)})})}), "f", one));
    // Not entered: try bodies and statements before the last.
    EXPECT_FALSE(term_has_tail_self(c("try", {kw("do", c("f", {n(1)}))}), "f", one));
    EXPECT_FALSE(term_has_tail_self(block({c("f", {n(1)}), n(0)}), "f", one));
    // An empty block has no last statement, so it has no tail.
    EXPECT_FALSE(term_has_tail_self(block({}), "f", one));

    // calls_self looks anywhere in the term: operands, string interpolations, method receivers and
    // map values.
    EXPECT_TRUE(calls_self(c("+", {n(1), c("f", {v("x")})}), "f", one));
    EXPECT_TRUE(calls_self(str({interp(c("f", {n(1)}))}), "f", one));
    EXPECT_TRUE(calls_self(mcall(c("f", {n(1)}), "g"), "f", one));
    EXPECT_TRUE(calls_self(map({{n(1), kw("k", c("f", {n(1)}))}}), "f", one));
    // `f()` has zero arguments, outside the arity set, and a variable named f is no call.
    EXPECT_FALSE(calls_self(c("f", {}), "f", one));
    EXPECT_FALSE(calls_self(v("f"), "f", one));
}

TEST(Statements, IndentAndLambdaParams) {
    Lines out = {"a"};
    // Each non-empty line gains four spaces, already indented ones included; empty lines stay
    // empty.
    push_indented(out, {"b", "", "    c"});
    EXPECT_EQ(out, (Lines{"a", "    b", "", "        c"}));
    // Positional names come first, then `*` and each keyword-only name defaulted to the variable
    // of that name; with neither, the result is empty.
    EXPECT_EQ(lambda_params({"a", "b"}, {}), "a, b");
    EXPECT_EQ(lambda_params({}, {"y"}), "*, y=y");
    EXPECT_EQ(lambda_params({"x"}, {"y", "z"}), "x, *, y=y, z=z");
    EXPECT_EQ(lambda_params({}, {}), "");
}

}  // namespace
}  // namespace pel::codegen
