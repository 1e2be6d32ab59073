/*
 * Inspects a project's ".venv": it finds the site-packages directories, walks them for Pelorin
 * package markers, and folds the parsed markers into an InstalledPackages index of Python module
 * names, Python files, shipped sources and macro-only packages. Each call of installed_module_map
 * or find_installed_source runs a new scan, with nothing cached between calls. The same file also
 * chooses the command that runs Python: the venv interpreter, else uv when the project has a
 * pyproject.toml and uv is on PATH, else python3.
 */
#include "project/python_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "project/files.h"
#include "project/outputs.h"
#include "unicode/unicode.h"

namespace pel::project {
namespace {

// Entry names of `dir`, sorted by bytes; nothing when it cannot be listed.
std::vector<std::string> sorted_names(const fs::path& dir) {
    Result<std::vector<std::string>> names = sorted_entry_names(dir);
    return names.ok() ? std::move(names).value() : std::vector<std::string>();
}

// Decodes code points so that Unicode white space is trimmed too; an undecodable byte counts as
// content. `start` ends at the first non-white byte and `end` just past the last one, so "  a b\t"
// gives "a b".
std::string_view trim_white_space(std::string_view text) {
    std::size_t pos = 0;
    std::size_t start = text.size();
    std::size_t end = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) {
            ++pos;
        } else if (unicode::is_white_space(*c)) {
            continue;
        }
        start = std::min(start, at);
        end = pos;
    }
    // Empty or all-white text gives an empty view.
    return start < end ? text.substr(start, end - start) : std::string_view();
}

// Removes every leading and every trailing quote, not one pair, and knows no escapes: "\"\"x\""
// gives x.
std::string_view strip_quotes(std::string_view text) {
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return text;
}

// A marker table as it is read: every key optional until the table closes.
struct OpenTable {
    std::optional<std::string> name;
    std::optional<std::string> python;
    std::optional<std::string> source;

    // A table without a name is dropped, and the reset stops its keys from carrying into the next
    // table.
    void close_into(std::vector<MarkerModule>& modules) {
        if (name) modules.push_back(MarkerModule{std::move(*name), std::move(python), std::move(source)});
        *this = OpenTable{};
    }
};

