// Expressions, operators and built-in calls: the Python text of each term and
// the statements it hoists.
#include <gtest/gtest.h>

#include <limits>

#include "codegen/emit/expressions.h"
#include "codegen/emit/strings.h"
#include "codegen/state.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using namespace tree;

// Builds state for file m.pel and module M with the declarations the cases rely on: attribute
// limit, so @limit compiles; util/1 as both private and public; abs/1 as private. The cases show
// private util/1 emitted as _util while util/2 stays util, and abs still emitted as Python's abs.
Codegen module_state(const ProjectTables& project = Codegen::no_project()) {
    Codegen cg("m.pel", {"M"}, project);
    cg.decls.attributes.insert("limit");
    cg.decls.private_fns.insert({"util", 1});
    cg.decls.private_fns.insert({"abs", 1});
    cg.decls.functions.insert({"util", 1});
    return cg;
}

// One emission case: the term, the exact Python text expected, and the statements expected in pre,
// which default to none for a pure expression.
struct ExprCase {
    Term term;
    std::string text;
    Lines pre = {};
};

// Each case gets fresh state, so temporaries start again at _pel_tmp0 and no helpers or imports
// carry over from an earlier case.
void expect_cases(const std::vector<ExprCase>& cases) {
    for (const ExprCase& c : cases) {
        Codegen cg = module_state();
        Lines pre;
        // emit_expr returns the expression text and appends to pre any statements that must run
        // before that text is evaluated.
        Result<std::string> text = emit_expr(cg, c.term, pre);
        // ASSERT stops the test here, so *text below is only read from a successful result.
        ASSERT_TRUE(text.ok()) << ast::debug(c.term) << ": " << text.error().message;
        EXPECT_EQ(*text, c.text) << ast::debug(c.term);
        EXPECT_EQ(pre, c.pre) << ast::debug(c.term);
    }
}

TEST(Expressions, Literals) {
    // Infinity has no Python literal, so it must come out as float("inf").
    const double inf = std::numeric_limits<double>::infinity();
    // Atoms become quoted strings. A variable named like a Python keyword takes __kw plus its
    // counter (class with 12 gives class__kw__pel12), and ? becomes _p. A one-element tuple needs
    // its trailing comma. A keyword list becomes a list of (key, value) pairs.
    expect_cases({
        {n(42), "42"},
        {n(-5), "-5"},
        {fl(1.0), "1.0"},
        {fl(0.1), "0.1"},
        {fl(inf), "float(\"inf\")"},
        {b(true), "True"},
        {nil(), "None"},
        {atom("ok"), "\"ok\""},
        {atom("say \"x\""), "\"say \\\"x\\\"\""},
        {v("x"), "x"},
        {Term(ast::Var{"class", 12}), "class__kw__pel12"},
        {v("empty?"), "empty_p"},
        {tuple({}), "()"},
        {tuple({v("x")}), "(x,)"},
        {tuple({v("a"), v("b")}), "(a, b)"},
        {list({}), "[]"},
        {map({}), "{}"},
        {map({{atom("a"), n(1)}}), "{\"a\": 1}"},
        {list({kw("a", n(1)), kw("b", n(2))}), "[(\"a\", 1), (\"b\", 2)]"},
    });
}

TEST(Expressions, Strings) {
    // In a plain string, braces stay as written; in an f-string, literal braces are doubled, as
    // {x} around a field gives {{{x}}}. A NUL byte is escaped as \x00.
    expect_cases({
        {str({}), "\"\""},
        {s("a\nb"), "\"a\\nb\""},
        {s("{x}"), "\"{x}\""},
        {s(std::string("nul\0", 4)), "\"nul\\x00\""},
        {str({txt("total: "), interp(v("n"))}), "f\"total: {n}\""},
        {str({interp(v("name")), txt("!")}), "f\"{name}!\""},
        {str({txt("{"), interp(v("x")), txt("}")}), "f\"{{{x}}}\""},
        // A field that cannot stand in an f-string makes the whole string a format string, with no
        // statement of its own: a quote, a map that would read as an escaped brace, a lambda whose colon
        // would start a format specifier.
        {str({interp(s("a"))}), "\"{}\".format(\"a\")"},
        {str({interp(map({{n(1), v("x")}}))}), "\"{}\".format({1: x})"},
        {str({interp(map({}))}), "\"{}\".format({})"},
        {str({interp(c("fn", {c("->", {list({}), n(1)})}))}), "\"{}\".format(lambda : 1)"},
        {str({txt("{a} "), interp(v("x")), txt(" #"), interp(s("\\")), txt("\n")}),
         "\"{{a}} {} #{}\\n\".format(x, \"\\\\\")"},
        // A lambda inside parentheses, or a name that begins with "lambda", stands in the braces.
        {str({interp(c("and", {v("a"), v("b")}))}), "f\"{_pel_and(a, lambda: b)}\""},
        {str({interp(v("lambda_x"))}), "f\"{lambda_x}\""},
        {str({interp(c("+", {v("a"), n(1)})), txt(" and "), interp(mcall(v("x"), "f"))}), "f\"{a + 1} and {x.f()}\""},
    });
}

