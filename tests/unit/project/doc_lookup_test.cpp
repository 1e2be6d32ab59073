/*
 * Checks how documentation attributes in Pel source turn into a DocInfo record. lookup wraps a
 * body in defmodule M, writes it to a temporary src/m.pel and calls doc_from_source for either the
 * module (nullopt) or a named function. describe then flattens the result, so each case compares a
 * single string. Later tests call doc_from_source directly on files with several modules and on
 * failing inputs. They then run find_doc and module_source against a Config rooted in a temporary
 * project with installed packages, and end with def_head_arity on parsed definition heads.
 */
#include "project/doc_lookup.h"

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "project/files.h"
#include "temp_dir.h"

namespace pel::project {
namespace {

using doc::DocInfo;
using testing::TempDir;

// Every field of a record on one line, empty fields left out.
std::string describe(const std::optional<DocInfo>& doc) {
    // A missing record prints as none. A record whose fields are all empty prints as empty, so the
    // two outcomes stay distinguishable in expectations.
    if (!doc) return "none";
    std::string out;
    // Adds " | " only between entries, so a single field prints bare; for example, a text and a
    // hidden flag print as "default=Doc. | hidden".
    auto field = [&](std::string_view text) {
        if (!out.empty()) out += " | ";
        out += text;
    };
    // Fields always print in this fixed order (params, signatures, translations, examples, meta,
    // recursion, hidden), not in source order, so every expected string must follow it.
    for (const doc::ParamDoc& p : doc->params) {
        std::string line = "param " + p.name;
        // A param's translations share its line as locale=text, so @param x plus a zh_CN
        // translation prints "param x default=a number zh-CN=数字".
        for (const doc::Translation& t : p.texts) line += " " + t.locale + "=" + t.text;
        field(line);
    }
    for (const std::string& s : doc->signatures) field("sig " + s);
    for (const doc::Translation& t : doc->translations) field(t.locale + "=" + t.text);
    for (const std::string& e : doc->examples) field("example " + e);
    for (const doc::MetaPair& m : doc->meta) field("meta " + m.key + "=" + m.value);
    // Holds a single word, loop or stack, which RecursionNote checks.
    if (doc->recursion) field("recursion " + *doc->recursion);
    if (doc->hidden) field("hidden");
    return out.empty() ? "empty" : out;
}

// Each call makes its own TempDir, so cases never see each other's files. The body must end in a
// newline because "end\n" follows it directly.
std::string lookup(std::string_view body, std::optional<std::string_view> function) {
    TempDir dir;
    // Wrapping the body in "defmodule M do" makes an empty body a valid, empty module.
    std::filesystem::path file = dir.write("src/m.pel", "defmodule M do\n" + std::string(body) + "end\n");
    Result<std::optional<DocInfo>> doc = doc_from_source(file, function);
    // Only the message is kept, without file or position, so expected errors do not depend on the
    // temporary path.
    if (!doc.ok()) return "error " + doc.error().message;
    return describe(*doc);
}

// With no function named, only @moduledoc and @moduledoc_trans count. A translation given before
// the module text is dropped, and a second text is an error, not an override.
TEST(DocLookup, ModuleDocumentation) {
    struct Case {
        std::string_view body;
        std::string_view expected;
    };
    const Case cases[] = {
        {"  @moduledoc \"Tools.\"\n  @moduledoc_trans zh_CN: \"工具。\", fr: \"Outils.\"\n",
         "default=Tools. | zh-CN=工具。 | fr=Outils."},
        {"  @moduledoc_trans zh_CN: \"工具。\"\n  @moduledoc \"Tools.\"\n", "default=Tools."},
        {"  @moduledoc false\n", "hidden"},
        {"  @moduledoc since: \"1.0\"\n", "meta since=1.0"},
        // Function documentation never reaches the module's.
        {"  @doc \"Adds.\"\n  def f(x), do: x\n", "none"},
        {"", "none"},
        {"  @moduledoc \"A\"\n  @moduledoc \"B\"\n", "error @moduledoc text is given twice for the same definition"},
    };
    // Streaming the body makes a failing case name itself.
    for (const Case& c : cases) EXPECT_EQ(lookup(c.body, std::nullopt), c.expected) << c.body;
}

// Attributes gather into a pending record that the next named definition (def, defp, defmacro,
// async def, guarded or bare) takes. Each case shows whether that record is kept, dropped, skipped
// piecewise or rejected.
TEST(DocLookup, AttributesDocumentTheDefinitionThatFollowsThem) {
    struct Case {
        std::string_view body;
        std::string_view expected;
    };
    // In the first case, the later "@doc since: ..." supplies metadata pairs, not a second text,
    // so no "twice" error arises. The malformed-attribute cases show that bad items are skipped
    // one by one: the 1 and zh_CN: 2 items are ignored while fr: "nombre" is kept. Only @doc,
    // @example and @doc_trans given while a @doc is pending raise errors.
    const Case cases[] = {
        {"  @doc \"Adds one.\"\n  @doc_trans zh_CN: \"加一。\"\n  @spec f(integer) :: integer\n"
         "  @param x, \"a number\"\n  @param_trans x, zh_CN: \"数字\", fr: \"un nombre\"\n"
         "  @example \"pel> f(1)\"\n  @doc since: \"1.2\", deprecated: true\n  def f(x), do: x + 1\n",
         "param x default=a number zh-CN=数字 fr=un nombre | sig @spec f(integer) :: integer | default=Adds one. | "
         "zh-CN=加一。 | example pel> f(1) | meta since=1.2 | meta deprecated=true"},
        // The first clause's attributes hold; a later documented clause does not replace them.
        {"  @doc \"First.\"\n  def f(0), do: 0\n  @doc \"Second.\"\n  def f(n), do: n\n", "default=First."},
        // An undocumented first clause leaves room for a later one.
        {"  def f(0), do: 0\n  @doc \"Second.\"\n  def f(n), do: n\n", "default=Second."},
        {"  @doc \"For g.\"\n  def g(x), do: x\n  def f(x), do: x\n", "none"},
        {"  @doc \"For g.\"\n  def g(x), do: x\n", "none"},
        // Other statements between the attributes and the definition keep them.
        {"  @doc \"Kept.\"\n  defstruct a: 1\n  @custom 3\n  def f(x), do: x\n", "default=Kept."},
        {"  @doc \"Private.\"\n  defp f(x), do: x\n", "default=Private."},
        {"  @doc \"Macro.\"\n  defmacro f(x), do: x\n", "default=Macro."},
        {"  @doc \"Async.\"\n  async def f(x), do: x\n", "default=Async."},
        {"  @doc \"Guarded.\"\n  def f(x) when x > 0 when x < 9, do: x\n", "default=Guarded."},
        {"  @doc \"No parens.\"\n  def f, do: 1\n", "default=No parens."},
        {"  @doc false\n  def f(x), do: x\n", "hidden"},
        // A definition without a name or without arguments drops what was pending.
        {"  @doc \"Dropped.\"\n  def()\n  def f(x), do: x\n", "none"},
        {"  @doc \"Dropped.\"\n  def 1, do: 1\n  def f(x), do: x\n", "none"},
        // Malformed attributes are skipped.
        {"  @spec\n  @param 1, \"x\"\n  @param x\n  @param x, \"a #{y}\"\n  @param_trans y, zh_CN: \"无\"\n"
         "  @doc_trans zh_CN: \"无\"\n  def f(x), do: x\n",
         "none"},
        {"  @param x, \"a number\"\n  @param_trans x, 1, zh_CN: 2, fr: \"nombre\"\n  def f(x), do: x\n",
         "param x default=a number fr=nombre"},
        {"  @param x, \"first\"\n  @param x, \"second\"\n  @param_trans x, zh_CN: \"第一\"\n  def f(x), do: x\n",
         "param x default=first zh-CN=第一 | param x default=second"},
        {"  @doc \"A\"\n  @doc \"B\"\n  def f(x), do: x\n", "error @doc text is given twice for the same definition"},
        {"  @example 1\n  def f(x), do: x\n",
         "error @example requires one plain string (usually a heredoc with pel> lines)"},
        // Once a definition took the pending record, a translation has nothing to join.
        {"  @doc \"Later.\"\n  def f(x), do: x\n  @doc_trans 1\n", "default=Later."},
        {"  @doc \"Now.\"\n  @doc_trans 1\n  def f(x), do: x\n",
         "error @doc_trans requires locale: \"text\" pairs, e.g. @doc_trans zh_CN: \"...\""},
    };
    // Every case asks for f, so text pending for g or taken by g never appears.
    for (const Case& c : cases) EXPECT_EQ(lookup(c.body, "f"), c.expected) << c.body;
}

TEST(DocLookup, RecursionNote) {
    struct Case {
        std::string_view body;
        std::string_view expected;
    };
    const Case cases[] = {
        {"  def f(0), do: 0\n  def f(n) do\n    f(n - 1)\n  end\n", "recursion loop"},
        {"  @doc \"Counts.\"\n  def f(n) do\n    if n > 0 do\n      f(n - 1)\n    else\n      0\n    end\n  end\n",
         "default=Counts. | recursion loop"},
        {"  def f(0), do: 1\n  def f(n), do: n * f(n - 1)\n", "recursion stack"},
        // A tail call in any clause wins over a non-tail call in another.
        {"  def f(0), do: 1 + f(1)\n  def f(n), do: f(n - 1)\n", "recursion loop"},
        // Only arities that some head of f has count, with those that its defaults allow.
        {"  def f(n), do: f(n, 1)\n", "none"},
        {"  def f(n, m \\\\ 1), do: f(n)\n", "recursion loop"},
        {"  def f(n, m \\\\ 1, k \\\\ 2) when n > 0, do: 1 + f(n)\n", "recursion stack"},
        {"  def f(n, m \\\\ 1), do: f()\n", "none"},
        {"  def f(n) when n > 0, do: f(n - 1)\n", "recursion loop"},
        {"  def g(n), do: f(n)\n  def f(n), do: g(n)\n", "none"},
        {"  @doc \"Plain.\"\n  def f(n), do: n\n", "default=Plain."},
    };
    // Only f is looked up, so g's call to f in the mutual case does not count.
    for (const Case& c : cases) EXPECT_EQ(lookup(c.body, "f"), c.expected) << c.body;
}

// State is not reset between defmodules of one file. The trailing defmodule C without a body still
// lets both lookups succeed.
TEST(DocLookup, StateCarriesAcrossModulesOfOneFile) {
    TempDir dir;
    std::filesystem::path file = dir.write("src/m.pel",
                                           "defmodule A do\n  @moduledoc \"A.\"\n  @doc \"Pending.\"\nend\n"
                                           "x = 1\n"
                                           "defmodule B do\n  @moduledoc_trans fr: \"B.\"\n  def f(n), do: n\nend\n"
                                           "defmodule C\n");
    Result<std::optional<DocInfo>> module = doc_from_source(file, std::nullopt);
    ASSERT_TRUE(module.ok()) << module.error().text();
    // A gives the default text and B adds fr, so one module record spans two modules even though B
    // has no @moduledoc.
    EXPECT_EQ(describe(*module), "default=A. | fr=B.");
    Result<std::optional<DocInfo>> function = doc_from_source(file, "f");
    ASSERT_TRUE(function.ok()) << function.error().text();
    // The @doc left pending at the end of A survives the top-level x = 1 and B's @moduledoc_trans,
    // then attaches to f in B.
    EXPECT_EQ(describe(*function), "default=Pending.");
}

// Unlike lookup, these checks compare the full text(). It holds the display path, line:col of the
// offending attribute (2:3 is the @ of "  @doc 1") and the message.
TEST(DocLookup, ErrorsNameTheFile) {
    TempDir dir;
    std::filesystem::path bad = dir.write("src/bad.pel", "defmodule M do\n  @doc 1\n  def f(x), do: x\nend\n");
    Result<std::optional<DocInfo>> doc = doc_from_source(bad, "f");
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().text(), display(bad) +
                                      ":2:3: error: @doc accepts a Markdown string, false, or metadata pairs like "
                                      "`@doc since: \"1.2.0\"` (LDR-0007-R001)");

