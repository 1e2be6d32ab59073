/*
 * Tests for the project pipeline: `needed_sources`, which marks the sources reachable from chosen
 * roots, and `compile_files`/`compile_project`, which turn a list of sources into one
 * `CompiledModule` each. The `Project` fixture gives each test a scratch root with a default
 * `Config`. It writes sources under src/ and can place installed packages, each with a
 * `pelorin.toml` marker, under a site-packages tree. Most tests either inspect the compiled
 * modules or compare the first error's full text, including its file:line:col prefix. Together
 * they pin result order, the order in which errors of different phases win, which macros and
 * exports each module sees, and when installed packages are read.
 */
#include "project/pipeline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "project/files.h"
#include "project/needed.h"
#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

// A project under a scratch root; files are written under src/ and listed
// in the order they are added.
struct Project {
    // Declared before `config` on purpose: members initialise in declaration order, and `config`'s
    // initialiser reads `dir.path()`.
    TempDir dir;
    // Installed packages are searched under this root's .venv, as the unknown-module message in
    // ErrorsComeInPhaseOrder shows.
    Config config = Config::default_at(dir.path());
    // Order matters: results come back in this order, and cycle and duplicate-name rules pick
    // files by their place in it.
    SourceList sources;

    // The module name is given by the caller rather than taken from the path, so a test can give
    // two files the same name or a name that differs from the file's location.
    void add(const std::string& rel, Names module, std::string_view text) {
        // `write` returns the path it created, and that path is what errors and
        // `CompiledModule::source` later show.
        sources.push_back({dir.write("src/" + rel, text), std::move(module)});
    }

    // An installed package whose marker lists one module shipped as `rel`.
    void install(std::string_view name, const std::string& rel, std::string_view text) {
        // Relative to the scratch root; `dir.write` creates the directories it needs.
        fs::path site = fs::path(".venv/lib/python3.11/site-packages");
        // The marker lists one module whose `source` is `rel` relative to site-packages. For
        // example, install("Macros", "pkg/_pel/macros.pel", ...) writes site/pkg/pelorin.toml and
        // site/pkg/_pel/macros.pel. Calling it again rewrites both files, which
        // InstalledModulesGiveTheirMacrosAndTheirErrors relies on.
        dir.write(site / "pkg/pelorin.toml", "schema = 1\n[[modules]]\nname = \"" + std::string(name) +
                                                 "\"\npython = \"pkg/m.py\"\nsource = \"" + rel + "\"\n");
        dir.write(site / rel, text);
    }

    // An installed package `dir` whose marker lists `modules`, each shipped as `dir/_pel/{python}.pel`.
    struct Installed {
        // Module name as written in code, such as "Greet.A".
        std::string name;
        std::string python;  // "dir/x" for dir/x.py
        // Source text of the shipped .pel file.
        std::string text;
    };
    // Builds one marker holding a `[[modules]]` entry per module. With `dir_name` "greet" and
    // python "greet/a", the entry gets python "greet/a.py" and source "greet/_pel/greet/a.pel",
    // and the marker goes to site/greet/pelorin.toml.
    void install_package(const std::string& dir_name, const std::vector<Installed>& modules) {
        fs::path site = fs::path(".venv/lib/python3.11/site-packages");
        std::string marker = "schema = 1\n";
        for (const Installed& m : modules) {
            std::string source = dir_name + "/_pel/" + m.python + ".pel";
            marker += "[[modules]]\nname = \"" + m.name + "\"\npython = \"" + m.python + ".py\"\nsource = \"" +
                      source + "\"\n";
            dir.write(site / source, m.text);
        }
        dir.write(site / dir_name / "pelorin.toml", marker);
    }

    // Passes the config, so names that are not in the project may be resolved from installed
    // packages. WithoutConfigurationNamedModulesMustBeCompiled covers the null case.
    Result<std::vector<CompiledModule>> compile() const { return compile_files(sources, &config); }

