// Compiled projects that Python could not load: a module file beside a package
// directory of the same name, the project's or an installed one's, and import
// cycles on which a module needs another one complete while they load.
#include "project/loadable.h"

#include <gtest/gtest.h>

#include <map>

#include "project/files.h"
#include "project/pipeline.h"
#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::TempDir;

// module holds the module name split into segments, for example {"MyApp", "User"} for MyApp.User,
// and is passed with the written path to compile_files.
struct File {
    std::string rel;  // under src/
    std::vector<std::string> module;
    std::string text;
};

// The two fields never both hold data: a failure fills only error, and a success fills python with
// one entry per compiled module.
struct Outcome {
    std::string error;                          // "rel:line:col: message", empty on success
    std::map<std::string, std::string> python;  // dotted module name -> Python text
};

// Every compile writes into the same TempDir. Files from earlier calls stay on disk, and a later
// call replaces a file only when it uses the same rel.
struct Project {
    TempDir dir;
    // compile cuts this prefix plus one separator from error paths, so messages read relative to
    // src/.
    std::string src = display(dir / "src");

    // A fresh Config per call means one case's py_package never leaks into the next. The argument
    // replaces whatever default_at set.
    Outcome compile(const std::vector<File>& files, std::optional<std::string> py_package = std::nullopt) const {
        Config config = Config::default_at(dir.path());
        config.py_package = std::move(py_package);
        SourceList sources;
        for (const File& file : files) sources.push_back({dir.write("src/" + file.rel, file.text), file.module});
        Result<std::vector<CompiledModule>> result = compile_files(sources, &config);
        Outcome out;
        if (!result.ok()) {
            const Diagnostic& error = result.error();
            // The failing file must lie under src/. The length of src plus its separator is cut
            // from the front, turning ".../src/my_app.pel" into "my_app.pel".
            out.error = error.file.substr(src.size() + 1) + ":" + std::to_string(error.span.line) + ":" +
                        std::to_string(error.span.col) + ": " + error.message;
            return out;
        }
        // Keyed by the dotted name, such as "Geo.Fmt", which the annotation tests index.
        for (const CompiledModule& module : *result) out.python[ast::join_dotted(module.module)] = module.code;
        return out;
    }
};

// MyApp compiles to my_app.py, while MyApp.User needs the directory my_app/, and Python cannot
// import both. The refusal points at MyApp's defmodule whichever order the files arrive in. With
// py_package shop, both the paths and the Python name move under shop.
TEST(ModuleLayout, ModuleBesidePackageOfItsNameIsRefusedAtItsDefmodule) {
    const File app{"my_app.pel", {"MyApp"}, "# The application.\ndefmodule MyApp do\n  def f, do: 1\nend\n"};
    const File user{"my_app/user.pel", {"MyApp", "User"}, "defmodule MyApp.User do\n  def g, do: 2\nend\n"};
    const File macro_app{"my_app.pel", {"MyApp"}, "defmodule MyApp do\n  defmacro m(x), do: x\nend\n"};
    const File macro_child{
        "my_app/macros.pel", {"MyApp", "Macros"}, "defmodule MyApp.Macros do\n  defmacro m(x), do: x\nend\n"};
    Project p;
    auto refusal = [&](std::string_view py_path, std::string_view dir, std::string_view name) {
        return "my_app.pel:2:1: module MyApp compiles to " + std::string(py_path) + ", beside the package directory " +
               std::string(dir) + "/ of module MyApp.User (" + p.src +
               "/my_app/user.pel), and Python cannot import both a module and a package named " + std::string(name) +
               "; move MyApp into the package (for example as MyApp.Core) or rename one of the two modules";
    };
    EXPECT_EQ(p.compile({user, app}).error, refusal("my_app.py", "my_app", "my_app"));
    EXPECT_EQ(p.compile({app, user}, "shop").error, refusal("shop/my_app.py", "shop/my_app", "shop.my_app"));
    // A module that defines only macros writes no file, and a package of only such modules no directory.
    EXPECT_EQ(p.compile({macro_app, user}).error, "");
    EXPECT_EQ(p.compile({app, macro_child}).error, "");
}

