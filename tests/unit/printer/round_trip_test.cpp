// Printed text parses back to the tree it was printed from: over sources
// chosen for the parentheses they need, and over random trees of every
// operator, prefix, pair, attribute, collection and block form.
#include "round_trip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser/parser.h"
#include "printer/printer.h"

namespace pel::printer {
namespace {

using namespace ast;

// Each source is parsed and printed, and its first printed line must match `printed`, which shows
// the parentheses the printer keeps or drops. fuzz::round_trip_failure must also report nothing
// for the tree. For example, `a ++ (b ++ c)` loses its parentheses because `++` groups right,
// while `(a ++ b) ++ c` keeps them.
TEST(RoundTrip, ParenthesesThatTheGroupingNeeds) {
    struct Case {
        std::string source;
        // Only the text up to the first newline is compared, so a multi-line block form is checked
        // by its head alone, e.g. `case x do`.
        std::string printed;  // the first line of the printed text
    };
    for (const Case& c : std::vector<Case>{
             // Each operator groups to one side; the other side keeps its parentheses.
             {"1 - (2 - 3)", "1 - (2 - 3)"},
             {"8 / (4 / 2)", "8 / (4 / 2)"},
             {"a * (b // c)", "a * (b // c)"},
             {"(a ++ b) ++ c", "(a ++ b) ++ c"},
             {"a ++ (b ++ c)", "a ++ b ++ c"},
             {"(a <> b) <> c", "(a <> b) <> c"},
             {"(x = y) = z", "(x = y) = z"},
             {"(a :: b) :: c", "(a :: b) :: c"},
             {"a | (b | c)", "a | (b | c)"},
             {"(a | b) | c", "a | b | c"},
             {"(a = b) | c", "(a = b) | c"},
             {"a = (b | c)", "a = b | c"},
             {"(a :: b) | c", "(a :: b) | c"},
             {"(a \\\\ b) \\\\ c", "a \\\\ b \\\\ c"},
             {"a \\\\ (b \\\\ c)", "a \\\\ (b \\\\ c)"},
             {"(a when b) when c", "(a when b) when c"},
             {"a < (b < c)", "a < (b < c)"},
             {"(a == b) != c", "a == b != c"},
             {"a == (b != c)", "a == (b != c)"},
             {"a and (b and c)", "a and (b and c)"},
             {"a or (b or c)", "a or (b or c)"},
             {"(a or b) and c", "(a or b) and c"},
             {"a in (b in c)", "a in (b in c)"},
             {"(a in b) == c", "a in b == c"},
             {"not a in b", "not a in b"},
             {"not (a in b)", "not (a in b)"},
             {"(1..2)..3", "1 .. 2 .. 3"},
             {"1..(2..3)", "1 .. (2 .. 3)"},
             {"(a <- b) <- c", "a <- b <- c"},
             {"a <- (b <- c)", "a <- (b <- c)"},
             {"(a + b) :: t", "(a + b) :: t"},
             {"x :: (t | u)", "x :: t | u"},
             {"(x :: t) | u", "(x :: t) | u"},
             // A capture reads everything from `+` on: an operand after it needs its own parentheses.
             {"(&x) + 1", "(&x) + 1"},
             {"a * (&b) + c", "(a * &b) + c"},
             {"&(1)", "&(1)"},
             {"- -a", "-(-a)"},
             // Postfix forms bind tighter than every prefix.
             {"(-a).b", "(-a).b"},
             {"(not a).b", "(not a).b"},
             {"(&a).(1)", "(&a).(1)"},
             {"(a + b).(1)", "(a + b).(1)"},
             {"(await t).x", "(await t).x"},
             {"await (-x)", "await (-x)"},
             {"await (%S{}.x)", "await (%S{}.x)"},
             // A keyword pair reads its value above `|`; an attribute takes the rest of the line.
             {"(a: 1) + 2", "(a: 1) + 2"},
             {"f(a: (b = 1))", "f(a: (b = 1))"},
             {"(@a 1) + 2", "(@a 1) + 2"},
             {"f((@a 1), 2)", "f((@a 1), 2)"},
             {"f(@a 1)", "f(@a 1)"},
             {"[(@a 1), 2]", "[(@a 1), 2]"},
             {"[@a 1, 2]", "[@a 1, 2]"},
             // Items of collections are read above `=`, `::` and `|`.
             {"[(x = 1)]", "[(x = 1)]"},
             {"[(a | b) | c]", "[(a | b) | c]"},
             {"[a | (b | c)]", "[a | (b | c)]"},
             {"{(a :: b), c}", "{(a :: b), c}"},
             {"%{(a = 1) => (b = 2)}", "%{(a = 1) => (b = 2)}"},
             {"%{(m = x) | a: 1}", "%{(m = x) | a: 1}"},
             {"%S{a: (b = 1)}", "%S{a: (b = 1)}"},
             {"%S{(s = t) | a: 1}", "%S{(s = t) | a: 1}"},
             {"%{:\"1a\" => 1, :\"\" => 2}", "%{:\"1a\" => 1, :\"\" => 2}"},
             // A map's first key or an update's base that is a keyword pair would read as the pairs.
             {"%{(k: 1) => 2}", "%{(k: 1) => 2}"},
             {"%{(k: 1) | a: 2}", "%{(k: 1) | a: 2}"},
             // `&2` is a variable.
             {"&(2).()", "&(2.())"},
             // Clause heads are read above `when`, guards above `<-`.
             {"case x do\n  (a = b) -> 1\nend", "case x do"},
             {"case x do\n  y when (a when b) -> 1\nend", "case x do"},
             {"case x do\n  (a when b), c -> 1\nend", "case x do"},
             // Before a `do`, a variable that would take it as a command call's.
             {"for x <- (if), do: x", "for x <- (if) do"},
         }) {
        Result<Term> tree = parser::parse_file("t.pel", c.source);
        ASSERT_TRUE(tree) << c.source << ": " << tree.error().text();
        // Unlike the random test, a tree that printed_as_source rejects fails here instead of
        // being skipped.
        ASSERT_TRUE(fuzz::printed_as_source(*tree)) << c.source;
        std::string text = print_module(*tree);
        // When the text has no newline, find returns npos and substr takes the whole text.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.printed) << c.source;
        // An empty optional means the round trip held; a set one carries the message streamed
        // below.
        std::optional<std::string> failure = fuzz::round_trip_failure(*tree);
        EXPECT_FALSE(failure) << c.source << "\n" << failure.value_or("");
    }
}

// Sigil and `$python` bodies hold escaped or unbalanced delimiters, backslashes and interpolation,
// and each must pass round_trip_failure whichever delimiter the printer picks.
TEST(RoundTrip, SigilBodiesReadBackWhateverDelimitersTheyHold) {
    for (std::string_view source : {
             "~s/a)b/", "~s[a\\]b]", "~s{a(b}", "~s/()[]{}\\/|/", "~s|)]}/\\|\"|", "~s/a\\\\/", "~s(a\\\\\\\\)",
             "~r/x\\)/", "~r/a\\/b/", "~r|(a\\|b)|", "~r/\\\\)/", "~s(#{x}\\))", "~c/#{x})/",
             "$python(len(\"\\)\"))", "$python(g(\"\\)\") + f(\"\\)\"))",
         }) {
        Result<Term> tree = parser::parse_file("t.pel", source);
        ASSERT_TRUE(tree) << source << ": " << tree.error().text();
        std::optional<std::string> failure = fuzz::round_trip_failure(*tree);
        EXPECT_FALSE(failure) << source << "\n" << failure.value_or("");
    }
}

// Heads and guards across several clauses keep exactly the parentheses their grouping needs,
// checked against the full printed text.
TEST(RoundTrip, ClauseHeadsKeepTheirParentheses) {
    Result<Term> tree =
        parser::parse_file("t.pel", "case x do\n  (a = b), (c when d), e -> 1\n  y when (a when b) -> 2\nend");
    ASSERT_TRUE(tree) << tree.error().text();
    EXPECT_EQ(print_module(*tree),
              "case x do\n  (a = b), (c when d), e ->\n    1\n  y when (a when b) ->\n    2\nend\n");
}

// Trees of the shapes the parser builds, from a fixed seed.
struct TreeMaker {
    // With a fixed seed, every run builds the same trees, so a failing tree comes back on the next
    // run.
    std::mt19937 random{20240529};

