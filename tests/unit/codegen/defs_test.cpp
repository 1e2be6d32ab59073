// Function definitions: reading `def` items and gathering clauses, defaults
// and pending attributes into one `FnDef` per name.
#include <gtest/gtest.h>

#include <deque>

#include "codegen/module/module.h"
#include "codegen/state.h"

namespace pel::codegen {
namespace {

using ast::Call;
using ast::Term;

// Small builders for AST terms used by the cases below; var leaves the optional second field of
// ast::Var empty.
Term var(std::string name) { return Term(ast::Var{std::move(name), std::nullopt}); }
Term num(std::int64_t value) { return Term(ast::Int{value}); }
// Calls default to position 1:1; tests that compare a forwarded body pass 4, 3 so the expected
// call carries the same span that def_item gives its item.
Term call(std::string name, std::vector<Term> args, std::uint32_t line = 1, std::uint32_t col = 1) {
    return Term::call(std::move(name), std::move(args), line, col);
}
Term do_pair(Term body) { return Term(ast::Pair{"do", std::move(body)}); }
// The C++ literal "\\\\" is the two-character operator `\\`, which marks a parameter as having a
// default value.
Term with_default(Term param, Term value) { return call("\\\\", {std::move(param), std::move(value)}); }

// Builds `def head, do: body` as a call spanning line `line`, column 3; the body is always the
// variable `body`, and kind allows other keywords though every test here uses "def".
Call def_item(Term head, std::uint32_t line = 4, std::string kind = "def") {
    std::vector<Term> args;
    args.push_back(std::move(head));
    args.push_back(do_pair(var("body")));
    return Call{ast::Name{std::move(kind)}, std::move(args), Span{line, 3}};
}

// Collapses a parse into one string, empty on success, so a test can compare the error text
// directly.
std::string parse_error(const Call& item) {
    Result<ParsedDef> def = parse_def("m.pel", item);
    return def.ok() ? "" : def.error().message;
}

TEST(ParseDef, HeadsGiveNameParamsAndGuard) {
    // A parsed def views its item, which must outlive it.
    Call bare_item = def_item(var("answer"));
    Result<ParsedDef> bare = parse_def("m.pel", bare_item);
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->name, "answer");
    EXPECT_TRUE(bare->params.empty());

    // A `when` head yields the name and parameters from its left call and the guard from its right
    // operand.
    Call guarded_item = def_item(call("when", {call("f", {var("x"), var("y")}), var("g")}));
    Result<ParsedDef> guarded = parse_def("m.pel", guarded_item);
    ASSERT_TRUE(guarded.ok());
    EXPECT_EQ(guarded->name, "f");
    EXPECT_EQ(guarded->params.size(), 2u);
    ASSERT_NE(guarded->guard, nullptr);
    EXPECT_EQ(*guarded->guard, var("g"));
    EXPECT_EQ(*guarded->body, var("body"));

    // Computed names: an atom, a plain string, a variable.
    const std::pair<Term, std::string> computed[] = {
        {Term(ast::Atom{"from_atom"}), "from_atom"},
        {Term(ast::Str{{ast::Text{"from string"}}}), "from string"},
        {var("from_var"), "from_var"},
    };
    for (const auto& [callee, name] : computed) {
        // Each computed callee is wrapped in Apply, and the parsed name is the callee's text
        // whether it was an atom, a string or a variable.
        Term head(Call{ast::Apply{callee}, {var("x")}, Span{4, 7}});
        // item is declared inside the loop body, and def is used only within the same iteration,
        // so the view stays valid.
        Call item = def_item(head);
        Result<ParsedDef> def = parse_def("m.pel", item);
        ASSERT_TRUE(def.ok()) << name;
        EXPECT_EQ(def->name, name);
        EXPECT_EQ(def->params.size(), 1u);
    }

