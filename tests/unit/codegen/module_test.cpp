// Module compilation: the module layout, module-level items and their errors,
// the unreferenced-defp lint, and the checks that keep module-level names
// from silently replacing or hiding each other.
#include <gtest/gtest.h>

#include "codegen/python_limits.h"
#include "codegen/state.h"
#include "diag/big_stack.h"
#include "python_check.h"
#include "tree.h"

namespace pel::codegen {
namespace {

using namespace tree;

Term module_tree(std::vector<std::string> name, std::vector<Term> items) {
    return block({at(c("defmodule", {alias(std::move(name)), kw("do", block(std::move(items)))}), 1, 1)});
}

// Builds `kind head, do: body`; tests pass "defp" for a private function, and any other kind
// string goes through unchecked.
Term def(Term head, Term body, std::string kind = "def") { return c(std::move(kind), {std::move(head), kw("do", std::move(body))}); }

// Holds the Codegen alongside its result so tests can read state the compiler leaves behind after
// `compile`, such as `macro_only`, `record.warnings` and `decls`.
struct Compiled {
    Result<std::string> text;
    Codegen cg;
};

// The source path stays fixed so `expect_errors` can check each error's file against it; only the
// module name written in the tree changes, and tests pass {"M"} or {"Item"} to set it. The Codegen
// is moved into the result after `compile` has returned.
Compiled compile(std::vector<Term> items, std::vector<std::string> name = {"Shop", "Item"}) {
    Codegen cg("lib/shop/item.pel", {});
    Result<std::string> text = cg.compile(module_tree(std::move(name), std::move(items)));
    return {std::move(text), std::move(cg)};
}

// Fails the test both when compilation reports an error and when Python itself will not compile
// the generated text. On a compiler error it returns an empty string instead of dereferencing the
// failed result.
std::string compile_ok(std::vector<Term> items, std::vector<std::string> name = {"Shop", "Item"}) {
    Compiled out = compile(std::move(items), std::move(name));
    EXPECT_TRUE(out.text.ok()) << (out.text.ok() ? "" : out.text.error().message);
    if (!out.text.ok()) return "";
    EXPECT_EQ(testing::python_compile_error(*out.text), "") << *out.text;
    return *out.text;
}

// One expected failure: the items of the module, the exact message and the span the error must
// carry. Items built without `at` report span {0, 0}.
struct ErrorCase {
    std::vector<Term> items;
    std::string message;
    Span span;
};

// N is deduced from the array reference, so callers pass a plain array of cases. Each case gets a
// fresh Codegen through `compile`. ASSERT_FALSE leaves the whole function, so the first case that
// compiles stops all later cases from running.
template <std::size_t N>
void expect_errors(const ErrorCase (&cases)[N]) {
    for (const ErrorCase& c : cases) {
        Compiled out = compile(c.items);
        ASSERT_FALSE(out.text.ok()) << c.message;
        EXPECT_EQ(out.text.error().message, c.message);
        EXPECT_EQ(out.text.error().span, c.span) << c.message;
        EXPECT_EQ(out.text.error().file, "lib/shop/item.pel");
    }
}

TEST(Module, DocstringsReadBackExactly) {
    // Quotes at the end would merge with the closing quotes; a raw NUL is refused by Python.
    const std::string docs[] = {
        "Say \"hi\"", "ends in two\"\"", "a \"\"\" b \"\"\"\"", "\"quoted\"", "nul\0x", "back\\slash\\",
        "tab\tcr\rdel\x7f",
    };
    // One Python run loads every module and compares its docstring.
    std::string script = "for text, doc in [\n";
    // Each doc becomes one pair in a Python list: the generated module text and the expected
    // docstring, both written as Python string literals by `py_str_lit`.
    for (const std::string& doc : docs) {
        // The extra `@x` gives the module something to emit. A module holding only `@moduledoc`
        // compiles to an empty string (see MacroOnlyModules), which would leave no docstring to
        // read back.
        Compiled out = compile({c("@moduledoc", {s(doc)}), c("@x", {n(1)})});
        ASSERT_TRUE(out.text.ok()) << out.text.error().message;
        script += "    (" + py_str_lit(*out.text) + ", " + py_str_lit(doc) + "),\n";
    }
    // Each module is executed in its own fresh namespace, so `__doc__` comes only from that
    // module's docstring. Each comparison prints True or False followed by a space.
    script += "]:\n    ns = {}\n    exec(compile(text, 'm', 'exec'), ns)\n    print(ns['__doc__'] == doc, end=' ')\n";
    // One "True " for each of the seven docs, in order.
    EXPECT_EQ(testing::run_python(script).output, "True True True True True True True ");
}

// Covers the argument shapes `defstruct` accepts: a list of atoms and keywords, bare keywords, and
// several lists whose fields are joined in order. A map default becomes a `default_factory`, the
// keyword-named field `class` becomes `class__kw`, and a repeated field name is emitted twice
// without error.
TEST(Module, StructDeclarationShapes) {
    struct Case {
        std::vector<Term> args;
        std::string fields;  // the class body
    };
    const Case cases[] = {
        {{list({atom("a"), kw("b", n(1))})}, "    a: object = None\n    b: object = 1\n"},
        {{kw("a", s("x")), kw("class", atom("k"))}, "    a: object = \"x\"\n    class__kw: object = \"k\"\n"},
        {{list({atom("a")}), list({kw("b", map({{atom("k"), n(1)}}))})},
         "    a: object = None\n    b: object = dataclasses.field(default_factory=lambda: {\"k\": 1})\n"},
        {{list({atom("a"), atom("a")})}, "    a: object = None\n    a: object = None\n"},
    };
    // Each case compiles a module holding only the `defstruct`, so the class body is the tail of
    // the output.
    for (const Case& c : cases) {
        std::string text = compile_ok({tree::c("defstruct", c.args)});
        // 12 is the length of "class Item:\n", so the substring starts at the first field line and
        // runs to the end of the text.
        EXPECT_EQ(text.substr(text.find("class Item:\n") + 12), c.fields);
    }
    // The keyword-named field takes the same name in struct literals.
    std::string text = compile_ok({tree::c("defstruct", {atom("class")}),
                                   tree::c("@x", {tree::c("%struct%", {alias({"Shop", "Item"}), list({kw("class", n(2))})})})});
    // The struct literal's `class:` keyword is written with the same `class__kw` name as the
    // field.
    EXPECT_NE(text.find("x = Item(class__kw=2)\n"), std::string::npos);
}

TEST(Module, PyimportsSortWithTheEmittersImports) {
    // The struct's `dataclasses` sorts between the pyimports; an aliased struct is reached through its module.
    std::string text = compile_ok({
        c("pyimport", {v("zlib")}),
        c("pyimport", {v("abc")}),
        c("alias", {alias({"Shop", "Item"}), kw("as", alias({"I"}))}),
        c("defstruct", {atom("id")}),
        c("@x", {c("%struct%", {alias({"I"}), list({kw("name", s("x"))})})}),
    }, {"M"});
    // The module here is M, so Shop.Item is another module. The pyimports and the struct's own
    // `dataclasses` form one sorted run (abc, dataclasses, zlib), and the module import comes
    // after that run. The first blank line ends the import block.
    EXPECT_EQ(text.substr(0, text.find("\n\n")), "import abc\nimport dataclasses\nimport zlib\nimport shop.item");
    EXPECT_NE(text.find("\nx = shop.item.Item(name=\"x\")\n"), std::string::npos) << text;
}

TEST(Module, PendingAttributesAccepted) {
    // @doc_trans may follow an @example without @doc; @param_trans with the name alone adds nothing.
    compile_ok({c("@example", {s("pel> 1")}), c("@doc_trans", {kw("zh_CN", s("x"))}), def(c("f", {}), n(1))});
    // The `@param_trans` carries the parameter name and no locale pairs, and compilation still
    // succeeds.
    compile_ok({c("@param", {v("x"), s("a value")}), c("@param_trans", {v("x")}), def(c("f", {v("x")}), v("x"))});
    // Attributes that are still pending when the module ends, with no definition after them, are
    // not an error.
    compile_ok({c("@allow", {}), c("@decorate", {}), c("@doc", {s("Unused at the end.")})});
}

TEST(Module, PyimportAliasesNeedNoSecondImport) {
    // `import coll` would fail: the alias is bound by the pyimport line itself.
    std::string text = compile_ok({
        c("pyimport", {v("collections"), kw("as", v("coll"))}),
        c("@counts", {mcall(pyref("coll"), "Counter", {list({n(1), n(1), n(2)})})}),
        c("@kind", {pyref("coll")}),
        def(c("main", {}), mcall(alias({"IO"}), "inspect", {c("@counts")})),
    });
    // The whole import block is the single aliased line: no plain `import collections` and no
    // `import coll` is added.
    EXPECT_EQ(text.substr(0, text.find("\n\n")), "import collections as coll");
    // The output comes from running the module as a script: the zero-argument `main` gets the
    // `__main__` tail (see MainTail), and IO.inspect prints the Counter's repr.
    EXPECT_EQ(testing::run_python(text).output, "Counter({1: 2, 2: 1})\n");
}

// Three kinds of module reference resolve differently. A project module gets the package prefix
// and lowercase path (Shop.Catalog becomes pkg.shop.catalog). An installed module uses its mapped
// Python path. A name found in neither table becomes a lowercase `from ... import *`.
TEST(Module, ModulePathsOfProjectAndInstalledModules) {
    ProjectTables project;
    project.package_prefix = "pkg";
    project.modules = {"Shop.Item", "Shop.Catalog"};
    project.installed_modules = {{"Json.Parser", "vendor_json.parser"}};
    Codegen cg("lib/shop/item.pel", {"Shop", "Item"}, project);
    // The alias of Json.Parser is never used in an item, yet it still produces an import line. The
    // module's own struct is named bare, without any import.
    Result<std::string> text = cg.compile(module_tree(
        {"Shop", "Item"}, {c("alias", {alias({"Shop", "Catalog"}), kw("as", alias({"C"}))}),
                           c("alias", {alias({"Json", "Parser"})}), c("import", {alias({"Not", "Found"})}),
                           c("@a", {c("%struct%", {alias({"C"}), list({})})}),
                           c("@b", {c("%struct%", {alias({"Shop", "Item"}), list({})})}),
                           c("defstruct", {atom("id")})}));
    ASSERT_TRUE(text.ok()) << text.error().message;
    // Shows the full layout: imports, two blank lines, the frozen dataclass, then each module
    // attribute after one blank line. `a` is reached through the prefixed module path, and `b`
    // uses the local class.
    EXPECT_EQ(*text,
              "import dataclasses\n"
              "import pkg.shop.catalog\n"
              "import vendor_json.parser\n"
              "from not.found import *\n"
              "\n"
              "\n"
              "@dataclasses.dataclass(frozen=True)\n"
              "class Item:\n"
              "    id: object = None\n"
              "\n"
              "a = pkg.shop.catalog.Catalog()\n"
              "\n"
              "b = Item()\n");
}

// Whatever order the names are requested in, `helper_code` emits truthy, and, or, then
// match_error. `_pel_and` and `_pel_or` call `_pel_truthy`, which is emitted first.
TEST(Module, RuntimeHelpersInTheirFixedOrder) {
    const std::string truthy = "\ndef _pel_truthy(value):\n    return value is not None and value is not False\n";
    const std::string and_ = "\ndef _pel_and(value, then):\n    return then() if _pel_truthy(value) else value\n";
    const std::string or_ = "\ndef _pel_or(value, then):\n    return value if _pel_truthy(value) else then()\n";
    const std::string match_error = "\nclass PelMatchError(Exception):\n    pass\n";
    // These sizes pin the expected strings themselves. For example, 77 is the 25-byte `def` line
    // (counting its leading newline) plus the 52-byte return line.
    EXPECT_EQ(truthy.size(), 77u);
    EXPECT_EQ(and_.size(), 79u);
    EXPECT_EQ(or_.size(), 78u);
    EXPECT_EQ(Codegen::helper_code({"or", "match_error", "and", "truthy"}), truthy + and_ + or_ + match_error);
    // An empty request adds no text at all, not even a newline.
    EXPECT_EQ(Codegen::helper_code({}), "");
}

// Macros, aliases, requires, pyimports, documentation, pending `@doc` and `@type` all emit
// nothing. The module then compiles to an empty string and is marked `macro_only`. Note that even
// `pyimport os` leaves no import line here.
TEST(Module, MacroOnlyModules) {
    Compiled only_macros = compile({
        c("defmacro", {c("m", {v("x")}), kw("do", v("x"))}),
        c("alias", {alias({"Other"})}),
        c("require", {alias({"Other"})}),
        c("pyimport", {v("os")}),
        c("@moduledoc", {s("Macros.")}),
        c("@doc", {s("Pending at the end.")}),
        c("@type", {c("::", {c("id", {}), c("integer", {})})}),
    });
    ASSERT_TRUE(only_macros.text.ok()) << only_macros.text.error().message;
    EXPECT_EQ(*only_macros.text, "");
    EXPECT_TRUE(only_macros.cg.macro_only);

    // `import` is the one item here that emits a line by itself, and that is enough to clear
    // `macro_only`.
    Compiled with_import = compile({c("import", {alias({"Other", "Mod"})})});
    ASSERT_TRUE(with_import.text.ok());
    EXPECT_EQ(*with_import.text, "from other.mod import *\n");
    EXPECT_FALSE(with_import.cg.macro_only);

    // A module with no items counts as macro-only.
    Compiled empty = compile({});
    ASSERT_TRUE(empty.text.ok());
    EXPECT_TRUE(empty.cg.macro_only);
}

TEST(Module, MainTail) {
    // The tail starts with two newlines, so it sits after the last definition with a blank-line
    // gap.
    const std::string tail = "\n\nif __name__ == \"__main__\":\n    main()\n";
    struct Case {
        Term def;
        bool has_tail;
    };
    // The tail is added for a public `main` that can be called with no arguments: no parentheses,
    // empty parentheses, or only defaulted parameters (`\\`). A private `main`, or one with a
    // required parameter, gets no tail.
    const Case cases[] = {
        {def(c("main", {}), n(0)), true},
        {def(v("main"), n(0)), true},
        {def(c("main", {c("\\\\", {v("args"), list({})})}), v("args")), true},
        {def(c("main", {}), n(0), "defp"), false},
        {def(c("main", {v("args")}), v("args")), false},
    };
    // Each case compiles a module holding only that definition.
    for (const Case& c : cases) {
        std::string text = compile_ok({c.def});
        EXPECT_EQ(text.ends_with(tail), c.has_tail) << text;
    }
}

TEST(Module, ItemErrors) {
    // The span comes from the `at` on the offending item, so cases without `at` expect {0, 0}. A
    // struct default's error points at the inner `if` (5, 9), not at the `defstruct` (5, 4). An
    // `if` nested inside a list default is refused too. `@@limit` reports under the name `@limit`,
    // and non-ASCII `@param` text is refused. In duplicate cases, the error lands on the second
    // item.
    const ErrorCase cases[] = {
        {{v("x")}, "module-level expressions are not supported; use def/defp", {0, 0}},
        {{at(mcall(v("a"), "b"), 2, 3)}, "module-level expressions are not supported; use def/defp", {2, 3}},
        {{at(c("foo", {}), 2, 4)},
         "'foo' is not supported at module level (supported: def, defp, defmacro, defstruct, alias, import, require, "
         "pyimport, @doc, @moduledoc, @decorate, @<attribute>)",
         {2, 4}},
        {{at(c("import", {v("x")}), 3, 1)}, "import requires a module name", {3, 1}},
        {{at(c("alias", {}), 3, 2)}, "alias requires a module name", {3, 2}},
        {{at(c("alias", {alias({"A", "B"}), kw("as", alias({"X", "Y"}))}), 3, 3)}, "as: must name a single alias", {3, 3}},
        {{at(c("alias", {alias({"A"}), kw("as", v("x"))}), 3, 4)}, "as: must name a single alias", {3, 4}},
        {{at(c("pyimport", {}), 4, 1)}, "pyimport requires a module name", {4, 1}},
        {{at(c("pyimport", {s("os")}), 4, 2)}, "pyimport requires a module name like os.path", {4, 2}},
        {{at(c("pyimport", {v("numpy"), kw("as", s("np"))}), 4, 3)}, "as: must name a plain identifier", {4, 3}},
        {{c("defstruct", {atom("a")}), at(c("defstruct", {atom("b")}), 5, 1)},
         "a module may declare at most one defstruct (LDR-0004-R001)",
         {5, 1}},
        {{at(c("defstruct", {list({})}), 5, 2)}, "defstruct requires at least one field", {5, 2}},
        {{at(c("defstruct", {list({atom("a"), s("b")})}), 5, 3)},
         "defstruct fields must be `name: default` pairs or atoms, found Str([Text(\"b\")])",
         {5, 3}},
        {{at(c("defstruct", {kw("a", at(if_(v("x"), n(1)), 5, 9))}), 5, 4)},
         "struct field defaults must be simple expressions",
         {5, 9}},
        {{c("defstruct", {kw("a", list({if_(v("c"), n(1))}))})}, "struct field defaults must be simple expressions", {0, 0}},
        {{at(c("@moduledoc_trans", {kw("zh_CN", s("x"))}), 6, 1)},
         "@moduledoc_trans must follow @moduledoc (LDR-0007-R001A)",
         {6, 1}},
        {{c("@param", {v("x"), s("the x")}), at(c("@doc_trans", {kw("zh_CN", s("x"))}), 6, 2)},
         "@doc_trans must follow the @doc it translates (LDR-0007-R001A)",
         {6, 2}},
        {{at(c("@spec", {}), 7, 1)}, "@spec requires `name(types) :: type` (LDR-0017-R001)", {7, 1}},
        {{at(c("@spec", {c("f", {})}), 7, 2)}, "@spec requires `name(types) :: type` (LDR-0017-R001)", {7, 2}},
        {{c("@spec", {c("::", {c("f", {}), c("integer", {})})}),
          at(c("@spec", {c("::", {c("f", {}), c("integer", {})})}), 7, 3)},
         "only one @spec may precede a definition (LDR-0017-R001)",
         {7, 3}},
        {{at(c("@type", {}), 7, 4)}, "@type requires `name(params) :: type` (LDR-0027-R001)", {7, 4}},
        {{at(c("@param", {v("x")}), 8, 1)}, "@param requires `name, \"text\"` (LDR-0018-R001)", {8, 1}},
        {{at(c("@param", {s("x"), s("t")}), 8, 2)}, "@param requires a parameter name (LDR-0018-R001)", {8, 2}},
        {{at(c("@param", {v("x"), str({interp(v("y"))})}), 8, 3)}, "@param text must be a plain string (LDR-0018-R001)",
         {8, 3}},
        {{at(c("@param", {v("x"), s("参数")}), 8, 5)},
         "@param is the default documentation channel and stays in English — the retrieval index ranks its words "
         "(LDR-0007-R011); localized prose belongs in the @param_trans channel, e.g. @param_trans zh_CN: \"...\"",
         {8, 5}},
        {{c("@param", {v("x"), s("a")}), at(c("@param", {v("x"), s("b")}), 8, 4)},
         "duplicate @param for x (LDR-0018-R001)",
         {8, 4}},
        {{at(c("@param_trans", {}), 9, 1)}, "@param_trans requires `name, locale: \"text\"` (LDR-0018-R003)", {9, 1}},
        {{at(c("@param_trans", {v("x"), kw("zh", s("t"))}), 9, 2)},
         "@param_trans x has no preceding @param (LDR-0018-R003)",
         {9, 2}},
        {{c("@param", {v("x"), s("a")}), at(c("@param_trans", {v("x"), s("t")}), 9, 3)},
         "@param_trans takes `locale: \"text\"` pairs (LDR-0018-R003)",
         {9, 3}},
        {{c("@param", {v("x"), s("a")}), at(c("@param_trans", {v("x"), kw("zh", n(1))}), 9, 4)},
         "@param_trans text must be a plain string (LDR-0018-R003)",
         {9, 4}},
        {{at(c("@allow", {s("stack_recursion")}), 10, 1)},
         "@allow takes atom targets, e.g. @allow :stack_recursion (LDR-0019-R007)",
         {10, 1}},
        {{at(c("@allow", {atom("unused_function"), atom("everything")}), 10, 2)},
         "@allow does not recognize :everything; known targets: :stack_recursion, :unused_function (LDR-0019-R007, "
         "LDR-0022)",
         {10, 2}},
        {{at(c("@limit", {}), 11, 1)}, "@limit requires exactly one initializer expression", {11, 1}},
        {{at(c("@@limit", {n(1), n(2)}), 11, 2)}, "@limit requires exactly one initializer expression", {11, 2}},
        {{c("@limit", {n(1)}), at(c("@limit", {n(2)}), 11, 3)},
         "module attribute @limit is declared twice (LDR-0004-R010)",
         {11, 3}},
        // At the attribute, whichever comes first.
        {{at(c("@size", {n(1)}), 12, 1), def(c("size", {v("a"), v("b")}), v("a"))},
         "module attribute @size collides with a function name",
         {12, 1}},
        {{def(c("size", {v("a"), v("b")}), v("a")), at(c("@size", {n(1)}), 12, 2)},
         "module attribute @size collides with a function name",
         {12, 2}},
    };
    // Runs every case in order, stopping at the first one that unexpectedly compiles.
    expect_errors(cases);
}

// Unlike `compile`, these cases pass whole trees, so the missing, doubled or malformed `defmodule`
// itself can be tested. Two `defmodule`s report the first one's span (2, 1), and a file with none
// reports {0, 0}.
TEST(Module, DefmoduleErrors) {
    struct Case {
        Term tree;
        std::string message;
        Span span;
    };
    const Case cases[] = {
        {block({v("x")}), "a source file must contain one defmodule", {0, 0}},
        {block({at(c("defmodule", {alias({"Shop", "Item"}), kw("do", block({}))}), 2, 1),
                at(c("defmodule", {alias({"Shop", "Item"}), kw("do", block({}))}), 5, 1)}),
         "a source file must contain exactly one defmodule (LDR-0001-R013)",
         {2, 1}},
        {block({at(c("defmodule", {}), 3, 1)}), "defmodule requires a module name", {3, 1}},
        {block({at(c("defmodule", {v("shop"), kw("do", block({}))}), 3, 2)}), "defmodule requires a module name", {3, 2}},
        {block({at(c("defmodule", {alias({"Shop", "Other"}), kw("do", block({}))}), 3, 3)}),
         "module name Shop.Other does not match its file path (expected Shop.Item) (LDR-0001-R013)",
         {3, 3}},
        {block({at(c("defmodule", {alias({"Shop", "Item"})}), 3, 4)}), "defmodule requires a do block", {3, 4}},
    };
    // Each case uses a fresh Codegen that expects Shop.Item for this path, so a different module
    // name fails the path check.
    for (const Case& c : cases) {
        Codegen cg("lib/shop/item.pel", {"Shop", "Item"});
        Result<std::string> text = cg.compile(c.tree);
        ASSERT_FALSE(text.ok()) << c.message;
        EXPECT_EQ(text.error().message, c.message);
        EXPECT_EQ(text.error().span, c.span);
    }
}

// A file name stored decomposed (é as e and a combining accent) names the module its source names.
TEST(Module, DefmoduleNamesMatchTheirPathWhateverTheNormalForm) {
    // Both spellings of the name, composed and decomposed, are accepted for the same expected
    // name. `decls.module` holds the composed form in both cases.
    for (const char* written : {"Caf\u00e9", "Cafe\u0301"}) {
        Codegen cg("lib/caf\u00e9.pel", {"Caf\u00e9"});
        Result<std::string> text = cg.compile(block({c("defmodule", {alias({written}), kw("do", block({}))})}));
        EXPECT_TRUE(text.ok()) << written << ": " << text.error().message;
        EXPECT_EQ(cg.decls.module, std::vector<std::string>{"Caf\u00e9"});
    }
    // Normal forms aside, é and plain e stay different letters, so Café does not match Cafe. The
    // message gives the name as the source wrote it.
    Codegen cg("lib/cafe.pel", {"Cafe"});
    Result<std::string> text =
        cg.compile(block({at(c("defmodule", {alias({"Caf\u00e9"}), kw("do", block({}))}), 1, 1)}));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message,
              "module name Caf\u00e9 does not match its file path (expected Cafe) (LDR-0001-R013)");
}

// A trailing `?` compiles to `_p`, and a private function gains a leading `_`. Functions and
// attributes share one Python namespace, so `@ready_p` can clash with `ready?`. Each error is
// reported at the second name of the pair.
TEST(Module, NamesThatWouldReplaceEachOther) {
    const ErrorCase cases[] = {
        {{def(c("empty?", {v("x")}), v("x")), at(def(c("empty_p", {v("x")}), v("x")), 4, 1)},
         "`empty?` and `empty_p` both compile to the Python name empty_p; rename one of them",
         {4, 1}},
        {{def(c("foo", {}), n(1), "defp"), at(def(c("_foo", {}), n(2)), 5, 1), c("@x", {c("foo", {})})},
         "`foo` and `_foo` both compile to the Python name _foo; rename one of them",
         {5, 1}},
        {{c("@ok?", {n(1)}), at(c("@ok_p", {n(2)}), 6, 1)},
         "`@ok?` and `@ok_p` both compile to the Python name ok_p; rename one of them",
         {6, 1}},
        {{c("@ready_p", {n(1)}), at(def(c("ready?", {}), n(2)), 7, 1)},
         "`@ready_p` and `ready?` both compile to the Python name ready_p; rename one of them",
         {7, 1}},
    };
    expect_errors(cases);
}

TEST(Module, NamesThatTakeABuiltinsName) {
    // max(a, b) always means Python's max; a public def max keeps its name, which other modules call it
    // by, and the module's own code reaches the built-in through `builtins`.
    struct Case {
        std::vector<Term> items;
        std::string script;
        std::string output;
    };
    // In each case the public def keeps its built-in's name, while calls the language maps to the
    // built-in still reach it. `max(a, b)` gives 5 while `max([3])` calls the def. `IO.puts` still
    // prints. `length` still uses `len` beside a constant named `len`. `is_binary(1)` works beside
    // a def `str`.
    const Case cases[] = {
        {{def(c("max", {v("xs")}), v("xs")), def(c("f", {v("a"), v("b")}), c("max", {v("a"), v("b")}))},
         "print(max([3]), f(4, 5))\n",
         "[3] 5\n"},
        {{def(c("print", {v("x")}), v("x")), def(c("f", {}), mcall(alias({"IO"}), "puts", {n(1)}))}, "f()\n", "1\n"},
        {{c("@len", {n(3)}), def(c("f", {v("x")}), c("length", {v("x")}))},
         "import builtins\nbuiltins.print(f([1, 2]), len)\n",
         "2 3\n"},
        {{def(c("str", {}), n(1)), c("@s", {c("is_binary", {n(1)})})}, "print(s, str())\n", "False 1\n"},
    };
    // Each case appends a script that calls the module's names after they are defined and prints
    // the results.
    for (const Case& c : cases) {
        std::string text = compile_ok(c.items);
        // Every case here needs the built-ins, so the aliased `builtins` import is the first line
        // of the output.
        EXPECT_EQ(text.substr(0, text.find('\n')), "import builtins as _pel_builtins");
        EXPECT_EQ(testing::run_python(text + c.script).output, c.output) << text;
    }
    // A private function keeps its "_" name; a public one whose built-in is not used is fine.
    std::string text = compile_ok({def(c("max", {v("xs")}), c("hd", {v("xs")}), "defp"),
                                   def(c("main", {}), mcall(alias({"IO"}), "puts",
                                                            {c("+", {c("max", {list({n(7)})}), c("max", {n(1), n(2)})})}))});
    EXPECT_EQ(testing::run_python(text).output, "9\n");
    // The module's own code calls only the public `max`/1 and never the built-in, so this must
    // compile without error.
    compile_ok({def(c("max", {v("xs")}), c("hd", {v("xs")})), def(c("f", {v("x")}), c("max", {v("x")}))});
}

TEST(Module, ConstantReadsPythonWouldGetWrong) {
    // Module attributes run in order at load time. A read of a later attribute, or of itself, is
    // refused at the read's span. So is a call to any of this module's functions, including one
    // written through the module's full name, because no function exists yet when attributes run.
    const ErrorCase cases[] = {
        {{c("@a", {c("+", {at(c("@b"), 2, 5), n(1)})}), c("@b", {n(1)})},
         "module attribute @b is read before it is assigned; declare it earlier",
         {2, 5}},
        {{c("@a", {at(c("@a"), 2, 6)})}, "module attribute @a is read before it is assigned; declare it earlier", {2, 6}},
        {{c("@a", {at(c("compute", {n(1)}), 2, 7)}), def(c("compute", {v("x")}), v("x"))},
         "module attribute @a cannot call compute/1: module attributes are computed before the module's functions "
         "are defined",
         {2, 7}},
        {{c("@a", {at(mcall(alias({"Shop", "Item"}), "compute", {}), 2, 8)}), def(c("compute", {}), n(1))},
         "module attribute @a cannot call compute/0: module attributes are computed before the module's functions "
         "are defined",
         {2, 8}},
    };
    // Runs the four error cases, each in a module of its own.
    expect_errors(cases);
    // A parameter with the constant's Python name would hide it (f(1) would give 2), as would a variable
    // named like the built-in its own code calls (isinstance(list, list)): each takes a name of its own.
    std::string text = compile_ok({c("@limit", {n(10)}), def(c("f", {v("limit")}), c("+", {v("limit"), c("@limit")})),
                                   def(c("g", {v("list")}), c("is_list", {v("list")}))});
    // Expected: 11, then True for a list, then False for an integer.
    EXPECT_EQ(testing::run_python(text + "print(f(1), g([1]), g(2))\n").output, "11 True False\n");
    // Built-in calls and constants read after their declaration are fine, a function of the built-in's
    // name at another arity included.
    compile_ok({c("@a", {n(1)}), c("@b", {c("+", {c("@a"), c("abs", {n(-2)})})}),
                def(c("abs", {v("x"), v("y")}), v("x"), "defp"),
                def(c("f", {v("other")}), c("+", {v("other"), c("@b")}))});
}

TEST(Module, StructDefaultsThatNeedLaterDefinitions) {
    // The module is named Item, so the struct literal `%Item{}` inside `main` refers to this
    // module's own class.
    std::string text = compile_ok({
        c("@limit", {n(5)}),
        c("defstruct", {list({kw("limit", c("@limit")), kw("label", c("default_label", {})), kw("pair", tuple({n(1), n(2)})),
                              kw("meta", map({})), kw("plain", atom("x")), kw("neg", c("-", {n(1)})), kw("none", nil())})}),
        def(c("default_label", {}), s("item"), "defp"),
        def(c("main", {}), block({c("=", {v("item"), c("%struct%", {alias({"Item"}), list({})})}),
                                  mcall(alias({"IO"}), "puts", {member(v("item"), "limit")}),
                                  mcall(alias({"IO"}), "puts", {member(v("item"), "label")}),
                                  mcall(alias({"IO"}), "inspect", {member(v("item"), "pair")})})),
    }, {"Item"});
    // A default that reads an attribute or calls a module function is wrapped in a
    // `default_factory` lambda. It is evaluated only when an instance is made, by which time the
    // rest of the module has been defined. The attribute is read by its Python name `limit`.
    EXPECT_NE(text.find("    limit: object = dataclasses.field(default_factory=lambda: limit)\n"), std::string::npos);
    // The private `default_label` is called by its underscored Python name from inside the lambda.
    EXPECT_NE(text.find("    label: object = dataclasses.field(default_factory=lambda: _default_label())\n"),
              std::string::npos);
    // The tuple and the empty map also go through factories. The atom, the negative literal and
    // nil stay plain defaults on the next lines.
    EXPECT_NE(text.find("    pair: object = dataclasses.field(default_factory=lambda: (1, 2))\n"), std::string::npos);
    EXPECT_NE(text.find("    meta: object = dataclasses.field(default_factory=lambda: {})\n"), std::string::npos);
    EXPECT_NE(text.find("    plain: object = \"x\"\n    neg: object = -1\n    none: object = None\n"), std::string::npos);
    // `main` builds an Item with every default and prints three of its fields, which shows the
    // lambdas run correctly at instance time.
    EXPECT_EQ(testing::run_python(text).output, "5\nitem\n(1, 2)\n");
}

// Python refuses a mutable dataclass default when the class is made: every default that is not
// immutable whatever it computes is made anew for each instance, each instance getting its own.
TEST(Module, StructDefaultsThatMayBeMutable) {
    // Defaults that may yield a mutable value each become a factory. These are word lists, list
    // concatenation, any call (local, remote or Python), `hd` of a list and a Python module
    // reference. Number arithmetic, negation, interpolated strings, `not` and string concatenation
    // stay plain class-level defaults.
    std::string text = compile_ok(
        {
            c("defstruct",
              {list({kw("words", c("~w", {s("new old")})), kw("ids", c("++", {list({n(0)}), list({n(1)})})),
                     kw("extra", mcall(pyref("builtins"), "dict")), kw("first", c("hd", {list({list({})})})),
                     kw("remote", mcall(alias({"Shop", "Util"}), "defaults")), kw("ref", pyref("math")),
                     kw("n", c("*", {n(60), n(1000)})), kw("neg", c("-", {fl(1.5)})),
                     kw("label", str({txt("item "), interp(c("+", {n(1), n(1)}))})), kw("off", c("not", {b(true)})),
                     kw("sum", c("<>", {s("a"), s("b")}))})}),
            def(c("main", {}),
                block({c("=", {v("a"), c("%struct%", {alias({"Item"}), list({})})}),
                       c("=", {v("b"), c("%struct%", {alias({"Item"}), list({})})}),
                       mcall(alias({"IO"}), "inspect",
                             {tuple({member(v("a"), "words"), member(v("a"), "ids"), member(v("a"), "extra"),
                                     member(v("a"), "first")})}),
                       mcall(alias({"IO"}), "inspect",
                             {c("$python",
                                {s("<%= a %>.words is not <%= b %>.words, <%= a %>.first is not <%= b %>.first")})}),
                       mcall(alias({"IO"}), "inspect",
                             {tuple({member(v("a"), "n"), member(v("a"), "neg"), member(v("a"), "label"),
                                     member(v("a"), "off"), member(v("a"), "sum")})})})),
        },
        {"Item"});
    // The expected field lines are checked as one contiguous run, in declaration order.
    EXPECT_NE(text.find("    words: object = dataclasses.field(default_factory=lambda: [\"new\", \"old\"])\n"
                        "    ids: object = dataclasses.field(default_factory=lambda: [0] + [1])\n"
                        "    extra: object = dataclasses.field(default_factory=lambda: builtins.dict())\n"
                        "    first: object = dataclasses.field(default_factory=lambda: [[]][0])\n"
                        "    remote: object = dataclasses.field(default_factory=lambda: shop.util.defaults())\n"
                        "    ref: object = dataclasses.field(default_factory=lambda: math)\n"
                        "    n: object = 60 * 1000\n"
                        "    neg: object = -1.5\n"
                        "    label: object = f\"item {1 + 1}\"\n"
                        "    off: object = not (True)\n"
                        "    sum: object = \"a\" + \"b\"\n"),
              std::string::npos)
        << text;
    // Shop.Util stands in as a namespace whose defaults() makes a dict.
    std::string runnable = text;
    // 17 is the length of "import shop.util\n". The replacement binds `shop` to nested namespaces,
    // so `shop.util.defaults()` returns a new dict and the module runs without a real shop.util.
    runnable.replace(runnable.find("import shop.util\n"), 17,
                     "import types\nshop = types.SimpleNamespace(util=types.SimpleNamespace(defaults=dict))\n");
    // The second line shows that two instances got separate `words` and `first` objects. The third
    // shows the plain defaults computed at class creation: 60 * 1000 is 60000, and the f-string
    // gives 'item 2'.
    EXPECT_EQ(testing::run_python(runnable).output,
              "(['new', 'old'], [0, 1], {}, [])\n(True, True)\n(60000, -1.5, 'item 2', False, 'ab')\n");
}

TEST(Module, BracketDepthAsPythonCountsIt) {
    // Brackets inside string literals, triple-quoted ones included, do not count, and an escaped
    // quote does not end its string. In f-strings, `{{` and `}}` are literal text, but a
    // replacement field counts as a bracket along with the code inside it. So `f"{g((a))}"` is 1 +
    // 2 = 3.
    const std::pair<std::string, std::size_t> cases[] = {
        {"a + b", 0},
        {"((a)) + [b]", 2},
        {"[{(x)}]", 3},
        {"f(\"(((\")", 1},
        {"'(' + \"a\\\"(\"", 0},
        {"\"\"\"doc (((\n\"\"\"", 0},
        {"f\"{{x}} {y}\"", 1},
        {"f\"{g((a))}\"", 3},
        {"f\"}}{{\" + (x)", 1},
        {"long_function_name(long_argument_name[index_name], other)", 2},
    };
    // Each case is checked on its own, and the failing text is printed with any mismatch.
    for (const auto& [text, depth] : cases) EXPECT_EQ(max_bracket_depth(text), depth) << text;
}

// Each limit is found wherever it lies in the text; too many brackets is told first.
TEST(Module, NestingProblemsInTheirOrder) {
    // 400 spaces is 100 levels at four spaces each. `brackets` opens 201 parentheses, one more
    // than the 200 allowed.
    const std::string indented = std::string(400, ' ') + "x\n";
    const std::string brackets = "y = " + std::string(201, '(') + std::string(201, ')') + "\n";
    std::string loops;
    // Builds 21 nested `while` loops, one more than the 20 allowed. The deepest `pass` sits at 84
    // spaces, well under the indentation limit.
    for (int level = 0; level < 21; ++level) loops += std::string(4 * level, ' ') + "while x:\n";
    loops += std::string(4 * 21, ' ') + "pass\n";
    // Where several limits are broken, the expected problem shows the order: brackets come before
    // indentation, and indentation before loops. Indented lines inside a triple-quoted string are
    // not counted. 399 spaces is accepted, while 402 is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"x = (1)\n", ""},
        {indented + brackets, "nested more than 200 brackets deep"},
        {loops + indented, "indented 100 levels deep"},
        {"s = '''\n" + indented + "'''\n", ""},
        {std::string(399, ' ') + "x\n", ""},
        {std::string(402, ' ') + "x = 1\n", "indented 100 levels deep"},
        {loops, "more than 20 nested loops"},
    };
    for (const auto& [text, problem] : cases) {
        std::optional<std::string> found = python_nesting_problem(text);
        // An empty expected problem means the text must pass with no problem found.
        if (problem.empty()) {
            EXPECT_EQ(found, std::nullopt) << text;
            continue;
        }
        ASSERT_TRUE(found) << text;
        // Only part of the message is matched, so other words in the message may change freely.
        EXPECT_NE(found->find(problem), std::string::npos) << *found;
    }
}