TEST(Expressions, MemberAccessAndModules) {
    // Compound and numeric bases are enclosed, as in (5).real, because 5.real would not read as
    // attribute access in Python. A module alias is lowercased to its dotted path. A call on this
    // module M picks util by arity, the same way a bare call does. IO.puts becomes print, even
    // written as a bare member.
    expect_cases({
        {member(c("+", {v("a"), v("b")}), "real"), "(a + b).real"},
        {member(member(v("x"), "y"), "z"), "x.y.z"},
        // A field named like a Python keyword is read where its struct stores it.
        {member(v("s"), "class"), "s.class__kw"},
        {member(v("s"), "ok?"), "s.ok_p"},
        {member(n(5), "real"), "(5).real"},
        {member(fl(1.5), "real"), "(1.5).real"},
        // Unary operator bases keep their operand together.
        {mcall(c("-", {v("x")}), "f"), "(-(x)).f()"},
        {member(c("not", {v("x")}), "y"), "(not (_pel_truthy(x))).y"},
        {mcall(v("s"), "save!", {v("a")}), "s.save_bang(a)"},
        {mcall(member(member(pyref("os"), "path"), "join"), "x"), "os.path.join.x()"},
        {mcall(member(pyref("os"), "path"), "join", {v("a")}), "os.path.join(a)"},
        {member(pyref("math"), "pi"), "math.pi"},
        {pyref("math"), "math"},
        {alias({"Shop", "Item"}), "shop.item"},
        {mcall(alias({"Shop", "Item"}), "new", {v("x")}), "shop.item.new(x)"},
        {member(alias({"Shop", "Item"}), "empty?"), "shop.item.empty_p"},
        {mcall(alias({"M"}), "util", {v("x")}), "_util(x)"},
        {mcall(alias({"M"}), "util", {v("x"), v("y")}), "util(x, y)"},
        {mcall(alias({"IO"}), "puts", {v("a"), v("b")}), "print(a, b)"},
        {member(alias({"IO"}), "puts"), "print()"},
        {mcall(alias({"IO"}), "inspect", {v("x")}), "_pel_inspect(x)"},
        {apply(v("f"), {v("x")}), "f(x)"},
        {apply(c("++", {v("f"), v("g")}), {v("x")}), "(f + g)(x)"},
        {c("f", {v("a"), kw("k", n(1))}), "f(a, k=1)"},
        {c("f", {kw("class", n(1))}), "f(class__kw=1)"},
        {c("yield", {}), "yield__kw()"},
    });
}

// A Pelorin function's parameters carry mapped names; a Python callable takes keys as they are written.
TEST(Expressions, KeywordArgumentKeys) {
    // Appends four keyword pairs after the given arguments: a Python keyword (class), a name with
    // ?, a plain identifier, and another keyword (in). Each case then shows how every kind of key
    // reaches the callee.
    auto keys = [](std::vector<Term> args) {
        args.push_back(kw("class", n(1)));
        args.push_back(kw("ok?", n(2)));
        args.push_back(kw("plain", n(3)));
        args.push_back(kw("in", n(4)));
        return args;
    };
    // For a Python callable, a key that is not a usable Python name keeps its text and goes
    // through ** dict unpacking. Neighbouring such keys share one dict, and a plain key=value
    // between them starts a new one, so the order is kept. For a Pelorin function, every key is
    // mapped (class__kw, ok_p, in__kw) to match the mapped parameter names.
    expect_cases({
        // Python callables: a `$` reference, called or applied, and a method of a value.
        {mcall(pyref("builtins"), "dict", keys({})),
         "builtins.dict(**{\"class\": 1, \"ok?\": 2}, plain=3, **{\"in\": 4})"},
        {mcall(member(pyref("os"), "path"), "join", keys({v("a")})),
         "os.path.join(a, **{\"class\": 1, \"ok?\": 2}, plain=3, **{\"in\": 4})"},
        {apply(pyref("f"), keys({})), "f(**{\"class\": 1, \"ok?\": 2}, plain=3, **{\"in\": 4})"},
        {mcall(v("t"), "substitute", keys({})), "t.substitute(**{\"class\": 1, \"ok?\": 2}, plain=3, **{\"in\": 4})"},
        {mcall(mcall(pyref("string"), "Template", {s("$in")}), "substitute", {kw("in", n(1))}),
         "string.Template(\"$in\").substitute(**{\"in\": 1})"},
        // Keys that Python takes as written keep their text.
        {mcall(v("t"), "f", {kw("caf\u00e9", n(1)), kw("class__kw", n(2)), kw("ok_p", n(3))}),
         "t.f(caf\u00e9=1, class__kw=2, ok_p=3)"},
        {mcall(v("t"), "f", {kw("class__kw", n(1)), kw("class", n(2))}), "t.f(class__kw=1, **{\"class\": 2})"},
        // Pelorin functions, and a value that may hold one.
        {c("f", keys({})), "f(class__kw=1, ok_p=2, plain=3, in__kw=4)"},
        {mcall(alias({"Shop", "Item"}), "new", keys({})), "shop.item.new(class__kw=1, ok_p=2, plain=3, in__kw=4)"},
        {mcall(alias({"M"}), "util", {kw("class", n(1))}), "_util(class__kw=1)"},
        {apply(v("f"), keys({})), "f(class__kw=1, ok_p=2, plain=3, in__kw=4)"},
        {mcall(alias({"IO"}), "puts", {v("a"), kw("end", s(""))}), "print(a, end=\"\")"},
    });
}

