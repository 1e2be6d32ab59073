/*
 * Tests how installed Pelorin modules are found in a project's Python environment, and which
 * Python interpreter is chosen. It covers locating site-packages directories under .venv and
 * parsing pelorin.toml marker text into module entries. It also covers merging the markers of
 * installed packages into a name-to-Python-module map where the earliest marker wins, resolving
 * recorded sources that exist on disk, and building the interpreter command. Each test builds a
 * scratch tree with TempDir and writes markers into it. It then calls the functions with the
 * tree's root, or with a Config that Config::default_at builds over it.
 */
#include "project/python_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Puts a schema 1 header and a compiler line before the given tables, so each test writes only its
// [[modules]] tables and the marker passes the schema check.
std::string marker(std::string_view tables) { return "schema = 1\ncompiler = \"0.20.1\"\n" + std::string(tables); }

// Expected order: the version folders under lib sorted by name (3.11 before 3.12), then
// Lib/site-packages. lib/other is skipped because it holds no site-packages.
TEST(PythonEnv, FindsSitePackagesInLibThenLib) {
    TempDir dir;
    // A root without .venv gives an empty list, not an error.
    EXPECT_TRUE(site_packages_dirs(dir.path()).empty());
    dir.mkdir(".venv/lib/python3.12/site-packages");
    dir.mkdir(".venv/lib/python3.11/site-packages");
    dir.mkdir(".venv/lib/other");
    dir.mkdir(".venv/Lib/site-packages");
    EXPECT_EQ(site_packages_dirs(dir.path()),
              (std::vector<fs::path>{dir / ".venv/lib/python3.11/site-packages",
                                     dir / ".venv/lib/python3.12/site-packages", dir / ".venv/Lib/site-packages"}));
    // site-packages directly under lib hides the version folders.
    dir.mkdir(".venv/lib/site-packages");
    // Lib/site-packages is still listed after lib's own site-packages; only the version folders of
    // lib drop out.
    EXPECT_EQ(site_packages_dirs(dir.path()),
              (std::vector<fs::path>{dir / ".venv/lib/site-packages", dir / ".venv/Lib/site-packages"}));
}

// Each row pairs marker text with its expected parse. Rows 2 to 4 are rejected: schema 2, no
// schema, and a repeated schema key. A quoted "1" is accepted with no modules. A name before any
// table forms its own module. A later name in one table replaces an earlier one (B becomes C). A
// table with no name is dropped. An unquoted value is kept from its first '=' on, and a line with
// no '=' is ignored.
TEST(PythonEnv, ReadsMarkers) {
    struct Case {
        std::string_view text;
        // std::nullopt means parse_marker must reject the text; an empty vector means it parses to
        // no modules.
        std::optional<std::vector<std::string>> tables;  // "name python source", "-" for absent
    };
    const Case cases[] = {
        {"schema = 1\n[[modules]]\nname = \"A\"\npython = \"a.py\"\nsource = \"a.pel\"\n", {{"A a.py a.pel"}}},
        {"schema = 2\n[[modules]]\nname = \"A\"\n", std::nullopt},
        {"[[modules]]\nname = \"A\"\n", std::nullopt},
        {"schema = 1\nschema = 3\n", std::nullopt},
        {"schema = \"1\"\n", {{}}},
        {"  \tname\t =  \"\"Json\"\"  \r\nschema=1\r\n", {{"Json - -"}}},
        {"schema = 1\nname = \"First\"\n[[modules]]\nname = \"B\"\nname = \"C\"\nsource = \"c.pel\"\n[[modules]]\n"
         "python = \"nameless.py\"\n",
         {{"First - -", "C - c.pel"}}},
        {"schema = 1\n[[modules]]\nname = a = b\nnot a key\npython = \"x\\\"y\"\n", {{"a = b x\\\"y -"}}},
        {"\u3000schema = 1\u3000\n", {{}}},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<MarkerModule>> parsed = parse_marker(c.text);
        // ASSERT ends the test on a mismatch, so *c.tables below is never read when the case
        // expects a rejection.
        ASSERT_EQ(parsed.has_value(), c.tables.has_value()) << c.text;
        if (!parsed) continue;
        std::vector<std::string> shown;
        for (const MarkerModule& m : *parsed) {
            // Renders each entry as one string so that a whole module, with absent fields,
            // compares in a single EXPECT.
            shown.push_back(m.name + " " + m.python.value_or("-") + " " + m.source.value_or("-"));
        }
        EXPECT_EQ(shown, *c.tables) << c.text;
    }
}

