// Writing compiled modules: the Python files under an output directory, and
// package artifacts (a `pelorin.toml` marker per package, with the modules'
// sources shipped under `_pel/`). These are the only operations of the
// project layer that write files; every write replaces its file atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "project/compiled_module.h"

namespace pel::project {

inline constexpr std::string_view compiler_version = "0.20.1";

// The end of the name of a marker that a package without `pyPackage` keeps
// in its group's `_pel/` directory.
inline constexpr std::string_view marker_suffix = ".pelorin.toml";

// The output path of a module relative to the output directory:
// "foo/bar_baz.py" for Foo.BarBaz, "app/foo/bar_baz.py" under the package
// prefix "app", "app/core/foo/bar_baz.py" under "app.core". An empty prefix
// counts as none.
std::string output_py_path(std::span<const std::string> module, const std::optional<std::string>& prefix);

// The dotted Python module name of an output path: "app.foo.bar_baz" for
// "app/foo/bar_baz.py".
std::string python_module_name(std::string_view py_path);

// Refuses a module whose output path would leave the output directory or
// name a strange place in it: an absolute path, or an empty, "." or ".."
// component (a file named "..x.pel" maps to "//x.py").
Status check_output_path(const CompiledModule& module);

// Writes each module's Python file under `out_dir`, rewriting only files
// whose text changed, and removes the file of a macro-only module. Returns
// the paths of the modules that are not macro-only, in module order. Every
// module's path is checked before anything is written.
Result<std::vector<std::filesystem::path>> write_outputs(const std::vector<CompiledModule>& modules,
                                                         const std::filesystem::path& out_dir);

// The package group of an output path, the directory that holds its
// package's marker: the package prefix as a path ("org/tools" for
// "org.tools"), else the text before the path's first "/".
std::string package_group(std::string_view py_path, const std::optional<std::string>& prefix);

// Writes, unless it is there already, the pytest configuration that `pelc test` runs the compiled
// tests in `dir` with. pytest reads the first configuration file that it finds from the tests'
// directory upwards, and no conftest.py above that file's directory, so the project root's
// pytest.ini, pyproject.toml, setup.cfg, tox.ini and conftest.py files change neither what the tests
// import nor whether they run.
Status write_test_settings(const std::filesystem::path& dir);

// Where a package without a package prefix keeps a copy of its group's marker, relative to the
// output directory, given the output path of the group's first module. Its group's directory is the
// first segment of its modules' names, which packages built apart may share ("acme" of Acme.Core and
// of Acme.Net), so installing one replaces the other's "acme/pelorin.toml"; the copy,
// "acme/_pel/acme.core.pelorin.toml", is named after the first module and stays. A package with a
// prefix has a directory of its own and no copy (none).
std::optional<std::string> own_marker_path(std::string_view group, std::string_view first_py_path,
                                           const std::optional<std::string>& prefix);

// Where a module's source is shipped, relative to the output directory:
// "app/_pel/app/util/text.pel" for "app/util/text.py", and
// "org/tools/_pel/org/tools/text.pel" for "org/tools/text.py" under the
// prefix "org.tools".
std::string shipped_source_path(std::string_view py_path, const std::optional<std::string>& prefix);

// Refuses a module outside every package (a single-segment module without
// `pyPackage`), whose package group would be its own Python file.
Status check_packageable(const CompiledModule& module);

// Refuses, before anything is written, modules that cannot be packaged:
// those of `check_output_path`, and a module outside every package (a
// single-segment module without `pyPackage`), whose group would be its own
// Python file. The driver calls it before `write_outputs` when packaging.
Status check_package_artifacts(const std::vector<CompiledModule>& modules);

// For every package group in byte order, copies its modules' sources under
// "{group}/_pel/" and writes "{group}/pelorin.toml" (and its copy, `own_marker_path`). Returns the groups'
// Python package names ("org.tools") in the order written, after
// `check_package_artifacts`.
Result<std::vector<std::string>> write_package_artifacts(const std::vector<CompiledModule>& modules,
                                                         const std::filesystem::path& out_dir,
                                                         const std::optional<std::string>& package_prefix = {});

}  // namespace pel::project