    std::string error() const {
        Result<std::vector<CompiledModule>> result = compile();
        // "no error" is the value that case tables expect when they leave their error text empty.
        return result.ok() ? "no error" : result.error().text();
    }
};

// Formats the path with `display`, the same form the pipeline uses as the prefix of its
// diagnostics.
std::string src_path(const Project& p, const std::string& rel) { return display(p.dir / "src" / rel); }

// A macro-only module whose `twice(x)` expands to `x * 2`; callers check for "5 * 2" or "4 * 2" in
// the generated code.
constexpr std::string_view double_macro =
    "defmodule Macros do\n  defmacro twice(x) do\n    quote do\n      unquote(x) * 2\n    end\n  end\nend\n";

TEST(NeededSources, FollowTheModuleNamesWrittenInNeededFiles) {
    Project p;
    p.add("app.pel", {"App"}, "defmodule App do\n  alias Lib, as: L\n  def f, do: Util.g(L.Deep.h(Shapes.Cube.v()))\nend\n");
    p.add("util.pel", {"Util"}, "defmodule Util do\n  defmacro m, do: quote(do: Quoted.x())\nend\n");
    p.add("quoted.pel", {"Quoted"}, "defmodule Quoted do\nend\n");
    p.add("lib/deep.pel", {"Lib", "Deep"}, "defmodule Lib.Deep do\nend\n");
    p.add("shapes/area.pel", {"Shapes", "Area"}, "defmodule Shapes.Area do\nend\n");
    p.add("unrelated.pel", {"Unrelated"}, "defmodule Unrelated do\n  def f, do: App.f()\nend\n");
    p.add("broken.pel", {"Broken"}, "defmodule Broken do\n  def f(x do\nend\n");
    // From App: Util and what its quotation names, Lib's modules through the alias, and for the missing
    // Shapes.Cube the modules beside it; nothing that only names App.
    std::size_t app = 0;
    // Flags follow the list: App, Util, Quoted, Lib.Deep, Shapes.Area, Unrelated, Broken.
    EXPECT_EQ(needed_sources(p.sources, std::span(&app, 1)),
              (std::vector<bool>{true, true, true, true, true, false, false}));
    // A file that does not parse names nothing.
    std::size_t broken = 6;
    // The root itself is always marked, even when its text fails to parse.
    EXPECT_EQ(needed_sources(p.sources, std::span(&broken, 1)),
              (std::vector<bool>{false, false, false, false, false, false, true}));
}

TEST(Pipeline, EmptyListGivesEmptyResult) {
    Project p;
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_TRUE(result->empty());
}