    // The body may come in a keyword list.
    Call listed{ast::Name{"def"}, {call("f", {}), Term(ast::List{{do_pair(num(1))}})}, Span{1, 1}};
    // The second argument is a list holding the `do` pair rather than the bare pair, and the body
    // is still found.
    Result<ParsedDef> def = parse_def("m.pel", listed);
    ASSERT_TRUE(def.ok());
    EXPECT_EQ(*def->body, num(1));
}

TEST(ParseDef, Errors) {
    // A dot callee makes a head that is not a plain call; its error, like the Int callee's,
    // reports the head's own span (4,8 and 4,9) rather than the item's 4,3.
    Term dot_head(Call{ast::Dot{var("obj"), "name", true}, {var("x")}, Span{4, 8}});
    Term int_callee(Call{ast::Apply{num(1)}, {}, Span{4, 9}});
    Call no_args{ast::Name{"def"}, {}, Span{4, 3}};
    Call no_body{ast::Name{"def"}, {call("f", {})}, Span{4, 3}};
    struct Case {
        Call item;
        std::string message;
        Span span;
    };
    const Case cases[] = {
        {no_args, "def requires a function head", {4, 3}},
        {def_item(num(42)), "def head must be a function call, found Int(42)", {4, 3}},
        {def_item(dot_head), "def head must be a plain function call", {4, 8}},
        {def_item(int_callee), "a computed def name must be an atom or string, found Int(1) (LDR-0008-R002)", {4, 9}},
        {no_body, "def requires a do block or do: expression", {4, 3}},
    };
    // Every error also names the file passed to parse_def.
    for (const Case& c : cases) {
        Result<ParsedDef> def = parse_def("m.pel", c.item);
        ASSERT_FALSE(def.ok()) << c.message;
        EXPECT_EQ(def.error().message, c.message);
        EXPECT_EQ(def.error().span, c.span) << c.message;
        EXPECT_EQ(def.error().file, "m.pel");
    }
    // A bad head is reported before a missing body.
    Call both{ast::Name{"def"}, {num(42)}, Span{4, 3}};
    EXPECT_EQ(parse_error(both), "def head must be a function call, found Int(42)");
}

// Groups the codegen state for a module named M in m.pel, the attributes waiting for the next
// definition, and a shortcut to its function list.
struct Module {
    Codegen cg{"m.pel", {"M"}};
    PendingAttrs pending;
    FnList& fns = cg.decls.fns;
    // A deque keeps earlier elements in place when emplace_back adds one, so the views held by
    // earlier definitions stay valid; a growing vector could move them.
    std::deque<Call> items;  // the definitions view them

