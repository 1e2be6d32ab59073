/*
 * Tests how Pelorin sources are found and named. discover_sources walks each Config.source
 * directory under Config.root and keeps exactly the .pel files. It passes over the output
 * directory, the work directory, the environment and test files, applies the exclude globs, and
 * orders the result by path components. module_name_for and test_module_name turn a file's place
 * and text into module segments, snake_to_camel builds each segment, glob_match_inner matches
 * split patterns, and check_collisions rejects two files that claim one module. The discovered
 * helper reduces a discovery to root-relative paths so each test compares one vector.
 */
#include "project/sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project/files.h"
#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::TempDir;

// The discovered files relative to the root, in order.
std::vector<std::string> discovered(const Config& config) {
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // On failure the empty result makes the caller's comparison fail too.
    Result<SourceList> list = discover_sources(config);
    EXPECT_TRUE(list.ok()) << list.error().text();
    std::vector<std::string> rel;
    if (!list.ok()) return rel;
    // Every discovered path is expected under the root, so strip_prefix's result is dereferenced
    // without a check.
    for (const SourceFile& s : *list) rel.push_back(portable_text(*strip_prefix(s.path, config.root)));
    return rel;
}

using Names = std::vector<std::string>;

// Component order puts src/a/b.pel before src/a.b/c.pel, because "a" sorts before "a.b". Plain
// text order would put a.b first, since '.' sorts before '/'. lib comes first although the sources
// list src first.
TEST(Discovery, SortsByPathComponentsWhateverTheSourceOrder) {
    TempDir dir;
    for (const char* f : {"src/b.pel", "lib/a.pel", "src/a.b/c.pel", "src/a/b.pel", "src/z/y/x.pel"}) dir.write(f);
    Config config = Config::default_at(dir.path());
    config.source = {"src", "lib"};
    EXPECT_EQ(discovered(config), (Names{"lib/a.pel", "src/a/b.pel", "src/a.b/c.pel", "src/b.pel", "src/z/y/x.pel"}));

    Result<SourceList> list = discover_sources(config);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ((*list)[0].path, dir / "lib/a.pel");
    // The module comes from the path below the source directory, one camel-cased segment per
    // component, with the extension dropped.
    EXPECT_EQ((*list)[1].module, (Names{"A", "B"}));
    EXPECT_EQ((*list)[4].module, (Names{"Z", "Y", "X"}));
}

// Only a lowercase .pel suffix with a non-empty stem counts: .PEL, a bare .pel and a.pel.txt are
// passed by, while ..x.pel and b.pel.pel are kept. A directory named dir.pel is walked, not taken
// as a file.
TEST(Discovery, TakesExactlyThePelExtension) {
    TempDir dir;
    for (const char* f :
         {"src/notes.PEL", "src/.pel", "src/a.pel.txt", "src/readme.md", "src/..x.pel", "src/b.pel.pel", "src/c.pel"}) {
        dir.write(f);
    }
    dir.mkdir("src/dir.pel");
    dir.write("src/dir.pel/d.pel");
    EXPECT_EQ(discovered(Config::default_at(dir.path())),
              (Names{"src/..x.pel", "src/b.pel.pel", "src/c.pel", "src/dir.pel/d.pel"}));
}

// With the default configuration, distance.pel, distrib/x.pel and .pelorinx.pel go along with
// dist/ and .pelorin/, so the check is a text prefix, not a path component.
TEST(Discovery, SkipsOutputAndWorkDirectoriesByPlainPrefix) {
    TempDir dir;
    for (const char* f : {"a.pel", "distance.pel", "distrib/x.pel", "dist/out.pel", ".pelorin/cache/c.pel",
                          ".pelorinx.pel", "src/m.pel"}) {
        dir.write(f);
    }
    Config config = Config::default_at(dir.path());
    config.source = {"."};
    EXPECT_EQ(discovered(config), (Names{"a.pel", "src/m.pel"}));

    config.out_dir = "build";
    // With another output directory the dist entries return, while .pelorin and .pelorinx.pel stay
    // hidden.
    EXPECT_EQ(discovered(config), (Names{"a.pel", "dist/out.pel", "distance.pel", "distrib/x.pel", "src/m.pel"}));

    // An empty output directory hides everything.
    config.out_dir = "";
    EXPECT_EQ(discovered(config), Names{});
}