// Each case compiles one file alone. `warned` is set only where the top-level Python file name
// equals a standard-library module name and no package prefix is set.
TEST(Pipeline, ResultsFollowTheListWithPathsAndShadowingWarnings) {
    struct Case {
        const char* file;
        Names module;
        const char* source;
        std::optional<std::string> prefix;
        const char* py_path;
        bool warned;
    };
    const Case cases[] = {
        {"json.pel", {"Json"}, "defmodule Json do\n  def f, do: 1\nend\n", std::nullopt, "json.py", true},
        {"json.pel", {"Json"}, "defmodule Json do\n  def f, do: 1\nend\n", "app", "app/json.py", false},
        {"util/json.pel", {"Util", "Json"}, "defmodule Util.Json do\n  def f, do: 1\nend\n", std::nullopt,
         "util/json.py", false},
        {"foo/bar_baz.pel", {"Foo", "BarBaz"}, "defmodule Foo.BarBaz do\n  def f, do: 1\nend\n", "app",
         "app/foo/bar_baz.py", false},
        // A macro-only module still gets its path and, when it matches, the warning.
        {"os.pel", {"Os"}, "defmodule Os do\n  defmacro m(), do: 1\nend\n", std::nullopt, "os.py", true},
        // Under a package prefix a library name further down hides nothing.
        {"json/encoder.pel", {"Json", "Encoder"}, "defmodule Json.Encoder do\n  def f, do: 1\nend\n", "app",
         "app/json/encoder.py", false},
        // Nor does a module without a Python file.
        {"os/macros.pel", {"Os", "Macros"}, "defmodule Os.Macros do\n  defmacro m(), do: 1\nend\n", std::nullopt,
         "os/macros.py", false},
        // The comparison is exact: "Os" stays "os", but "Json2" is no library name.
        {"json2.pel", {"Json2"}, "defmodule Json2 do\n  def f, do: 1\nend\n", std::nullopt, "json2.py", false},
    };
    // A fresh project per case, so neither the prefix nor an earlier file carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Project p;
        // With prefix "app", json.pel goes to app/json.py, and the shadowing warning goes away.
        p.config.py_package = c.prefix;
        p.add(c.file, c.module, c.source);
        Result<std::vector<CompiledModule>> result = p.compile();
        ASSERT_TRUE(result.ok()) << result.error().text();
        ASSERT_EQ(result->size(), 1u);
        const CompiledModule& m = result->front();
        EXPECT_EQ(m.source, src_path(p, c.file));
        EXPECT_EQ(m.module, c.module);
        EXPECT_EQ(m.py_path, c.py_path);
        if (!c.warned) {
            EXPECT_TRUE(m.warnings.empty());
            continue;
        }
        ASSERT_EQ(m.warnings.size(), 1u);
        // Cuts the ".py" suffix, e.g. "os.py" gives "os". The warning repeats this stem both as
        // the file name and as the library module name.
        std::string stem = std::string(c.py_path).substr(0, std::string(c.py_path).size() - 3);
        // The warning has no real position (0:0) and names only the first name part,
        // `c.module[0]`.
        EXPECT_EQ(m.warnings[0].text(), src_path(p, c.file) + ":0:0: error: module " + c.module[0] +
                                            " compiles to " + stem +
                                            ".py, shadowing Python's standard-library module '" + stem +
                                            "' for everything on the project path; rename the module or set "
                                            "pyPackage");
    }
}

TEST(Pipeline, MacroOnlyModuleHasNoCode) {
    Project p;
    p.add("macros.pel", {"Macros"}, double_macro);
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    // A module with only macros is flagged and gets empty code, but it still receives a Python
    // path, as the Os case above shows.
    EXPECT_TRUE(result->front().macro_only);
    EXPECT_EQ(result->front().code, "");
}

// C requires only itself, which is not a cycle. B imports A and A uses B, so they form a cycle. B
// is reported because it comes first in the list, even though its naming statement is its last
// line while A's is its first.
TEST(Pipeline, CycleNamesTheFirstFileOnItWhateverTheOrderOfStatements) {
    Project p;
    p.add("c.pel", {"C"}, "defmodule C do\n  require C\n  def h, do: 3\nend\n");
    p.add("b.pel", {"B"}, "defmodule B do\n  def g, do: 2\n  import A\nend\n");
    p.add("a.pel", {"A"}, "defmodule A do\n  use B\n  def f, do: 1\nend\n");
    // C names only itself and is on no cycle; B comes before A in the list.
    EXPECT_EQ(p.error(), src_path(p, "b.pel") + ":0:0: error: macro dependency cycle involving B");
}