// An installed package's pelorin.toml claims paths too. Tools owns acme/tools.py, so a project
// module at acme.py clashes with the directory acme/, and one inside acme/tools/ clashes with that
// file. Acme.Macros lists no python path and so claims none.
TEST(ModuleLayout, ModuleThatHidesAnInstalledModuleOrIsHiddenByOneIsRefused) {
    Project p;
    std::string site = display(p.dir / ".venv/lib/python3.11/site-packages");
    p.dir.write(".venv/lib/python3.11/site-packages/acme/pelorin.toml",
                "schema = 1\n[[modules]]\nname = \"Tools\"\npython = \"acme/tools.py\"\n"
                "[[modules]]\nname = \"Acme.Macros\"\nsource = \"acme/_pel/acme/macros.pel\"\n"
                "[[modules]]\nname = \"Lib\"\npython = \"lib/x.py\"\n");
    const File acme{"acme.pel", {"Acme"}, "defmodule Acme do\n  def f, do: 1\nend\n"};
    const File macro_acme{"acme.pel", {"Acme"}, "defmodule Acme do\n  defmacro m(x), do: x\nend\n"};
    const File inside{"acme/tools/x.pel", {"Acme", "Tools", "X"}, "\ndefmodule Acme.Tools.X do\n  def f, do: 1\nend\n"};
    const File lib{"lib.pel", {"Lib"}, "defmodule Lib do\n  def f, do: 1\nend\n"};
    const std::string fix =
        "; rename the module, or set pyPackage in pelorin.jsonc to place the project's modules in a package of "
        "their own";
    // The installed side is named by its full site-packages path, and the hint points to
    // pyPackage, not to moving the module.
    EXPECT_EQ(p.compile({acme}).error,
              "acme.pel:1:1: module Acme compiles to acme.py, beside the package directory acme/ of the installed "
              "module Tools (" +
                  site + "/acme/tools.py), and Python cannot import both a module and a package named acme" + fix);
    EXPECT_EQ(p.compile({inside}).error,
              "acme/tools/x.pel:2:1: module Acme.Tools.X compiles to acme/tools/x.py, inside the package directory "
              "acme/tools/, beside the file " +
                  site +
                  "/acme/tools.py of the installed module Tools, and Python cannot import both a module and a "
                  "package named acme.tools" +
                  fix);
    // In a package of their own, a module without a file, and a module that replaces the installed one.
    EXPECT_EQ(p.compile({acme}, "app").error, "");
    EXPECT_EQ(p.compile({inside}, "app").error, "");
    EXPECT_EQ(p.compile({macro_acme}).error, "");
    EXPECT_EQ(p.compile({lib}).error, "");
}

// B always calls A.f(), so A and B import each other, and each case changes how A uses B. A read
// that runs while A loads is refused at the expression doing it: an import, a module constant, a
// decorator, or a struct default interpolated into a string. Reads deferred into a function body,
// a closure or a per-struct default compile. For example, 2:13 is the & of "&B.g/1" after
// @decorate.
TEST(ImportCycles, ModuleThatNeedsItsCycleWhileLoadingIsRefusedWhereItDoes) {
    struct Case {
        std::string a;      // module A, which B calls back
        std::string error;  // at a.pel, empty: compiles
    };
    const std::string calls_back = "defmodule B do\n  def top, do: 3\n  def g(x), do: x\n  def h, do: A.f()\nend\n";
    const std::string loop = ", but loading B loads A (A -> B -> A), so Python would find B half-loaded; ";
    const std::string share = "move what the two modules share into a module of its own";
    const Case cases[] = {
        {"  import B\n  def f, do: top()\n",
         "a.pel:2:3: `import B` copies the names of B while A loads, but loading B loads A (A -> B -> A), so Python "
         "would copy them from a half-loaded module; call B's functions as `B.name()` instead (with `require B` for "
         "its macros)"},
        {"  @limit B.top()\n  def f, do: @limit\n", "a.pel:2:3: module constant @limit reads B while A loads" + loop +
                                                        "compute the value in a function, or " + share},
        // A function value that names B's function reads B; one that calls it only when it runs does not.
        {"  @pick &B.g/1\n  def f, do: @pick\n", "a.pel:2:3: module constant @pick reads B while A loads" + loop +
                                                     "compute the value in a function, or " + share},
        {"  @later fn -> B.top() end\n  @short &(B.g(&1))\n  def f, do: {@later, @short}\n", ""},
        {"  defstruct size: \"#{B.top()}\"\n  def f, do: 1\n",
         "a.pel:2:23: the default of struct field size reads B while A loads" + loop +
             "compute the default in a function of A, or " + share},
        // A default that may be mutable (a list, a call) is made for each struct, when the module has long
        // finished loading.
        {"  defstruct sizes: [B.top()]\n  def f, do: 1\n", ""},
        {"  defstruct size: B.top()\n  def f, do: 1\n", ""},
        {"  @decorate &B.g/1\n  def f, do: 1\n", "a.pel:2:13: the @decorate of f reads B while A loads" + loop + share},
        {"  def f, do: B.top()\n", ""},
    };
    Project p;
    for (const Case& c : cases) {
        // Only a.pel differs between cases; b.pel is rewritten with the same text each time.
        Outcome out = p.compile({{"a.pel", {"A"}, "defmodule A do\n" + c.a + "end\n"}, {"b.pel", {"B"}, calls_back}});
        EXPECT_EQ(out.error, c.error) << c.a;
    }
}

