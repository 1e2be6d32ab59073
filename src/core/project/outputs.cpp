#include "project/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "codegen/names.h"
#include "project/files.h"
#include "project/sources.h"

namespace pel::project {
namespace {

bool is_plain_component(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

bool is_plain_relative(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        if (!is_plain_component(path.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string_view strip_py_suffixes(std::string_view path) {
    while (path.ends_with(".py")) path.remove_suffix(3);
    return path;
}

// Whether the file at `path` already holds exactly `text`.
bool holds(const fs::path& path, std::string_view text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::size_t>(st.st_size) != text.size()) return false;
    Result<std::string> old = read_file(path);
    return old.ok() && *old == text;
}

// The directories that one writing operation writes into, each prepared on
// first use: made with its missing ancestors, and cleared of the temporary
// files that a killed earlier write left in it.
struct OutputDirs {
    std::set<fs::path> prepared;
    // Per directory, the names in its __pycache__ by module stem, read on the
    // first rewrite there.
    std::map<fs::path, std::multimap<std::string, std::string>> bytecode;

    Status prepare(const fs::path& dir) {
        if (prepared.contains(dir)) return ok();
        PEL_TRY(create_dir_all(dir));
        remove_abandoned_temporaries(dir);
        prepared.insert(dir);
        return ok();
    }

    // Python trusts cached bytecode whose source has the recorded size and
    // modification second, which a quick rewrite can keep: the bytecode of
    // `py_file` ("{stem}.{tag}.pyc", "{stem}.{tag}.opt-1.pyc") goes first.
    void drop_bytecode(const fs::path& py_file) {
        fs::path cache = py_file.parent_path() / "__pycache__";
        auto [it, unread] = bytecode.try_emplace(py_file.parent_path());
        if (unread) {
            Result<std::vector<std::string>> names = sorted_entry_names(cache);
            if (names.ok()) {
                for (std::string& name : *names) {
                    if (!name.ends_with(".pyc")) continue;
                    std::string stem = name.substr(0, name.find('.'));
                    it->second.emplace(std::move(stem), std::move(name));
                }
            }
        }
        auto [first, last] = it->second.equal_range(py_file.stem().string());
        for (auto entry = first; entry != last; ++entry) ::unlink((cache / entry->second).c_str());
        it->second.erase(first, last);
    }
};

void append_marker_header(std::string& marker) {
    marker += "schema = 1\ncompiler = \"";
    marker += compiler_version;
    marker += "\"\n";
}

void append_marker_module(std::string& marker, const CompiledModule& module, std::string_view shipped) {
    marker += "\n[[modules]]\nname = \"";
    marker += ast::join_dotted(module.module);
    marker += "\"\n";
    if (!module.macro_only) {
        marker += "python = \"";
        marker += module.py_path;
        marker += "\"\n";
    }
    marker += "source = \"";
    marker += shipped;
    marker += "\"\n";
}

}  // namespace

Status check_packageable(const CompiledModule& module) {
    if (module.py_path.find('/') != std::string::npos) return ok();
    // A module of macros only has no Python file: what it lacks is a package to ship its source in.
    if (module.macro_only) {
        return Diagnostic(module.source, 0, 0,
                          "module " + ast::join_dotted(module.module) +
                              " defines only macros and lies outside every package, so no package can ship its "
                              "source for other projects to use; set pyPackage in pelorin.jsonc to place the "
                              "project's modules in one package");
    }
    return Diagnostic(module.source, 0, 0,
                      "module " + ast::join_dotted(module.module) + " compiles to the top-level file " +
                          module.py_path +
                          ", which cannot be shipped in a package; set pyPackage in pelorin.jsonc to place the "
                          "project's modules in one package");
}

std::string output_py_path(std::span<const std::string> module, const std::optional<std::string>& prefix) {
    std::string path;
    if (prefix && !prefix->empty()) {
        // A dotted package is a package inside a package.
        for (char c : *prefix) path += c == '.' ? '/' : c;
        path += '/';
    }
    for (char c : codegen::module_py_path(module)) path += c == '.' ? '/' : c;
    path += ".py";
    return path;
}

std::string python_module_name(std::string_view py_path) {
    while (py_path.ends_with(".py")) py_path.remove_suffix(3);
    std::string name(py_path);
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

Status check_output_path(const CompiledModule& module) {
    if (is_plain_relative(module.py_path)) return ok();
    // The path is the package prefix followed by the module's own path: when
    // the module's part is sound, the configuration is to blame.
    std::string_view fix = is_plain_relative(output_py_path(module.module, std::nullopt))
                               ? "set pyPackage in pelorin.jsonc to a Python package name such as app"
                               : "rename its source file";
    return Diagnostic(module.source, 0, 0,
                      "module " + ast::join_dotted(module.module) + " would be written to '" + module.py_path +
                          "', which is not a plain path inside the output directory; " + std::string(fix));
}

Result<std::vector<fs::path>> write_outputs(const std::vector<CompiledModule>& modules, const fs::path& out_dir) {
    for (const CompiledModule& module : modules) PEL_TRY(check_output_path(module));
    std::vector<fs::path> written;
    OutputDirs dirs;
    for (const CompiledModule& module : modules) {
        fs::path path = out_dir / module.py_path;
        if (module.macro_only) {
            // A module that became macro-only leaves no stale file behind; a
            // file that is not there is no error.
            ::unlink(path.c_str());
            continue;
        }
        PEL_TRY(dirs.prepare(path.parent_path()));
        if (!holds(path, module.code)) {
            dirs.drop_bytecode(path);
            PEL_TRY(write_file_atomic(path, module.code));
        }
        written.push_back(std::move(path));
    }
    return written;
}

Status write_test_settings(const fs::path& dir) {
    constexpr std::string_view settings = "# Written by pelc: the tests run with these settings alone.\n[pytest]\n";
    fs::path path = dir / "pytest.ini";
    if (holds(path, settings)) return ok();
    PEL_TRY(create_dir_all(dir));
    return write_file_atomic(path, settings);
}

std::string package_group(std::string_view py_path, const std::optional<std::string>& prefix) {
    if (!prefix || prefix->empty()) return std::string(py_path.substr(0, py_path.find('/')));
    // Packages that share a first segment ("org.tools", "org.utils") are installed side by side: each
    // keeps its marker in its own directory.
    std::string group = *prefix;
    std::replace(group.begin(), group.end(), '.', '/');
    return group;
}

std::optional<std::string> own_marker_path(std::string_view group, std::string_view first_py_path,
                                           const std::optional<std::string>& prefix) {
    if (prefix && !prefix->empty()) return std::nullopt;
    // The group is the first segment of the modules' names, which packages built apart may share, and
    // the last one installed replaces the group's marker: this copy is named after a module that only
    // this package ships.
    std::string path(group);
    path += "/_pel/";
    path += python_module_name(first_py_path);
    path += marker_suffix;
    return path;
}

std::string shipped_source_path(std::string_view py_path, const std::optional<std::string>& prefix) {
    std::string path = package_group(py_path, prefix);
    path += "/_pel/";
    path += strip_py_suffixes(py_path);
    path += ".pel";
    return path;
}

Status check_package_artifacts(const std::vector<CompiledModule>& modules) {
    for (const CompiledModule& module : modules) {
        PEL_TRY(check_output_path(module));
        PEL_TRY(check_packageable(module));
    }
    return ok();
}

Result<std::vector<std::string>> write_package_artifacts(const std::vector<CompiledModule>& modules,
                                                         const fs::path& out_dir,
                                                         const std::optional<std::string>& package_prefix) {
    PEL_TRY(check_package_artifacts(modules));
    std::map<std::string, std::vector<const CompiledModule*>> groups;
    for (const CompiledModule& module : modules) {
        groups[package_group(module.py_path, package_prefix)].push_back(&module);
    }
    std::vector<std::string> written;
    OutputDirs dirs;
    for (const auto& [group, members] : groups) {
        std::string marker;
        append_marker_header(marker);
        for (const CompiledModule* module : members) {
            std::string shipped = shipped_source_path(module->py_path, package_prefix);
            fs::path target = out_dir / shipped;
            PEL_TRY(dirs.prepare(target.parent_path()));
            PEL_TRY(copy_file_atomic(module->source, target));
            append_marker_module(marker, *module, shipped);
        }
        PEL_TRY(dirs.prepare(out_dir / group));
        PEL_TRY(write_file_atomic(out_dir / group / "pelorin.toml", marker));
        if (std::optional<std::string> own = own_marker_path(group, members.front()->py_path, package_prefix)) {
            PEL_TRY(write_file_atomic(out_dir / *own, marker));
        }
        std::string& package = written.emplace_back(group);
        std::replace(package.begin(), package.end(), '/', '.');
    }
    return written;
}

}  // namespace pel::project