    std::string add(Call item, bool is_private = false, bool is_async = false) {
        // The item is stored first and the stored element is what add_def sees, so its lifetime
        // matches the Module's.
        Status status = add_def(cg, items.emplace_back(std::move(item)), is_private, is_async, pending);
        return status.ok() ? "" : status.error().message;
    }
};

// Turns a list of TermRef into plain Terms so whole lists can be compared with operator==.
std::vector<Term> copies(const std::vector<TermRef>& terms) { return {terms.begin(), terms.end()}; }

TEST(AddDef, DefaultsRegisterArityAndForwardingClauses) {
    Module m;
    ASSERT_EQ(m.add(def_item(call("f", {var("a"), with_default(var("b"), num(1)), with_default(var("c"), num(2))}))),
              "");
    ASSERT_EQ(m.fns.fns.size(), 1u);
    const FnDef& fn = m.fns.fns[0];
    EXPECT_EQ(copies(fn.defaults), (std::vector<Term>{num(1), num(2)}));
    EXPECT_EQ(fn.span, (Span{4, 3}));
    ASSERT_EQ(fn.clauses.size(), 3u);
    EXPECT_EQ(copies(fn.clauses[0].params), (std::vector<Term>{var("a"), var("b"), var("c")}));
    EXPECT_EQ(copies(fn.clauses[1].params), (std::vector<Term>{var("a"), var("b")}));
    EXPECT_EQ(fn.clauses[1].body, call("f", {var("a"), var("b"), num(2)}, 4, 3));
    EXPECT_EQ(copies(fn.clauses[2].params), (std::vector<Term>{var("a")}));
    EXPECT_EQ(fn.clauses[2].body, call("f", {var("a"), num(1), num(2)}, 4, 3));
    // Every arity from the required count up to the full count is registered, and the name is
    // recorded once in default_fns.
    EXPECT_EQ(m.cg.decls.functions, (std::set<FnKey>{{"f", 1}, {"f", 2}, {"f", 3}}));
    EXPECT_EQ(m.cg.decls.default_fns, (std::set<std::string>{"f"}));
    EXPECT_TRUE(m.cg.decls.private_fns.empty());

    Module p;
    ASSERT_EQ(p.add(def_item(call("g", {with_default(var("x"), num(0))})), true), "");
    // A private def with a default marks each generated arity private, here g/0 and g/1.
    EXPECT_EQ(p.cg.decls.private_fns, (std::set<FnKey>{{"g", 0}, {"g", 1}}));
}

TEST(AddDef, ForwardingClausesNameTheirWildcards) {
    Module m;
    // The wildcard appears both at top level and inside a tuple.
    Term tuple(ast::Tuple{{var("_"), var("k")}});
    ASSERT_EQ(m.add(def_item(call("f", {var("_"), tuple, with_default(var("opts"), num(0))}))), "");
    const Clause& forward = m.fns.fns[0].clauses[1];
    // The forwarding clause renames each `_` to _pel_argN, numbered in order of appearance across
    // the parameters, so the value can be passed on in the body.
    Term named_tuple(ast::Tuple{{var("_pel_arg1"), var("k")}});
    EXPECT_EQ(copies(forward.params), (std::vector<Term>{var("_pel_arg0"), named_tuple}));
    EXPECT_EQ(forward.body, call("f", {var("_pel_arg0"), named_tuple, num(0)}, 4, 3));
    // The written clause keeps its wildcard.
    EXPECT_EQ(m.fns.fns[0].clauses[0].params[0].get(), var("_"));
}

TEST(AddDef, ForwardingClausesTakeWholeTheParametersTheyCannotRebuild) {
    // A cons, a pin, a map or a struct pattern is no expression that gives back the argument.
    Term cons(ast::List{{call("|", {var("h"), var("t")})}});
    Term map(ast::Map{{ast::MapEntry{Term(ast::Atom{"a"}), var("x")}}});
    Term pinned(ast::Tuple{{call("^", {var("p")}), var("y")}});
    // A tuple whose list holds only a literal and a negation can be rebuilt, so it stays as
    // written apart from its renamed wildcard.
    Term rebuilt(ast::Tuple{{var("_"), Term(ast::List{{num(1), call("-", {num(2)})}})}});
    Module m;
    ASSERT_EQ(m.add(def_item(call("f", {cons, map, pinned, rebuilt, with_default(var("acc"), num(0))}))), "");
    const Clause& forward = m.fns.fns[0].clauses[1];
    Term named(ast::Tuple{{var("_pel_arg3"), Term(ast::List{{num(1), call("-", {num(2)})}})}});
    // The cons, map and pinned tuple are each replaced whole by a fresh name, and the rebuildable
    // tuple takes the next number, _pel_arg3.
    EXPECT_EQ(copies(forward.params), (std::vector<Term>{var("_pel_arg0"), var("_pel_arg1"), var("_pel_arg2"), named}));
    EXPECT_EQ(forward.body, call("f", {var("_pel_arg0"), var("_pel_arg1"), var("_pel_arg2"), named, num(0)}, 4, 3));
    EXPECT_EQ(m.fns.fns[0].clauses[0].params[0].get(), cons);
}

// A clause of the full arity, before or after, may take what a pattern of the declaring clause refuses:
// the forwarding clauses then take every such argument whole and leave the choice to the full clauses.
TEST(AddDef, ForwardingClausesTakeArgumentsWholeBesideAnotherClause) {
    // The head mixes a literal, a tuple with a literal, a variable repeated twice and a wildcard
    // before the defaulted y.
    Term pair(ast::Tuple{{num(0), var("k")}});
    Term head = call("f", {num(0), pair, var("x"), var("x"), var("_"), with_default(var("y"), num(10))});
    Term other = call("f", {var("a"), var("b"), var("c"), var("d"), var("e"), var("y")});
    // Beside a full-arity clause the literal and the tuple are taken whole, the first x is kept,
    // the repeated x is taken whole as _pel_arg2, and the wildcard becomes _pel_arg3.
    const std::vector<Term> whole = {var("_pel_arg0"), var("_pel_arg1"), var("x"), var("_pel_arg2"), var("_pel_arg3")};
    Module after;
    ASSERT_EQ(after.add(def_item(head)), "");
    // Alone, the declaring clause refuses the same arguments either way: the patterns stay.
    EXPECT_EQ(copies(after.fns.fns[0].clauses[1].params),
              (std::vector<Term>{num(0), pair, var("x"), var("x"), var("_pel_arg0")}));
    ASSERT_EQ(after.add(def_item(other, 5)), "");
    Module before;
    ASSERT_EQ(before.add(def_item(other, 3)), "");
    ASSERT_EQ(before.add(def_item(head)), "");
    for (const FnDef* fn : {&after.fns.fns[0], &before.fns.fns[0]}) {
        ASSERT_EQ(fn->clauses.size(), 3u);
        // defaults_at indexes the declaring clause among the clauses, so its forwarding clause
        // sits just after it whichever order the definitions came in.
        const Clause& forward = fn->clauses[fn->defaults_at + 1];
        EXPECT_EQ(copies(forward.params), whole);
        std::vector<Term> args = whole;
        args.push_back(num(10));
        EXPECT_EQ(forward.body, call("f", std::move(args), 4, 3));
        EXPECT_EQ(fn->clauses[fn->defaults_at].params[0].get(), num(0));
    }
    // In the first module the later full clause lands after the forwarding clause, at index 2.
    EXPECT_EQ(after.fns.fns[0].clauses[2].params[0].get(), var("a"));
    // A clause of another arity does not take the forwarded call.
    Module shorter;
    ASSERT_EQ(shorter.add(def_item(call("g", {num(0), with_default(var("y"), num(1))}))), "");
    ASSERT_EQ(shorter.add(def_item(call("g", {var("z")}), 5)), "");
    // g(z) has arity 1, not g's full arity 2, so the forwarding clause keeps the literal 0
    // pattern.
    EXPECT_EQ(copies(shorter.fns.fns[0].clauses[1].params), (std::vector<Term>{num(0)}));
}

TEST(AddDef, MergeErrors) {
    struct Step {
        Call item;
        bool is_private = false;
        bool is_async = false;
    };
    struct Case {
        std::vector<Step> steps;
        std::string message;
    };
    Term f1 = call("f", {var("x")});
    Term f2 = call("f", {var("x"), var("y")});
    const Case cases[] = {
        {{{def_item(call("f", {with_default(var("a"), num(1)), var("b")}))}},
         "default parameters of f must be trailing (LDR-0011-R003)"},
        {{{def_item(call("f", {with_default(var("a"), num(1))}))},
          {def_item(call("f", {var("a"), with_default(var("b"), num(1))}))}},
         "only one definition of f may declare defaults (LDR-0011-R003)"},
        {{{def_item(f1)}, {def_item(f2), true}}, "clauses of f mix def and defp"},
        {{{def_item(f1)}, {def_item(f2), false, true}}, "clauses of f mix def and async def (LDR-0030-R001)"},
        {{{def_item(call("main", {})), false, true}},
         "main stays synchronous — rename it amain and run it from `def main, do: $asyncio.run(amain())` "
         "(LDR-0030-R001)"},
    };
    // Each case runs its steps in a fresh Module and checks only the message of the final step.
    for (const Case& c : cases) {
        Module m;
        std::string last;
        for (const Step& step : c.steps) last = m.add(step.item, step.is_private, step.is_async);
        EXPECT_EQ(last, c.message);
    }
    // main is refused as async even when it is also private.
    Module private_main;
    EXPECT_EQ(private_main.add(def_item(call("main", {})), true, true),
              "main stays synchronous — rename it amain and run it from `def main, do: $asyncio.run(amain())` "
              "(LDR-0030-R001)");
}

TEST(AddDef, PendingAttributesGoToTheNewFunctionOnly) {
    Module m;
    m.pending.params.push_back({"x", {{"default", "the x"}}});
    m.pending.allow.insert("stack_recursion");
    m.pending.decorators.push_back(var("cache"));
    ASSERT_EQ(m.add(def_item(call("f", {var("x")}))), "");
    // add_def consumes every pending attribute, leaving nothing for the next definition.
    EXPECT_TRUE(m.pending.empty());
    const FnDef& fn = m.fns.fns[0];
    ASSERT_TRUE(fn.doc.has_value());
    ASSERT_EQ(fn.doc->params.size(), 1u);
    EXPECT_EQ(fn.doc->params[0].name, "x");
    EXPECT_EQ(fn.allow, (std::set<std::string>{"stack_recursion"}));
    EXPECT_EQ(fn.decorators.size(), 1u);

    // A second clause may follow when nothing is pending, even at another arity.
    ASSERT_EQ(m.add(def_item(call("f", {var("x"), var("y")}))), "");
    EXPECT_EQ(m.fns.fns[0].clauses.size(), 2u);

    m.pending.doc.emplace();
    // A pending doc before a later clause of an existing function is refused.
    EXPECT_EQ(m.add(def_item(call("f", {}))),
              "@doc/@spec/@decorate/@allow must precede the first clause of a function");
    // A new name takes the pending documentation.
    ASSERT_EQ(m.add(def_item(call("g", {}))), "");
    EXPECT_TRUE(m.fns.fns[1].doc.has_value());
    // Without is_private the new function is public.
    EXPECT_FALSE(m.fns.fns[1].is_private);
}

}  // namespace
}  // namespace pel::codegen
