/*
 * Exercises how compiled modules become files on disk. output_py_path maps name segments to a
 * snake_case path under an optional dotted prefix, and check_output_path accepts only plain
 * relative paths. write_outputs writes changed non-macro modules, keeps file modes, sweeps
 * leftover .pelc temporaries and drops stale bytecode. write_package_artifacts, after the same
 * checks as check_package_artifacts, groups modules by top-level package and writes a pelorin.toml
 * marker plus a copy of each source under _pel. The helpers build CompiledModule values and age
 * files so that a rewrite shows in the modification time.
 */
#include "project/outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

// Fills only the fields these tests read: source, name segments, output path, code and the
// macro-only flag. The remaining members are left empty or false.
CompiledModule module(std::string source, std::vector<std::string> name, std::string py_path, std::string code,
                      bool macro_only = false) {
    return CompiledModule{std::move(source), std::move(name), std::move(py_path), std::move(code), {}, macro_only, false, {}};
}

// Moves a file's modification time into the past, so that a rewrite shows.
void age(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24)); }

// A file written within the last hour counts as fresh. age sets it a day back, so only a rewrite
// after age brings it inside the window.
bool is_fresh(const fs::path& file) {
    return fs::last_write_time(file) > fs::file_time_type::clock::now() - std::chrono::hours(1);
}

// Sorted because directory_iterator yields no fixed order, so listings compare as vectors.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each segment becomes snake_case and the segments join with '/'. The prefix's dots become
// directories, so "app.core" gives app/core/. An empty prefix acts like none, and lowercasing
// reaches non-ASCII letters, turning É into é.
TEST(Outputs, OutputPathsFollowThePythonModulePath) {
    struct Case {
        std::vector<std::string> module;
        std::optional<std::string> prefix;
        std::string_view path;
    };
    const Case cases[] = {
        {{"Foo", "BarBaz"}, std::nullopt, "foo/bar_baz.py"},
        {{"Foo", "BarBaz"}, "app", "app/foo/bar_baz.py"},
        {{"Foo", "BarBaz"}, "", "foo/bar_baz.py"},
        {{"Foo", "BarBaz"}, "app.core", "app/core/foo/bar_baz.py"},
        {{"Json"}, std::nullopt, "json.py"},
        {{"\u00c9t\u00e9"}, std::nullopt, "\u00e9t\u00e9.py"},
    };
    for (const Case& c : cases) EXPECT_EQ(output_py_path(c.module, c.prefix), c.path);
}

// A path is accepted only if it is relative with no empty, "." or ".." segment. "..x.py" passes
// because "..x" is an ordinary name, while "a//b.py" has an empty segment and "" has no segment at
// all.
TEST(Outputs, RefusesPathsThatLeaveTheOutputDirectory) {
    struct Case {
        std::string_view py_path;
        bool accepted;
    };
    const Case cases[] = {
        {"a/b.py", true},  {"..x.py", true},     {"//x.py", false},  {"/abs.py", false}, {"a//b.py", false},
        {"./x.py", false}, {"a/../b.py", false}, {"../x.py", false}, {"a/.", false},     {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_output_path(module("src/x.pel", {"X"}, std::string(c.py_path), "")).ok(), c.accepted)
            << c.py_path;
    }

    // A file "..x.pel" would be written to "/x.py": nothing is written, not
    // even the modules before it.
    TempDir dir;
    std::vector<CompiledModule> mods = {module("src/a.pel", {"A"}, "a.py", "x = 1\n"),
                                        module("src/..x.pel", {"..x"}, "//x.py", "y = 2\n")};
    Result<std::vector<fs::path>> r = write_outputs(mods, dir / "out");
    ASSERT_FALSE(r.ok());
    // Path errors carry the module's source file at 0:0 and end in a hint chosen by cause: here
    // renaming the file, below setting pyPackage.
    EXPECT_EQ(r.error().text(),
              "src/..x.pel:0:0: error: module ..x would be written to '//x.py', which is not a plain path inside the "
              "output directory; rename its source file");
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A sound module under a package that leaves the directory: the
    // configuration is to blame, not the file.
    Status outside = check_output_path(module("src/a.pel", {"A"}, "../up/a.py", ""));
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().text(),
              "src/a.pel:0:0: error: module A would be written to '../up/a.py', which is not a plain path inside the "
              "output directory; set pyPackage in pelorin.jsonc to a Python package name such as app");
}