TEST(Expressions, ImportsRecorded) {
    // Emission records imports and helpers in cg.record as a side effect; this test checks what
    // each expression adds.
    ProjectTables project;
    // Shop.Item is a project module, so its import takes the package prefix pkg; Other.Mod is not,
    // so it is imported as other.mod with no prefix.
    project.modules = {"Shop.Item"};
    project.package_prefix = "pkg";
    Codegen cg = module_state(project);
    cg.decls.aliases["I"] = {"Shop", "Item"};
    Lines pre;
    // For $os.path.join, the import is the path before the called name, os.path; for $math.pi it
    // is math.
    ASSERT_TRUE(emit_expr(cg, mcall(member(pyref("os"), "path"), "join", {v("a")}), pre).ok());
    ASSERT_TRUE(emit_expr(cg, member(pyref("math"), "pi"), pre).ok());
    ASSERT_TRUE(emit_expr(cg, mcall(alias({"I"}), "f"), pre).ok());
    // IO.inspect registers the helper inspect and adds no import.
    ASSERT_TRUE(emit_expr(cg, mcall(alias({"IO"}), "inspect", {v("x")}), pre).ok());
    ASSERT_TRUE(emit_expr(cg, alias({"Other", "Mod"}), pre).ok());
    EXPECT_EQ(cg.record.py_imports, (std::set<std::string>{"math", "os.path"}));
    EXPECT_EQ(cg.record.module_imports, (std::set<std::string>{"other.mod", "pkg.shop.item"}));
    EXPECT_EQ(cg.record.helpers, (std::set<std::string>{"inspect"}));
}

// An alias resolved where it was written (a macro's quotation, another module's `@type`) is not
// resolved again with this module's aliases.
TEST(Expressions, ResolvedAliasesKeepTheirModule) {
    Codegen cg = module_state();
    // This module's own aliases would rewrite Shop to Legacy.Shop and M to Other if they were
    // applied.
    cg.decls.aliases["Shop"] = {"Legacy", "Shop"};
    cg.decls.aliases["M"] = {"Other"};
    // The second field, true, marks an alias as already resolved, so the lookup in
    // cg.decls.aliases is skipped for it.
    Term resolved = ast::Alias{{"Shop", "Item"}, true};
    Term own = ast::Alias{{"M"}, true};
    Lines pre;
    EXPECT_EQ(*emit_expr(cg, mcall(resolved, "make", {v("x")}), pre), "shop.item.make(x)");
    // The same path written unresolved does go through the alias table and gets the legacy prefix.
    EXPECT_EQ(*emit_expr(cg, mcall(alias({"Shop", "Item"}), "make", {v("x")}), pre), "legacy.shop.item.make(x)");
    // A struct literal names its class after the last segment of the module, inside the module
    // path.
    EXPECT_EQ(*emit_expr(cg, c("%struct%", {resolved, list({})}), pre), "shop.item.Item()");
    // A resolved M still counts as this module, so private util/1 stays a local call to _util.
    EXPECT_EQ(*emit_expr(cg, mcall(own, "util", {v("x")}), pre), "_util(x)");
    // Both the resolved and the rewritten paths are recorded as imports, each once.
    EXPECT_EQ(cg.record.module_imports, (std::set<std::string>{"legacy.shop.item", "shop.item"}));
}