    // Returns a uniform index in [0, n - 1]. n must be at least 1, since with n = 0 the upper
    // bound wraps to the largest size_t.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

    // Terms for depth zero, chosen with equal odds among eight values; only 7 reaches the Float
    // default. The variables `&1`, `await` and `if` and the atom `a b` are included among them.
    Term leaf() {
        switch (pick(8)) {
        // One of the single-letter names a, b or c.
        case 0: return Var{std::string(1, static_cast<char>('a' + pick(3))), std::nullopt};
        case 1: return Int{static_cast<std::int64_t>(pick(10))};
        case 2: return Atom{pick(2) ? "ok" : "a b"};
        case 3: return Str{{Text{"s"}}};
        case 4: return Var{"&1", std::nullopt};
        case 5: return Alias{{"M"}};
        case 6: return Var{pick(2) ? "await" : "if", std::nullopt};
        default: return Float{1.5};
        }
    }

    // Statements, or `->` clauses whose last pattern may carry a guard.
    Term section(int depth) {
        // Half the time this is a `__block__` of zero to two statements; otherwise it is one or
        // two clauses built below.
        if (pick(2)) return call("__block__", some(depth, 2));
        std::vector<Term> clauses;
        for (std::size_t n = 1 + pick(2); n > 0; --n) {
            std::vector<Term> patterns = some(depth, 2);
            // A guard replaces the last pattern with `when(pattern, guard)`, matching the parsed
            // shape of `n when n > 0`.
            if (!patterns.empty() && pick(2))
                patterns.back() = call("when", {std::move(patterns.back()), expr(depth - 1)});
            // Each clause is `->` of a pattern list and a one-statement body block, the shape that
            // prints as `->([x], x)`.
            clauses.push_back(call("->", {List{std::move(patterns)}, call("__block__", {expr(depth - 1)})}));
        }
        return call("__clauses__", std::move(clauses));
    }