// What a build writes, the environment that holds installed packages and the tests are no sources
// of a walk that reaches them, however the output directory is written or reached.
TEST(Discovery, SkipsOutputsEnvironmentAndTestsThatAWalkReaches) {
    TempDir dir;
    for (const char* f : {"a.pel", "out/app/_pel/app/a.pel", ".venv/lib/python3.11/site-packages/p/_pel/p/m.pel",
                          "tests/a_test.pel", "tests/support/data.pel", "gen/g.pel"}) {
        dir.write(f);
    }
    std::filesystem::create_directory_symlink(dir / "gen", dir / "generated");
    Config config = Config::default_at(dir.path());
    config.source = {"."};
    for (const char* out : {"./out", "out/", "out//", "gen/../out"}) {
        config.out_dir = out;
        EXPECT_EQ(discovered(config), (Names{"a.pel", "gen/g.pel", "generated/g.pel", "tests/support/data.pel"}))
            << out;
    }
    // A link to the output directory is the output directory.
    config.out_dir = "generated";
    // With generated as the output, both gen/g.pel and generated/g.pel go and out/ is walked
    // again.
    EXPECT_EQ(discovered(config), (Names{"a.pel", "out/app/_pel/app/a.pel", "tests/support/data.pel"}));

    // Walked from its own root, the tests directory gives its tests.
    config.source = {"tests"};
    // With tests as the source root, a_test.pel is discovered.
    EXPECT_EQ(discovered(config), (Names{"tests/a_test.pel", "tests/support/data.pel"}));
}

