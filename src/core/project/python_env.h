// The project's Python environment: the site-packages directories of its
// `.venv`, the Pelorin packages installed there (found through their
// `pelorin.toml` markers) and the command that starts its interpreter.
// Nothing here fails or writes: what cannot be read is passed over.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/config.h"

namespace pel::project {

// root/.venv/lib/*/site-packages (or root/.venv/lib/site-packages), then the
// same under root/.venv/Lib.
std::vector<std::filesystem::path> site_packages_dirs(const std::filesystem::path& root);

// One `[[modules]]` table of a package marker.
struct MarkerModule {
    std::string name;
    std::optional<std::string> python;  // absent for a macro-only module
    std::optional<std::string> source;
};

// The tables of a marker that declares "schema = 1", in marker order;
// nothing for any other marker. Tables without a name are dropped.
std::optional<std::vector<MarkerModule>> parse_marker(std::string_view text);

// The installed Pelorin packages of a project, their markers read once.
struct InstalledPackages {
    // Dotted Pelorin module name to dotted Python module name; the first
    // marker (in search order) to name a module wins.
    std::map<std::string, std::string> modules;
    // Dotted Pelorin module name to every shipped source recorded for it,
    // in search order, each joined to its site-packages directory.
    std::unordered_map<std::string, std::vector<std::filesystem::path>> sources;
    // Dotted names of the installed modules that define only macros: listed
    // by a marker, but by none with a Python module.
    std::set<std::string> macro_only;
    // Dotted Pelorin module name to the Python file that `modules` names,
    // joined to its site-packages directory.
    std::map<std::string, std::filesystem::path> python_files;

    static InstalledPackages scan(const std::filesystem::path& root);

    // The first recorded source of the module that exists.
    std::optional<std::filesystem::path> find_source(std::string_view dotted_name) const;
};

std::map<std::string, std::string> installed_module_map(const Config& config);
std::optional<std::filesystem::path> find_installed_source(const Config& config, std::string_view dotted_name);

// How to start the project's Python: the driver appends its own arguments.
struct InterpreterCommand {
    std::string program;
    std::vector<std::string> args;
};

// `.venv/bin/python`; else, when the project has a `pyproject.toml` and `uv`
// is on `PATH`, `uv run --project ROOT python`; else `python3`.
InterpreterCommand interpreter_command(const std::filesystem::path& root);
// The same with the search path given (nothing: `PATH` is not set).
InterpreterCommand interpreter_command(const std::filesystem::path& root, std::optional<std::string_view> search_path);

}  // namespace pel::project