    std::filesystem::path broken = dir.write("src/broken.pel", "defmodule M do\n  x = (\nend\n");
    doc = doc_from_source(broken, std::nullopt);
    ASSERT_FALSE(doc.ok());
    // Parsing the same text under the same display name gives the diagnostic that doc_from_source
    // must pass through unchanged.
    Result<ast::Term> parsed = parser::parse_file(display(broken), "defmodule M do\n  x = (\nend\n");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(doc.error().text(), parsed.error().text());

    doc = doc_from_source(dir / "src/missing.pel", std::nullopt);
    ASSERT_FALSE(doc.ok());
    // A file that cannot be read reports position 0:0 followed by the OS error text.
    EXPECT_EQ(doc.error().text(),
              display(dir / "src/missing.pel") + ":0:0: error: No such file or directory (os error 2)");
}

// Project sources under src/ are searched before installed packages, so Net.HttpClient, which
// exists in both, resolves to "Project.". Installed modules come from a pelorin.toml under
// site-packages that maps each name to a source path. An entry whose source file is absent, an
// unknown name, or a name in file spelling each give none rather than an error. Json exists but
// has no @moduledoc.
TEST(DocLookup, FindsProjectSourcesThenInstalledPackages) {
    TempDir dir;
    dir.write("src/net/http_client.pel", "defmodule Net.HttpClient do\n  @moduledoc \"Project.\"\nend\n");
    const std::string site = ".venv/lib/python3.11/site-packages/";
    dir.write(site + "json/pelorin.toml",
              "schema = 1\n[[modules]]\nname = \"Json\"\npython = \"json/json.py\"\nsource = \"json/_pel/json.pel\"\n"
              "[[modules]]\nname = \"Net.HttpClient\"\nsource = \"json/_pel/http.pel\"\n"
              "[[modules]]\nname = \"Gone\"\nsource = \"json/_pel/gone.pel\"\n");
    dir.write(site + "json/_pel/json.pel",
              "defmodule Json do\n  @doc \"Decodes.\"\n  def decode(text), do: text\nend\n");
    dir.write(site + "json/_pel/http.pel", "defmodule Net.HttpClient do\n  @moduledoc \"Installed.\"\nend\n");
    Config config = Config::default_at(dir.path());

    struct Case {
        std::string_view module;
        std::optional<std::string_view> function;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Net.HttpClient", std::nullopt, "default=Project."},
        {"Json", "decode", "default=Decodes."},
        {"Json", std::nullopt, "none"},
        {"Gone", std::nullopt, "none"},
        {"Missing", std::nullopt, "none"},
        {"net.http_client", std::nullopt, "none"},
    };
    for (const Case& c : cases) {
        Result<std::optional<DocInfo>> doc = find_doc(config, c.module, c.function);
        ASSERT_TRUE(doc.ok()) << doc.error().text();
        EXPECT_EQ(describe(*doc), c.expected) << c.module;
    }
    // module_source treats Gone's missing source file as no path, not as an error.
    Result<std::optional<std::filesystem::path>> source = module_source(config, "Gone");
    ASSERT_TRUE(source.ok());
    EXPECT_FALSE(source->has_value());

    // A source entry that names a file cannot be listed: discovery fails the lookup.
    config.source = {"src/net/http_client.pel"};
    // Even Json, which lives only in site-packages, now fails. This shows that project sources are
    // listed before any package is consulted, and the error carries the listed path as its file.
    Result<std::optional<DocInfo>> failed = find_doc(config, "Json", std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().file, display(dir / "src/net/http_client.pel"));
}

// A bare name counts as arity 0, and a defaulted argument still counts as one. when guards are
// stripped however many are chained, so "f(x) when x when y" has arity 1. Remote calls, anonymous
// calls, numbers and strings give nullopt.
TEST(DocLookup, DefinitionHeadArity) {
    struct Case {
        std::string_view head;
        std::optional<std::uint64_t> arity;
    };
    const Case cases[] = {
        {"f(a, b)", 2},
        {"f()", 0},
        {"f", 0},
        {"f(a, b \\\\ 1)", 2},
        {"f(a) when a > 0", 1},
        {"f(x) when x when y", 1},
        {"m.f(a)", std::nullopt},
        {"g.(a)", std::nullopt},
        {"1", std::nullopt},
        {"\"f\"", std::nullopt},
    };
    for (const Case& c : cases) {
        Result<ast::Term> head = parser::parse_expr_str("t.pel", c.head);
        ASSERT_TRUE(head.ok()) << head.error().text();
        EXPECT_EQ(def_head_arity(*head), c.arity) << c.head;
    }
    // A hand-built when term with no arguments at all, a guard with nothing to guard, also gives
    // nullopt.
    EXPECT_EQ(def_head_arity(ast::Term::call("when", {}, 1, 1)), std::nullopt);
}

}  // namespace
}  // namespace pel::project
