// Source discovery and module naming: which `.pel` files make up a project,
// the module name that each file's place under its source directory gives
// it, and the check that no two files claim one module.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "project/config.h"

namespace pel::project {

// One source file and its module name segments (CamelCase, one per
// directory below the source directory plus one for the file).
struct SourceFile {
    std::filesystem::path path;
    std::vector<std::string> module;
};

// Source files in compilation order.
using SourceList = std::vector<SourceFile>;

// The `.pel` files under the configured source directories, sorted by path
// component by component. Entries under `outDir`, under `.pelorin` and
// matching an `exclude` pattern are skipped, and so are the output directory
// and the project's `.venv` however a walk reaches them, and so are the test
// files directly in `tests_dir` unless the walk starts there; missing source
// directories are not an error.
Result<SourceList> discover_sources(const Config& config);

// The directory whose top-level `.pel` files are the project's tests.
std::filesystem::path tests_dir(const Config& config);

// The module name segments of `file` from its path below `dir`; a file
// outside `dir` is an error.
Result<std::vector<std::string>> module_name_for(const std::filesystem::path& file, const std::filesystem::path& dir);

// The module name of a test file directly in `tests_dir`: from its file name, as `module_name_for`
// gives it, unless that is no module name (`calc-test.pel`): a test file may be called anything, and
// such a one is named by its `defmodule`.
Result<std::vector<std::string>> test_module_name(const std::filesystem::path& file,
                                                  const std::filesystem::path& tests_dir);

// "http_client" -> "HttpClient": pieces between underscores, each with its
// first character upper-cased by the full Unicode mapping.
std::string snake_to_camel(std::string_view text);

// Refuses two entries with the same dotted module name or the same Python
// module; labelled with the later entry.
Status check_collisions(const SourceList& sources);

// The pieces of `text` between the separators, empty ones kept: "a..b" split
// at "." gives "a", "" and "b".
std::vector<std::string_view> split_at(std::string_view text, char separator);

// Whether path segments match pattern segments, where a segment "**" stands
// for any run of whole segments and "*" within a segment for any text.
bool glob_match_inner(std::span<const std::string_view> pattern, std::span<const std::string_view> path);

}  // namespace pel::project