TEST(Discovery, AppliesExcludePatterns) {
    struct Case {
        std::vector<std::string> exclude;
        Names found;
    };
    const Case cases[] = {
        {{}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"src/legacy"}, {"src/gen_a.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"src/**/gen_*.pel"}, {"src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel"}},
        {{"src/x"}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel"}},
        {{"src/leg"}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"**/*.pel"}, {}},
        {{"*.pel"}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"src/*"}, {}},
        {{"src/*/*"}, {"src/gen_a.pel", "src/legacy.pel"}},
        {{"Src/legacy", "src/x/*"}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel"}},
        // Written as a source path may be written.
        {{"src/legacy/"}, {"src/gen_a.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"./src//legacy/."}, {"src/gen_a.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
        {{"./src/**/gen_*.pel"}, {"src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel"}},
        {{"src/x/"}, {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel"}},
        {{"/src/legacy"},
         {"src/gen_a.pel", "src/legacy/x.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}},
    };
    TempDir dir;
    // Row one excludes nothing, so its expected list is exactly the set of files to create.
    for (const std::string& f : cases[0].found) dir.write(f);
    for (const Case& c : cases) {
        for (const char* source : {"src", "./src/"}) {
            Config config = Config::default_at(dir.path());
            config.source = {source};
            config.exclude = c.exclude;
            EXPECT_EQ(discovered(config), c.found) << ::testing::PrintToString(c.exclude) << " in " << source;
        }
    }
    // An absolute pattern names a place under the root as the relative one does.
    Config config = Config::default_at(dir.path());
    // An absolute pattern under the root, here with a trailing slash, acts like the relative
    // src/legacy/.
    config.exclude = {portable_text(dir / "src/legacy") + "/"};
    EXPECT_EQ(discovered(config), (Names{"src/gen_a.pel", "src/legacy.pel", "src/x/gen.pel", "src/x/y/gen_b.pel"}));
}

TEST(Glob, MatchesSegmentsAndRunsOfSegments) {
    struct Case {
        std::string_view pattern;
        std::string_view path;
        bool matches;
    };
    const Case cases[] = {
        {"**", "", true},
        {"**", "a/b/c", true},
        {"a/**", "a", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/x/y/c", false},
        {"*", "", true},
        {"*", "a/b", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "acb", false},
        {"a*a", "a", false},
        {"*_test.pel", "x_test.pel", true},
        {"*_test.pel", "x_test.pel.bak", false},
        {"src/*.pel", "src/.pel", true},
        {"A*", "a", false},
        {"a//b", "a//b", true},
        {"a//b", "a/b", false},
    };
    // Splits on every '/' and keeps empty parts, so "" gives one empty segment and "a//b" gives
    // three.
    auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1) {
            parts.push_back(text.substr(start, slash - start));
        }
        parts.push_back(text.substr(start));
        return parts;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_match_inner(split(c.pattern), split(c.path)), c.matches) << c.pattern << " ~ " << c.path;
    }

    // Many stars against a long path that does not match stay fast.
    std::string pattern;
    // 200 "**" segments and a final z against 2001 segments ending in b. The last segment can
    // never match, so every way of spreading the stars fails.
    for (int i = 0; i < 200; ++i) pattern += "**/";
    pattern += "z";
    std::string path;
    for (int i = 0; i < 2000; ++i) path += "a/";
    path += "b";
    EXPECT_FALSE(glob_match_inner(split(pattern), split(path)));
}

TEST(Discovery, MissingDirectoriesAndFilesAsSources) {
    TempDir dir;
    dir.write("lib/a.pel");
    std::filesystem::path file = dir.write("one.pel");
    Config config = Config::default_at(dir.path());
    config.source = {"nowhere", "lib"};
    // A missing source directory is passed over without an error.
    EXPECT_EQ(discovered(config), Names{"lib/a.pel"});

    config.source = {"one.pel"};
    Result<SourceList> r = discover_sources(config);
    ASSERT_FALSE(r.ok());
    // A file given as a source is an error in the form path:0:0, carrying the system's message and
    // error number.
    EXPECT_EQ(r.error().text(), file.string() + ":0:0: error: Not a directory (os error 20)");

    // An absolute source directory replaces the root.
    config.source = {(dir / "lib").string()};
    Result<SourceList> abs = discover_sources(config);
    ASSERT_TRUE(abs.ok());
    ASSERT_EQ(abs->size(), 1u);
    // The module is named relative to the absolute source directory, so lib/a.pel is just A.
    EXPECT_EQ((*abs)[0].module, Names{"A"});
}

TEST(Discovery, UnlistableDirectoryIsAnError) {
    // Root can list a directory with mode 0, so the error cannot occur.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    TempDir dir;
    dir.write("src/locked/a.pel");
    ASSERT_EQ(::chmod((dir / "src/locked").c_str(), 0), 0);
    Result<SourceList> r = discover_sources(Config::default_at(dir.path()));
    ::chmod((dir / "src/locked").c_str(), 0755);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), (dir / "src/locked").string() + ":0:0: error: Permission denied (os error 13)");
}

// back leads to src, and self to src/a, both ancestors of where they sit, so following them would
// loop. Each is walked only once.
TEST(Discovery, DirectoryLinkCyclesAreWalkedOnce) {
    TempDir dir;
    dir.write("src/a/x.pel");
    std::filesystem::create_directory_symlink(dir / "src", dir / "src/a/back");
    std::filesystem::create_directory_symlink(dir / "src/a", dir / "src/a/self");
    Result<SourceList> r = discover_sources(Config::default_at(dir.path()));
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].path, dir / "src/a/x.pel");

    // A source directory inside another is still walked from its own root.
    Config nested = Config::default_at(dir.path());
    nested.source = {"src", "src/a"};
    Result<SourceList> both = discover_sources(nested);
    ASSERT_TRUE(both.ok()) << both.error().text();
    ASSERT_EQ(both->size(), 2u);
    // The file is reported once for each source root, and its module is named relative to each
    // root.
    EXPECT_EQ((*both)[0].path, dir / "src/a/x.pel");
    EXPECT_EQ((*both)[1].path, dir / "src/a/x.pel");
    EXPECT_EQ((*both)[0].module, (Names{"A", "X"}));
    EXPECT_EQ((*both)[1].module, (Names{"X"}));
}

// alias points to a sibling, not an ancestor, so it is walked under both names. alias sorts first.
TEST(Discovery, LinkToANonEnclosingDirectoryIsWalkedUnderEachName) {
    TempDir dir;
    dir.write("src/real/x.pel");
    std::filesystem::create_directory_symlink(dir / "src/real", dir / "src/alias");
    Result<SourceList> r = discover_sources(Config::default_at(dir.path()));
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].path, dir / "src/alias/x.pel");
    EXPECT_EQ((*r)[0].module, (Names{"Alias", "X"}));
    EXPECT_EQ((*r)[1].path, dir / "src/real/x.pel");
    EXPECT_EQ((*r)[1].module, (Names{"Real", "X"}));
}