// alpha sorts before zeta, so alpha's Json wins. The broken marker (schema 2) and the binary one,
// whose name is not valid UTF-8, contribute nothing, and plain.py is no marker. Alpha.Macros has
// no python key, so it is absent from the map. alpha/util/x.py.py is expected as alpha.util.x.
TEST(PythonEnv, InstalledModulesFirstMarkerWins) {
    TempDir dir;
    fs::path site = dir.mkdir(".venv/lib/python3.11/site-packages");
    dir.write(
        ".venv/lib/python3.11/site-packages/zeta/pelorin.toml",
        marker("\n[[modules]]\nname = \"Json\"\npython = \"zeta/json.py\"\nsource = \"zeta/_pel/zeta/json.pel\"\n"));
    dir.write(
        ".venv/lib/python3.11/site-packages/alpha/pelorin.toml",
        marker("\n[[modules]]\nname = \"Json\"\npython = \"alpha/json.py\"\nsource = \"alpha/_pel/alpha/json.pel\"\n"
               "\n[[modules]]\nname = \"Alpha.Util\"\npython = \"alpha/util/x.py.py\"\n"
               "\n[[modules]]\nname = \"Alpha.Macros\"\nsource = \"alpha/_pel/alpha/macros.pel\"\n"));
    dir.write(".venv/lib/python3.11/site-packages/broken/pelorin.toml",
              "schema = 2\n[[modules]]\nname = \"B\"\npython = \"b.py\"\n");
    dir.write(".venv/lib/python3.11/site-packages/binary/pelorin.toml",
              "schema = 1\nname = \"\xff\"\npython = \"b.py\"\n");
    dir.write(".venv/lib/python3.11/site-packages/plain.py", "");

    Config config = Config::default_at(dir.path());
    EXPECT_EQ(installed_module_map(config),
              (std::map<std::string, std::string>{{"Alpha.Util", "alpha.util.x"}, {"Json", "alpha.json"}}));
    // Macro-only: listed without a Python module by every marker that lists it.
    dir.write(".venv/lib/python3.11/site-packages/omega/pelorin.toml",
              marker("\n[[modules]]\nname = \"Alpha.Macros\"\npython = \"omega/m.py\"\n"
                     "\n[[modules]]\nname = \"Json\"\n\n[[modules]]\nname = \"Omega.Macros\"\n"));
    // Omega.Macros is listed only by omega, without python. Alpha.Macros gets a python entry from
    // omega. Json has one from alpha and zeta. So Omega.Macros is the only macro-only name.
    EXPECT_EQ(InstalledPackages::scan(dir.path()).macro_only, std::set<std::string>{"Omega.Macros"});
    // Removes omega's marker so the checks below see the same markers as the map check above.
    fs::remove(site / "omega/pelorin.toml");

    // Sources: a recorded source that does not exist is passed over.
    EXPECT_EQ(find_installed_source(config, "Json"), std::nullopt);
    dir.write(".venv/lib/python3.11/site-packages/zeta/_pel/zeta/json.pel", "z");
    // alpha's recorded source does not exist yet, so zeta's is returned, even though alpha wins
    // the module map.
    EXPECT_EQ(find_installed_source(config, "Json"), site / "zeta/_pel/zeta/json.pel");
    dir.write(".venv/lib/python3.11/site-packages/alpha/_pel/alpha/json.pel", "a");
    // Once both sources exist, alpha's is returned, because alpha's marker is read first.
    EXPECT_EQ(find_installed_source(config, "Json"), site / "alpha/_pel/alpha/json.pel");
    dir.write(".venv/lib/python3.11/site-packages/alpha/_pel/alpha/macros.pel", "m");
    EXPECT_EQ(find_installed_source(config, "Alpha.Macros"), site / "alpha/_pel/alpha/macros.pel");
    // Module names are looked up case-sensitively.
    EXPECT_EQ(find_installed_source(config, "alpha.macros"), std::nullopt);
    // Alpha.Util records no source, so nothing is found even though it has a Python module.
    EXPECT_EQ(find_installed_source(config, "Alpha.Util"), std::nullopt);

    // Later site-packages directories come after earlier ones.
    dir.write(".venv/Lib/site-packages/aaa/pelorin.toml",
              marker("[[modules]]\nname = \"Json\"\npython = \"aaa/json.py\"\n"));
    // Lib/site-packages is scanned after lib/python3.11/site-packages, so aaa's Json loses even
    // though "aaa" sorts before "alpha".
    EXPECT_EQ(installed_module_map(config).at("Json"), "alpha.json");
}