// Naming itself does not make a cycle. The module's own macro still expands inside it: `twice(4)`
// becomes "4 * 2".
TEST(Pipeline, ModuleNamingItselfMergesItsMacrosOnce) {
    Project p;
    p.add("macros.pel", {"Macros"},
          "defmodule Macros do\n  require Macros\n  defmacro twice(x), do: quote(do: unquote(x) * 2)\n"
          "  def f, do: twice(4)\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_NE(result->front().code.find("4 * 2"), std::string::npos) << result->front().code;
}

// The list is trimmed from the end between checks, so each step removes the error that won before.
TEST(Pipeline, ErrorsComeInPhaseOrder) {
    // A parse or macro collection error anywhere beats a cycle; a cycle beats an unknown module.
    Project p;
    p.add("a.pel", {"A"}, "defmodule A do\n  require B\n  require Missing\nend\n");
    p.add("b.pel", {"B"}, "defmodule B do\n  require A\nend\n");
    p.add("c.pel", {"C"}, "defmodule C do\n  def f(x) do\n    x +\n  end\nend\n");
    // First state: a.pel, b.pel, c.pel. c.pel's parse error wins over the a/b cycle and over
    // Missing.
    EXPECT_EQ(p.error(), src_path(p, "c.pel") + ":4:3: error: unexpected token Kw(\"end\")");
    // Drops c.pel, the last added.
    p.sources.pop_back();
    p.add("d.pel", {"D"}, "defmodule D do\n  defmacro m(1), do: 1\nend\n");
    // A macro collection error, a non-name defmacro parameter, also wins over the cycle.
    EXPECT_EQ(p.error(),
              src_path(p, "d.pel") + ":2:13: error: defmacro parameters must be plain names, found Int(1)");
    p.sources.pop_back();
    // Left with a.pel and b.pel, the cycle is reported on A, the first of them in the list.
    EXPECT_EQ(p.error(), src_path(p, "a.pel") + ":0:0: error: macro dependency cycle involving A");
    p.sources.pop_back();
    // Only a.pel remains. Of its two unknown names, B is reported because its require comes before
    // Missing's.
    EXPECT_EQ(p.error(), src_path(p, "a.pel") +
                             ":0:0: error: module B named by require/import was found neither in project sources "
                             "nor in an installed package under " +
                             display(p.dir / ".venv") + " (LDR-0006-R008)");
}

TEST(Pipeline, WithoutConfigurationNamedModulesMustBeCompiled) {
    Project p;
    p.add("a.pel", {"A"}, "defmodule A do\n  import Missing.Mod\nend\n");
    // With a null config nothing is looked up among installed packages, and the message says so.
    Result<std::vector<CompiledModule>> result = compile_files(p.sources, nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), src_path(p, "a.pel") +
                                         ":0:0: error: module Missing.Mod named by require/import is not among "
                                         "the compiled files");
}

TEST(Pipeline, UnreadableSourceGivesTheSystemText) {
    Project p;
    // The file is listed but never written.
    p.sources.push_back({p.dir / "src/gone.pel", {"Gone"}});
    // The reason is the system's error text together with its errno.
    EXPECT_EQ(p.error(), src_path(p, "gone.pel") + ":0:0: error: No such file or directory (os error 2)");
}

// Each entry is checked in its own project, and the paths point into this project's src/.
TEST(Pipeline, SourcesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    // A pipe without a writer would block an open, /dev/zero would never end.
    Project p;
    fs::path src = p.dir.mkdir("src");
    ASSERT_EQ(::mkfifo((src / "pipe.pel").c_str(), 0600), 0);
    // The link is followed: the result is judged by its target, a character device.
    fs::create_symlink("/dev/zero", src / "zero.pel");
    // A directory gets the system's read error below rather than the file-type message.
    p.dir.mkdir("src/dir.pel");
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Zero-initialised, so the path copied without a terminator below is still terminated.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (src / "sock.pel").string();
    // The length must leave room for that terminator within `sun_path`.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    // Binding creates the socket file that the case below refers to.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const std::pair<std::string_view, std::string_view> cases[] = {
        {"pipe.pel", "expected a regular file, found a named pipe"},
        {"zero.pel", "expected a regular file, found a character device"},
        {"sock.pel", "expected a regular file, found a socket"},
        {"dir.pel", "Is a directory (os error 21)"},
    };
    for (const auto& [file, message] : cases) {
        Project one;
        one.sources.push_back({src / file, {"X"}});
        EXPECT_EQ(one.error(), display(src / file) + ":0:0: error: " + std::string(message));
    }
    ::close(sock);
}