TEST(Expressions, Operators) {
    // Used as both operands below, to show a compound operand is enclosed on each side.
    Term ab = c("+", {v("a"), v("b")});
    // A compound operand is enclosed whatever the precedence or associativity, as in (a - b) - c
    // and a + (b * c). <> becomes +, and .. becomes a range whose end is raised by one, so 1..3
    // covers 1, 2 and 3. div and // share _pel_div. and/or use Python's own operator only when
    // both sides are comparisons; otherwise they call a helper with the right side in a lambda.
    // not wraps a non-comparison in _pel_truthy. Minus folds into a numeric literal, giving -5,
    // but encloses anything else, giving -(x).
    expect_cases({
        {c("-", {c("-", {v("a"), v("b")}), v("c")}), "(a - b) - c"},
        {c("-", {v("a"), c("-", {v("b"), v("c")})}), "a - (b - c)"},
        {c("+", {v("a"), c("*", {v("b"), v("c")})}), "a + (b * c)"},
        {c("==", {v("a"), c("in", {v("b"), v("c")})}), "a == (b in c)"},
        {c("<>", {s("a"), v("b")}), "\"a\" + b"},
        {c("/", {v("a"), v("b")}), "a / b"},
        {c("..", {n(1), n(3)}), "range(1, (3) + 1)"},
        {c("++", {c("..", {n(1), n(3)}), v("xs")}), "(range(1, (3) + 1)) + xs"},
        {c("div", {v("x"), v("y")}), "_pel_div(x, y)"},
        {c("//", {v("x"), v("y")}), "_pel_div(x, y)"},
        {c("rem", {v("x"), v("y")}), "_pel_rem(x, y)"},
        {c("*", {c("div", {v("x"), v("y")}), n(2)}), "_pel_div(x, y) * 2"},
        {c("and", {c(">", {v("a"), n(1)}), c("<", {v("b"), n(2)})}), "(a > 1) and (b < 2)"},
        {c("and", {v("x"), v("y")}), "_pel_and(x, lambda: y)"},
        {c("or", {n(0), v("x")}), "_pel_or(0, lambda: x)"},
        {c("not", {v("x")}), "not (_pel_truthy(x))"},
        {c("not", {c("==", {v("a"), v("b")})}), "not (a == b)"},
        {c("-", {n(5)}), "-5"},
        {c("-", {fl(1.5)}), "-1.5"},
        {c("-", {fl(2.0)}), "-2.0"},
        {c("-", {v("x")}), "-(x)"},
        // `not` as an operand keeps its own parentheses; unary minus binds tighter than any operator.
        {c("==", {c("not", {nil()}), n(5)}), "(not (_pel_truthy(None))) == 5"},
        {c("*", {v("x"), c("-", {n(1)})}), "x * -1"},
        {c("-", {c("-", {v("a")}), c("-", {v("b"), v("c")})}), "-(a) - (b - c)"},
        // Operator names at another arity are plain calls.
        {c("+", {v("x"), v("a"), v("b")}), "_u2b_(x, a, b)"},
        {c("length", {v("x"), v("y")}), "length(x, y)"},
        // Parentheses inside string literals do not count when deciding whether an operand is enclosed.
        {c("*", {c("<>", {c("<>", {v("a"), s("(")}), c("<>", {v("b"), v("c")})}), n(2)}),
         "((a + \"(\") + (b + c)) * 2"},
        {c("*", {c("<>", {c("<>", {v("a"), s(")(")}), v("b")}), n(2)}), "((a + \")(\") + b) * 2"},
        {c("+", {ab, ab}), "(a + b) + (a + b)"},
        // A lambda operand is enclosed; a name that begins with "lambda" is no lambda.
        {c("==", {c("fn", {c("->", {list({}), n(1)})}), v("f")}), "(lambda : 1) == f"},
        {c("+", {v("lambda_x"), n(1)}), "lambda_x + 1"},
        {apply(v("lambda_f"), {n(1)}), "lambda_f(1)"},
        {member(v("lambda_x"), "y"), "lambda_x.y"},
    });
}

TEST(Expressions, BuiltinFunctions) {
    // hd and elem with a non-negative literal index become plain subscripts, with a compound base
    // enclosed. is_atom and is_binary both test for str, since atoms are emitted as strings.
    // Private util/1 again turns into _util while util/2 stays util, and @limit reads the declared
    // attribute.
    expect_cases({
        {c("length", {v("x")}), "len(x)"},
        {c("map_size", {v("m")}), "len(m)"},
        {c("tuple_size", {v("t")}), "len(t)"},
        {c("hd", {v("xs")}), "xs[0]"},
        {c("tl", {v("xs")}), "_pel_tl(xs)"},
        {c("elem", {v("t"), n(1)}), "t[1]"},
        {c("elem", {v("t"), n(0)}), "t[0]"},
        {c("hd", {c("++", {v("a"), v("b")})}), "(a + b)[0]"},
        {c("tl", {c("-", {v("x")})}), "_pel_tl(-(x))"},
        {c("elem", {c("++", {v("a"), v("b")}), n(2)}), "(a + b)[2]"},
        // An index that may be negative goes through the helper that refuses one.
        {c("elem", {c("++", {v("a"), v("b")}), c("+", {v("i"), n(1)})}), "_pel_elem(a + b, i + 1)"},
        {c("elem", {v("t"), v("i")}), "_pel_elem(t, i)"},
        {c("elem", {v("t"), n(-1)}), "_pel_elem(t, -1)"},
        {c("elem", {v("t"), c("-", {n(1)})}), "_pel_elem(t, -1)"},
        {c("is_nil", {v("x")}), "(x is None)"},
        {c("is_nil", {c("==", {v("a"), v("b")})}), "((a == b) is None)"},
        {c("is_list", {v("x")}), "isinstance(x, list)"},
        {c("is_map", {v("x")}), "isinstance(x, dict)"},
        {c("is_tuple", {v("x")}), "isinstance(x, tuple)"},
        {c("is_float", {v("x")}), "isinstance(x, float)"},
        {c("is_integer", {v("x")}), "isinstance(x, int)"},
        {c("is_boolean", {v("x")}), "isinstance(x, bool)"},
        {c("is_binary", {v("x")}), "isinstance(x, str)"},
        {c("is_atom", {v("x")}), "isinstance(x, str)"},
        {c("is_function", {v("x")}), "callable(x)"},
        {c("to_string", {v("x")}), "str(x)"},
        {c("inspect", {v("x")}), "repr(x)"},
        {c("trunc", {v("x")}), "int(x)"},
        {c("abs", {v("x")}), "abs(x)"},
        {c("round", {v("x")}), "round(x)"},
        {c("max", {v("a"), v("b")}), "max(a, b)"},
        {c("min", {v("a"), v("b")}), "min(a, b)"},
        {c("max", {v("a"), v("b"), v("c")}), "max(a, b, c)"},
        {c("util", {v("x")}), "_util(x)"},
        {c("util", {v("x"), v("y")}), "util(x, y)"},
        {c("@limit"), "limit"},
    });
}