// The result lists every non-macro module's path in module order, whether written or left alone. A
// file is rewritten only when its text differs.
TEST(Outputs, WritesOnlyWhatChanged) {
    TempDir dir;
    fs::path out = dir / "out";
    std::vector<CompiledModule> mods = {module("src/a.pel", {"A"}, "a.py", "a = 1\n"),
                                        module("src/m.pel", {"M"}, "m.py", "", true),
                                        module("src/n/b.pel", {"N", "B"}, "n/b.py", "b = 2\n")};
    Result<std::vector<fs::path>> first = write_outputs(mods, out);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_EQ(*first, (std::vector<fs::path>{out / "a.py", out / "n/b.py"}));
    EXPECT_EQ(read_text(out / "a.py"), "a = 1\n");
    EXPECT_EQ(read_text(out / "n/b.py"), "b = 2\n");
    EXPECT_FALSE(fs::exists(out / "m.py"));

    age(out / "a.py");
    age(out / "n/b.py");
    mods[2].code = "b = 3\n";
    Result<std::vector<fs::path>> second = write_outputs(mods, out);
    ASSERT_TRUE(second.ok());
    // The unchanged a.py is still listed, so the result is the same as the first call's.
    EXPECT_EQ(*second, *first);
    EXPECT_FALSE(is_fresh(out / "a.py"));
    EXPECT_TRUE(is_fresh(out / "n/b.py"));
    EXPECT_EQ(read_text(out / "n/b.py"), "b = 3\n");

    // Same length, different text: still rewritten.
    age(out / "a.py");
    mods[0].code = "a = 2\n";
    ASSERT_TRUE(write_outputs(mods, out).ok());
    EXPECT_TRUE(is_fresh(out / "a.py"));
    EXPECT_EQ(read_text(out / "a.py"), "a = 2\n");

    // A module that became macro-only loses its file and its place in the list.
    mods[0].macro_only = true;
    Result<std::vector<fs::path>> third = write_outputs(mods, out);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, std::vector<fs::path>{out / "n/b.py"});
    EXPECT_FALSE(fs::exists(out / "a.py"));
    // The removed module leaves nothing behind; only the n directory remains.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"n"}));
}

// The rewrite keeps the mode set after the first write (owner rwx), and afterwards the directory
// holds only a.py, so no temporary survives.
TEST(Outputs, RewritesKeepPermissionsAndLeaveNoTemporaryFiles) {
    TempDir dir;
    fs::path out = dir / "out";
    std::vector<CompiledModule> mods = {module("src/a.pel", {"A"}, "a.py", "old\n")};
    ASSERT_TRUE(write_outputs(mods, out).ok());
    fs::permissions(out / "a.py", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    mods[0].code = "new\n";
    ASSERT_TRUE(write_outputs(mods, out).ok());
    EXPECT_EQ(read_text(out / "a.py"), "new\n");
    EXPECT_EQ(fs::status(out / "a.py").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"a.py"});
}

// A temporary is removed only when its name has the exact form .pelc-<pid>-<n>.tmp, it sits in a
// directory written this run, and its pid is this process's or one no process holds. The parent's
// pid keeps its file as live.
TEST(Outputs, RemovesTheTemporariesOfKilledWritesInTheDirectoriesWritten) {
    TempDir dir;
    fs::path out = dir / "out";
    // No process can have a pid above the kernel's limit of 2^22; the parent
    // runs, and this process writes no temporary between two writes.
    const std::string own = ".pelc-" + std::to_string(::getpid()) + "-7.tmp";
    const std::string live = ".pelc-" + std::to_string(::getppid()) + "-0.tmp";
    for (std::string_view name : {".pelc-4194305-0.tmp", ".pelc-4194305-12.tmp", "x.pelc-4194305-0.tmp",
                                  ".pelc-4194305-0.tmpx", ".pelc-4194305.tmp", ".pelc--0.tmp", ".pelc-0-0.tmp",
                                  "notes.tmp"}) {
        dir.write(fs::path("out/n") / name, "x");
    }
    dir.write("out/n/" + own, "x");
    dir.write("out/n/" + live, "x");
    dir.write("out/elsewhere/.pelc-4194305-0.tmp", "x");

    std::vector<CompiledModule> mods = {module("src/n/b.pel", {"N", "B"}, "n/b.py", "b = 2\n")};
    ASSERT_TRUE(write_outputs(mods, out).ok());
    // Kept: names with an empty or zero pid, no counter, a suffix after .tmp or a prefix before
    // .pelc, other .tmp files, and the parent's temporary.
    std::vector<std::string> left = {".pelc--0.tmp", ".pelc-0-0.tmp", ".pelc-4194305-0.tmpx", ".pelc-4194305.tmp",
                                     live, "b.py", "notes.tmp", "x.pelc-4194305-0.tmp"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(out / "n"), left);
    // out/elsewhere was not written this run, so its temporary is never looked at.
    EXPECT_TRUE(fs::exists(out / "elsewhere/.pelc-4194305-0.tmp"));

    // An unchanged file is not written, but its directory is still swept.
    dir.write("out/n/.pelc-4194305-1.tmp", "x");
    ASSERT_TRUE(write_outputs(mods, out).ok());
    EXPECT_FALSE(fs::exists(out / "n/.pelc-4194305-1.tmp"));
}