// The first component is capitalized with full case mapping, so ß becomes SS. Every .pel suffix is
// dropped (a.pel.pel gives A), while other dots stay inside the segment. "." components vanish,
// and an uppercase .PEL stays part of the name.
TEST(ModuleNames, FollowTheFilesPlaceBelowItsSourceDirectory) {
    struct Case {
        std::string_view file;
        Names segments;
    };
    const Case cases[] = {
        {"src/net/http_client.pel", {"Net", "HttpClient"}},
        {"src/a.pel.pel", {"A"}},
        {"src/my.lib.pel", {"My.lib"}},
        {"src/\u00dfe/\u00e9clair_x.pel", {"SSe", "\u00c9clairX"}},
        {"src/./x/_y_.pel", {"X", "Y"}},
        {"src/x.PEL", {"X.PEL"}},
        // Names stored decomposed are read composed, as source text and Python's imports hold them.
        {"src/cafe\u0301/e\u0301clair.pel", {"Caf\u00e9", "\u00c9clair"}},
        {"src/\u212b.pel", {"\u00c5"}},
    };
    for (const Case& c : cases) {
        Result<Names> r = module_name_for(std::filesystem::path("/p") / c.file, "/p/src");
        ASSERT_TRUE(r.ok()) << c.file;
        EXPECT_EQ(*r, c.segments) << c.file;
    }
    Result<Names> lossy = module_name_for("/p/src/b\xff.pel", "/p/src");
    ASSERT_TRUE(lossy.ok());
    // A byte that is not valid UTF-8 becomes U+FFFD rather than failing.
    EXPECT_EQ(*lossy, Names{"B\ufffd"});

    Result<Names> outside = module_name_for("/p/lib/a.pel", "/p/src");
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().text(), "/p/lib/a.pel:0:0: error: source file is outside every configured source root");
    // Component-wise, not textual: /p/srcx is not under /p/src.
    EXPECT_FALSE(module_name_for("/p/srcx/a.pel", "/p/src").ok());
}

// A file name that forms a module name is kept even when the file defines another module
// (calc_test). Otherwise the first defmodule names it, split on dots. With no readable defmodule,
// the file name is kept as written, capital first.
TEST(ModuleNames, TestFilesThatNoModuleNameMatchesAreNamedByTheirDefmodule) {
    struct Case {
        std::string_view file;
        std::string_view text;
        Names segments;
    };
    const Case cases[] = {
        {"calc_test.pel", "defmodule Other do\nend\n", {"CalcTest"}},
        {"calc-test.pel", "# calc\ndefmodule CalcTest do\nend\n", {"CalcTest"}},
        {"2nd check.pel", "x = 1\ndefmodule Second.Check do\nend\n", {"Second", "Check"}},
        // Without a module name to take, the file's name stays, for compiling to refuse.
        {"no-module.pel", "x = 1\n", {"No-module"}},
        {"broken-syntax.pel", "defmodule Broken do\n", {"Broken-syntax"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::filesystem::path file = dir.write(std::filesystem::path("tests") / c.file, c.text);
        Result<Names> r = test_module_name(file, dir / "tests");
        ASSERT_TRUE(r.ok()) << c.file;
        EXPECT_EQ(*r, c.segments) << c.file;
    }
}

// Underscores are removed and the character after each run is uppercased, while other characters
// keep their case (HTTP_server, été). A leading digit stays as it is. Uppercasing may lengthen
// text (ß to SS), and ǆ is expected in its uppercase form, not its titlecase form. Empty input and
// all-underscore input both give "".
TEST(ModuleNames, SnakeToCamel) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"foo_bar", "FooBar"},
        {"_private", "Private"},
        {"a__b", "AB"},
        {"HTTP_server", "HTTPServer"},
        {"page2", "Page2"},
        {"my.lib", "My.lib"},
        {"", ""},
        {"___", ""},
        {"2fa_code", "2faCode"},
        {"\u00dfe", "SSe"},
        {"\u0149x", "\u02bcNx"},
        {"\u01c6a", "\u01c4a"},
        {"\u00e9t\u00e9_\u4e2d\u6587", "\u00c9t\u00e9\u4e2d\u6587"},
        {"\u03c3_\u03c3", "\u03a3\u03a3"},
    };
    for (const Case& c : cases) EXPECT_EQ(snake_to_camel(c.in), c.out) << c.in;
}

TEST(Collisions, SameDottedNameOrSamePythonModule) {
    // Python modules a, b.a and ab are all distinct.
    SourceList fine = {{"src/a.pel", {"A"}}, {"src/b/a.pel", {"B", "A"}}, {"src/ab.pel", {"Ab"}}};
    EXPECT_TRUE(check_collisions(fine).ok());

    SourceList dup = {{"src/FooBar.pel", {"FooBar"}}, {"src/x.pel", {"X"}}, {"src/foo_bar.pel", {"FooBar"}}};
    Status d = check_collisions(dup);
    ASSERT_FALSE(d.ok());
    // The error is reported at the later file of the pair, here the third entry.
    EXPECT_EQ(d.error().text(), "src/foo_bar.pel:0:0: error: duplicate module FooBar");

    // The dotted names A.B and A.b differ, but both lowercase to the Python module a.b. The
    // message names the later file first.
    SourceList same_python = {{"src/a/b.pel", {"A", "B"}}, {"src/a.b.pel", {"A.b"}}};
    Status p = check_collisions(same_python);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().text(),
              "src/a.b.pel:0:0: error: modules src/a.b.pel and src/a/b.pel map to the same Python module a.b");
}

}  // namespace
}  // namespace pel::project
