#include "ast/packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "parser/parser.h"

namespace pel::ast {
namespace {

Term var(std::string name, std::optional<std::uint64_t> mark = std::nullopt) { return Var{std::move(name), mark}; }
Term num(std::int64_t n) { return Int{n}; }
Term call_at(std::string name, std::vector<Term> args, std::uint32_t line, std::uint32_t col = 1) {
    return Term::call(std::move(name), std::move(args), line, col);
}

Term round_trip(const Term& tree) {
    UnpackedTree out = unpack(pack(tree), max_tree_depth);
    EXPECT_EQ(out.too_deep, std::nullopt);
    return std::move(out.tree);
}

// Debug text tells floats apart where equality cannot (NaN, the sign of zero).
TEST(PackedTree, EveryKindOfNodeComesBackEqual) {
    const Term cases[] = {
        num(0),
        num(std::numeric_limits<std::int64_t>::min()),
        num(std::numeric_limits<std::int64_t>::max()),
        Float{-0.0},
        Float{NAN},
        Float{1e300},
        Bool{true},
        Bool{false},
        Nil{},
        Str{},
        Str{{Text{""}}},
        Str{{Text{"a\0b\xff"}, Interp{var("x")}, Text{"é"}, Interp{Term(Str{{Interp{num(1)}}})}}},
        Atom{""},
        PyRef{"os.path", true},
        PyRef{"math", false},
        var("x"),
        var("x", 0),
        var("x", std::numeric_limits<std::uint64_t>::max()),
        Alias{{"Foo", "Bar"}},
        List{},
        Tuple{{num(1), List{{num(2)}}}},
        Map{{MapEntry{Atom{"a"}, num(1)}, MapEntry{var("k"), Map{}}}},
        Pair{"do", Term(Nil{})},
        Call{Dot{var("m"), "f", false}, {}, Span{3, 4}},
        Call{Dot{Term(Alias{{"M"}}), "f", true}, {num(1)}, Span{3, 4}},
        Call{Apply{var("g")}, {num(1), num(2)}, Span{1, 1}},
        // Positions that go back up the file, far apart, and without a place.
        call_at("f", {call_at("g", {}, 90, 7), call_at("h", {}, 2, 70'000), call_at("i", {}, 0, 0)}, 4'000'000'000u),
    };
    for (const Term& tree : cases) {
        Term back = round_trip(tree);
        EXPECT_EQ(debug(back), debug(tree));
        if (debug(tree).find("NaN") == std::string::npos) {
            EXPECT_EQ(back, tree) << debug(tree);
        }
    }
}

TEST(PackedTree, ParsedFilesComeBackEqual) {
    const char* source =
        "defmodule M do\n"
        "  @doc \"\"\"\n  Sums #{:x}.\n  \"\"\"\n"
        "  def f([h | t], acc \\\\ 0) when is_list(t), do: f(t, acc + h * 1.5e3)\n"
        "  def g(%{a: a} = m, %User{u | n: 1}) do\n"
        "    case $math.fsum(a) |> round() do\n"
        "      0 -> fn x -> x.y.(1) end\n"
        "      n -> [~r/a+/, $(os.path).join(\"a\"), {:ok, m}, Foo.Bar.baz()]\n"
        "    end\n"
        "  end\n"
        "end\n";
    Result<Term> tree = parser::parse_file("t.pel", source);
    ASSERT_TRUE(tree.ok()) << tree.error().text();
    EXPECT_EQ(round_trip(*tree), *tree);
}

// A box that a move emptied reads back as nil: every node keeps the children its kind promises.
TEST(PackedTree, EmptiedBoxesComeBackAsNil) {
    Term pair = Pair{"k", num(1)};
    Box<Term> taken = std::move(pair.as<Pair>()->value);
    EXPECT_EQ(round_trip(pair), Term(Pair{"k", Term(Nil{})}));
    EXPECT_EQ(*taken, num(1));
}

TEST(PackedTree, PackingAndUnpackingFindWhereTheTreeIsTooDeepAsFindTooDeepDoes) {
    // f(a(b(1)), c(d(2))) with each call on its own line.
    Term tree = call_at("f", {call_at("a", {call_at("b", {num(1)}, 3)}, 2), call_at("c", {call_at("d", {num(2)}, 5)}, 4)}, 1);
    PackedTree packed = pack(tree);
    for (std::size_t limit = 0; limit <= 5; ++limit) {
        UnpackedTree out = unpack(packed, limit);
        EXPECT_EQ(out.too_deep, find_too_deep(tree, limit)) << limit;
        if (out.too_deep) {
            EXPECT_EQ(out.tree, Term()) << limit;
        } else {
            EXPECT_EQ(out.tree, tree) << limit;
        }
        CheckedPack checked = pack(tree, limit);
        EXPECT_EQ(checked.too_deep, find_too_deep(tree, limit)) << limit;
        if (!checked.too_deep) {
            EXPECT_EQ(checked.packed.bytes, packed.bytes) << limit;
        }
    }
    // Every kind of child counts as a level, as it does for `find_too_deep`.
    const Term children[] = {
        List{{var("x")}},
        Pair{"k", var("x")},
        Map{{MapEntry{var("k"), num(1)}}},
        Map{{MapEntry{num(1), var("v")}}},
        Str{{Text{"a"}, Interp{var("x")}}},
        Call{Dot{var("base"), "m", true}, {}, Span{7, 1}},
        Call{Apply{var("fun")}, {}, Span{8, 1}},
    };
    for (const Term& child : children) {
        Term outer = call_at("f", {child}, 6);
        for (std::size_t limit = 1; limit <= 3; ++limit) {
            EXPECT_EQ(unpack(pack(outer), limit).too_deep, find_too_deep(outer, limit)) << debug(outer);
            EXPECT_EQ(pack(outer, limit).too_deep, find_too_deep(outer, limit)) << debug(outer);
        }
    }
}

// Neither packing nor unpacking recurses: a chain far deeper than this
// thread's stack could recurse through goes both ways here.
TEST(PackedTree, ChainsOfAnyLength) {
    const std::uint32_t depth = 300'000;
    Term chain = num(0);
    for (std::uint32_t i = 1; i < depth; ++i) {
        std::vector<Term> args;  // moved in: an initializer list would copy the chain
        args.push_back(std::move(chain));
        args.push_back(Str{{Interp{num(1)}}});
        chain = call_at("+", std::move(args), i);
    }
    PackedTree packed = pack(chain);
    EXPECT_EQ(pack(chain, depth - 1).too_deep, (Span{1, 1}));
    UnpackedTree deep = unpack(packed, depth - 1);
    EXPECT_EQ(deep.too_deep, (Span{1, 1}));  // the innermost call holds the last level
    UnpackedTree whole = unpack(packed, depth + 1);
    EXPECT_EQ(whole.too_deep, std::nullopt);
    EXPECT_TRUE(whole.tree.is<Call>());
}

}  // namespace
}  // namespace pel::ast