// Only the rewritten module's bytecode goes: .pyc files named after the stem a followed by a dot,
// of any interpreter tag or optimisation level. ab.cpython-311.pyc survives even though it starts
// with "a", and a.cpython-311.txt survives because it is not .pyc.
TEST(Outputs, RewritingAModuleRemovesItsCachedBytecode) {
    TempDir dir;
    fs::path out = dir / "out";
    std::vector<CompiledModule> mods = {module("src/a.pel", {"A"}, "a.py", "a = 1\n"),
                                        module("src/ab.pel", {"Ab"}, "ab.py", "ab = 1\n")};
    ASSERT_TRUE(write_outputs(mods, out).ok());
    const char* cached[] = {"a.cpython-311.pyc", "a.cpython-311.opt-1.pyc", "a.pypy39.pyc", "ab.cpython-311.pyc",
                            "a.cpython-311.txt"};
    for (const char* name : cached) dir.write(fs::path("out/__pycache__") / name, "x");

    // Unchanged: every cached file stays.
    ASSERT_TRUE(write_outputs(mods, out).ok());
    // No module changed, so all five cached files remain.
    EXPECT_EQ(names_in(out / "__pycache__").size(), std::size(cached));

    // Same length, new text: Python could take the old bytecode for current.
    mods[0].code = "a = 2\n";
    ASSERT_TRUE(write_outputs(mods, out).ok());
    EXPECT_EQ(names_in(out / "__pycache__"), (std::vector<std::string>{"a.cpython-311.txt", "ab.cpython-311.pyc"}));
}

// Each failure names the path that could not be made, followed by the OS message. A file where a
// directory is needed gives File exists at that file, one level deeper gives Not a directory at
// out/blocker/x, and a directory in place of the .py gives Is a directory.
TEST(Outputs, FileSystemFailuresAreLabelledWithWhatCouldNotBeMade) {
    TempDir dir;
    dir.write("out/blocker", "");
    dir.mkdir("out/taken.py");
    Result<std::vector<fs::path>> no_dir =
        write_outputs({module("s.pel", {"Blocker", "X"}, "blocker/x.py", "")}, dir / "out");
    ASSERT_FALSE(no_dir.ok());
    EXPECT_EQ(no_dir.error().text(), (dir / "out/blocker").string() + ":0:0: error: File exists (os error 17)");
    Result<std::vector<fs::path>> deeper =
        write_outputs({module("s.pel", {"Blocker", "X", "Y"}, "blocker/x/y.py", "")}, dir / "out");
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(deeper.error().text(), (dir / "out/blocker/x").string() + ":0:0: error: Not a directory (os error 20)");

    Result<std::vector<fs::path>> no_file = write_outputs({module("s.pel", {"Taken"}, "taken.py", "t\n")}, dir / "out");
    ASSERT_FALSE(no_file.ok());
    EXPECT_EQ(no_file.error().text(), (dir / "out/taken.py").string() + ":0:0: error: Is a directory (os error 21)");
    // The failed calls add nothing to out.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"blocker", "taken.py"}));
}