TEST(Module, OutputPythonCannotReadIsRefused) {
    // Builds x + x + ... with `terms` operands, nested to the left: each new `+` takes the
    // previous chain as its first argument, so the nesting grows by one per operand.
    auto sum = [](int terms) {
        Term out = v("x");
        for (int i = 1; i < terms; ++i) out = c("+", {std::move(out), v("x")});
        return out;
    };
    // 200 nested operands is what Python still reads.
    compile_ok({def(c("f", {v("x")}), sum(202))});
    // One operand more than the accepted 202 is refused. The span is the `at` on the whole
    // definition, not on any inner expression.
    Compiled deep = compile({at(def(c("f", {v("x")}), sum(203)), 4, 2)});
    ASSERT_FALSE(deep.text.ok());
    EXPECT_EQ(deep.text.error().message,
              "this definition compiles to Python nested more than 200 brackets deep, which Python cannot read; split "
              "its expressions into smaller ones");
    EXPECT_EQ(deep.text.error().span, (Span{4, 2}));
    // The same limit holds for a module attribute's initializer, reported at the attribute.
    Compiled constant = compile({c("@x", {n(1)}), at(c("@total", {sum(260)}), 6, 1)});
    ASSERT_FALSE(constant.text.ok());
    EXPECT_EQ(constant.text.error().span, (Span{6, 1}));
}