TEST(Expressions, StructsAndMaps) {
    // A struct update becomes dataclasses.replace on the value. A map update spreads the old map
    // into a new dict literal, with a compound base enclosed inside the ** spread.
    expect_cases({
        {c("%struct%", {alias({"Shop", "Item"}), list({kw("name", s("x")), kw("class", n(1))})}),
         "shop.item.Item(name=\"x\", class__kw=1)"},
        {c("%struct%", {alias({"M"}), list({})}), "M()"},
        {c("%struct_update%", {alias({"M"}), v("u"), list({kw("name", s("x"))})}),
         "dataclasses.replace(u, name=\"x\")"},
        {c("%map_update%", {v("m"), list({kw("a", n(1)), kw("b", v("y"))})}), "{**m, \"a\": 1, \"b\": y}"},
        {c("%map_update%", {c("++", {v("m"), v("n")}), list({kw("a", n(1))})}), "{**(m + n), \"a\": 1}"},
    });
}

TEST(Expressions, StatementFormsAreHoisted) {
    // If, unless, raise and a block with more than one expression cannot be Python expressions.
    // Their statements go to pre and assign a fresh _pel_tmpN, and the expression uses that name.
    // After a raise, the temporary is set to None. A block holding one expression is emitted
    // inline. For and/or, the right operand's statements are nested under an if on the left value,
    // so they run only when the left value asks for them.
    expect_cases({
        {c("f", {if_else(c(">", {v("a"), n(1)}), block({n(1)}), block({n(2)}))}),
         "f(_pel_tmp0)",
         {"if a > 1:", "    _pel_tmp0 = 1", "else:", "    _pel_tmp0 = 2"}},
        {c("f", {c("unless", {v("a"), kw("do", n(1))})}),
         "f(_pel_tmp0)",
         {"if not (_pel_truthy(a)):", "    _pel_tmp0 = 1", "else:", "    _pel_tmp0 = None"}},
        {c("f", {c("raise", {s("boom")})}), "f(_pel_tmp0)", {"raise RuntimeError(\"boom\")", "_pel_tmp0 = None"}},
        {c("f", {block({v("x")})}), "f(x)"},
        {c("f", {block({c("g", {}), v("x")})}), "f(_pel_tmp0)", {"g()", "_pel_tmp0 = x"}},
        {c("+", {if_(v("c"), n(1)), if_(v("d"), n(2))}),
         "_pel_tmp0 + _pel_tmp1",
         {"if _pel_truthy(c):", "    _pel_tmp0 = 1", "else:", "    _pel_tmp0 = None", "if _pel_truthy(d):",
          "    _pel_tmp1 = 2", "else:", "    _pel_tmp1 = None"}},
        // The right operand of and/or runs only when the left value asks for it.
        {c("and", {v("x"), if_(v("c"), n(1))}),
         "_pel_tmp1",
         {"_pel_tmp1 = x", "if _pel_truthy(_pel_tmp1):", "    if _pel_truthy(c):", "        _pel_tmp0 = 1",
          "    else:", "        _pel_tmp0 = None", "    _pel_tmp1 = _pel_tmp0"}},
        {c("or", {c(">", {v("a"), n(0)}), c("==", {if_(v("c"), n(1)), n(1)})}),
         "_pel_tmp1",
         {"_pel_tmp1 = (a > 0)", "if not _pel_tmp1:", "    if _pel_truthy(c):", "        _pel_tmp0 = 1",
          "    else:", "        _pel_tmp0 = None", "    _pel_tmp1 = (_pel_tmp0 == 1)"}},
    });
}

