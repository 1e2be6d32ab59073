// The expander walks trees recursively; trees too deep for the stack, whether
// written or built by macros, end in a positioned error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "diag/big_stack.h"
#include "expander/expander.h"

namespace pel::expander {
namespace {

using ast::Term;

Term call(std::string name, std::vector<Term> args, std::uint32_t line = 1, std::uint32_t col = 1) {
    return Term::call(std::move(name), std::move(args), line, col);
}
Term var(std::string name) { return ast::Var{std::move(name), std::nullopt}; }
Term keyword(std::string key, Term value) { return ast::Pair{std::move(key), std::move(value)}; }

// `defmodule M do def f(x) do <body> end end` as the file's only statement.
Term module_with_body(Term body) {
    Term def = call("def", {call("f", {var("x")}), keyword("do", std::move(body))});
    return call("__block__", {call("defmodule", {ast::Alias{{"M"}}, keyword("do", call("__block__", {std::move(def)}))})});
}

// x + x + ... with `calls` calls, the innermost at line 11, each next one a line further.
Term chain(std::uint32_t calls) {
    Term out = var("x");
    for (std::uint32_t i = 1; i <= calls; ++i) {
        std::vector<Term> args;  // moved in: an initializer list would copy the chain
        args.push_back(std::move(out));
        args.push_back(var("x"));
        out = call("+", std::move(args), i + 10);
    }
    return out;
}

// `levels` lists around `inner`.
Term nested_lists(Term inner, int levels) {
    for (int i = 0; i < levels; ++i) {
        std::vector<Term> items;
        items.push_back(std::move(inner));
        inner = ast::List{std::move(items)};
    }
    return inner;
}

TEST(TreeDepth, WrittenTreesDeeperThanTheLimitAreRefused) {
    run_with_big_stack([] {
        // The body of `f` stands at level 7 of the file; its deepest level is the innermost `x`.
        const std::uint32_t fits = static_cast<std::uint32_t>(ast::max_tree_depth) - 7;
        Expander fine("m.pel", {});
        EXPECT_TRUE(fine.expand_module(module_with_body(chain(fits))).ok());

        Expander deep("m.pel", {});
        Result<Term> result = deep.expand_module(module_with_body(chain(fits + 1)));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), "m.pel:11:1: error: expression nested too deeply");
    });
}

// `nest()` returns `levels` lists around another call of itself, so every
// invocation places a deeper result.
TEST(TreeDepth, MacroResultsThatWouldNestTooDeepAreRefusedAtTheirCall) {
    run_with_big_stack([] {
        auto expand = [](int levels) {
            MacroTable macros;
            Term body = call("quote", {keyword("do", nested_lists(call("nest", {}, 9, 9), levels))});
            macros.emplace(MacroKey{"nest", 0}, MacroDef{{}, std::make_shared<const ast::Term>(std::move(body)), Span{8, 3}});
            Expander ex("m.pel", std::move(macros));
            return ex.expand_module(module_with_body(call("nest", {}, 4, 5)));
        };
        // 64 invocations of 100 levels fit, and the invocation depth limit ends the expansion
        // (at the 65th result, a list, which has no position: the note shows the call that gave it).
        Result<Term> shallow = expand(100);
        ASSERT_FALSE(shallow.ok());
        EXPECT_EQ(
            shallow.error().text(),
            "m.pel:4:5: error: macro expansion exceeded the depth limit of 64\n  in expansion of macro nest at 9:9");
        // 64 of 200 would not: the call whose result no longer fits is refused.
        Result<Term> deep = expand(200);
        ASSERT_FALSE(deep.ok());
        EXPECT_EQ(deep.error().text(), "m.pel:9:9: error: expression nested too deeply");
    });
}

}  // namespace
}  // namespace pel::expander
