// Type annotations and type declarations: the annotation of each type term,
// the imports and type variables it records, every message, declarations
// checked and expanded (across modules too), and annotations that Python
// evaluates.
#include <gtest/gtest.h>

#include "codegen/emit/annotations.h"
#include "codegen/state.h"
#include "parser/parser.h"
#include "program.h"
#include "python_check.h"

namespace pel::codegen {
namespace {

using testing::compile_source;
using testing::Compiled;

// Parses the type as an ordinary expression. On a parse error it records a failed expectation and
// returns a default term, so the case then fails on its own check too.
ast::Term parse_type(std::string_view text) {
    Result<ast::Term> term = parser::parse_expr_str("m.pel", text);
    EXPECT_TRUE(term.ok()) << text << ": " << term.error().message;
    return term.ok() ? std::move(*term) : ast::Term();
}

TypeDecl decl(std::vector<std::string> params, std::string_view body) { return {std::move(params), parse_type(body)}; }

// Geo's types in the project table.
const ProjectTables& geo_project() {
    // Built once on first use and shared by every test that calls it; the lambda fills the table
    // in place.
    static const ProjectTables project = [] {
        ProjectTables tables;
        tables.types.emplace(std::pair{"Geo", "point"}, decl({}, "tuple(coord(), coord())"));
        tables.types.emplace(std::pair{"Geo", "coord"}, decl({}, "float()"));
        // Geo's point names coord by its bare name, which resolves among Geo's types; box takes
        // one parameter.
        tables.types.emplace(std::pair{"Geo", "box"}, decl({"t"}, "list(t)"));
        tables.types.emplace(std::pair{"M", "pair"}, decl({"x"}, "list(x)"));  // the module's own table wins
        return tables;
    }();
    return project;
}

// Module M with a few declared types, and Geo's types in the project table.
Codegen typed_module() {
    // The project tables come from geo_project, so `Geo.` names, and `G.` names through the alias
    // below, reach Geo's types.
    Codegen cg("m.pel", {"M"}, geo_project());
    // pair takes two parameters here, against one in the project table's entry for M.
    cg.decls.local_types.emplace("pair", decl({"a", "b"}, "tuple(a, b)"));
    cg.decls.local_types.emplace("pail", decl({}, "list()"));
    cg.decls.local_types.emplace("user", decl({}, "map(atom(), term())"));
    cg.decls.local_types.emplace("maybe", decl({}, "nil | integer()"));
    // tree refers to itself and ping and pong to each other, for the recursion tests; maybe above
    // is a union, for the deduplication cases.
    cg.decls.local_types.emplace("tree", decl({}, "list(tree())"));
    cg.decls.local_types.emplace("ping", decl({}, "list(pong())"));
    cg.decls.local_types.emplace("pong", decl({}, "tuple(ping())"));
    // G is an alias of Geo, so `G.point()` and `G.nope()` resolve as Geo's.
    cg.decls.aliases.emplace("G", std::vector<std::string>{"Geo"});
    return cg;
}

TEST(Types, Annotations) {
    struct Case {
        std::string type;
        std::string annotation;
        std::set<std::string> imports = {};
        std::set<std::string> type_vars = {};
    };
    // Type variables become `_T_<name>` and bring in `typing`, with `a?` giving `_T_a_p`. Unions
    // drop repeats after expansion: `any()` and `term()` both give `object`, and `maybe() | nil |
    // maybe()` gives `None | int` in first-met order. Arguments substitute into declared bodies,
    // so `pair(integer(), list(c))` gives `tuple[int, list[_T_c]]`. In `Geo.box(pair(a, nil))` the
    // argument pair is M's. `User()` becomes `user.User`.
    const Case cases[] = {
        {"integer()", "int"},
        {"list(a)", "list[_T_a]", {"typing"}, {"_T_a"}},
        {"map(atom(), integer())", "dict[str, int]"},
        {"a | nil", "_T_a | None", {"typing"}, {"_T_a"}},
        {"tuple(string(), list())", "tuple[str, list]"},
        {"$typing.Optional(integer())", "typing.Optional[int]", {"typing"}},
        {"mapping(atom(), term())", "collections.abc.Mapping[str, object]", {"collections.abc"}},
        {"number()", "int | float"},
        {"fun()", "collections.abc.Callable", {"collections.abc"}},
        {"keyword()", "list[tuple[str, object]]"},
        // A union names each member once, also through nested unions and named types: Python
        // refuses `None | None`.
        {"any() | term() | atom() | boolean() | float()", "object | str | bool | float"},
        {"nil | nil", "None"},
        {"number() | integer() | nil | float()", "int | float | None"},
        {"list(nil | nil) | list(nil)", "list[None]"},
        {"maybe() | nil | maybe()", "None | int"},
        {"tuple() | list() | map()", "tuple | list | dict"},
        {"mapping() | iterable() | sequence()",
         "collections.abc.Mapping | collections.abc.Iterable | collections.abc.Sequence",
         {"collections.abc"}},
        {"iterable(el) | sequence(float())",
         "collections.abc.Iterable[_T_el] | collections.abc.Sequence[float]",
         {"collections.abc", "typing"},
         {"_T_el"}},
        {"tuple(k, v, k)", "tuple[_T_k, _T_v, _T_k]", {"typing"}, {"_T_k", "_T_v"}},
        {"nil", "None"},
        // An argument is read where the use is written: a type given to itself is no recursion.
        {"pair(pair(integer(), nil), nil)", "tuple[tuple[int, None], None]"},
        {"f(x) :: integer()", "int"},
        {"$collections.abc.Sequence(t)", "collections.abc.Sequence[_T_t]", {"collections.abc", "typing"}, {"_T_t"}},
        {"$(a.b).C()", "a.b.C", {"a.b"}},
        {"a?", "_T_a_p", {"typing"}, {"_T_a_p"}},
        // Declared types: this module's, by bare name or through the module's own name, and Geo's.
        {"pair(integer(), list(c))", "tuple[int, list[_T_c]]", {"typing"}, {"_T_c"}},
        {"M.pair(integer(), user())", "tuple[int, dict[str, object]]"},
        {"Geo.box(pair(a, nil))", "list[tuple[_T_a, None]]", {"typing"}, {"_T_a"}},
        // A type of Geo names Geo's other types by their bare names.
        {"G.point()", "tuple[float, float]"},
        {"Geo.box(pail())", "list[list]"},
        {"User()", "user.User"},
        {"M()", "M"},
    };
    for (const Case& c : cases) {
        Codegen cg = typed_module();
        // A new generator per case, so the imports and type variables recorded are only this
        // type's.
        Result<std::string> hint = spec_hint(cg, parse_type(c.type));
        ASSERT_TRUE(hint.ok()) << c.type << ": " << hint.error().message;
        EXPECT_EQ(*hint, c.annotation) << c.type;
        EXPECT_EQ(cg.record.py_imports, c.imports) << c.type;
        EXPECT_EQ(cg.record.type_vars, c.type_vars) << c.type;
        // The stack of named types being expanded must be empty again once an annotation is done.
        EXPECT_TRUE(cg.scratch.type_stack.empty()) << c.type;
    }
}

// A union is gathered from its whole chain at once: a long one costs neither a walk as deep as it is
// long nor a pass over its members for each of them.
TEST(Types, LongUnions) {
    std::string repeated;
    std::string distinct;
    std::string expected;
    // 4000 members: `repeated` alternates nil and maybe(), whose expansion holds nil again, so it
    // reduces to two members; `distinct` has 4000 different Python types, kept in order.
    for (int i = 0; i < 4000; ++i) {
        repeated += i == 0 ? "" : " | ";
        repeated += i % 2 == 0 ? "nil" : "maybe()";
        distinct += i == 0 ? "" : " | ";
        distinct += "$m.T" + std::to_string(i) + "()";
        expected += i == 0 ? "" : " | ";
        expected += "m.T" + std::to_string(i);
    }
    Codegen cg = typed_module();
    Result<std::string> hint = spec_hint(cg, parse_type(repeated));
    ASSERT_TRUE(hint.ok()) << hint.error().message;
    // Every second member is a repeat, so the result keeps each member where it first appears:
    // None from nil, int from maybe().
    EXPECT_EQ(*hint, "None | int");
    hint = spec_hint(cg, parse_type(distinct));
    ASSERT_TRUE(hint.ok()) << hint.error().message;
    EXPECT_EQ(*hint, expected);
}

TEST(Types, AnnotationErrors) {
    struct Case {
        std::string type;
        std::string message;
        // Cases without a span expect the value-initialized Span, the {0, 0} that the dict test
        // below checks.
        Span span = {};
    };
    const std::string not_a_type =
        "types are built-ins like integer(), string(), list(t), sequence(t), $mod.Type(), or Mod() (LDR-0017-R002)";
    const std::string other_name =
        "is not a type; built-ins look like integer(), string(), list(t), and @type declares named ones "
        "(LDR-0017-R002)";
    // Call spans stand at the opening parenthesis: `list(a, b)` at column 5, `integer(x)` at 8. A
    // dotted name stands at its dot: `Mod.t()` at 4, and `G.nope()` at 2, though its message names
    // Geo. `usr()` and `pai()` get a declared name as advice. In `list(pair(foo, a))` the error
    // comes from the innermost bad term.
    const Case cases[] = {
        {"integer", "'integer' is not a type — write integer() (LDR-0017-R002)"},
        {"foo", "'foo' is not a type — did you mean foo()? (LDR-0017-R002)"},
        {"Null", "'Null' is not a type — write nil (or atom() for a named atom) (LDR-0017-R002)"},
        {"String", "'String' is not a type — write string() (LDR-0017-R002)"},
        {"User", "'User' is not a type; a struct type is the module called — User() (LDR-0017-R002)"},
        {"Geo.Point", "a type is a call — write Geo.Point() (LDR-0017-R002)"},
        {":ok", "':ok' is a value, not a type — the type of atoms is atom(); a nil return is nil (LDR-0017-R002)"},
        {"{atom(), integer()}",
         "a tuple literal is not a type — a 2-tuple is spelled tuple(t, t); the {:ok, x} shape documents as "
         "tuple(atom(), x) (LDR-0017-R002)"},
        {"{}",
         "a tuple literal is not a type — a 0-tuple is spelled tuple(); the {:ok, x} shape documents as "
         "tuple(atom(), x) (LDR-0017-R002)"},
        {"1", not_a_type},
        {"\"s\"", not_a_type},
        {"[integer()]", not_a_type},
        {"%{}", not_a_type},
        {"$os", not_a_type},
        {"true", not_a_type},
        {"list(a, b)", "'list' is not a type — write list(term()) (LDR-0017-R002)", {1, 5}},
        {"integer(x)", "'integer' is not a type — write integer() (LDR-0017-R002)", {1, 8}},
        {"keyword(x)", "'keyword' " + other_name, {1, 8}},
        {"usr()", "'usr' " + other_name + " — did you mean user()?", {1, 4}},
        {"pai()", "'pai' " + other_name + " — did you mean pail()?", {1, 4}},
        {"pairing()", "'pairing' " + other_name, {1, 8}},
        {"Mod.t()", "the struct type is the module itself — write Mod() instead of Mod.t() (LDR-0017 rev 5)", {1, 4}},
        {"Mod.t", "a type is a call — write Mod.t() (LDR-0017-R002)", {1, 4}},
        {"$typing.Any", "a type is a call — write $typing.Any() (LDR-0017-R002)", {1, 8}},
        {"x.y", "a type is a call — write Mod.y() (LDR-0017-R002)", {1, 2}},
        {"Geo.nope()", "Geo declares no @type nope() (LDR-0027-R003)", {1, 4}},
        {"G.nope()", "Geo declares no @type nope() (LDR-0027-R003)", {1, 2}},
        {"User(integer())", "Mod() names the struct class and takes no parameters (LDR-0017-R002)", {1, 5}},
        {"x.y()", "types are built-ins, $mod.Type(), or Mod() (LDR-0017-R002)", {1, 2}},
        {"f.(x)", "types are built-ins, $mod.Type(), or Mod() (LDR-0017-R002)", {1, 2}},
        {"pair(integer())", "M.pair takes 2 type parameter(s), got 1 (LDR-0027-R003)", {1, 5}},
        {"Geo.box()", "Geo.box takes 1 type parameter(s), got 0 (LDR-0027-R003)", {1, 4}},
        {"list(pair(foo, a))", "'foo' is not a type — did you mean foo()? (LDR-0017-R002)"},
    };
    for (const Case& c : cases) {
        Codegen cg = typed_module();
        Result<std::string> hint = spec_hint(cg, parse_type(c.type));
        ASSERT_FALSE(hint.ok()) << c.type << " gave " << *hint;
        EXPECT_EQ(hint.error().message, c.message) << c.type;
        EXPECT_EQ(hint.error().span, c.span) << c.type;
        // Errors carry the file the generator was made with.
        EXPECT_EQ(hint.error().file, "m.pel");
        EXPECT_TRUE(cg.scratch.type_stack.empty()) << c.type;
    }
}

// Every name the "write ..." advice knows, in any ASCII letter case; other names get the general message.
TEST(Types, SuggestionsForNamesThatAreNoTypes) {
    // The advice table: each bad name with the built-in it points to, its letter case varied to
    // show the match ignores ASCII case.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"int", "integer()"},
        {"Integer", "integer()"},
        {"str", "string()"},
        {"STRING", "string()"},
        {"binary", "string()"},
        {"num", "number()"},
        {"number", "number()"},
        {"any", "term()"},
        {"term", "term()"},
        {"Object", "term()"},
        {"float", "float()"},
        {"double", "float()"},
        {"bool", "boolean()"},
        {"boolean", "boolean()"},
        {"atom", "atom()"},
        {"symbol", "atom()"},
        {"list", "list(term())"},
        {"Array", "list(term())"},
        {"map", "map(term(), term())"},
        {"dict", "map(term(), term())"},
        {"tuple", "tuple(term(), term())"},
        {"fun", "fun()"},
        {"lambda", "fun()"},
        {"function", "fun()"},
        {"callable", "fun()"},
        {"ok", "nil (or atom() for a named atom)"},
        {"nil", "nil (or atom() for a named atom)"},
        {"None", "nil (or atom() for a named atom)"},
        {"null", "nil (or atom() for a named atom)"},
        {"void", "nil (or atom() for a named atom)"},
    };
    for (const auto& [name, suggestion] : table) {
        EXPECT_EQ(spec_type_suggestion(name), std::optional<std::string>(suggestion)) << name;
    }
    // `keyword` is itself a built-in. `İnt` starts with a non-ASCII letter, out of the case
    // folding's reach. A name with parentheses finds nothing either.
    for (std::string_view name : {"keyword", "ints", "İnt", "", "string()"}) {
        EXPECT_EQ(spec_type_suggestion(name), std::nullopt) << name;
    }
    Codegen cg = typed_module();
    // A bare `dict` through spec_hint carries the same advice, with no span.
    Result<std::string> hint = spec_hint(cg, parse_type("dict"));
    ASSERT_FALSE(hint.ok());
    EXPECT_EQ(hint.error().message, "'dict' is not a type — write map(term(), term()) (LDR-0017-R002)");
    EXPECT_EQ(hint.error().span, (Span{0, 0}));
}

TEST(Types, RecordsWhatItMetBeforeAnError) {
    Codegen cg = typed_module();
    // `a` and `fun()` are recorded before `foo` fails, and the records stay: a type variable with
    // its typing import, and collections.abc for fun().
    Result<std::string> hint = spec_hint(cg, parse_type("tuple(a, fun(), foo)"));
    ASSERT_FALSE(hint.ok());
    EXPECT_EQ(cg.record.type_vars, std::set<std::string>{"_T_a"});
    EXPECT_EQ(cg.record.py_imports, (std::set<std::string>{"collections.abc", "typing"}));
}

TEST(Types, RecursionIsRefused) {
    struct Case {
        std::string type;
        std::string message;
    };
    // The message names the first declared type met a second time: `list(ping())` goes ping, pong,
    // ping and names ping, while `pong()` goes pong, ping, pong.
    const Case cases[] = {
        {"tree()", "recursive named types are not supported: M.tree (LDR-0027-R003)"},
        {"list(ping())", "recursive named types are not supported: M.ping (LDR-0027-R003)"},
        {"pong()", "recursive named types are not supported: M.pong (LDR-0027-R003)"},
    };
    for (const Case& c : cases) {
        Codegen cg = typed_module();
        Result<std::string> hint = spec_hint(cg, parse_type(c.type));
        ASSERT_FALSE(hint.ok()) << c.type;
        EXPECT_EQ(hint.error().message, c.message) << c.type;
        EXPECT_TRUE(cg.scratch.type_stack.empty()) << c.type;
    }
}

// Declarations t1 .. tN, each using the next, the last an integer.
Codegen chain_of_types(int count, std::string_view use) {
    // `use` is the body with `_` standing for the next type: with `list(_)` and count 3, t1 is
    // `list(t2())`, t2 `list(t3())`, t3 `list(integer())`. Every `_` is replaced, so `tuple(_, _)`
    // names the next type twice.
    Codegen cg("m.pel", {"M"});
    for (int i = 1; i <= count; ++i) {
        std::string next = i == count ? "integer()" : "t" + std::to_string(i + 1) + "()";
        std::string body(use);
        for (std::size_t at = body.find('_'); at != std::string::npos; at = body.find('_')) body.replace(at, 1, next);
        cg.decls.local_types.emplace("t" + std::to_string(i), decl({}, body));
    }
    return cg;
}

TEST(Types, NestingIsBounded) {
    Codegen deep = chain_of_types(33, "list(_)");
    Result<std::string> ok = spec_hint(deep, parse_type("t1()"));
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    // 33 levels of `list[]` around `int`: 33 × 6 + 3 = 201 characters.
    EXPECT_EQ(ok->size(), std::string("list[]").size() * 33 + std::string("int").size());

    Codegen deeper = chain_of_types(34, "list(_)");
    // A 34th level passes the nesting bound and is refused with the recursion message, naming t34,
    // the level that did not fit.
    Result<std::string> refused = spec_hint(deeper, parse_type("t1()"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "recursive named types are not supported: M.t34 (LDR-0027-R003)");

    // Each level doubles the one below: the expansion stops once the text is too long to write.
    Codegen wide = chain_of_types(33, "tuple(_, _)");
    // Each level is twice the one below plus 9 characters for `tuple[`, `, ` and `]`, starting
    // from `tuple[int, int]` at t33. t18 comes to 786423 characters and t17 to 1572855, the first
    // over the bound, so the message names t17.
    Result<std::string> huge = spec_hint(wide, parse_type("t1()"));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message,
              "the named type M.t17 expands to an annotation of more than 1048576 characters; declare it with fewer "
              "repetitions");
    // The stack is unwound after this error too.
    EXPECT_TRUE(wide.scratch.type_stack.empty());
}

TEST(Types, DeclarationErrors) {
    const testing::ErrorCase cases[] = {
        {"@type id :: integer()", "a type is a call — write @type name() :: ... (LDR-0027-R001)", {2, 1}},
        {"@type id()", "@type requires `name(params) :: type` (LDR-0027-R001)", {2, 1}},
        {"@type Id() :: integer()", "@type names are plain lowercase words (LDR-0027-R001)", {2, 1}},
        {"@type _id() :: integer()", "@type names are plain lowercase words (LDR-0027-R001)", {2, 1}},
        {"@type x.id() :: integer()", "@type names are plain lowercase words (LDR-0027-R001)", {2, 1}},
        {"@type t() :: integer()",
         "`t` was retired — the module itself is its struct type (Mod()); give this type a meaningful name (LDR-0017 "
         "rev 5)",
         {2, 1}},
        {"@type list() :: integer()", "@type list shadows the built-in type list() (LDR-0027-R001)", {2, 1}},
        {"@type pair(a, bee) :: tuple(a, bee)",
         "@type parameters are type variables: 1-2 lowercase letters (LDR-0027-R002)", {2, 1}},
        {"@type pair(a, 1) :: tuple(a)", "@type parameters are type variables: 1-2 lowercase letters (LDR-0027-R002)",
         {2, 1}},
        {"@type box() :: list(a)", "type variable `a` is not declared by @type box() (LDR-0027-R002)", {2, 1}},
        {"@type m(v, k) :: map(b, tuple(c, v))",
         "type variable `b` is not declared by @type m(v, k) (LDR-0027-R002)", {2, 1}},
        {"@type id() :: integer()\n@type id() :: float()", "@type id is declared twice (LDR-0027-R001)", {3, 1}},
        {"@doc \"x\"\n@spec f() :: integer()\n@type id() :: integer()",
         "@param/@spec do not apply to @type (LDR-0027-R001)", {4, 1}},
        // The body is checked only where a spec uses it.
        {"@type box() :: list(item)\n@spec f() :: box()\ndef f(), do: []",
         "'item' is not a type — did you mean item()? (LDR-0017-R002)", {0, 0}},
        {"@type tree() :: list(tree())\n@spec f() :: tree()\ndef f(), do: []",
         "recursive named types are not supported: M.tree (LDR-0027-R003)", {2, 26}},
    };
    testing::expect_errors(cases);
}

TEST(Types, ModuleLayoutAndAnnotationsThatPythonEvaluates) {
    std::string source = R"(defmodule Prog do
  defstruct name: ""
  @type pair(a, b) :: tuple(a, b)
  @type names() :: list(string())

  @spec first(list(el)) :: el | nil
  def first([]), do: nil
  def first([x | _]), do: x

  @spec greet(Prog(), pair(integer(), names())) :: mapping(atom(), fun())
  def greet(p, n), do: %{p: p, n: n}

  @spec shout(string(), integer()) :: $typing.Optional(string())
  def shout(s, times \\ 1), do: s
end
)";
    Compiled compiled = compile_source(source);
    ASSERT_EQ(compiled.error, "");
    // The module opens with its imports, the PelMatchError class and a TypeVar for `el`, the only
    // type variable a spec here uses.
    const std::string header =
        "import collections.abc\n"
        "import dataclasses\n"
        "import typing\n"
        "\n"
        "\n"
        "class PelMatchError(Exception):\n"
        "    pass\n"
        "\n"
        "_T_el = typing.TypeVar(\"_T_el\")\n";
    EXPECT_EQ(compiled.python.substr(0, header.size()), header);
    for (std::string_view line : {"def first(*_pel_args) -> _T_el | None:\n",
                                  "def greet(p: Prog, n: tuple[int, list[str]]) -> collections.abc.Mapping[str, "
                                  "collections.abc.Callable]:\n",
                                  "def shout(s: str, times: int = 1) -> typing.Optional[str]:\n"}) {
        EXPECT_NE(compiled.python.find(line), std::string::npos) << line << "\n" << compiled.python;
    }
    // Run in Python, the script prints each function's annotations sorted by name, which shows
    // they are evaluated objects: classes print as `<class ...>`, and `_T_el | None` as
    // typing.Optional.
    std::string script =
        "for f in (first, greet, shout):\n"
        "    print(f.__name__, sorted((k, str(v)) for k, v in f.__annotations__.items()))\n";
    EXPECT_EQ(testing::run_python(compiled.python + "\n" + script).output,
              "first [('return', 'typing.Optional[~_T_el]')]\n"
              "greet [('n', 'tuple[int, list[str]]'), ('p', \"<class '__main__.Prog'>\"), ('return', "
              "'collections.abc.Mapping[str, collections.abc.Callable]')]\n"
              "shout [('return', 'typing.Optional[str]'), ('s', \"<class 'str'>\"), ('times', \"<class 'int'>\")]\n");
}

}  // namespace
}  // namespace pel::codegen
