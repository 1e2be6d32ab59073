/*
 * Reads the project configuration. find_config climbs from a start directory until a
 * `pelorin.jsonc` exists and hands it to load_config, which parses it as JSONC, requires an
 * object, starts from defaults rooted at the file's directory and applies each key through
 * apply_key. string_value, string_array and package_name check values and report failures as
 * Diagnostics at position 0, 0 of the file. local_pref reads one string from `pelorin.local.jsonc`
 * and turns every failure into no value.
 */
#include "project/config.h"

#include "project/files.h"
#include "project/python_names.h"
#include "unicode/unicode.h"

namespace pel::project {

Config Config::default_at(std::filesystem::path dir) {
    // Fields other than root keep their member initializers.
    Config config;
    config.root = std::move(dir);
    return config;
}

std::optional<std::string> Config::package_prefix() const {
    // An empty package text gives no prefix; any other value is returned as is.
    if (!py_package || py_package->empty()) return std::nullopt;
    return py_package;
}

Result<std::optional<Config>> find_config(const std::filesystem::path& start) {
    fs::path dir = start;
    while (true) {
        fs::path candidate = dir / "pelorin.jsonc";
        if (path_exists(candidate)) {
            // A config that exists but fails to load is an error; the search does not go on
            // upward.
            PEL_ASSIGN(Config config, load_config(candidate));
            return std::optional<Config>(std::move(config));
        }
        // "/" and "" have no parent; a trailing separator is a parent of its own.
        if (!dir.has_relative_path()) return std::optional<Config>();
        // With a trailing separator, e.g. "a/b/", parent_path gives "a/b", so a second parent_path
        // is needed to reach "a".
        dir = dir.has_filename() ? dir.parent_path() : dir.parent_path().parent_path();
    }
}

Result<std::string> string_value(std::string_view file, std::string_view key, const jsonc::JsonValue& value) {
    if (const std::string* text = value.as_str()) return *text;
    // The position is 0, 0 because the check has no location inside the file.
    return Diagnostic(std::string(file), 0, 0, "'" + std::string(key) + "' must be a string");
}

Result<std::vector<std::string>> string_array(std::string_view file, std::string_view key,
                                              const jsonc::JsonValue& value) {
    const jsonc::Array* items = value.as_array();
    if (items == nullptr) {
        return Diagnostic(std::string(file), 0, 0, "'" + std::string(key) + "' must be an array of strings");
    }
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (const jsonc::JsonValue& item : *items) {
        // The first non-string item fails the whole array, and its message names the array's key.
        PEL_ASSIGN(std::string text, string_value(file, key, item));
        texts.push_back(std::move(text));
    }
    return texts;
}

namespace {

// Every module is imported under this prefix, so it must be importable
// itself; an empty text stands for no package.
Result<std::string> package_name(const std::string& file, const jsonc::JsonValue& value) {
    PEL_ASSIGN(std::string name, string_value(file, "pyPackage", value));
    // An empty name is accepted and later read as no package by package_prefix.
    if (name.empty()) return name;
    auto refused = [&](const std::string& reason) {
        return Diagnostic(
            file, 0, 0,
            "'pyPackage' must be a Python package name such as app or app.core, not '" + unicode::visible(name) +
                "': " + reason);
    };
    if (std::optional<ImportProblem> problem = import_problem(name)) return refused(problem->reason());
    // The first dotted segment is the one Python imports first, e.g. "app.core" gives "app".
    std::string top = name.substr(0, name.find('.'));
    if (is_stdlib_module(top)) {
        return refused("`" + top + "` is a module of Python's standard library, which hides a package of that name");
    }
    return name;
}

Status apply_key(Config& config, const std::string& file, const std::string& key, const jsonc::JsonValue& value) {
    // Each recognized key overwrites the default; `$schema` is accepted and ignored, and any other
    // key is an error.
    if (key == "source") {
        PEL_ASSIGN(config.source, string_array(file, key, value));
    } else if (key == "outDir") {
        PEL_ASSIGN(config.out_dir, string_value(file, key, value));
    } else if (key == "targetPython") {
        PEL_ASSIGN(config.target_python, string_value(file, key, value));
    } else if (key == "exclude") {
        PEL_ASSIGN(config.exclude, string_array(file, key, value));
    } else if (key == "pyPackage") {
        PEL_ASSIGN(config.py_package, package_name(file, value));
    } else if (key == "package") {
        // Only a JSON boolean is accepted; strings or numbers are rejected.
        const bool* flag = value.as_bool();
        if (flag == nullptr) return Diagnostic(file, 0, 0, "'package' must be a boolean");
        config.package = *flag;
    } else if (key != "$schema") {
        return Diagnostic(file, 0, 0, "unknown pelorin.jsonc field '" + unicode::visible(key) + "' (LDR-0001-R018)");
    }
    return ok();
}

}  // namespace

Result<Config> load_config(const std::filesystem::path& path) {
    std::string file = display(path);
    PEL_ASSIGN(std::string text, read_utf8_file(path));
    PEL_ASSIGN(jsonc::JsonValue json, jsonc::parse_jsonc(file, text));
    const jsonc::Object* pairs = json.as_object();
    if (pairs == nullptr) return Diagnostic(file, 0, 0, "pelorin.jsonc must contain a JSON object");
    // Relative paths in the config resolve against the file's own directory.
    Config config = Config::default_at(path.parent_path());
    // Keys are applied in object order, and the first failing key ends loading with its
    // Diagnostic.
    for (const auto& [key, value] : *pairs) PEL_TRY(apply_key(config, file, key, value));
    return config;
}

std::optional<std::string> local_pref(const std::filesystem::path& root, std::string_view key) {
    fs::path path = root / "pelorin.local.jsonc";
    Result<std::string> text = read_utf8_file(path);
    if (!text.ok()) return std::nullopt;
    Result<jsonc::JsonValue> json = jsonc::parse_jsonc(display(path), *text);
    if (!json.ok()) return std::nullopt;
    const jsonc::Object* pairs = json->as_object();
    if (pairs == nullptr) return std::nullopt;
    // The first entry whose name matches decides, so a non-string value there gives nothing even
    // if a later entry has the same name.
    for (const auto& [name, value] : *pairs) {
        if (name != key) continue;
        const std::string* found = value.as_str();
        if (found == nullptr) return std::nullopt;
        return *found;
    }
    return std::nullopt;
}

}  // namespace pel::project
