/*
 * Exercises project configuration: defaults for a directory, loading a JSON-with-comments file,
 * upward search for that file, and lenient reading of local preferences. load_config checks keys
 * in file order and stops at the first bad one. Each error is reported as the file path at
 * position 0:0, with no notes attached. find_config walks up from a start directory and roots the
 * result at the directory that holds the nearest file. local_pref returns nothing instead of an
 * error for any malformed input.
 */
#include "project/config.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace pel::project {
namespace {

using testing::TempDir;

// The root is kept as the given text; every other field takes a fixed default.
TEST(Config, DefaultsAreRootedAtTheGivenDirectory) {
    Config c = Config::default_at("/p/q");
    EXPECT_EQ(c.root, "/p/q");
    EXPECT_EQ(c.source, std::vector<std::string>{"src"});
    EXPECT_EQ(c.out_dir, "dist");
    EXPECT_EQ(c.target_python, "3.11");
    EXPECT_TRUE(c.exclude.empty());
    EXPECT_FALSE(c.py_package.has_value());
    EXPECT_FALSE(c.package);
}

// Line comments, block comments and a trailing comma are accepted, and `$schema` is ignored
// whatever its type. The root becomes the directory that holds the file.
TEST(Config, LoadsEveryKey) {
    TempDir dir;
    std::filesystem::path file = dir.write("pelorin.jsonc", R"({
        // project settings
        "$schema": 12,
        "source": ["lib", "src"],
        "outDir": "build/py",
        "targetPython": "3.12",
        "exclude": ["lib/gen", "**/*_test.pel"],
        "pyPackage": "app",
        "package": true,  /* trailing comma next */
    })");
    Result<Config> c = load_config(file);
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(c->root, dir.path());
    EXPECT_EQ(c->source, (std::vector<std::string>{"lib", "src"}));
    EXPECT_EQ(c->out_dir, "build/py");
    EXPECT_EQ(c->target_python, "3.12");
    EXPECT_EQ(c->exclude, (std::vector<std::string>{"lib/gen", "**/*_test.pel"}));
    EXPECT_EQ(c->py_package, "app");
    EXPECT_TRUE(c->package);

    // Overwriting the file at the same path lets the load be repeated; empty values are kept as
    // given rather than replaced by defaults.
    dir.write("pelorin.jsonc", R"({"source": [], "outDir": "", "pyPackage": ""})");
    c = load_config(file);
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_TRUE(c->source.empty());
    EXPECT_EQ(c->out_dir, "");
    EXPECT_EQ(c->py_package, "");
    // An empty package name would make output paths absolute: it means none.
    EXPECT_FALSE(c->package_prefix().has_value());
}

// The top level must be an object, and each key is checked as it is read, so whichever bad key
// comes first decides the message. Key names are case-sensitive, so `outdir` is unknown. A
// repeated key is an error even when both values are valid.
TEST(Config, ReportsTheFirstBadKeyInFileOrder) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"[]", "pelorin.jsonc must contain a JSON object"},
        {"\"src\"", "pelorin.jsonc must contain a JSON object"},
        {R"({"source": "src"})", "'source' must be an array of strings"},
        {R"({"source": ["src", 1]})", "'source' must be a string"},
        {R"({"exclude": {}})", "'exclude' must be an array of strings"},
        {R"({"exclude": [null]})", "'exclude' must be a string"},
        {R"({"outDir": 1})", "'outDir' must be a string"},
        {R"({"targetPython": 3.11})", "'targetPython' must be a string"},
        {R"({"pyPackage": null})", "'pyPackage' must be a string"},
        {R"({"package": "yes"})", "'package' must be a boolean"},
        {R"({"package": 1})", "'package' must be a boolean"},
        {R"({"outdir": "x"})", "unknown pelorin.jsonc field 'outdir' (LDR-0001-R018)"},
        // A key's line feed is quoted as an escape, not as a line break of the message.
        {"{\"out\nDir\": \"x\"}", "unknown pelorin.jsonc field 'out\\nDir' (LDR-0001-R018)"},
        {R"({"package": 0, "bogus": 1})", "'package' must be a boolean"},
        {R"({"bogus": 1, "package": 0})", "unknown pelorin.jsonc field 'bogus' (LDR-0001-R018)"},
        {R"({"source": [], "source": []})", "duplicate key 'source' (LDR-0001-R018)"},
        {"{", "expected a string key"},
    };
    // One temporary directory serves all cases, and the file is overwritten each time.
    TempDir dir;
    for (const Case& c : cases) {
        std::filesystem::path file = dir.write("pelorin.jsonc", c.text);
        Result<Config> r = load_config(file);
        ASSERT_FALSE(r.ok()) << c.text;
        // The message always carries the file path and position 0:0.
        EXPECT_EQ(r.error().text(), file.string() + ":0:0: error: " + std::string(c.message)) << c.text;
        EXPECT_TRUE(r.error().notes.empty());
    }
}

