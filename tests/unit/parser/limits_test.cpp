#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "diag/big_stack.h"
#include "parser/parser_state.h"
#include "shape.h"

namespace pel::parser::testing {
namespace {

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// `open` repeated `depth` times around `core`, closed by `close` as often.
std::string nested(std::string_view open, std::string_view core, std::string_view close, std::size_t depth) {
    return repeat(open, depth) + std::string(core) + repeat(close, depth);
}

// Nested `if` blocks, one per line (unindented, to keep deep ones small).
std::string nested_ifs(std::size_t depth) { return nested("if a do\n", "x\n", "end\n", depth); }

// Nested `case` blocks, each inside the body of a clause of the one around it.
std::string nested_cases(std::size_t depth) { return nested("case x do\nn ->\n", "x\n", "end\n", depth); }

void on_big_stack(const std::function<void()>& work) { run_with_big_stack(work); }

struct Nesting {
    const char* what;
    std::function<std::string(std::size_t)> make;
    bool legal = true;  // parses when shallow
};

const Nesting nestings[] = {
    {"parentheses", [](std::size_t d) { return nested("(", "x", ")", d); }},
    {"lists", [](std::size_t d) { return nested("[", "x", "]", d); }},
    {"tuples", [](std::size_t d) { return nested("{", "x", "}", d); }},
    {"maps", [](std::size_t d) { return nested("%{a: ", "x", "}", d); }},
    {"map keys", [](std::size_t d) { return nested("%{", "x", " => 1}", d); }},
    {"call arguments", [](std::size_t d) { return nested("f(", "x", ")", d); }},
    {"prefix operators", [](std::size_t d) { return repeat("-", d) + "x"; }},
    {"captures", [](std::size_t d) { return repeat("&", d) + "x"; }},
    {"keyword values", [](std::size_t d) { return "f(" + repeat("a: ", d) + "x)"; }},
    {"struct values", [](std::size_t d) { return nested("%A{a: ", "x", "}", d); }},
    // `%%A{}` is no struct, but a deep one must still stop at the limit.
    {"struct names", [](std::size_t d) { return repeat("%", d) + "A{}"; }, false},
    {"blocks", [](std::size_t d) { return nested_ifs(d); }},
    {"clauses", [](std::size_t d) { return nested_cases(d); }},
    {"anonymous functions", [](std::size_t d) { return nested("fn -> ", "x", " end", d); }},
};

TEST(Limits, DeepNestingEndsInAPositionedError) {
    on_big_stack([] {
        for (const Nesting& n : nestings) {
            Result<ast::Term> deep = parse_file("t.pel", n.make(max_nesting * 4));
            ASSERT_FALSE(deep.ok()) << n.what;
            EXPECT_EQ(deep.error().message, "expression nested too deeply") << n.what;
            EXPECT_GE(deep.error().span.line, 1u) << n.what;
            EXPECT_GE(deep.error().span.col, 1u) << n.what;
        }
    });
}

TEST(Limits, LegalNestingParses) {
    on_big_stack([] {
        for (const Nesting& n : nestings) {
            if (!n.legal) continue;
            Result<ast::Term> ok = parse_file("t.pel", n.make(max_nesting / 4));
            EXPECT_TRUE(ok.ok()) << n.what << ": " << ok.error().message;
        }
    });
}

TEST(Limits, NestingErrorStandsAtTheFirstTokenPastTheLimit) {
    on_big_stack([] {
        // Each parenthesis opens a level, and so does the `x` inside them.
        EXPECT_EQ(expr_shape(nested("(", "x", ")", max_nesting - 1)), "x");
        std::string expected = "1:" + std::to_string(max_nesting + 1) + ": expression nested too deeply";
        EXPECT_EQ(expr_shape(nested("(", "x", ")", max_nesting)), expected);
        EXPECT_EQ(expr_shape(nested("(", "x", ")", max_nesting * 10)), expected);
        // An interpolation counts its string's level, at the mapped positions.
        std::string interpolated = "\"#{" + nested("(", "x", ")", max_nesting) + "}\"";
        EXPECT_EQ(expr_shape(interpolated), "1:" + std::to_string(max_nesting + 3) + ": expression nested too deeply");
    });
}

// Operator chains cost the parser no recursion, but the trees they make are
// as deep as they are long: they parse up to the depth that later stages can
// walk, and survive copying, comparison and debug text there. A longer one,
// however long, ends in the nesting error at its first call past that depth.
TEST(Limits, OperatorChainsParseUpToTheTreeDepthLimit) {
    struct Chain {
        const char* op;
        bool left_nested;
    } chains[] = {{" + ", true}, {" <> ", false}, {" = ", false}, {" |> f", true}};
    // Under the file's `__block__`, a chain of n terms ends at level n + 1.
    const std::size_t fits = max_parse_depth - 1;
    on_big_stack([&] {
        for (const Chain& chain : chains) {
            bool pipe = std::string_view(chain.op) == " |> f";
            auto source = [&](std::size_t terms) {
                return pipe ? "x" + repeat(chain.op, terms - 1) : "1" + repeat(std::string(chain.op) + "1", terms - 1);
            };
            Result<ast::Term> tree = parse_file("t.pel", source(fits));
            ASSERT_TRUE(tree.ok()) << chain.op << ": " << tree.error().message;
            // Walk down the chain without recursion to check its depth.
            const ast::Term* node = &tree->as<ast::Call>()->args.at(0);
            std::size_t depth = 0;
            while (const ast::Call* call = node->as<ast::Call>()) {
                ++depth;
                node = chain.left_nested ? &call->args.front() : &call->args.back();
            }
            EXPECT_EQ(depth, fits - 1) << chain.op;
            ast::Term copy = *tree;
            EXPECT_TRUE(copy == *tree);
            EXPECT_GT(ast::debug(copy).size(), fits);

            Result<ast::Term> deep = parse_file("t.pel", source(fits + 1));
            ASSERT_FALSE(deep.ok()) << chain.op;
            // The innermost call: the first operator of a left-nested chain, the last of a right-nested one.
            std::size_t step = std::string_view(chain.op).size() + (pipe ? 0 : 1);
            std::uint32_t col = static_cast<std::uint32_t>(chain.left_nested ? 3 : 3 + step * (fits - 1));
            EXPECT_EQ(deep.error().text(), "t.pel:1:" + std::to_string(col) + ": error: expression nested too deeply")
                << chain.op;
        }
        // Chains of 100,000 terms fit. Of 200,000, the call at level
        // max_parse_depth + 1 is the one max_parse_depth - 1 calls in from the last operator.
        static_assert(max_parse_depth > 100'001);
        const std::size_t terms = 200'000;
        Result<ast::Term> huge = parse_file("t.pel", "1" + repeat(" + 1", terms - 1));
        ASSERT_FALSE(huge.ok());
        std::size_t col = 3 + 4 * (terms - 2 - (max_parse_depth - 1));
        EXPECT_EQ(huge.error().text(), "t.pel:1:" + std::to_string(col) + ": error: expression nested too deeply");
    });
}

TEST(Limits, NestedBlocksParseInLinearTime) {
    struct Input {
        const char* what;
        std::string source;
    } inputs[] = {
        {"if", nested_ifs(30)},
        {"case", nested_cases(30)},
        {"fn", nested("fn x ->\n", "x", "\nend", 30)},
        {"blocks before =", nested("if a do\n", "x\n", "end = y\n", 30)},
        {"blocks in arguments before do", nested("g(if a do\n", "x\n", "end) do\nend\n", 30)},
        {"map keys", nested("%{", "x", " => 1}", 30)},
        {"map updates", nested("%{", "m", " | a: 1}", 30)},
        {"struct updates", nested("%A{", "m", " | a: 1}", 30)},
    };
    on_big_stack([&] {
        for (const Input& input : inputs) {
            auto start = std::chrono::steady_clock::now();
            Result<ast::Term> tree = parse_file("t.pel", input.source);
            auto elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_TRUE(tree.ok()) << input.what;
            // Linear work takes well under a millisecond; re-reading each
            // level twice would take hours. The bound leaves room for slow
            // sanitizer builds.
            EXPECT_LT(elapsed, std::chrono::milliseconds(500)) << input.what;
        }
    });
}

}  // namespace
}  // namespace pel::parser::testing