// The identity of a directory that may hold the directory of another package, whose marker lies
// there: "org" holds "org/tools" when org.tools was built with that prefix. Python's namespace
// packages have no __init__.py, and neither have Pelorin's; a regular package, the shipped sources
// and metadata directories ("x.dist-info") are passed by.
std::optional<std::pair<dev_t, ino_t>> may_hold_packages(const fs::path& dir) {
    fs::path file_name = dir.filename();
    const std::string& name = file_name.native();
    if (name == "_pel" || name == "__pycache__" || name.find('.') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    struct stat init {};
    if (::stat((dir / "__init__.py").c_str(), &init) == 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// An unreadable marker, or one without schema 1, is passed over without a word.
template <class F>
void visit_marker(const fs::path& site, const fs::path& marker, F& visit) {
    Result<std::string> text = read_utf8_file(marker);
    if (!text.ok()) return;
    std::optional<std::vector<MarkerModule>> modules = parse_marker(*text);
    if (modules) visit(site, *modules);
}

// Visits the markers of every site-packages directory in path order: those of its top-level
// directories, and those of the packages nested in namespace packages. A namespace directory may
// also hold, in its `_pel/`, the markers of the packages built without `pyPackage` that share it.
template <class F>
void for_each_marker(const fs::path& root, F visit) {
    for (const fs::path& site : site_packages_dirs(root)) {
        // Depth first, in sorted order; a directory reached again through a link is not walked again.
        std::set<std::pair<dev_t, ino_t>> seen;
        std::vector<fs::path> pending;
        auto push_children = [&](const fs::path& dir) {
            std::vector<std::string> names = sorted_names(dir);
            // Pushed in reverse so that popping from the back visits names in ascending order.
            for (auto name = names.rbegin(); name != names.rend(); ++name) pending.push_back(dir / *name);
        };
        push_children(site);
        while (!pending.empty()) {
            fs::path dir = std::move(pending.back());
            pending.pop_back();
            // Every pending entry is tried, files included; for a file the read fails and nothing
            // is visited.
            visit_marker(site, dir / "pelorin.toml", visit);
            std::optional<std::pair<dev_t, ino_t>> id = may_hold_packages(dir);
            // Only a possible namespace directory, seen for the first time, is searched further,
            // so the subdirectories of a regular package are never walked.
            if (!id || !seen.insert(*id).second) continue;
            for (const std::string& name : sorted_names(dir / "_pel")) {
                // A name must be longer than the suffix, so a file named exactly the suffix is
                // ignored.
                if (name.size() > marker_suffix.size() && name.ends_with(marker_suffix)) {
                    visit_marker(site, dir / "_pel" / name, visit);
                }
            }
            push_children(dir);
        }
    }
}

}  // namespace

// For "lib" and then "Lib", a site-packages directly inside wins; otherwise each entry's own
// site-packages is taken in sorted order, as in lib/<entry>/site-packages.
std::vector<fs::path> site_packages_dirs(const fs::path& root) {
    std::vector<fs::path> dirs;
    for (const char* lib : {"lib", "Lib"}) {
        fs::path base = root / ".venv" / lib;
        if (path_is_dir(base / "site-packages")) {
            dirs.push_back(base / "site-packages");
            continue;
        }
        for (const std::string& entry : sorted_names(base)) {
            fs::path candidate = base / entry / "site-packages";
            if (path_is_dir(candidate)) dirs.push_back(std::move(candidate));
        }
    }
    return dirs;
}

// Reads a line-based subset of TOML: each "[[modules]]" line closes the current table, "key =
// value" lines fill it, and any other line is ignored. Keys seen before the first header are
// closed into a module at that header. The last "schema" line decides, and both schema = 1 and
// schema = "1" pass. For example, "schema = 1", "[[modules]]", "name = \"a\"" gives one module, a,
// with no python and no source.
std::optional<std::vector<MarkerModule>> parse_marker(std::string_view text) {
    std::vector<MarkerModule> modules;
    OpenTable table;
    bool schema_one = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further newline, find returns npos and the line runs to the end of the text.
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        if (line == "[[modules]]") {
            table.close_into(modules);
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim_white_space(line.substr(0, eq));
        std::string value(strip_quotes(trim_white_space(line.substr(eq + 1))));
        if (key == "name") {
            table.name = std::move(value);
        } else if (key == "python") {
            table.python = std::move(value);
        } else if (key == "source") {
            table.source = std::move(value);
        } else if (key == "schema") {
            schema_one = value == "1";
        }
    }
    table.close_into(modules);
    if (!schema_one) return std::nullopt;
    return modules;
}

// The first marker that names a module with a python file wins; later ones change neither
// `modules` nor `python_files`. Sources pile up in scan order. A name is macro-only when it is
// seen without python and no marker gives it one.
InstalledPackages InstalledPackages::scan(const fs::path& root) {
    InstalledPackages packages;
    for_each_marker(root, [&](const fs::path& site, const std::vector<MarkerModule>& modules) {
        for (const MarkerModule& m : modules) {
            if (m.python && packages.modules.try_emplace(m.name, python_module_name(*m.python)).second) {
                packages.python_files.emplace(m.name, site / *m.python);
            }
            if (m.source) packages.sources[m.name].push_back(site / *m.source);
            if (!m.python) packages.macro_only.insert(m.name);
        }
    });
    std::erase_if(packages.macro_only, [&](const std::string& name) { return packages.modules.contains(name); });
    return packages;
}

// Returns the first recorded source that exists on disk, in scan order.
std::optional<fs::path> InstalledPackages::find_source(std::string_view dotted_name) const {
    auto it = sources.find(std::string(dotted_name));
    if (it == sources.end()) return std::nullopt;
    for (const fs::path& candidate : it->second) {
        if (path_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::map<std::string, std::string> installed_module_map(const Config& config) {
    return InstalledPackages::scan(config.root).modules;
}

std::optional<fs::path> find_installed_source(const Config& config, std::string_view dotted_name) {
    return InstalledPackages::scan(config.root).find_source(dotted_name);
}

// With PATH unset, uv is never searched for.
InterpreterCommand interpreter_command(const fs::path& root) {
    const char* search_path = std::getenv("PATH");
    if (search_path == nullptr) return interpreter_command(root, std::nullopt);
    return interpreter_command(root, std::string_view(search_path));
}

InterpreterCommand interpreter_command(const fs::path& root, std::optional<std::string_view> search_path) {
    fs::path venv_python = root / ".venv/bin/python";
    if (path_exists(venv_python)) return {display(venv_python), {}};
    if (search_path && path_exists(root / "pyproject.toml")) {
        std::string_view rest = *search_path;
        while (true) {
            // When no colon is left, npos makes substr take the rest as the last element.
            std::size_t colon = rest.find(':');
            // An empty element stands for the current directory.
            if (path_exists(fs::path(rest.substr(0, colon)) / "uv")) {
                return {"uv", {"run", "--project", display(root), "python"}};
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return {"python3", {}};
}

}  // namespace pel::project
