/*
 * Unit tests for the helpers of `ast::Term`: keyword-argument lookup, plain strings, blocks,
 * equality, marked variable names, deep copies, depth limits, dropping deep trees, and the debug
 * text of every variant. The small builders `var`, `pair`, `list` and `num` construct the terms.
 * The depth tests build chains hundreds of thousands of calls deep, so dropping such trees must
 * not need the thread's whole stack, and `find_too_deep` runs inside `run_with_big_stack`.
 */
#include "ast/ast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diag/big_stack.h"

namespace pel::ast {
namespace {

// With no mark the variable is unmarked, and an unmarked `x` is unequal to a marked one.
Term var(std::string name, std::optional<std::uint64_t> mark = std::nullopt) { return Var{std::move(name), mark}; }
Term pair(std::string key, Term value) { return Pair{std::move(key), std::move(value)}; }
Term list(std::vector<Term> items) { return List{std::move(items)}; }
Term num(std::int64_t n) { return Int{n}; }

TEST(Term, KeywordArgSearchOrder) {
    // f([do: 1], do: 2) finds 2; f([do: 1, do: 3]) finds 1.
    std::vector<Term> a = {list({pair("do", num(1))}), pair("do", num(2))};
    // In `a` the trailing pair `do: 2` is found rather than the list's `do: 1`, while within one
    // list the first `do:` found is `1`.
    ASSERT_NE(Term::keyword_arg(a, "do"), nullptr);
    EXPECT_EQ(*Term::keyword_arg(a, "do"), num(2));
    std::vector<Term> b = {list({pair("do", num(1)), pair("do", num(3))})};
    EXPECT_EQ(*Term::keyword_arg(b, "do"), num(1));

    // A list without the key does not stop the search; nested terms are not entered.
    std::vector<Term> c = {pair("else", num(5)), list({num(0), pair("x", num(1))})};
    EXPECT_EQ(*Term::keyword_arg(c, "else"), num(5));
    std::vector<Term> d = {Tuple{{pair("do", num(1))}}, Term::call("g", {pair("do", num(2))}, 1, 1)};
    // Pairs inside a tuple or inside another call's arguments are not searched, and an empty
    // argument list finds nothing.
    EXPECT_EQ(Term::keyword_arg(d, "do"), nullptr);
    EXPECT_EQ(Term::keyword_arg({}, "do"), nullptr);
}

TEST(Term, PlainStrAndBlock) {
    // An empty Str is the plain string "", Text parts are joined, and any Interp or any non-Str
    // term gives nullopt.
    EXPECT_EQ(Term::as_plain_str(Str{}), "");
    EXPECT_EQ(Term::as_plain_str(Str{{Text{"ab"}, Text{"c"}}}), "abc");
    EXPECT_EQ(Term::as_plain_str(Str{{Text{"a"}, Interp{var("x")}}}), std::nullopt);
    EXPECT_EQ(Term::as_plain_str(Atom{"a"}), std::nullopt);

    // A `__block__` call yields its arguments, even none; any other term is a block of just
    // itself.
    EXPECT_TRUE(Term::as_block(Term::call("__block__", {}, 1, 1)).empty());
    std::vector<Term> two = Term::as_block(Term::call("__block__", {num(1), num(2)}, 1, 1));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], num(2));
    std::vector<Term> one = Term::as_block(num(7));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], num(7));
    // A Dot callee named `__block__` is not a block, so the call comes back as a block of one.
    Term dot = Call{Dot{var("m"), "__block__", true}, {}, Span{1, 1}};
    EXPECT_EQ(Term::as_block(dot).size(), 1u);
}

TEST(Term, Equality) {
    EXPECT_EQ(var("x"), var("x"));
    // The hygiene mark takes part in equality.
    EXPECT_NE(var("x", 1), var("x"));
    EXPECT_EQ(var("x", 1), var("x", 1));
    // Floats compare as doubles, so NaN is unequal to itself while 0.0 equals -0.0.
    EXPECT_NE(Term(Float{NAN}), Term(Float{NAN}));
    EXPECT_EQ(Term(Float{0.0}), Term(Float{-0.0}));
    // The span takes part in Call equality: only the column differs here.
    EXPECT_NE(Term::call("f", {num(1)}, 1, 2), Term::call("f", {num(1)}, 1, 3));
    EXPECT_EQ(Term::call("f", {num(1)}, 1, 2), Term::call("f", {num(1)}, 1, 2));
    EXPECT_NE(Term(Map{}), Term(List{}));
    Term m1 = Map{{MapEntry{Atom{"a"}, num(1)}, MapEntry{Atom{"b"}, num(2)}}};
    Term m2 = Map{{MapEntry{Atom{"b"}, num(2)}, MapEntry{Atom{"a"}, num(1)}}};
    // Map entries compare in order, so the same entries in another order are unequal.
    EXPECT_NE(m1, m2);
    EXPECT_NE(Term(PyRef{"os", true}), Term(PyRef{"os", false}));
}