// A statement hoisted for a later operand runs before the whole expression: the earlier operands that
// could tell (calls, when the statements call something; variables they rebind) are evaluated first.
TEST(Expressions, EarlierOperandsRunBeforeLaterStatements) {
    // Hoisted lines for if_else(c, g(), 0): a branch that calls g, so any earlier operand that is
    // a call must be evaluated before these lines.
    const Lines choose_g = {"if _pel_truthy(c):", "    _pel_tmp0 = g()", "else:", "    _pel_tmp0 = 0"};
    // f(1) is a call that could see the effect of g(), so its value is captured into a temporary
    // ahead of the hoisted branch.
    Lines after_f = {"_pel_tmp1 = f(1)"};
    after_f.insert(after_f.end(), choose_g.begin(), choose_g.end());
    // The cases show that temporaries for the hoisted statements are numbered first and those for
    // earlier operands after them. A rebinding assigns, then copies the new value into _pel_m0.
    // Earlier reads of that variable are captured before the assignment, and so are calls that
    // come before a captured call.
    expect_cases({
        {list({c("f", {n(1)}), if_else(v("c"), c("g"), n(0))}), "[_pel_tmp1, _pel_tmp0]", after_f},
        // Nothing can tell: a variable the statements leave alone, or statements that call nothing.
        {list({v("x"), if_else(v("c"), c("g"), n(0))}), "[x, _pel_tmp0]", choose_g},
        {list({c("f", {v("x")}), if_else(v("c"), n(1), n(2))}),
         "[f(x), _pel_tmp0]",
         {"if _pel_truthy(c):", "    _pel_tmp0 = 1", "else:", "    _pel_tmp0 = 2"}},
        // A rebinding: only the operands that read the variable; a call evaluated early takes the calls
        // before it along.
        {tuple({v("x"), c("f", {v("y")}), c("=", {v("x"), n(2)})}),
         "(_pel_tmp1, f(y), _pel_m0)",
         {"_pel_tmp1 = x", "x = 2", "_pel_m0 = x"}},
        {list({c("f"), c("g", {v("x")}), c("=", {v("x"), n(2)})}),
         "[_pel_tmp1, _pel_tmp2, _pel_m0]",
         {"_pel_tmp1 = f()", "_pel_tmp2 = g(x)", "x = 2", "_pel_m0 = x"}},
        {c("+", {v("x"), c("=", {v("x"), n(1)})}), "_pel_tmp1 + _pel_m0", {"_pel_tmp1 = x", "x = 1", "_pel_m0 = x"}},
        {c("f", {v("a"), kw("k", c("=", {v("a"), n(1)}))}),
         "f(_pel_tmp1, k=_pel_m0)",
         {"_pel_tmp1 = a", "a = 1", "_pel_m0 = a"}},
        {map({{atom("k"), v("m")}, {atom("j"), c("=", {v("m"), n(1)})}}),
         "{\"k\": _pel_tmp1, \"j\": _pel_m0}",
         {"_pel_tmp1 = m", "m = 1", "_pel_m0 = m"}},
        // A case clause that binds the name rebinds it too.
        {tuple({v("x"), c("case", {n(5), kw("do", c("__clauses__", {c("->", {list({v("x")}), v("x")})}))})}),
         "(_pel_tmp2, _pel_tmp0)",
         {"_pel_tmp2 = x", "_pel_case1 = 5", "match _pel_case1:", "    case x:", "        _pel_tmp0 = x"}},
        // An interpolation that cannot stand in an f-string needs no statement; the left operand of `and`
        // is moved into one.
        {str({interp(c("f")), txt(" "), interp(c("g", {s("q")}))}), "\"{} {}\".format(f(), g(\"q\"))"},
        {list({c("f"), c("and", {c("g"), if_else(v("c"), n(1), n(2))})}),
         "[_pel_tmp2, _pel_tmp1]",
         {"_pel_tmp2 = f()", "_pel_tmp1 = g()", "if _pel_truthy(_pel_tmp1):", "    if _pel_truthy(c):",
          "        _pel_tmp0 = 1", "    else:", "        _pel_tmp0 = 2", "    _pel_tmp1 = _pel_tmp0"}},
        // A lambda calls nothing until it is called.
        {list({c("fn", {c("->", {list({}), c("f")})}), if_else(v("c"), c("g"), n(0))}), "[lambda : f(), _pel_tmp0]",
         choose_g},
        // Nested operands: the inner list evaluates g(2) early, so f(1) goes before it.
        {list({c("f", {n(1)}), list({c("g", {n(2)}), if_else(v("c"), c("h"), n(0))})}),
         "[_pel_tmp2, [_pel_tmp1, _pel_tmp0]]",
         {"_pel_tmp2 = f(1)", "_pel_tmp1 = g(2)", "if _pel_truthy(c):", "    _pel_tmp0 = h()",
          "else:", "    _pel_tmp0 = 0"}},
        {list({mcall(v("o"), "m", {v("a")}), c("raise", {s("x")})}),
         "[_pel_tmp1, _pel_tmp0]",
         {"_pel_tmp1 = o.m(a)", "raise RuntimeError(\"x\")", "_pel_tmp0 = None"}},
    });
}

TEST(Expressions, HelpersRegisteredOnce) {
    // The helper set holds each name once, however often an expression needs it.
    Codegen cg = module_state();
    Lines pre;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(emit_expr(cg, c("div", {v("x"), v("y")}), pre).ok());
    ASSERT_TRUE(emit_expr(cg, c("rem", {v("x"), v("y")}), pre).ok());
    ASSERT_TRUE(emit_expr(cg, c("or", {v("x"), v("y")}), pre).ok());
    // Three divs, a rem and an or leave three names: intdiv, or, and truthy, which or brings
    // along; rem adds no name of its own here.
    EXPECT_EQ(cg.record.helpers, (std::set<std::string>{"intdiv", "or", "truthy"}));
    ASSERT_TRUE(emit_expr(cg, c("and", {v("x"), v("y")}), pre).ok());
    EXPECT_EQ(cg.record.helpers, (std::set<std::string>{"and", "intdiv", "or", "truthy"}));
    // elem with the literal index 0 is a plain subscript, so the set stays the same.
    ASSERT_TRUE(emit_expr(cg, c("elem", {v("t"), n(0)}), pre).ok());
    EXPECT_EQ(cg.record.helpers, (std::set<std::string>{"and", "intdiv", "or", "truthy"}));
    // A variable index needs the elem helper, and tl needs its own helper.
    ASSERT_TRUE(emit_expr(cg, c("elem", {v("t"), v("i")}), pre).ok());
    ASSERT_TRUE(emit_expr(cg, c("tl", {v("t")}), pre).ok());
    EXPECT_EQ(cg.record.helpers, (std::set<std::string>{"and", "elem", "intdiv", "or", "tl", "truthy"}));
    // A struct update records the dataclasses import instead of a helper.
    ASSERT_TRUE(emit_expr(cg, c("%struct_update%", {alias({"M"}), v("u"), list({})}), pre).ok());
    EXPECT_TRUE(cg.record.py_imports.contains("dataclasses"));
}