// A macro-only module gets a marker entry with a source line but no python line, and its source is
// still copied under _pel. Entries keep the order of the module list.
TEST(Packaging, MarkerListsTheGroupsModulesInOrder) {
    TempDir dir;
    fs::path main_src = dir.write("src/main.pel", "defmodule App.Main do end\n");
    fs::path macros_src = dir.write("src/macros.pel", "defmodule App.Macros do end\n");
    fs::path out = dir / "out";
    std::vector<CompiledModule> mods = {
        module(main_src.string(), {"App", "Main"}, "app/main.py", "main\n"),
        module(macros_src.string(), {"App", "Macros"}, "app/macros.py", "", true),
    };
    ASSERT_TRUE(write_outputs(mods, out).ok());
    Result<std::vector<std::string>> groups = write_package_artifacts(mods, out);
    ASSERT_TRUE(groups.ok()) << groups.error().text();
    EXPECT_EQ(*groups, std::vector<std::string>{"app"});
    EXPECT_EQ(read_text(out / "app/pelorin.toml"),
              "schema = 1\n"
              "compiler = \"0.20.1\"\n"
              "\n"
              "[[modules]]\n"
              "name = \"App.Main\"\n"
              "python = \"app/main.py\"\n"
              "source = \"app/_pel/app/main.pel\"\n"
              "\n"
              "[[modules]]\n"
              "name = \"App.Macros\"\n"
              "source = \"app/_pel/app/macros.pel\"\n");
    EXPECT_EQ(read_text(out / "app/_pel/app/main.pel"), "defmodule App.Main do end\n");
    EXPECT_EQ(read_text(out / "app/_pel/app/macros.pel"), "defmodule App.Macros do end\n");

    // Written again on every call, replacing what is there.
    dir.write("src/main.pel", "changed\n");
    dir.write("out/app/pelorin.toml", "stale");
    // Sources are read again on each call, so the copy follows the changed text.
    ASSERT_TRUE(write_package_artifacts(mods, out).ok());
    EXPECT_EQ(read_text(out / "app/_pel/app/main.pel"), "changed\n");
    EXPECT_TRUE(read_text(out / "app/pelorin.toml").starts_with("schema = 1\n"));
}