// The emitters recurse over the tree, so a body deeper than the stack allows is refused
// before anything is emitted, at the first call too deep.
TEST(Module, TreesTooDeepForTheStackAreRefused) {
    // Compiling these chains recurses once per level, so the whole body runs inside
    // `run_with_big_stack`.
    run_with_big_stack([] {
        // x + x + ... with `calls` calls, the innermost at line 11, each next one a line further.
        auto chain = [](std::uint32_t calls) {
            Term out = v("x");
            for (std::uint32_t i = 1; i <= calls; ++i) {
                // Building the vector with push_back moves the existing chain in. An initializer
                // list would copy it, and the copy would again be as deep as the chain.
                std::vector<Term> args;  // moved in: an initializer list would copy the chain
                args.push_back(std::move(out));
                args.push_back(v("x"));
                out = at(c("+", std::move(args)), i + 10, 1);
            }
            return out;
        };
        // In the `do` block of the module, the body of `f` is at level 4; its deepest
        // level is the innermost `x`.
        const std::uint32_t fits = static_cast<std::uint32_t>(ast::max_tree_depth) - 4;
        // At that depth the tree is accepted, and compilation fails only on the Python bracket
        // limit.
        Compiled shallow = compile({def(c("f", {v("x")}), chain(fits))});
        ASSERT_FALSE(shallow.text.ok());
        // 52 is the length of the compared prefix, so the message's remaining words are not
        // checked.
        EXPECT_EQ(shallow.text.error().message.substr(0, 52), "this definition compiles to Python nested more than ");

        Compiled deep = compile({def(c("f", {v("x")}), chain(fits + 1))});
        ASSERT_FALSE(deep.text.ok());
        EXPECT_EQ(deep.text.error().message, "expression nested too deeply");
        EXPECT_EQ(deep.text.error().span, (Span{11, 1}));
    });
}