TEST(Term, MarkedNameText) {
    struct Case {
        std::string_view name;
        std::uint64_t mark;
        std::string_view text;
    };
    // The marked form appends `__pel` and the decimal mark but keeps a trailing `?` or `!` last,
    // so `ok?` with mark 12 becomes `ok__pel12?`; a name already marked is marked again.
    const Case cases[] = {
        {"x", 3, "x__pel3"},
        {"ok?", 12, "ok__pel12?"},
        {"save!", 0, "save__pel0!"},
        {"a__pel5", 3, "a__pel5__pel3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marked_name_text(c.name, c.mark), c.text);
        std::optional<Var> back = var_from_marked_text(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(Term(*back), var(std::string(c.name), c.mark)) << c.text;
    }
    // Only what marked_name_text writes.
    for (std::string_view plain : {"x", "x__pel", "__pel3", "x__pel03", "x__pel3a", "x__pel-3", "x__pel+3",
                                   "x__pel99999999999999999999", "x?__pel3"}) {
        // Rejected: a missing name or digits, a leading zero, a non-digit after the digits, a
        // sign, a number beyond uint64, and a `?` before the marker.
        EXPECT_EQ(var_from_marked_text(plain), std::nullopt) << plain;
    }
}

TEST(Term, CopiesAreDeep) {
    Term original = Term::call("f", {list({num(1)})}, 1, 1);
    Term copy = original;
    // The copy's inner list grows while the original's stays at one item, so copying shares no
    // children.
    std::get<List>(copy.as<Call>()->args[0].node).items.push_back(num(2));
    EXPECT_EQ(std::get<List>(original.as<Call>()->args[0].node).items.size(), 1u);
}

// Every call gets column 1, so the line alone tells which call a reported span belongs to.
Term call_at(std::string name, std::vector<Term> args, std::uint32_t line) {
    return Term::call(std::move(name), std::move(args), line, 1);
}

TEST(Term, FindTooDeepPointsAtTheFirstPlaceInTextOrder) {
    // f(a(b(1)), c(d(2))) with each call on its own line.
    Term tree = call_at("f", {call_at("a", {call_at("b", {num(1)}, 3)}, 2), call_at("c", {call_at("d", {num(2)}, 5)}, 4)}, 1);
    EXPECT_EQ(find_too_deep(tree, 4), std::nullopt);
    EXPECT_EQ(find_too_deep(tree, 3), (Span{3, 1}));  // the literal under b, reported at b
    EXPECT_EQ(find_too_deep(tree, 2), (Span{3, 1}));
    EXPECT_EQ(find_too_deep(tree, 1), (Span{2, 1}));
    // At limit 0 even a bare literal is too deep, and with no call around it the span is empty.
    EXPECT_EQ(find_too_deep(num(1), 0), (Span{}));  // nothing around it has a position

    // Every kind of child counts as a level: a list, a pair, a map key and value, an
    // interpolation, a dotted base and an applied function.
    Term member = Call{Dot{var("base"), "m", true}, {}, Span{7, 1}};
    Term applied = Call{Apply{var("fun")}, {}, Span{8, 1}};
    const Term children[] = {
        list({var("x")}),
        pair("k", var("x")),
        Map{{MapEntry{var("k"), num(1)}}},
        Map{{MapEntry{num(1), var("v")}}},
        Str{{Text{"a"}, Interp{var("x")}}},
        member,
        applied,
    };
    for (const Term& child : children) {
        // Each outer tree has three levels (f, the child, the var or literal inside it), so it
        // passes at limit 3 and fails at limit 2.
        Term outer = call_at("f", {child}, 6);
        EXPECT_EQ(find_too_deep(outer, 3), std::nullopt) << debug(outer);
        EXPECT_TRUE(find_too_deep(outer, 2).has_value()) << debug(outer);
    }
    // At limit 1 the var base is too deep and is reported at the member call's own span.
    EXPECT_EQ(find_too_deep(member, 1), (Span{7, 1}));
}

// Dropping a tree recurses only a bounded depth: a chain far deeper than the test
// thread's ordinary stack could recurse through is dropped here, on it.
TEST(Term, DeepTreesAreDroppedWithoutRecursion) {
    Term chain = num(0);
    for (int i = 0; i < 300'000; ++i) {
        std::vector<Term> args;
        args.push_back(std::move(chain));
        args.push_back(list({pair("k", Str{{Interp{num(1)}}})}));
        chain = Term::call("+", std::move(args), 1, 1);
    }
    Term moved = std::move(chain);
    // Assigning drops the 300,000-level chain; a destructor that recursed once per level would
    // overflow the test thread's stack here.
    moved = num(1);
    EXPECT_EQ(moved, num(1));
}

TEST(Term, FindTooDeepWalksChainsOfAnyLength) {
    run_with_big_stack([] {
        const std::size_t depth = 200'000;
        Term chain = num(0);
        for (std::size_t i = 1; i < depth; ++i) {
            std::vector<Term> args;  // moved in: an initializer list would copy the chain
            args.push_back(std::move(chain));
            args.push_back(num(1));
            // Call i sits on line i, so the root, made last, is on line depth - 1 at level 1, and
            // the call at level k is on line depth - k.
            chain = call_at("+", std::move(args), static_cast<std::uint32_t>(i));
        }
        // 199,999 calls plus the innermost literal make exactly `depth` levels, so a limit of
        // `depth` passes.
        EXPECT_EQ(find_too_deep(chain, depth), std::nullopt);
        // The call at level 1000 of the chain was made last but 999.
        EXPECT_EQ(find_too_deep(chain, 999), (Span{static_cast<std::uint32_t>(depth - 1000), 1}));
    });
}

TEST(Term, DebugTextOfEveryVariant) {
    struct Case {
        Term term;
        const char* text;
    };
    // Var shows its mark as None or Some(n); Call shows its callee, arguments and span.
    Case cases[] = {
        {Term::call("f", {num(1)}, 1, 2), "Call(Call { callee: Name(\"f\"), args: [Int(1)], span: Span { line: 1, col: 2 } })"},
        {Str{{Text{"a"}, Interp{var("x")}}}, "Str([Text(\"a\"), Interp(Var(\"x\", None))])"},
        {num(-5), "Int(-5)"},
        {Bool{true}, "Bool(true)"},
        {Nil{}, "Nil"},
        {Atom{"ok"}, "Atom(\"ok\")"},
        {PyRef{"os.path", true}, "PyRef(\"os.path\", true)"},
        {var("x", 3), "Var(\"x\", Some(3))"},
        {Alias{{"Foo", "Bar"}}, "Alias([\"Foo\", \"Bar\"])"},
        {list({}), "List([])"},
        {Tuple{{num(1), num(2)}}, "Tuple([Int(1), Int(2)])"},
        {Map{{MapEntry{Atom{"a"}, num(1)}}}, "Map([(Atom(\"a\"), Int(1))])"},
        {pair("do", Nil{}), "Pair(\"do\", Nil)"},
        {Call{Dot{var("m"), "f", false}, {}, Span{3, 4}},
         "Call(Call { callee: Dot { base: Var(\"m\", None), name: \"f\", is_call: false }, args: [], span: Span { line: "
         "3, col: 4 } })"},
        {Call{Apply{var("g")}, {}, Span{1, 1}},
         "Call(Call { callee: Apply(Var(\"g\", None)), args: [], span: Span { line: 1, col: 1 } })"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug(c.term), c.text);
}

TEST(Term, DebugQuotedEscapes) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* quoted;
    };
    Case cases[] = {
        {"a\tb\r\n\\\"'"s, "\"a\\tb\\r\\n\\\\\\\"'\""},
        {"nul\0!"s, "\"nul\\0!\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"e\u0301", "\"e\\u{301}\""},          // combining mark
        {"\u00e9\u4e2d", "\"\u00e9\u4e2d\""},   // printable letters stay
        {"\u00a0\u2028\u200b\ue000", "\"\\u{a0}\\u{2028}\\u{200b}\\u{e000}\""},
        {"\U000E0000", "\"\\u{e0000}\""},      // unassigned
        {"a b", "\"a b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted);
}

TEST(Term, DebugFloatForm) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Magnitudes from 1e-4 up to 1e15 print as fixed text ending in `.0` when whole, others use an
    // exponent, and the digits are the shortest that read back to the same double, as the largest
    // double and 5e-324 show.
    Case cases[] = {
        {1.0, "1.0"}, {2.0, "2.0"}, {0.1, "0.1"}, {1e-4, "0.0001"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"}, {1.5e-7, "1.5e-7"}, {0.00001, "1e-5"}, {-0.0, "-0.0"}, {0.0, "0.0"},
        {NAN, "NaN"}, {inf, "inf"}, {-inf, "-inf"}, {-2.5, "-2.5"}, {123.456, "123.456"},
        {1.7976931348623157e308, "1.7976931348623157e308"}, {5e-324, "5e-324"}, {9999999999999998.0, "9999999999999998.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_float(c.value), c.text) << c.value;
    // `debug` wraps the same float text in `Float(...)`.
    EXPECT_EQ(debug(Term(Float{1.0})), "Float(1.0)");
}

}  // namespace
}  // namespace pel::ast