// B reaches A through both C and D. The message names the three-step way A -> B -> D -> A rather
// than A -> B -> C -> D -> A.
TEST(ImportCycles, CycleTextTakesTheShortestWayBack) {
    Project p;
    Outcome out = p.compile({
        {"a.pel", {"A"}, "defmodule A do\n  @n B.n()\n  def f, do: @n\nend\n"},
        {"b.pel", {"B"}, "defmodule B do\n  def n, do: C.n() + D.n()\nend\n"},
        {"c.pel", {"C"}, "defmodule C do\n  def n, do: D.n()\nend\n"},
        {"d.pel", {"D"}, "defmodule D do\n  def n, do: 1\n  def back, do: A.f()\nend\n"},
    });
    EXPECT_EQ(out.error,
              "a.pel:2:3: module constant @n reads B while A loads, but loading B loads A (A -> B -> D -> A), so "
              "Python would find B half-loaded; compute the value in a function, or move what the two modules share "
              "into a module of its own");
}

// User and Post name each other in @spec annotations, yet the cycle compiles. Each module whose
// annotations read its cycle gains the future-annotations import.
TEST(ImportCycles, AnnotationsThatReadTheirCycleAreLeftUnevaluated) {
    const std::string user =
        "defmodule User do\n  defstruct name: \"\"\n  @spec owns?(User(), Post()) :: boolean()\n"
        "  def owns?(user, post), do: post.author == user\nend\n";
    const std::string post =
        "defmodule Post do\n  @moduledoc \"Posts.\"\n  defstruct author: nil\n  @spec by(User()) :: Post()\n"
        "  def by(user), do: %Post{author: user}\nend\n";
    Project p;
    Outcome both = p.compile({{"post.pel", {"Post"}, post}, {"user.pel", {"User"}, user}});
    ASSERT_EQ(both.error, "");
    // starts_with confirms the future import comes first, since Python accepts a __future__ import
    // only at the top of a module, after at most a docstring.
    EXPECT_TRUE(both.python["User"].starts_with("from __future__ import annotations\nimport dataclasses\n"))
        << both.python["User"];
    // With a @moduledoc, the docstring comes before the future import.
    EXPECT_TRUE(both.python["Post"].starts_with("\"\"\"Posts.\"\"\"\n\nfrom __future__ import annotations\n"))
        << both.python["Post"];

    // Only the module whose annotations read its cycle changes; without a cycle nothing does.
    const std::string point = "defmodule Geo.Point do\n  defstruct x: 0\n  def show(p), do: Geo.Fmt.fmt(p)\nend\n";
    const std::string fmt =
        "defmodule Geo.Fmt do\n  @spec fmt(Geo.Point()) :: string()\n  def fmt(p), do: \"#{p.x}\"\nend\n";
    Outcome one = p.compile({{"geo/fmt.pel", {"Geo", "Fmt"}, fmt}, {"geo/point.pel", {"Geo", "Point"}, point}});
    ASSERT_EQ(one.error, "");
    // Fmt's spec names Geo.Point, which is in its cycle, so Fmt gains the line. Point's
    // annotations name nothing in the cycle, so Point starts directly with its imports.
    EXPECT_TRUE(one.python["Geo.Fmt"].starts_with("from __future__ import annotations\nimport geo.point\n"));
    EXPECT_TRUE(one.python["Geo.Point"].starts_with("import dataclasses\nimport geo.fmt\n"));
    Outcome none = p.compile({{"geo/fmt.pel", {"Geo", "Fmt"}, fmt},
                              {"geo/point.pel", {"Geo", "Point"}, "defmodule Geo.Point do\n  defstruct x: 0\nend\n"}});
    ASSERT_EQ(none.error, "");
    EXPECT_TRUE(none.python["Geo.Fmt"].starts_with("import geo.point\n"));
}

}  // namespace
}  // namespace pel::project
