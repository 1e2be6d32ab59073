/*
 * Checks the project's compiled modules against the Python files they compile to, skipping
 * macro_only modules throughout. Two layout checks refuse a module whose file would sit beside a
 * package directory of the same name: one checks among the project's own files, the other against
 * installed ones. lazy_annotation_modules builds the import graph between the project's modules
 * and takes its strongly connected components. It refuses a load-time read of a module in the
 * reader's own component, and lists the modules whose annotations read one. Each check returns on
 * the first problem it meets, in module order.
 */
#include "project/loadable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "project/files.h"
#include "project/graph.h"
#include "project/outputs.h"
#include "project/sources.h"

namespace pel::project {
namespace {

std::string name_of(const ModuleLoad& module) { return ast::join_dotted(module.compiled.module); }

// The nodes of a shortest path from `from` to `to`, both included; `to` must be reachable.
std::vector<std::size_t> shortest_path(const Edges& edges, std::size_t from, std::size_t to) {
    constexpr std::size_t unseen = SIZE_MAX;
    std::vector<std::size_t> parent(edges.size(), unseen);
    std::vector<std::size_t> queue{from};
    parent[from] = from;
    // Breadth-first search, so the first path found is a shortest one; the search stops as soon as
    // to has a parent. parent[from] = from marks the start, so the walk back from to ends there.
    for (std::size_t next = 0; next < queue.size() && parent[to] == unseen; ++next) {
        for (std::size_t w : edges[queue[next]]) {
            if (parent[w] != unseen) continue;
            parent[w] = queue[next];
            queue.push_back(w);
        }
    }
    std::vector<std::size_t> path{to};
    while (path.back() != from) path.push_back(parent[path.back()]);
    // The walk collected to first, so the path is reversed to run from `from` to `to`.
    return {path.rbegin(), path.rend()};
}

// "Zed -> Util -> Zed": the module, then a shortest way back to it through the one it reads.
std::string cycle_text(std::span<const ModuleLoad> modules, const Edges& edges, std::size_t reader, std::size_t read) {
    // Trace: reader Zed reading Util gets [Util, Zed] from shortest_path, hence "Zed -> Util ->
    // Zed". The caller passes two modules of one component, so the path exists.
    std::string text = name_of(modules[reader]);
    for (std::size_t node : shortest_path(edges, read, reader)) {
        text += " -> ";
        text += name_of(modules[node]);
    }
    return text;
}

// The advice depends on the kind of use. A star import is told to call through the module. A
// constant or struct default is offered computing its value in a function. A decorator, or any
// other kind (shown as @spec), gets only the advice to move the shared code out. The diagnostic
// sits at the use in the reader's source.
Diagnostic cycle_error(std::span<const ModuleLoad> modules, const Edges& edges, std::size_t reader, std::size_t read,
                       const codegen::LoadUse& use) {
    using Kind = codegen::LoadUse::Kind;
    std::string x = name_of(modules[reader]);
    std::string y = name_of(modules[read]);
    std::string loop = ", but loading " + y + " loads " + x + " (" + cycle_text(modules, edges, reader, read) + ")";
    std::string message;
    if (use.kind == Kind::StarImport) {
        message = "`import " + use.owner + "` copies the names of " + y + " while " + x + " loads" + loop +
                  ", so Python would copy them from a half-loaded module; call " + y + "'s functions as `" + use.owner +
                  ".name()` instead (with `require " + use.owner + "` for its macros)";
    } else {
        std::string fix;
        if (use.kind == Kind::Constant) {
            message = "module constant @" + use.owner;
            fix = "compute the value in a function, or ";
        } else if (use.kind == Kind::StructDefault) {
            message = "the default of struct field " + use.owner;
            fix = "compute the default in a function of " + x + ", or ";
        } else {
            message = (use.kind == Kind::Decorator ? "the @decorate of " : "the @spec of ") + use.owner;
        }
        message += " reads " + y + " while " + x + " loads" + loop + ", so Python would find " + y + " half-loaded; " +
                   fix + "move what the two modules share into a module of its own";
    }
    return Diagnostic(modules[reader].compiled.source, use.span.line, use.span.col, std::move(message));
}

}  // namespace

Status check_package_layout(std::span<const ModuleLoad> modules) {
    // Every directory that holds a module's file, with the first module whose file it holds.
    std::unordered_map<std::string_view, std::size_t> packages;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const CompiledModule& compiled = modules[i].compiled;
        if (compiled.macro_only) continue;
        std::string_view path = compiled.py_path;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            // Every directory prefix of each file is recorded: "app/util/core.py" records "app"
            // and "app/util". try_emplace keeps the first module, which is the one the report
            // names. The string_view keys point into the modules' own strings.
            packages.try_emplace(path.substr(0, slash), i);
        }
    }
    for (const ModuleLoad& module : modules) {
        const CompiledModule& compiled = module.compiled;
        if (compiled.macro_only) continue;
        std::string_view stem = compiled.py_path;
        // The file "app/util.py" has the stem "app/util"; finding that stem among the directories
        // means Python would see both app/util.py and the package app/util/.
        if (stem.ends_with(".py")) stem.remove_suffix(3);
        auto package = packages.find(stem);
        if (package == packages.end()) continue;
        const ModuleLoad& inside = modules[package->second];
        std::string name = name_of(module);
        return Diagnostic(compiled.source, module.needs.defmodule.line, module.needs.defmodule.col,
                          "module " + name + " compiles to " + compiled.py_path + ", beside the package directory " +
                              std::string(stem) + "/ of module " + name_of(inside) + " (" + inside.compiled.source +
                              "), and Python cannot import both a module and a package " + "named " +
                              python_module_name(compiled.py_path) + "; move " + name +
                              " into the package (for example as " + name + ".Core) or rename one of the two modules");
    }
    return ok();
}