// Each dotted segment must be a Python identifier that is not a keyword and that NFKC
// normalization does not change. `match` is accepted while `class` and `def` are not. Only the
// first segment is checked against standard-library module names, so `app.json` passes while
// `random.app` fails.
TEST(Config, PyPackageMustBeAnImportablePackageName) {
    TempDir dir;
    for (std::string_view good : {"app", "_app2", "app.core", "my_app.v2.x", "caf\u00e9", "match", "app.json"}) {
        std::filesystem::path file = dir.write("pelorin.jsonc", R"({"pyPackage": ")" + std::string(good) + "\"}");
        Result<Config> r = load_config(file);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->py_package, good);
    }
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"my-pkg", "`my-pkg` is not a Python identifier"},
        {"class", "`class` is a Python keyword"},
        {"app.def", "`def` is a Python keyword"},
        {"1x", "`1x` is not a Python identifier"},
        {"a/b", "`a/b` is not a Python identifier"},
        {"../up", "it has an empty segment"},
        {"a..b", "it has an empty segment"},
        {"app.", "it has an empty segment"},
        {" app", "` app` is not a Python identifier"},
        {"a\u00b2", "`a\u00b2` is not a Python identifier"},
        {"app.\uff50kg", "Python reads identifiers in NFKC form, so `\uff50kg` as `pkg`"},
        {"email", "`email` is a module of Python's standard library, which hides a package of that name"},
        {"random.app", "`random` is a module of Python's standard library, which hides a package of that name"},
    };
    // Each rejection repeats the value in quotes and then gives the reason for the first segment
    // that fails.
    for (const auto& [value, reason] : bad) {
        std::filesystem::path file = dir.write("pelorin.jsonc", R"({"pyPackage": ")" + std::string(value) + "\"}");
        Result<Config> r = load_config(file);
        ASSERT_FALSE(r.ok()) << value;
        EXPECT_EQ(r.error().text(), file.string() +
                                        ":0:0: error: 'pyPackage' must be a Python package name such as app or "
                                        "app.core, not '" +
                                        std::string(value) + "': " + std::string(reason));
    }
}

TEST(Config, UnreadableFilesReportTheSystemError) {
    TempDir dir;
    // A byte that is not valid UTF-8 fails the read before any key is checked.
    std::filesystem::path file = dir.write("pelorin.jsonc", "{\"outDir\": \"\xff\"}");
    Result<Config> r = load_config(file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), file.string() + ":0:0: error: stream did not contain valid UTF-8");

    // A directory of that name counts as found, and then fails to be read.
    std::filesystem::path as_dir = dir.mkdir("d/pelorin.jsonc");
    // Searching from `d` finds the directory named pelorin.jsonc first, so the read error is
    // reported instead of the search moving on.
    Result<std::optional<Config>> found = find_config(dir / "d");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), as_dir.string() + ":0:0: error: Is a directory (os error 21)");
}

// The first search finds only the outer file. Adding one in `a` makes that one win, with defaults
// for the keys it lacks.
TEST(Config, FindConfigSearchesUpwardAndTheNearestWins) {
    TempDir dir;
    dir.write("pelorin.jsonc", R"({"outDir": "far"})");
    std::filesystem::path start = dir.mkdir("a/b");

    Result<std::optional<Config>> far = find_config(start);
    ASSERT_TRUE(far.ok()) << far.error().text();
    ASSERT_TRUE(far->has_value());
    EXPECT_EQ((*far)->root, dir.path());
    EXPECT_EQ((*far)->out_dir, "far");

    dir.write("a/pelorin.jsonc", "{}");
    Result<std::optional<Config>> near = find_config(start);
    ASSERT_TRUE(near.ok() && near->has_value());
    EXPECT_EQ((*near)->root, dir / "a");
    EXPECT_EQ((*near)->out_dir, "dist");

    // A trailing separator changes nothing.
    Result<std::optional<Config>> slashed = find_config(start.string() + "/");
    ASSERT_TRUE(slashed.ok() && slashed->has_value());
    EXPECT_EQ((*slashed)->root, dir / "a");
}

TEST(Config, FindConfigStopsAtTheRoot) {
    TempDir dir;
    std::filesystem::path start = dir.mkdir("x/y");
    // No file anywhere up to the file-system root (unless the machine has
    // one above the temporary directory, which would then be found).
    if (find_config(dir.path()).value().has_value()) GTEST_SKIP() << "a pelorin.jsonc above the temp directory";
    // Reaching the file-system root with no file found is a success that holds no value, not an
    // error.
    Result<std::optional<Config>> none = find_config(start);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

// A missing file, a wrong value type, truncated JSON, a non-object top level and invalid UTF-8 all
// give nullopt. Other keys are ignored whatever their type.
TEST(Config, LocalPreferencesAreLenient) {
    TempDir dir;
    EXPECT_EQ(local_pref(dir.path(), "docLocale"), std::nullopt);

    dir.write("pelorin.local.jsonc", R"({"other": [1], "docLocale": "zh-CN", /* ok */})");
    EXPECT_EQ(local_pref(dir.path(), "docLocale"), "zh-CN");
    EXPECT_EQ(local_pref(dir.path(), "missing"), std::nullopt);

    const char* lenient[] = {R"({"docLocale": 7})", "{\"docLocale\": ", "[\"docLocale\"]", "\xff"};
    for (const char* text : lenient) {
        dir.write("pelorin.local.jsonc", text);
        EXPECT_EQ(local_pref(dir.path(), "docLocale"), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace pel::project