TEST(Module, UnreferencedDefpLint) {
    // `{}` is a placeholder that is replaced with the function name before messages are compared.
    const std::string warning =
        "defp {} is never referenced in this module; remove it or acknowledge with @allow :unused_function "
        "(LDR-0022-R005)";
    // Expects compilation to succeed and returns each warning as "message @line", so the expected
    // vectors check both text and line.
    auto warned = [&](std::vector<Term> items) {
        Compiled out = compile(std::move(items));
        EXPECT_TRUE(out.text.ok()) << (out.text.ok() ? "" : out.text.error().message);
        std::vector<std::string> messages;
        for (const Diagnostic& d : out.cg.record.warnings) {
            messages.push_back(d.message + " @" + std::to_string(d.span.line));
        }
        return messages;
    };
    std::string helper_warning = warning;
    helper_warning.replace(helper_warning.find("{}"), 2, "helper");
    Term helper = at(def(c("helper", {v("x")}), c("helper", {v("x")}), "defp"), 4, 3);
    EXPECT_EQ(warned({helper}), (std::vector<std::string>{helper_warning + " @4"}));
    // `@allow :unused_function` placed before the definition silences the warning.
    EXPECT_EQ(warned({c("@allow", {atom("unused_function")}), helper}), std::vector<std::string>{});
    // A call inside an anonymous function in an attribute, a `@decorate` on another function, a
    // parameter default and a struct default each count as a reference.
    EXPECT_EQ(warned({helper, c("@x", {c("fn", {c("->", {list({}), block({c("helper", {n(1)})})})})})}),
              std::vector<std::string>{});
    EXPECT_EQ(warned({helper, c("@decorate", {v("helper")}), def(c("f", {}), n(1))}), std::vector<std::string>{});
    EXPECT_EQ(warned({helper, def(c("f", {c("\\\\", {v("a"), c("helper", {n(1)})})}), v("a"))}),
              std::vector<std::string>{});
    EXPECT_EQ(warned({helper, c("defstruct", {kw("a", c("helper", {n(1)}))})}), std::vector<std::string>{});
    // Its own decorators are its own: naming it there names a function not yet defined.
    Compiled own = compile({c("@decorate", {v("helper")}), helper});
    ASSERT_FALSE(own.text.ok());
    EXPECT_EQ(own.text.error().message,
              "@decorate of helper cannot name helper, which is not yet defined when helper is: a decorator runs as "
              "its function is defined; define helper earlier");
    // `:helper / 1`, the atom divided by its arity, counts as a reference to helper/1.
    EXPECT_EQ(warned({helper, def(c("f", {}), c("/", {atom("helper"), n(1)}))}), std::vector<std::string>{});
    // Calls between other functions do not reach `helper`, so it still warns. The public `f`,
    // called only by `g`, produces no warning.
    EXPECT_EQ(warned({helper, def(c("f", {v("a")}), c("+", {v("a"), n(1)})), def(c("g", {}), c("f", {n(1)}))}),
              std::vector<std::string>{helper_warning + " @4"});
}

}  // namespace
}  // namespace pel::codegen