    // A block word called with up to two arguments, sometimes an `into:` pair, then a `do:`
    // section and maybe an `else:` section. Any word can get either kind of section, so even
    // `quote` may carry clauses.
    Term block_form(int depth) {
        static const char* const forms[] = {"if", "unless", "case", "cond", "with", "for", "quote"};
        std::vector<Term> args = some(depth, 2);
        if (pick(3) == 0) args.push_back(Pair{"into", expr(depth - 1)});
        args.push_back(Pair{"do", section(depth)});
        if (pick(2)) args.push_back(Pair{"else", section(depth)});
        return call(forms[pick(std::size(forms))], std::move(args));
    }

    // All built calls share the span 1, 1.
    Term call(std::string name, std::vector<Term> args) { return Term::call(name, std::move(args), 1, 1); }

    // Zero to `most` subterms, each built one level shallower.
    std::vector<Term> some(int depth, std::size_t most) {
        std::vector<Term> items;
        for (std::size_t n = pick(most + 1); n > 0; --n) items.push_back(expr(depth - 1));
        return items;
    }

    // Depth bounds the nesting: each branch builds its parts at depth - 1, and a depth of 0 or
    // below yields a leaf. Of 14 choices, four go to binary operators, and index 13 falls to the
    // default block form.
    Term expr(int depth) {
        static const char* const binary[] = {"=",  "::", "|",  "\\\\", "when", "<-", "or", "and", "==", "!=", "<", ">",
                                             "<=", ">=", "in", "++",   "<>",   "..", "+",  "-",   "*",  "/",  "//"};
        static const char* const prefix[] = {"-", "^", "not", "await", "&"};
        if (depth <= 0) return leaf();
        switch (pick(14)) {
        case 0:
        case 1:
        case 2:
        case 3: return call(binary[pick(std::size(binary))], {expr(depth - 1), expr(depth - 1)});
        case 4: return call(prefix[pick(std::size(prefix))], {expr(depth - 1)});
        // A keyword pair with the key `k` or `do`.
        case 5: return Pair{pick(2) ? "k" : "do", expr(depth - 1)};
        case 6: return call(pick(2) ? "@a" : "f", some(depth, 2));
        case 7: {
            Term base = expr(depth - 1);
            // Half of the time this applies the base as a function, printed as `base.(args)`.
            // Otherwise it builds a field access or method call named `m`, which takes arguments
            // only when it is flagged as a call.
            if (pick(2)) return Call{Apply{std::move(base)}, some(depth, 2), Span{1, 1}};
            bool is_call = pick(2);
            return Call{Dot{std::move(base), "m", is_call}, is_call ? some(depth, 2) : std::vector<Term>{}, Span{1, 1}};
        }
        case 8: return pick(2) ? Term(List{some(depth, 3)}) : Term(Tuple{some(depth, 3)});
        case 9: {
            Map map;
            for (std::size_t n = pick(3); n > 0; --n) map.entries.push_back({expr(depth - 1), expr(depth - 1)});
            return map;
        }
        case 10: {
            // Struct, struct update and map update all carry one `k:` pair list; the two update
            // forms also take a random base expression.
            List pairs;
            pairs.items.push_back(Pair{"k", expr(depth - 1)});
            switch (pick(3)) {
            case 0: return call("%struct%", {Alias{{"S"}}, std::move(pairs)});
            case 1: return call("%struct_update%", {Alias{{"S"}}, expr(depth - 1), std::move(pairs)});
            default: return call("%map_update%", {expr(depth - 1), std::move(pairs)});
            }
        }
        // A string with one interpolation between two text pieces.
        case 11: return Str{{Text{"a "}, Interp{expr(depth - 1)}, Text{"!"}}};
        case 12: return call(pick(2) ? "~s" : "~r", {Str{{Text{pick(2) ? "a(b)c" : "x y"}}}});
        default: return block_form(depth);
        }
    }
};

// 20000 random statements, with depth cycling from 1 to 6, and every seventh replaced by a `def`
// with a `do` section. Trees that printed_as_source rejects are skipped. The final count check
// requires more than 15000 trees to have actually been round-tripped.
TEST(RoundTrip, RandomTrees) {
    TreeMaker maker;
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        // A `def` stands as a statement: block forms other than the block words are read only there.
        Term statement = maker.expr(1 + i % 6);
        // The expr on the line above is still built, and still consumes random numbers, before it
        // is replaced here.
        if (i % 7 == 0) statement = Term::call("def", {maker.expr(1), Pair{"do", maker.section(2)}}, 1, 1);
        // The statement is wrapped in a one-statement `__block__` that stands for the whole file.
        Term file = Term::call("__block__", {std::move(statement)}, 1, 1);
        if (!fuzz::printed_as_source(file)) continue;
        ++checked;
        std::optional<std::string> failure = fuzz::round_trip_failure(file);
        // The test stops at the first failure, so the report shows one failing tree.
        if (failure) {
            ADD_FAILURE() << *failure;
            return;
        }
    }
    EXPECT_GT(checked, 15000) << checked;
}

}  // namespace
}  // namespace pel::printer