// The group comes from the first segment of the python path, not from the module name. Groups sort
// by bytes, so "Net" sorts before "net", and Util.Text joins group Net. Within a group, modules
// keep list order, as Net.Http before Net.Ftp shows.
TEST(Packaging, GroupsByTopLevelPackageInByteOrder) {
    TempDir dir;
    fs::path src = dir.write("src/x.pel", "x\n");
    std::vector<CompiledModule> mods = {
        module(src.string(), {"Tools", "Cli"}, "tools/cli.py", "c\n"),
        module(src.string(), {"Net", "Http"}, "net/http.py", "h\n"),
        module(src.string(), {"Util", "Text"}, "Net/util/text.py.py", "t\n"),
        module(src.string(), {"Net", "Ftp"}, "net/ftp.py", "f\n"),
    };
    Result<std::vector<std::string>> groups = write_package_artifacts(mods, dir / "out");
    ASSERT_TRUE(groups.ok()) << groups.error().text();
    EXPECT_EQ(*groups, (std::vector<std::string>{"Net", "net", "tools"}));
    std::string net = read_text(dir / "out/net/pelorin.toml");
    EXPECT_LT(net.find("Net.Http"), net.find("Net.Ftp"));
    EXPECT_EQ(net.find("Tools"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out/net/_pel/net/ftp.pel"));
    EXPECT_TRUE(fs::exists(dir / "out/Net/_pel/Net/util/text.pel"));
    EXPECT_TRUE(fs::exists(dir / "out/tools/_pel/tools/cli.pel"));
}

TEST(Packaging, DottedPrefixKeepsTheMarkerInThePackagesOwnDirectory) {
    TempDir dir;
    fs::path src = dir.write("src/x.pel", "x\n");
    fs::path out = dir / "out";
    std::vector<CompiledModule> mods = {module(src.string(), {"Cli"}, "org/tools/cli.py", "c\n"),
                                        module(src.string(), {"Text", "Wrap"}, "org/tools/text/wrap.py", "w\n")};
    // With the dotted prefix org.tools, the whole prefix is the group. The marker goes to
    // org/tools/ and none to org/, and copies sit under org/tools/_pel/ at the module's full
    // python path ending in .pel.
    Result<std::vector<std::string>> groups = write_package_artifacts(mods, out, "org.tools");
    ASSERT_TRUE(groups.ok()) << groups.error().text();
    EXPECT_EQ(*groups, std::vector<std::string>{"org.tools"});
    EXPECT_FALSE(fs::exists(out / "org/pelorin.toml"));
    std::string marker = read_text(out / "org/tools/pelorin.toml");
    EXPECT_NE(marker.find("python = \"org/tools/text/wrap.py\"\nsource = \"org/tools/_pel/org/tools/text/wrap.pel\"\n"),
              std::string::npos)
        << marker;
    EXPECT_TRUE(fs::exists(out / "org/tools/_pel/org/tools/cli.pel"));

    // A one-segment prefix keeps the layout of a group named by the first segment.
    groups = write_package_artifacts({module(src.string(), {"Cli"}, "app/cli.py", "c\n")}, out, "app");
    ASSERT_TRUE(groups.ok()) << groups.error().text();
    EXPECT_EQ(*groups, std::vector<std::string>{"app"});
    EXPECT_TRUE(fs::exists(out / "app/pelorin.toml"));
    EXPECT_TRUE(fs::exists(out / "app/_pel/app/cli.pel"));
}

TEST(Packaging, PackagesWithoutPrefixKeepACopyOfTheirMarkerNamedAfterTheirFirstModule) {
    struct Case {
        std::string_view group;
        std::string_view first;
        std::optional<std::string> prefix;
        std::optional<std::string> copy;
    };
    const Case cases[] = {
        {"acme", "acme/core.py", std::nullopt, "acme/_pel/acme.core.pelorin.toml"},
        {"acme", "acme/net/http_client.py", "", "acme/_pel/acme.net.http_client.pelorin.toml"},
        {"app", "app/main.py", "app", std::nullopt},
        {"org/tools", "org/tools/cli.py", "org.tools", std::nullopt},
    };
    // A copy exists only when there is no non-empty prefix. It is named by the first module's
    // python path with '/' turned into '.' and .py dropped, so acme/net/http_client.py gives
    // acme.net.http_client.pelorin.toml.
    for (const Case& c : cases) EXPECT_EQ(own_marker_path(c.group, c.first, c.prefix), c.copy) << c.first;

    // Two packages of group acme, built apart into one directory: the group's marker is the last
    // one's, and each keeps its copy.
    TempDir dir;
    fs::path src = dir.write("src/x.pel", "x\n");
    fs::path out = dir / "out";
    ASSERT_TRUE(write_package_artifacts({module(src.string(), {"Acme", "Core"}, "acme/core.py", "c\n")}, out).ok());
    ASSERT_TRUE(write_package_artifacts({module(src.string(), {"Acme", "Net"}, "acme/net.py", "n\n")}, out).ok());
    EXPECT_EQ(names_in(out / "acme/_pel"),
              (std::vector<std::string>{"acme", "acme.core.pelorin.toml", "acme.net.pelorin.toml"}));
    // Each build overwrites the group marker, while the per-package copies accumulate beside it.
    EXPECT_EQ(read_text(out / "acme/pelorin.toml"), read_text(out / "acme/_pel/acme.net.pelorin.toml"));
    EXPECT_NE(read_text(out / "acme/_pel/acme.core.pelorin.toml").find("name = \"Acme.Core\""), std::string::npos);
}

// Any module whose python path has no package directory is refused. write_package_artifacts fails
// with the same message before creating out.
TEST(Packaging, RefusesModulesOutsideEveryPackageBeforeWriting) {
    TempDir dir;
    fs::path src = dir.write("src/x.pel", "x\n");
    std::vector<CompiledModule> mods = {module(src.string(), {"App", "Main"}, "app/main.py", "m\n"),
                                        module(src.string(), {"Foo"}, "foo.py", "f\n")};
    Status check = check_package_artifacts(mods);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().text(),
              src.string() +
                  ":0:0: error: module Foo compiles to the top-level file foo.py, which cannot be shipped in a "
                  "package; set pyPackage in pelorin.jsonc to place the project's modules in one package");
    Result<std::vector<std::string>> r = write_package_artifacts(mods, dir / "out");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, check.error().message);
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A module of macros only is written to no Python file, so none is named.
    CompiledModule macros = module(src.string(), {"Mac"}, "mac.py", "");
    macros.macro_only = true;
    check = check_package_artifacts({macros});
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().message,
              "module Mac defines only macros and lies outside every package, so no package can ship its source "
              "for other projects to use; set pyPackage in pelorin.jsonc to place the project's modules in one "
              "package");
}

// The missing source shows up only when the copy is made. The error names out/a/_pel/a/b.pel, the
// file that could not be produced, not gone.pel.
TEST(Packaging, MissingSourceIsLabelledWithTheDestination) {
    TempDir dir;
    std::vector<CompiledModule> mods = {module((dir / "gone.pel").string(), {"A", "B"}, "a/b.py", "")};
    Result<std::vector<std::string>> r = write_package_artifacts(mods, dir / "out");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              (dir / "out/a/_pel/a/b.pel").string() + ":0:0: error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pel::project
