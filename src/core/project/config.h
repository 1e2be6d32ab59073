// The project configuration: `pelorin.jsonc` found upward from a directory,
// its keys and defaults, and the local preferences of `pelorin.local.jsonc`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "jsonc/jsonc.h"

namespace pel::project {

struct Config {
    // The directory that holds `pelorin.jsonc` (or the driver's choice when
    // there is none); every other path is relative to it.
    std::filesystem::path root;
    std::vector<std::string> source{"src"};
    std::string out_dir = "dist";
    // Checked to be text and kept; nothing reads it.
    std::string target_python = "3.11";
    std::vector<std::string> exclude;
    std::optional<std::string> py_package;
    bool package = false;

    static Config default_at(std::filesystem::path dir);

    // The Python package that outputs are placed in: `py_package`, except
    // that an empty text means no package (it would make output paths
    // absolute).
    std::optional<std::string> package_prefix() const;
};

// Looks for `pelorin.jsonc` in `start` and then in each parent directory;
// nothing when no directory up to the root has one.
Result<std::optional<Config>> find_config(const std::filesystem::path& start);

Result<Config> load_config(const std::filesystem::path& path);

// The checks of configuration values; `key` only fills the messages.
Result<std::string> string_value(std::string_view file, std::string_view key, const jsonc::JsonValue& value);
Result<std::vector<std::string>> string_array(std::string_view file, std::string_view key,
                                              const jsonc::JsonValue& value);

// The text of `key` in `root`/pelorin.local.jsonc; nothing when the file is
// missing, unreadable or malformed, or the value is not a string.
std::optional<std::string> local_pref(const std::filesystem::path& root, std::string_view key);

}  // namespace pel::project