TEST(Expressions, Conditions) {
    // emit_bool_expr gives text for a condition. Comparisons, in, isinstance tests and the literal
    // True already yield a bool and stay bare, while other values are wrapped in _pel_truthy, nil
    // included. A two-argument is_nil is a plain call, not the built-in, and is also left bare.
    const std::pair<Term, std::string> cases[] = {
        {v("x"), "_pel_truthy(x)"},
        {c(">", {v("x"), n(0)}), "x > 0"},
        {b(true), "True"},
        {nil(), "_pel_truthy(None)"},
        {c("and", {v("a"), v("b")}), "_pel_truthy(_pel_and(a, lambda: b))"},
        {c("and", {c(">", {v("a"), n(0)}), c("<", {v("b"), n(9)})}), "(a > 0) and (b < 9)"},
        {c("is_nil", {v("x"), v("y")}), "is_nil(x, y)"},
        {c("not", {v("x")}), "not (_pel_truthy(x))"},
        {c("in", {v("x"), v("xs")}), "x in xs"},
        {c("is_map", {v("x")}), "isinstance(x, dict)"},
    };
    for (const auto& [term, text] : cases) {
        Codegen cg = module_state();
        Lines pre;
        Result<std::string> out = emit_bool_expr(cg, term, pre);
        ASSERT_TRUE(out.ok()) << out.error().message;
        EXPECT_EQ(*out, text);
    }
}

TEST(Expressions, AwaitOnlyInAsync) {
    Codegen cg = module_state();
    Lines pre;
    // at() gives the term a position, and the error reports that span.
    Result<std::string> rejected = emit_expr(cg, at(c("await", {v("t")}), 3, 9), pre);
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error().message,
              "await is legal only in the body of an async def — a fn closure is synchronous and cannot await "
              "(LDR-0030-R002/R003)");
    EXPECT_EQ(rejected.error().span, (Span{3, 9}));
    // Setting the flag directly stands for being inside the body of an async def.
    cg.scratch.in_async = true;
    Result<std::string> text = emit_expr(cg, c("await", {c("+", {v("a"), v("b")})}), pre);
    ASSERT_TRUE(text.ok());
    // The await is enclosed together with its operand so it can stand as an operand itself.
    EXPECT_EQ(*text, "(await (a + b))");
    // `await` takes a primary: unary minus must be enclosed.
    text = emit_expr(cg, c("await", {c("-", {v("x")})}), pre);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "(await (-(x)))");
    // An anonymous function inside the async def is synchronous, and the flag is back afterwards.
    Result<std::string> in_fn =
        emit_expr(cg, c("fn", {c("->", {list({v("t")}), at(c("await", {v("t")}), 4, 2)})}), pre);
    ASSERT_FALSE(in_fn.ok());
    EXPECT_EQ(in_fn.error().message, rejected.error().message);
    EXPECT_EQ(in_fn.error().span, (Span{4, 2}));
    // So is a capture, which is a lambda too.
    Result<std::string> in_capture = emit_expr(cg, c("&", {at(c("await", {v("&1")}), 4, 5)}), pre);
    ASSERT_FALSE(in_capture.ok());
    EXPECT_EQ(in_capture.error().message, rejected.error().message);
    EXPECT_EQ(in_capture.error().span, (Span{4, 5}));
    // The flag is back on after both failed lambdas, so an error does not leave it cleared.
    EXPECT_TRUE(cg.scratch.in_async);
    // Python refuses `await` inside the lambda of the `and`/`or` helpers: such a right operand runs in a
    // conditional statement, unless both operands are boolean-shaped and Python's own `and` serves.
    pre.clear();
    text = emit_expr(cg, c("and", {v("x"), c("await", {v("t")})}), pre);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "_pel_tmp0");
    // The left value goes into a temporary, and the awaited right operand overwrites it only when
    // the left value is truthy, which keeps the short circuit without a lambda.
    EXPECT_EQ(pre, (Lines{"_pel_tmp0 = x", "if _pel_truthy(_pel_tmp0):", "    _pel_tmp0 = (await t)"}));
    pre.clear();
    text = emit_expr(cg, c("or", {c(">", {v("x"), n(1)}), c("==", {c("await", {v("t")}), n(2)})}), pre);
    ASSERT_TRUE(text.ok());
    // Both sides are comparisons, so Python's or is used directly and the await stays inline with
    // nothing hoisted.
    EXPECT_EQ(*text, "(x > 1) or ((await t) == 2)");
    EXPECT_TRUE(pre.empty());
}

// Expected failure: message and span; {0, 0} is the span of a term built without at().
struct ErrorCase {
    Term term;
    std::string message;
    Span span;
};