// Directories without __init__.py are descended, so markers are found at any depth below org.
// Markers in the same directory tree are read in path order: org/ before org/tools/, and aaa
// before zzz. A python path is relative to site-packages, not to its marker, so Deep's d.py maps
// to "d".
TEST(PythonEnv, FindsMarkersOfPackagesInsideNamespacePackages) {
    TempDir dir;
    fs::path site = dir.mkdir(".venv/lib/python3.11/site-packages");
    auto table = [](std::string_view name, std::string_view python) {
        return "\n[[modules]]\nname = \"" + std::string(name) + "\"\npython = \"" + std::string(python) + "\"\n";
    };
    // org.tools and org.utils share the namespace package org, which is also a package of its own.
    dir.write(".venv/lib/python3.11/site-packages/org/tools/pelorin.toml",
              marker(table("Org.Tools.A", "org/tools/a.py") + "source = \"org/tools/_pel/org/tools/a.pel\"\n" +
                     table("Shared", "org/tools/shared.py")));
    dir.write(".venv/lib/python3.11/site-packages/org/utils/deep/er/pelorin.toml", marker(table("Deep", "d.py")));
    dir.write(".venv/lib/python3.11/site-packages/org/pelorin.toml", marker(table("Shared", "org/shared.py")));
    dir.write(".venv/lib/python3.11/site-packages/aaa/pelorin.toml", marker(table("First", "aaa/first.py")));
    dir.write(".venv/lib/python3.11/site-packages/zzz/pelorin.toml", marker(table("First", "zzz/first.py")));
    // Passed by: a regular package, shipped sources, metadata, bytecode.
    dir.write(".venv/lib/python3.11/site-packages/regular/__init__.py");
    dir.write(".venv/lib/python3.11/site-packages/regular/inner/pelorin.toml", marker(table("Regular", "r.py")));
    dir.write(".venv/lib/python3.11/site-packages/org/tools/_pel/x/pelorin.toml", marker(table("Shipped", "s.py")));
    dir.write(".venv/lib/python3.11/site-packages/org_tools-1.0.dist-info/x/pelorin.toml",
              marker(table("Meta", "m.py")));
    // All four markers above must stay out of the map: under a regular package, inside _pel, in
    // dist-info metadata, and in __pycache__.
    dir.write(".venv/lib/python3.11/site-packages/org/__pycache__/x/pelorin.toml", marker(table("Cached", "c.py")));
    // A link back up is walked once.
    fs::create_directory_symlink(site / "org", site / "org/tools/again");

    Config config = Config::default_at(dir.path());
    // Shared comes from org/pelorin.toml, read before org/tools/. First comes from aaa, and
    // Regular, Shipped, Meta and Cached are absent.
    EXPECT_EQ(installed_module_map(config),
              (std::map<std::string, std::string>{
                  {"Deep", "d"}, {"First", "aaa.first"}, {"Org.Tools.A", "org.tools.a"}, {"Shared", "org.shared"}}));
    // The first existing source in the same order.
    dir.write(".venv/lib/python3.11/site-packages/org/utils/deep/er/pelorin.toml",
              marker("[[modules]]\nname = \"Org.Tools.A\"\nsource = \"later.pel\"\n"));
    // Written empty; the lookup only checks that the file exists.
    dir.write(".venv/lib/python3.11/site-packages/later.pel");
    // org/tools' recorded source does not exist yet, so the deep marker's later.pel is the first
    // one that does.
    EXPECT_EQ(find_installed_source(config, "Org.Tools.A"), site / "later.pel");
    dir.write(".venv/lib/python3.11/site-packages/org/tools/_pel/org/tools/a.pel", "a");
    // org/tools is walked before org/utils, so its source wins once it exists.
    EXPECT_EQ(find_installed_source(config, "Org.Tools.A"), site / "org/tools/_pel/org/tools/a.pel");
}