// Macros are not passed on: A sees B's macros but not C's, although B requires C.
TEST(Pipeline, MacrosComeOnlyFromTheModulesNamed) {
    // A names B, B names C: A sees B's macros but not C's.
    Project p;
    p.add("c.pel", {"C"}, "defmodule C do\n  defmacro from_c(), do: 3\nend\n");
    p.add("b.pel", {"B"}, "defmodule B do\n  require C\n  defmacro from_b(), do: 2\n  def g, do: from_c()\nend\n");
    // A function of A's own answers the call that C's macro would have taken.
    p.add("a.pel", {"A"},
          "defmodule A do\n  require B\n  def f, do: from_b()\n  def h, do: from_c()\n  def from_c, do: 0\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    // Index 2 is A, since results follow the list.
    const std::string& a = (*result)[2].code;
    EXPECT_NE(a.find("return 2"), std::string::npos) << a;
    // `from_c()` stays a plain call, answered by A's own function of that name.
    EXPECT_NE(a.find("from_c()"), std::string::npos) << a;
    // Inside B, which requires C, `from_c()` expands to 3.
    EXPECT_NE((*result)[1].code.find("return 3"), std::string::npos) << (*result)[1].code;
}

// Z's own `m` beats the `m` of both Y and X. Qualified calls pick the named module: X.n, Y.n and
// Y.m give (11, 21, 20).
TEST(Pipeline, OwnMacrosWinAndTwoNamedOnesAreAmbiguous) {
    Project p;
    p.add("x.pel", {"X"}, "defmodule X do\n  defmacro m(), do: 10\n  defmacro n(), do: 11\nend\n");
    p.add("y.pel", {"Y"}, "defmodule Y do\n  defmacro m(), do: 20\n  defmacro n(), do: 21\nend\n");
    p.add("z.pel", {"Z"},
          "defmodule Z do\n  require Y\n  require X\n  defmacro m(), do: 30\n  def f, do: m()\n"
          "  def g, do: {X.n(), Y.n(), Y.m()}\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    const std::string& z = (*result)[2].code;
    EXPECT_NE(z.find("return 30"), std::string::npos) << z;
    EXPECT_NE(z.find("return (11, 21, 20)"), std::string::npos) << z;

    p.sources.pop_back();
    // With no macro of its own, an unqualified `n()` that both named modules define is refused.
    // The message lists them in require order, Y then X.
    p.add("z.pel", {"Z"}, "defmodule Z do\n  require Y\n  require X\n  def g, do: n()\nend\n");
    EXPECT_EQ(p.error(), src_path(p, "z.pel") +
                             ":4:15: error: macro n/0 is defined by both Y and X, which Z names; call it as "
                             "Y.n(...) or X.n(...)");
}

// A project module and an installed one share the name Macros. The project file is used, and the
// installed one is never parsed.
TEST(Pipeline, ProjectModulesAreNeverLookedUpAmongInstalledPackages) {
    Project p;
    // The installed copy does not even parse; it must not be read.
    p.install("Macros", "pkg/_pel/macros.pel", "defmodule Macros do\n  def (\n");
    p.add("macros.pel", {"Macros"}, double_macro);
    p.add("app.pel", {"App"}, "defmodule App do\n  require Macros\n  def f, do: twice(5)\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    // Index 1 is App.
    EXPECT_NE((*result)[1].code.find("5 * 2"), std::string::npos) << (*result)[1].code;
}

TEST(Pipeline, InstalledModulesGiveTheirMacrosAndTheirErrors) {
    Project p;
    p.install("Macros", "pkg/_pel/macros.pel", double_macro);
    p.add("app.pel", {"App"}, "defmodule App do\n  require Macros\n  def f, do: twice(5)\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_NE(result->front().code.find("5 * 2"), std::string::npos) << result->front().code;

    // Rewrites the installed source with text that does not parse, in place.
    p.install("Macros", "pkg/_pel/macros.pel", "defmodule Macros do\n  def (\n");
    std::string installed = display(p.dir / ".venv/lib/python3.11/site-packages/pkg/_pel/macros.pel");
    // Only the prefix is compared: the error must be located in the installed file, whatever its
    // position and text.
    EXPECT_EQ(p.error().substr(0, installed.size() + 1), installed + ":");
}

// Only variable parameters of a call head count toward a type's arity: `one(a, 1)` takes one
// parameter. `x`, written without parentheses, is not in the table at all, so `M.x()` is refused.
TEST(Pipeline, TypeTableTakesCallHeadsWithTheirVariableParameters) {
    // N comes first and uses M's types; M itself is refused afterwards (its
    // first @type has no call head), so an error labelled m.pel means that N
    // compiled against the table.
    constexpr std::string_view m_source =
        "defmodule M do\n  @type x :: integer()\n  @type u() :: float()\n  @type pair(a, b) :: tuple(a, b)\n"
        "  @type one(a, 1) :: list(a)\nend\n";
    struct Case {
        std::string_view type;
        std::string_view error;  // of n.pel; empty: N compiles
    };
    const Case cases[] = {
        {"M.u()", ""},
        {"M.pair(integer(), float())", ""},
        {"M.one(integer())", ""},
        {"M.pair(integer())", "2:12: error: M.pair takes 2 type parameter(s), got 1 (LDR-0027-R003)"},
        {"M.one(integer(), float())", "2:12: error: M.one takes 1 type parameter(s), got 2 (LDR-0027-R003)"},
        {"M.x()", "2:12: error: M declares no @type x() (LDR-0027-R003)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Project p;
        p.add("n.pel", {"N"},
              "defmodule N do\n  @spec f(" + std::string(c.type) + ") :: nil\n  def f(_), do: nil\nend\n");
        p.add("m.pel", {"M"}, m_source);
        // When N is accepted, the first error is M's own, at the `@type x` line.
        std::string expected =
            c.error.empty()
                ? src_path(p, "m.pel") + ":2:3: error: a type is a call — write @type name() :: ... (LDR-0027-R001)"
                : src_path(p, "n.pel") + ":" + std::string(c.error);
        EXPECT_EQ(p.error(), expected);
    }
}

// Both files compile and keep the name M. A require of M sees the later one, so `v()` gives 2.
TEST(Pipeline, SameNameTwiceCompilesBothAndTheLaterOneIsNamed) {
    Project p;
    p.add("m1.pel", {"M"}, "defmodule M do\n  defmacro v(), do: 1\nend\n");
    p.add("m2.pel", {"M"}, "defmodule M do\n  defmacro v(), do: 2\nend\n");
    p.add("app.pel", {"App"}, "defmodule App do\n  require M\n  def f, do: v()\nend\n");
    Result<std::vector<CompiledModule>> result = p.compile();
    ASSERT_TRUE(result.ok()) << result.error().text();
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ((*result)[0].module, (Names{"M"}));
    EXPECT_EQ((*result)[1].module, (Names{"M"}));
    // Index 2 is App.
    EXPECT_NE((*result)[2].code.find("return 2"), std::string::npos) << (*result)[2].code;
}

// A call of another project module's function is judged once that module's exports are known, in
// the calling module's turn, whether that module comes before it or after it.
TEST(Pipeline, CallsOfOtherModulesAreJudgedByWhatTheyExport) {
    const std::string arity =
        "error: this code calls B.f/2, but B defines f only as f/1: running it would fail; "
        "define f/2 or call a function that exists";
    struct File {
        const char* rel;
        Names module;
        const char* source;
    };
    struct Case {
        std::vector<File> files;
        std::string error;  // after "{file}:{line}:{col}: "; empty: none
        const char* at;     // the file of the error
    };
    // Calls B.f with two arguments while B defines f/1.
    const File a{"a.pel", {"A"}, "defmodule A do\n  def main, do: B.f(1, 2)\nend\n"};
    // `helpr` is undefined in B, a second error that competes with A's.
    const File b{"b.pel", {"B"}, "defmodule B do\n  def f(x), do: x\n  def g, do: helpr()\nend\n"};
    // Cases: A first, so A's arity error wins. B first, so B's own error wins. B without `helpr`:
    // A's error alone. A B whose body stops at its own error exports too little to judge A by, so
    // B's error is reported. Functions from B's import of C, or from a macro expansion, count as
    // B's own.
    const Case cases[] = {
        // The caller's fault comes first, before the later module's own.
        {{a, b}, "2:18: " + arity, "a.pel"},
        {{b, a},
         "3:19: error: this code calls helpr/0, which B does not define and nothing imported or built in "
         "provides under the Python name helpr: running it would fail with a NameError; define it or call a "
         "function that exists",
         "b.pel"},
        {{{"b.pel", {"B"}, "defmodule B do\n  def f(x), do: x\nend\n"}, a}, "2:18: " + arity, "a.pel"},
        // What a module body cut short by its own error exports is not all it would: its error is reported.
        {{a, {"b.pel", {"B"}, "defmodule B do\n  foo 1\n  def f(x, y), do: x + y\nend\n"}},
         "2:3: error: 'foo' is not supported at module level (supported: def, defp, defmacro, defstruct, alias, "
         "import, require, pyimport, @doc, @moduledoc, @decorate, @<attribute>)",
         "b.pel"},
        // So is what an import of it brings in.
        {{{"a.pel", {"A"}, "defmodule A do\n  import B\n  def main, do: f(1, 2)\nend\n"},
          {"b.pel", {"B"}, "defmodule B do\n  foo 1\n  def f(x, y), do: x + y\nend\n"}},
         "2:3: error: 'foo' is not supported at module level (supported: def, defp, defmacro, defstruct, alias, "
         "import, require, pyimport, @doc, @moduledoc, @decorate, @<attribute>)",
         "b.pel"},
        // Functions that its import brings in, or a macro defines, are the module's too.
        {{a,
          {"b.pel", {"B"}, "defmodule B do\n  import C\nend\n"},
          {"c.pel", {"C"}, "defmodule C do\n  def f(x, y), do: x + y\nend\n"}},
         "",
         ""},
        {{a,
          {"b.pel",
           {"B"},
           "defmodule B do\n  defmacro two(name) do\n    quote do\n      def unquote(name)(x, y), do: x + y\n    end\n"
           "  end\n  two(f)\nend\n"}},
         "",
         ""},
    };
    for (const Case& c : cases) {
        Project p;
        for (const File& file : c.files) p.add(file.rel, file.module, file.source);
        // `at` is used only when an error is expected.
        std::string expected = c.error.empty() ? "no error" : src_path(p, c.at) + ":" + c.error;
        EXPECT_EQ(p.error(), expected) << c.files.front().source;
    }
}

// Installed modules are judged by their shipped sources. Greet.B imports Greet.C, so importing B
// brings C's greet/1 in as well.
TEST(Pipeline, InstalledModulesAreJudgedByWhatTheirShippedSourcesExport) {
    const Project::Installed greet_a{"Greet.A", "greet/a", "defmodule Greet.A do\n  def greet(x), do: x\nend\n"};
    const Project::Installed greet_b{"Greet.B", "greet/b",
                                     "defmodule Greet.B do\n  import Greet.C\n  def other, do: 1\nend\n"};
    const Project::Installed greet_c{"Greet.C", "greet/c", "defmodule Greet.C do\n  def greet(y), do: y\nend\n"};
    const Project::Installed point{"Geo.Point", "geo/point",
                                   "defmodule Geo.Point do\n  defstruct [:x, z: 0]\n  def origin, do: 0\nend\n"};
    // A struct that only its expansion declares: judged when the build has its macros.
    const Project::Installed shape{"Geo.Shape", "geo/shape", "defmodule Geo.Shape do\n  use Geo.Base\nend\n"};
    const Project::Installed base{"Geo.Base", "geo/base",
                                  "defmodule Geo.Base do\n  defmacro __using__() do\n    quote do\n      defstruct [:w]\n"
                                  "    end\n  end\nend\n"};
    // One whose expansion fails here: what it exports stays unknown.
    const Project::Installed broken{"Geo.Broken", "geo/broken",
                                    "defmodule Geo.Broken do\n  use Gone.Away\n  def greet(x), do: x\nend\n"};
    // Expected when two imports bring in greet/1 under one Python name.
    const std::string ambiguous =
        "error: the function greet/1 of Greet.A and the function greet/1 of Greet.C come in under one Python name, "
        "greet; call the one meant with its module name";
    // Builds the expected text for a struct that lacks the field `y`, with the declared fields and
    // what would fail.
    auto no_field = [](std::string_view module, std::string_view fields, std::string_view fault) {
        return "error: struct " + std::string(module) + " has no field `y` (its fields: " + std::string(fields) +
               "): " + std::string(fault) + "; name a field it declares";
    };
    struct Case {
        const char* app;
        std::string error;  // after "{app}:"; empty: none
    };
    // Cases: `import Geo.Broken` gives no ambiguity, since its failing `use` leaves its exports
    // unknown. Geo.Point's fields x and z are checked in build, update and pattern, through alias
    // and `as`. Geo.Shape's field w, which comes only from Geo.Base's expansion, is checked only
    // when App requires Geo.Shape.
    const Case cases[] = {
        {"defmodule App do\n  import Greet.A\n  import Greet.C\n  def main, do: greet(1)\nend\n", "4:22: " + ambiguous},
        // An import passes on what the imported module imported in turn.
        {"defmodule App do\n  import Greet.A\n  import Greet.B\n  def main, do: greet(1)\nend\n", "4:22: " + ambiguous},
        {"defmodule App do\n  import Greet.A\n  def main, do: {greet(1), Greet.C.greet(2)}\nend\n", ""},
        {"defmodule App do\n  import Greet.A\n  import Geo.Broken\n  def main, do: greet(1)\nend\n", ""},
        {"defmodule App do\n  def main, do: %Geo.Point{x: 1, y: 2}\nend\n",
         "2:17: " + no_field("Geo.Point", "x, z", "building it would fail with a TypeError")},
        {"defmodule App do\n  alias Geo.Point\n  def main(p), do: %Point{p | y: 2}\nend\n",
         "3:20: " + no_field("Geo.Point", "x, z", "updating it would fail with a TypeError")},
        {"defmodule App do\n  alias Geo.Point, as: P\n  def main(%P{y: y}), do: y\nend\n",
         "3:12: " + no_field("Geo.Point", "x, z", "the pattern can never match")},
        {"defmodule App do\n  def main(%Geo.Point{z: z}), do: %Geo.Point{x: z}\nend\n", ""},
        {"defmodule App do\n  def main, do: %Geo.Shape{y: 2}\nend\n", ""},
        {"defmodule App do\n  require Geo.Shape\n  def main, do: %Geo.Shape{y: 2}\nend\n",
         "3:17: " + no_field("Geo.Shape", "w", "building it would fail with a TypeError")},
    };
    for (const Case& c : cases) {
        Project p;
        // Fresh installs for each case, since each project has its own scratch root.
        p.install_package("greet", {greet_a, greet_b, greet_c});
        p.install_package("geo", {point, shape, base, broken});
        p.add("app.pel", {"App"}, c.app);
        std::string expected = c.error.empty() ? "no error" : src_path(p, "app.pel") + ":" + c.error;
        EXPECT_EQ(p.error(), expected) << c.app;
    }
}

// Discovers the sources under src/ itself. A comes before B in the result, although b.pel was
// written first.
TEST(Pipeline, CompileProjectDiscoversFirst) {
    Project p;
    p.dir.write("src/b.pel", "defmodule B do\n  def f, do: 1\nend\n");
    p.dir.write("src/a.pel", "defmodule A do\n  def f, do: 1\nend\n");
    // Takes the config by value rather than a source list, so the list is built by discovery.
    Result<std::vector<CompiledModule>> result = compile_project(p.config);
    ASSERT_TRUE(result.ok()) << result.error().text();
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].module, (Names{"A"}));
    EXPECT_EQ((*result)[1].module, (Names{"B"}));
}

}  // namespace
}  // namespace pel::project