TEST(Expressions, Errors) {
    // Keyword pairs are rejected on their own, before a positional argument, and in operators or
    // built-ins. Keys collide when they are the same, when mapping joins them (class and
    // class__kw), or when Python's NFKC normalization of identifiers makes one name of them (the
    // fi ligature and fi). The other cases cover forms that are refused outside their context, or
    // refused altogether.
    const ErrorCase cases[] = {
        {kw("a", n(1)), "a keyword pair is not valid in this position", {0, 0}},
        {c("f", {kw("k", n(1)), v("a")}), "a keyword pair is not valid in this position", {0, 0}},
        // Operators and built-ins take no keyword arguments.
        {c("div", {v("a"), kw("k", n(1))}), "a keyword pair is not valid in this position", {0, 0}},
        {c("..", {v("a"), kw("k", n(1))}), "a keyword pair is not valid in this position", {0, 0}},
        // One key given twice, or two that Python reads as one.
        {at(mcall(pyref("builtins"), "dict", {kw("class", n(1)), kw("class", n(2))}), 2, 3),
         "keyword argument `class` is given twice",
         {2, 3}},
        {at(c("f", {kw("class", n(1)), kw("class__kw", n(2))}), 2, 4),
         "keyword arguments `class` and `class__kw` both compile to the Python name class__kw; rename one of them",
         {2, 4}},
        {at(mcall(v("t"), "f", {kw("\ufb01", n(1)), kw("fi", n(2))}), 2, 5),
         "keyword arguments `\ufb01` and `fi` both compile to the Python name fi; rename one of them",
         {2, 5}},
        {list({v("a"), at(c("|", {v("h"), v("t")}), 2, 7)}),
         "cons expressions are only valid in patterns; build lists with [head] ++ tail",
         {2, 7}},
        {at(mcall(atom("os"), "getcwd"), 4, 5),
         "atoms are data and no longer name Python modules; write $os.getcwd (LDR-0003-R009)",
         {4, 5}},
        {at(mcall(v("x"), "class"), 6, 2),
         "`.class` collides with a Python keyword and cannot be an attribute — use $builtins.getattr(x, \"class\") "
         "(LDR-0003)",
         {6, 2}},
        {at(mcall(alias({"IO"}), "write", {v("x")}), 3, 3), "IO.write is not supported (only IO.puts and IO.inspect)", {3, 3}},
        {at(mcall(alias({"IO"}), "inspect", {v("x"), kw("label", s("l"))}), 3, 4),
         "IO.inspect takes exactly one argument, the value to print",
         {3, 4}},
        {at(member(alias({"IO"}), "inspect"), 3, 5), "IO.inspect takes exactly one argument, the value to print", {3, 5}},
        {at(c("^", {v("x")}), 2, 2), "pin (^) is only valid inside patterns", {2, 2}},
        {at(c("|", {v("a"), v("b")}), 2, 3), "'|' outside patterns is the @spec union operator (LDR-0017-R001)", {2, 3}},
        {at(c("::", {v("a"), v("b")}), 2, 4), "'::' is only valid inside @spec (LDR-0017-R001)", {2, 4}},
        {c("+", {n(1), at(c("recur", {v("x")}), 5, 5)}),
         "recur restarts the enclosing function and must be the whole tail expression, not part of a larger one "
         "(LDR-0019-R005)",
         {5, 5}},
        {at(c("break", {}), 2, 5),
         "break was retired with loop (LDR-0014-R007): return the value directly from your recursive helper",
         {2, 5}},
        {at(c("quote", {kw("do", v("x"))}), 2, 6), "quote/unquote are only valid inside defmacro bodies (LDR-0002)", {2, 6}},
        {at(c("unquote", {v("x")}), 2, 7), "quote/unquote are only valid inside defmacro bodies (LDR-0002)", {2, 7}},
        {at(c("spawn", {v("f")}), 3, 1), "'spawn' is not part of the v0 surface (LDR-0001-R007)", {3, 1}},
        {at(c("defstruct", {atom("a")}), 3, 2), "'defstruct' is not part of the v0 surface (LDR-0001-R007)", {3, 2}},
        {at(c("@missing"), 4, 4), "undefined module attribute @missing (LDR-0004-R011)", {4, 4}},
        {at(c("%struct%", {v("x"), list({})}), 5, 1), "struct literals need a module name", {5, 1}},
        {at(c("%struct_update%", {v("x"), v("u"), list({})}), 5, 2), "struct updates need a module name", {5, 2}},
        {at(c("%map_update%", {v("m"), v("x")}), 5, 3), "map updates need field: value pairs", {5, 3}},
        {c("%struct%", {alias({"M"}), v("x")}), "expected field: value pairs", {0, 0}},
        {c("f", {at(c("loop", {kw("do", n(1))}), 7, 3)}),
         "loop was retired (LDR-0014-R007): write a recursive helper — `defp step(state) do body end; step(init)`; "
         "recur(x) stays, break(v) becomes the value v",
         {7, 3}},
        {at(c("fn", {}), 8, 1), "fn requires -> clauses", {8, 1}},
    };
    // Each case gets fresh state. The streamed *text is evaluated only when the assertion fails,
    // that is when emission wrongly succeeded, so it always reads a successful result.
    for (const ErrorCase& c : cases) {
        Codegen cg = module_state();
        Lines pre;
        Result<std::string> text = emit_expr(cg, c.term, pre);
        ASSERT_FALSE(text.ok()) << ast::debug(c.term) << " gave " << *text;
        EXPECT_EQ(text.error().message, c.message) << ast::debug(c.term);
        EXPECT_EQ(text.error().span, c.span) << ast::debug(c.term);
        // Every error carries the file name that module_state gave to Codegen.
        EXPECT_EQ(text.error().file, "m.pel");
    }
}

}  // namespace
}  // namespace pel::codegen
