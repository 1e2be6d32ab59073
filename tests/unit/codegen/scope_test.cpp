// Scope analysis: the names that patterns bind, that terms read and that
// bodies bind, free variables of anonymous functions, and capture
// placeholders.
#include <gtest/gtest.h>

#include "codegen/scope.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using ast::Term;
using Names = std::set<std::string>;

Term parse(const std::string& source) {
    Result<Term> term = parser::parse_expr_str("t.pel", source);
    EXPECT_TRUE(term.ok()) << source << ": " << (term.ok() ? "" : term.error().message);
    return term.ok() ? std::move(*term) : Term();
}

Names reads_of(const std::string& source) {
    Names names;
    scope_reads(parse(source), names);
    return names;
}

Names binders_of(const std::string& source) {
    Names names;
    std::map<std::string, std::size_t> sites;
    scope_binders(parse(source), names, sites);
    return names;
}

// The clauses of the `fn` written in the source.
Names free_vars_of(const std::string& source) {
    Term fn = parse(source);
    const ast::Call* call = fn.call_named("fn");
    EXPECT_NE(call, nullptr) << source;
    return call ? fn_free_vars(call->args) : Names{};
}

TEST(Scope, ReadsAndBindersOfBodies) {
    struct Case {
        std::string source;
        Names reads;
        Names binders;
    };
    const Case cases[] = {
        {"x + f(y, k: z)", {"x", "y", "z"}, {}},
        {"x = y + 1", {"y"}, {"x"}},
        {"{a, [b | _]} = t", {"t"}, {"a", "b"}},
        // A pin reads its variable and binds nothing.
        {"{^a, b} = t", {"a", "t"}, {"b"}},
        {"%{k: v, \"n\" => ^w} = m", {"m", "w"}, {"v"}},
        {"%Point{x: px} = p", {"p"}, {"px"}},
        // Names go to Python form: "?" and "!" mapped, keywords suffixed.
        {"ok? = class + save!(done!)", {"class__kw", "done_bang"}, {"ok_p"}},
        {"\"a #{b} c\" <> c", {"b", "c"}, {}},
        {"obj.field.call(arg)", {"arg", "obj"}, {}},
        {"f.(a)", {"a", "f"}, {}},
        {"[h: a, t: {b, %{c => d}}]", {"a", "b", "c", "d"}, {}},
        {"_ = _x + x", {"_x", "x"}, {}},
        // Clause heads: the guard is read, only the pattern binds.
        {"case v do\n  {:ok, x} when x > lim -> x\n  other -> other\nend", {"lim", "other", "v", "x"}, {"other", "x"}},
        // cond conditions are expressions: they read, and bind only through a match inside them.
        {"cond do\n  a > 1 -> (b = 2)\n  c -> d\nend", {"a", "c", "d"}, {"b"}},
        {"cond do\n  (n = length(xs)) > 2 -> n\n  true -> 0\nend", {"n", "xs"}, {"n"}},
        {"with {:ok, x} <- fetch(id), y = x + 1 do\n  y\nelse\n  err -> err\nend",
         {"err", "id", "x", "y"},
         {"err", "x", "y"}},
        {"if a do\n  b = 1\nelse\n  c = 2\nend", {"a"}, {"b", "c"}},
        // Anonymous functions keep their own bindings and read only their free variables.
        {"fn x -> y = x + z; y end", {"z"}, {}},
        {"fn x -> count = count + x end", {"count"}, {}},
        {"quote do\n  q = 1\nend", {}, {}},
        // A function capture reads nothing; a placeholder capture reads its other variables.
        {"&step/2", {}, {}},
        {"&Mod.fun/1", {}, {}},
        {"&(&1 + y)", {"y"}, {}},
        // Embedded splices are read; one that does not parse is skipped.
        {"$python(\"<%= a + b %> * 2\")", {"a", "b"}, {}},
        {"~sql\"select <%= col %> <%= ) %>\"", {"col"}, {}},
        {"$python(\"plain <% x %>\")", {}, {}},
        {"@attr + :atom + $os.sep + Mod.x(n)", {"n"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reads_of(c.source), c.reads) << c.source;
        EXPECT_EQ(binders_of(c.source), c.binders) << c.source;
    }
}

// A pattern that names a variable twice is one place that binds it; an anonymous function's are its own.
TEST(Scope, BindingSitesCountEachPatternOnce) {
    Names binders;
    std::map<std::string, std::size_t> sites{{"x", 1}};
    scope_binders(parse("case t do\n  {x, x} -> y = x\n  [x | _] -> x\n  z -> fn w -> w end\nend"), binders, sites);
    EXPECT_EQ(binders, (Names{"x", "y", "z"}));
    EXPECT_EQ(sites, (std::map<std::string, std::size_t>{{"x", 3}, {"y", 1}, {"z", 1}}));
}

TEST(Scope, HygienicNamesCarryTheirMark) {
    using namespace tree;
    Term marked = c("=", {Term(ast::Var{"x", 3}), c("+", {Term(ast::Var{"y", 3}), v("y")})});
    Names reads;
    Names binders;
    std::map<std::string, std::size_t> sites;
    scope_reads(marked, reads);
    scope_binders(marked, binders, sites);
    EXPECT_EQ(reads, (Names{"y", "y__pel3"}));
    EXPECT_EQ(binders, Names{"x__pel3"});
}

TEST(Scope, PatternBindsAndPinReads) {
    struct Case {
        std::string pattern;
        Names binds;
        Names pin_reads;
    };
    const Case cases[] = {
        {"x", {"x"}, {}},
        {"_", {}, {}},
        {"_skip", {"_skip"}, {}},
        {"{a, ^b, [c | d]}", {"a", "c", "d"}, {"b"}},
        {"%{^k => v}", {"v"}, {"k"}},
        {"[key: v, other: ^w]", {"v"}, {"w"}},
        {"x when x > limit", {"x"}, {}},
        {"^(a + b)", {}, {"a", "b"}},
        {"%S{f: ^g, h: i}", {"i"}, {"g"}},
    };
    for (const Case& c : cases) {
        Term pattern = parse(c.pattern);
        Names binds;
        Names pins;
        pattern_binds(pattern, binds);
        pattern_pin_reads(pattern, pins);
        EXPECT_EQ(binds, c.binds) << c.pattern;
        EXPECT_EQ(pins, c.pin_reads) << c.pattern;
    }
}

TEST(Scope, FreeVariablesOfAnonymousFunctions) {
    struct Case {
        std::string source;
        Names free;
    };
    const Case cases[] = {
        {"fn x -> x + y end", {"y"}},
        {"fn {a, ^b} -> a end", {"b"}},
        {"fn x when x > lim -> x end", {"lim"}},
        {"fn 0 -> zero; n -> n * k end", {"k", "zero"}},
        {"fn -> t = now(); t + offset end", {"offset"}},
        // A nested function's free variables are the outer one's reads.
        {"fn x -> fn y -> x + y + z end end", {"z"}},
        {"fn x -> case x do\n  {:ok, v} -> v\n  _ -> w\nend end", {"w"}},
        // A name read before the clause binds it is the outer one: per clause, in the order the code runs.
        {"fn x -> count = count + x; count end", {"count"}},
        {"fn -> y = 1; y end", {}},
        {"fn {x, ^x} -> x end", {"x"}},
        {"fn x, ^x -> x end", {"x"}},
        {"fn x -> x; ^x -> 0 end", {"x"}},
        {"fn v -> case v do\n  {:a, x} -> x\n  _ -> x\nend end", {"x"}},
        // A binding inside a branch holds only there; a comprehension's only inside it.
        {"fn c -> if c do\n  y = 1\nend\ny end", {"y"}},
        {"fn -> a and (b = 1); b end", {"a", "b"}},
        {"fn -> {x, for(x <- [5], do: x)} end", {"x"}},
        {"fn -> for(x <- x, do: x) end", {"x"}},
        {"fn v -> with {:ok, x} <- v do\n  x\nelse\n  _ -> x\nend end", {"x"}},
        {"fn -> with x = 1, {:ok, y} <- g(x) do\n  y\nend end", {}},
        {"fn -> try do\n  e = 1\nrescue\n  e -> e\nend\ne end", {"e"}},
        // Conditions of `cond` run in order and bind for the conditions and bodies after them.
        {"fn -> cond do\n  (y = 1) > 0 -> y\n  y -> z = 2\n  true -> z\nend end", {"z"}},
        // A nested function reads its free names when it is made.
        {"fn -> inner = fn -> z end; z = 0; inner end", {"z"}},
        // What runs whenever the form does binds for the code after it: a comprehension's first
        // enumerable, a cond's first condition, the items of a with up to its first generator's value.
        {"fn r -> d = for(x <- (items = r), do: x); {d, items} end", {}},
        {"fn r -> for(x <- r, y <- (items = x), do: y); items end", {"items"}},
        {"fn xs -> cond do\n  (n = length(xs)) > 2 -> 1\n  true -> 0\nend\nn end", {}},
        {"fn p -> r = with {:ok, d} <- {:ok, (c = p * 2)} do\n  d\nend\nr + c end", {}},
        {"fn -> with a = 1, {:ok, b} <- f(a), c = b do\n  c\nelse\n  _ -> {a, b, c}\nend\n{a, b, c} end", {"b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(free_vars_of(c.source), c.free) << c.source;
}

// The clauses of the `fn` written in the source, as the function compiler takes them.
std::vector<Clause> clauses_of(const Term& fn) {
    std::vector<Clause> clauses;
    const ast::Call* call = fn.call_named("fn");
    EXPECT_NE(call, nullptr);
    if (!call) return clauses;
    for (const Term& arg : call->args) {
        const ast::Call& arrow = *arg.call_named("->");
        Clause clause{{}, nullptr, arrow.args[1]};
        for (const Term& head : arrow.args[0].as<ast::List>()->items) {
            const ast::Call* when = head.call_named("when");
            clause.params.push_back(when ? when->args[0] : head);
            if (when) clause.guard = &when->args[1];
        }
        clauses.push_back(std::move(clause));
    }
    return clauses;
}

std::vector<ClauseBinds> binds_of(std::span<const Clause> clauses) {
    std::vector<ClauseBinds> binds(clauses.size());
    std::map<std::string, std::size_t> sites;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        for (const Term& param : clauses[i].params) pattern_binds(param, binds[i].params);
        scope_binders(clauses[i].body, binds[i].body, sites);
    }
    return binds;
}

TEST(Scope, EarlyReads) {
    struct Case {
        std::string source;  // a fn whose clauses stand for a function's
        std::string early;   // the name of the first early read, "" for none
        bool by_fn = false;
        bool loop = false;
        std::vector<std::string> captures = {};
    };
    const Case cases[] = {
        {"fn -> y = step; step = 2; y end", "step"},
        {"fn -> y = step; step = 2; y end", "", false, false, {"step"}},
        {"fn -> r = (a = 1) + a; r end", ""},
        {"fn -> r = a + (a = 1); r end", "a"},
        {"fn -> s = \"#{later}\"; later = 1; s end", "later"},
        // An anonymous function or a capture reads the variables it captures where it is made.
        {"fn -> g = fn -> step end; step = 2; g end", "step", true},
        {"fn -> fact = fn n -> fact.(n) end; fact end", "fact", true},
        {"fn -> g = &(&1 + k); k = 1; g end", "k", true},
        {"fn -> g = fn step -> step end; step = 2; g end", ""},
        {"fn -> g = fn -> step = 1; step end; step = 2; g end", ""},
        // A binding in an earlier clause or branch counts, whether or not it ran.
        {"fn c -> if c do\n  z = 1\nelse\n  z = 2\nend\nz end", ""},
        {"fn v -> case v do\n  1 -> w = 1\n  _ -> w\nend end", ""},
        {"fn v -> case v do\n  1 -> w\n  _ -> w = 1\nend end", "w"},
        {"fn :a -> x = 1; :b -> x end", ""},
        {"fn :b -> x; :a -> x = 1 end", "x"},
        {"fn v -> with {:ok, x} <- v do\n  x\nelse\n  _ -> x\nend end", ""},
        // A pin reads the value from before the match, unless only the same patterns bind the name.
        {"fn v -> k = 1; case v do\n  ^k -> 1\nend end", ""},
        {"fn v -> case v do\n  ^k -> 1\nend\nk = 2 end", "k"},
        {"fn x, ^x -> x end", ""},
        {"fn v -> {y, ^y} = v; y end", ""},
        // A comprehension's own names, and what its first enumerable and a cond's first condition bind.
        {"fn -> l = for(x <- [1], do: x + k); k = 1; l end", "k"},
        {"fn -> l = for(x <- [1], do: x); x = 2; {l, x} end", ""},
        {"fn r -> d = for(x <- (items = r), do: x); {d, items} end", ""},
        {"fn xs -> cond do\n  (n = length(xs)) > 1 -> n\n  true -> 0\nend\nn end", ""},
        // A pass of a loop keeps what earlier passes bound: only what runs before any branch, of a
        // name that no other clause binds, is sure to be read first.
        {"fn n -> if n > 0 do\n  y\nelse\n  y = 1\nend end", "y"},
        {"fn n -> if n > 0 do\n  y\nelse\n  y = 1\nend end", "", false, true},
        {"fn n -> y = step; step = 1 end", "step", false, true},
        {"fn :b -> x; :a -> x = 1 end", "", false, true},
        {"fn :b -> y = x; x = 2; :a -> 0 end", "x", false, true},
        {"fn step -> y = step; step = 2; y end", "", false, true},
        {"fn :a -> x = 1; :b -> y = x; x = 2; y end", "", false, true},
        {"fn -> y = step; step = 2; y end", "", false, true, {"step"}},
    };
    for (const Case& c : cases) {
        Term fn = parse(c.source);
        std::vector<Clause> clauses = clauses_of(fn);
        std::vector<ClauseBinds> binds = binds_of(clauses);
        Names locals(c.captures.begin(), c.captures.end());
        for (const ClauseBinds& clause : binds) {
            locals.insert(clause.params.begin(), clause.params.end());
            locals.insert(clause.body.begin(), clause.body.end());
        }
        std::optional<EarlyRead> early = first_early_read(clauses, binds, c.captures, locals, c.loop, Span{9, 9});
        EXPECT_EQ(early ? early->name : "", c.early) << c.source;
        EXPECT_EQ(early && early->by_fn, c.by_fn) << c.source;
    }
}

TEST(Scope, EarlyReadsArePlacedAtTheInnermostCall) {
    struct Case {
        std::string source;
        Span at;
    };
    const Case cases[] = {
        {"fn -> y = step\n  step = 2 end", {1, 9}},
        {"fn -> f(1, [\"#{step}\"])\n  step = 2 end", {1, 8}},
        {"fn -> g = fn -> step end\n  step = 2 end", {1, 11}},
        // A pin in a parameter has the function's place.
        {"fn ^step -> step = 2 end", {9, 9}},
    };
    for (const Case& c : cases) {
        Term fn = parse(c.source);
        std::vector<Clause> clauses = clauses_of(fn);
        std::optional<EarlyRead> early = first_early_read(clauses, binds_of(clauses), {}, {"step"}, false, Span{9, 9});
        ASSERT_TRUE(early) << c.source;
        EXPECT_EQ(early->at, c.at) << c.source;
    }
}

TEST(Scope, CollectVarsSeesSourceNamesOutsideKeywordPairs) {
    struct Case {
        std::string pattern;
        Names names;
    };
    const Case cases[] = {
        {"{a, [b | _rest], %{k: c}}", {"a", "b", "c"}},
        {"ok?", {"ok?"}},
        // The variables inside a keyword list's pairs are not seen.
        {"[k: v, w: x]", {}},
        {"%S{f: y}", {}},
    };
    for (const Case& c : cases) {
        Names names;
        collect_vars(parse(c.pattern), names);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

TEST(Scope, Placeholders) {
    using namespace tree;
    struct Case {
        Term term;
        std::uint64_t most;
    };
    const Case cases[] = {
        {parse("&1 + &3"), 3},
        {parse("x + 1"), 0},
        {parse("f(k: &2, m: [&4])"), 4},
        {parse("\"#{&5}\""), 5},
        {parse("obj.(&2).m(&1)"), 2},
        {v("&+7"), 7},
        {v("&x"), 0},
        {v("&"), 0},
        {v("&99999999999999999999999"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(max_placeholder(c.term), c.most) << ast::debug(c.term);

    Term renamed = rename_placeholders(parse("{&1, \"v #{&2}\", %{&3 => [k: &1]}, f.(&4)}"));
    EXPECT_EQ(printer::print_expr(renamed),
              "{_pel_cap1, \"v #{_pel_cap2}\", %{_pel_cap3 => [k: _pel_cap1]}, f.(_pel_cap4)}");
    Names reads;
    scope_reads(renamed, reads);
    EXPECT_EQ(reads, (Names{"_pel_cap1", "_pel_cap2", "_pel_cap3", "_pel_cap4", "f"}));
    Term marked = rename_placeholders(Term(ast::Var{"&2", 5}));
    const ast::Var* var = marked.as<ast::Var>();
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->name, "_pel_cap2");
    EXPECT_EQ(var->mark, std::nullopt);
}

}  // namespace
}  // namespace pel::codegen