// Files named <package>.pelorin.toml directly in a _pel directory count as markers. Here
// acme.core's sorts before acme.net's, so Acme.Both maps to acme.core_both. The marker in acme/ is
// read before _pel/, so Acme.Core keeps acme.stale. acme/deep is a namespace directory, so its
// _pel marker is found.
TEST(PythonEnv, FindsTheMarkersOfPackagesThatShareTheirFirstSegment) {
    TempDir dir;
    fs::path site = dir.mkdir(".venv/lib/python3.11/site-packages");
    auto table = [](std::string_view name, std::string_view python) {
        return "\n[[modules]]\nname = \"" + std::string(name) + "\"\npython = \"" + std::string(python) + "\"\n";
    };
    // Acme.Core and Acme.Net, built apart without a package prefix, each keep a marker in acme/_pel/,
    // beside the marker that a package installed before them keeps in acme/.
    dir.write(".venv/lib/python3.11/site-packages/acme/pelorin.toml",
              marker(table("Acme.Old", "acme/old.py") + table("Acme.Core", "acme/stale.py")));
    dir.write(".venv/lib/python3.11/site-packages/acme/_pel/acme.net.pelorin.toml",
              marker(table("Acme.Net", "acme/net.py") + table("Acme.Both", "acme/net_both.py")));
    dir.write(".venv/lib/python3.11/site-packages/acme/_pel/acme.core.pelorin.toml",
              marker(table("Acme.Core", "acme/core.py") + table("Acme.Both", "acme/core_both.py")));
    dir.write(".venv/lib/python3.11/site-packages/acme/deep/_pel/acme.deep.x.pelorin.toml",
              marker(table("Acme.Deep.X", "acme/deep/x.py")));
    // Passed by: other files of _pel/, and the _pel/ of a regular package.
    dir.write(".venv/lib/python3.11/site-packages/acme/_pel/.pelorin.toml", marker(table("Bare", "b.py")));
    dir.write(".venv/lib/python3.11/site-packages/acme/_pel/notes.toml", marker(table("Notes", "n.py")));
    dir.write(".venv/lib/python3.11/site-packages/acme/_pel/acme/x.pelorin.toml", marker(table("Inner", "i.py")));
    dir.write(".venv/lib/python3.11/site-packages/regular/__init__.py");
    dir.write(".venv/lib/python3.11/site-packages/regular/_pel/regular.x.pelorin.toml",
              marker(table("Regular", "regular/x.py")));

    InstalledPackages packages = InstalledPackages::scan(dir.path());
    // The marker in acme/ first, then those in acme/_pel/ by name.
    EXPECT_EQ(packages.modules, (std::map<std::string, std::string>{{"Acme.Both", "acme.core_both"},
                                                                    {"Acme.Core", "acme.stale"},
                                                                    {"Acme.Deep.X", "acme.deep.x"},
                                                                    {"Acme.Net", "acme.net"},
                                                                    {"Acme.Old", "acme.old"}}));
    // python_files holds the full path of the module's file under site-packages, not the dotted
    // name.
    EXPECT_EQ(packages.python_files.at("Acme.Net"), site / "acme/net.py");
}

// The second argument is a colon-separated search path, and uv is chosen only when a file named uv
// is on it.
TEST(PythonEnv, ChoosesTheInterpreter) {
    TempDir dir;
    fs::path root = dir / "proj";
    fs::create_directories(root);
    fs::path a = dir.mkdir("opt/a");
    fs::path bin = dir.mkdir("usr/local/bin");
    dir.write("usr/local/bin/uv", "");
    std::string search = a.string() + ":" + bin.string();
    const InterpreterCommand python3{"python3", {}};
    // The uv form runs python inside the project given by root.
    const InterpreterCommand uv{"uv", {"run", "--project", root.string(), "python"}};

    auto same = [](const InterpreterCommand& x, const InterpreterCommand& y) {
        return x.program == y.program && x.args == y.args;
    };
    // Without pyproject.toml, uv is never used.
    EXPECT_TRUE(same(interpreter_command(root, search), python3));
    dir.write("proj/pyproject.toml", "");
    EXPECT_TRUE(same(interpreter_command(root, search), uv));
    // With only opt/a searched, no uv is found, so python3 is used.
    EXPECT_TRUE(same(interpreter_command(root, a.string()), python3));
    // std::nullopt searches nothing, which gives python3 even with pyproject.toml.
    EXPECT_TRUE(same(interpreter_command(root, std::nullopt), python3));
    // Empty entries in the search path are passed over, and bin is still searched.
    EXPECT_TRUE(same(interpreter_command(root, "::" + bin.string()), uv));

    // The project's own environment wins over everything.
    dir.write("proj/.venv/bin/python", "");
    // An existing .venv/bin/python is run directly with no arguments, ahead of uv.
    EXPECT_TRUE(same(interpreter_command(root, search), InterpreterCommand{(root / ".venv/bin/python").string(), {}}));

    // The one-argument form reads PATH.
    fs::remove(root / ".venv/bin/python");
    // setenv changes the whole process, so PATH is saved here and restored below for later tests.
    const char* saved = std::getenv("PATH");
    std::string saved_path = saved ? saved : "";
    ::setenv("PATH", search.c_str(), 1);
    InterpreterCommand from_env = interpreter_command(root);
    ::unsetenv("PATH");
    InterpreterCommand unset = interpreter_command(root);
    // If PATH was unset to begin with, it is left unset.
    if (saved) ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(same(from_env, uv));
    EXPECT_TRUE(same(unset, python3));
}

}  // namespace
}  // namespace pel::project