Status check_installed_layout(std::span<const ModuleLoad> modules, std::span<const InstalledFile> installed) {
    // With no installed files there is nothing to clash with.
    if (installed.empty()) return ok();
    // The installed modules' files by Python name, and every package that holds one, with the first
    // module whose file it holds.
    std::unordered_map<std::string_view, const InstalledFile*> files;
    std::unordered_map<std::string_view, const InstalledFile*> packages;
    for (const InstalledFile& file : installed) {
        std::string_view python = file.python;
        files.try_emplace(python, &file);
        for (std::size_t dot = python.find('.'); dot != std::string_view::npos; dot = python.find('.', dot + 1)) {
            // Files are keyed by their dotted Python name, and packages by every dotted prefix:
            // "lib.json.core" records "lib" and "lib.json".
            packages.try_emplace(python.substr(0, dot), &file);
        }
    }
    constexpr std::string_view fix =
        "; rename the module, or set pyPackage in pelorin.jsonc to place the project's modules in a package of "
        "their own";
    for (const ModuleLoad& module : modules) {
        const CompiledModule& compiled = module.compiled;
        if (compiled.macro_only) continue;
        std::string python = python_module_name(compiled.py_path);
        Span at = module.needs.defmodule;
        // First clash: the project module's own name is an installed package, as with project
        // "lib.json" against installed "lib.json.core".
        if (auto package = packages.find(python); package != packages.end()) {
            const InstalledFile& inside = *package->second;
            std::string directory = python;
            std::replace(directory.begin(), directory.end(), '.', '/');
            return Diagnostic(compiled.source, at.line, at.col,
                              "module " + name_of(module) + " compiles to " + compiled.py_path +
                                  ", beside the package directory " + directory + "/ of the installed module " +
                                  inside.module + " (" + display(inside.file) +
                                  "), and Python cannot import both a module and a package named " + python +
                                  std::string(fix));
        }
        // Second clash: a prefix of the project module's name is an installed module's file, as
        // with project "lib.json.extra" against installed "lib.json". The shortest such prefix is
        // reported.
        for (std::size_t dot = python.find('.'); dot != std::string::npos; dot = python.find('.', dot + 1)) {
            auto file = files.find(std::string_view(python).substr(0, dot));
            if (file == files.end()) continue;
            const InstalledFile& beside = *file->second;
            std::string directory = python.substr(0, dot);
            std::replace(directory.begin(), directory.end(), '.', '/');
            return Diagnostic(compiled.source, at.line, at.col,
                              "module " + name_of(module) + " compiles to " + compiled.py_path +
                                  ", inside the package directory " + directory + "/, beside the file " +
                                  display(beside.file) + " of the installed module " + beside.module +
                                  ", and Python cannot import both a module and a package named " +
                                  beside.python + std::string(fix));
        }
    }
    return ok();
}

Result<std::vector<std::size_t>> lazy_annotation_modules(std::span<const ModuleLoad> modules) {
    std::unordered_map<std::string, std::size_t> by_python;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // When two modules share one Python name, the later index is kept.
        if (!modules[i].compiled.macro_only) by_python[python_module_name(modules[i].compiled.py_path)] = i;
    }
    // The other module of the project that a Python path names, if it has a file.
    auto other = [&](const std::string& path, std::size_t from) -> std::optional<std::size_t> {
        auto found = by_python.find(path);
        // References to the module itself, and names outside the project, give nothing, so they
        // add no edge and trigger no check.
        if (found == by_python.end() || found->second == from) return std::nullopt;
        return found->second;
    };
    // Edges follow imports only; load reads and annotation reads are then judged against the
    // components these edges form.
    Edges edges(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].compiled.macro_only) continue;
        for (const std::string& path : modules[i].needs.imports) {
            if (std::optional<std::size_t> target = other(path, i)) edges[i].push_back(*target);
        }
    }
    Components components = strongly_connected(edges);

    std::vector<std::size_t> lazy;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].compiled.macro_only) continue;
        for (const codegen::LoadRead& read : modules[i].needs.load_reads) {
            std::optional<std::size_t> target = other(read.path, i);
            // A load-time read of a module in the reader's own component is an error, because that
            // module imports its way back to the reader. The first such read, in module order and
            // then read order, is returned.
            if (target && components.of[*target] == components.of[i]) {
                return cycle_error(modules, edges, i, *target, read.use);
            }
        }
        for (const std::string& path : modules[i].needs.annotation_reads) {
            std::optional<std::size_t> target = other(path, i);
            if (!target || components.of[*target] != components.of[i]) continue;
            // An annotation read within the component only marks the module as lazy. The break
            // lists it once, so the result holds indices in rising order without repeats.
            lazy.push_back(i);
            break;
        }
    }
    return lazy;
}

}  // namespace pel::project
