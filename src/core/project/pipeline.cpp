#include "project/pipeline.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ast/packed.h"
#include "codegen/codegen.h"
#include "codegen/names.h"
#include "diag/big_stack.h"
#include "expander/expander.h"
#include "parser/parser.h"
#include "project/files.h"
#include "project/graph.h"
#include "project/loadable.h"
#include "project/outputs.h"
#include "project/python_env.h"
#include "project/python_names.h"

namespace pel::project {
namespace {

using codegen::TypeTable;
using TypeEntry = std::pair<TypeTable::key_type, codegen::TypeDecl>;
using MacroKeys = std::set<expander::MacroKey, expander::MacroKeyLess>;

// A source file's tree and what the build reads off it before any module is built.
struct ReadFile {
    ast::Term tree;
    ast::PackedTree packed;  // the tree, to wait for its module's turn
    expander::MacroTable macros;
    MacroKeys owned_macros;            // as `expander::owned_macros` gives them
    std::vector<std::string> deps;     // dotted names named by use, import or require, repeats kept
    std::vector<std::string> imports;  // those named by import
};

// One source file of the build after reading, parsing and macro collection. Its
// tree waits packed until the module is built: the trees of a whole project
// would be most of the build's memory.
struct Parsed {
    std::string path;
    std::vector<std::string> module;
    ast::PackedTree tree;
    expander::MacroTable macros;
    MacroKeys owned_macros;
    std::vector<std::string> deps;
    std::vector<std::string> imports;
    std::vector<TypeEntry> types;  // its `@type` declarations, in source order
};

// The `do` body of every top-level `defmodule` of a file.
template <class F>
void for_each_module_body(const ast::Term& tree, F visit) {
    for (const ast::Term& item : ast::block_items(tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule) continue;
        if (const ast::Term* body = ast::Term::keyword_arg(defmodule->args, "do")) visit(*body);
    }
}

// The modules that a file names by use, import or require, and those it names by import.
std::pair<std::vector<std::string>, std::vector<std::string>> dependency_names(const ast::Term& tree) {
    std::vector<std::string> deps;
    std::vector<std::string> imports;
    for_each_module_body(tree, [&](const ast::Term& body) {
        for (const ast::Term& stmt : ast::block_items(body)) {
            const ast::Call* call = stmt.as<ast::Call>();
            if (!call || !(call->is_named("use") || call->is_named("import") || call->is_named("require"))) continue;
            if (call->args.empty()) continue;
            if (const ast::Alias* alias = call->args[0].as<ast::Alias>()) {
                deps.push_back(ast::join_dotted(alias->segments));
                if (call->is_named("import")) imports.push_back(deps.back());
            }
        }
    });
    return {std::move(deps), std::move(imports)};
}

Result<ReadFile> read_file(const std::string& label, const fs::path& path) {
    PEL_ASSIGN(std::string text, read_utf8_file(path));
    PEL_ASSIGN(ast::Term tree, parser::parse_file_unmeasured(label, text));
    ast::CheckedPack packed = ast::pack(tree, parser::max_parse_depth);
    if (packed.too_deep) return Diagnostic(label, packed.too_deep->line, packed.too_deep->col, nested_too_deeply);
    PEL_ASSIGN(expander::MacroTable macros, expander::collect_macros(label, tree));
    MacroKeys owned = expander::owned_macros(macros, tree);
    auto [deps, imports] = dependency_names(tree);
    return ReadFile{std::move(tree),  std::move(packed.packed), std::move(macros),
                    std::move(owned), std::move(deps),          std::move(imports)};
}

// The `@type` declarations of the module bodies of a file, as the type table keys them.
std::vector<TypeEntry> type_decls(const ast::Term& tree, const std::string& module) {
    std::vector<TypeEntry> types;
    for (const ast::Term& item : ast::block_items(tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule || defmodule->args.size() < 2) continue;
        const ast::Pair* body = defmodule->args[1].as<ast::Pair>();
        if (!body || body->key != "do") continue;
        // Other modules expand these bodies too, and must read their aliases as this module does.
        std::optional<expander::AliasMap> aliases;
        for (const ast::Term& stmt : ast::block_items(*body->value)) {
            const ast::Call* type = stmt.call_named("@type");
            if (!type || type->args.empty()) continue;
            const ast::Call* decl = type->args[0].call_named("::");
            if (!decl || decl->args.size() != 2) continue;
            const ast::Call* head = decl->args[0].as<ast::Call>();
            if (!head || !head->name()) continue;
            std::vector<std::string> params;
            for (const ast::Term& arg : head->args) {
                if (const ast::Var* var = arg.as<ast::Var>()) params.push_back(var->name);
            }
            if (!aliases) aliases = expander::written_aliases(*body->value);
            ast::Term type_body = decl->args[1];
            expander::resolve_aliases_in(type_body, *aliases);
            types.emplace_back(TypeTable::key_type{module, *head->name()},
                               codegen::TypeDecl{std::move(params), std::move(type_body)});
        }
    }
    return types;
}

Result<Parsed> read_and_parse(std::string label, std::vector<std::string> module, const fs::path& path) {
    PEL_ASSIGN(ReadFile file, read_file(label, path));
    std::vector<TypeEntry> types = type_decls(file.tree, ast::join_dotted(module));
    return Parsed{std::move(label),
                  std::move(module),
                  std::move(file.packed),
                  std::move(file.macros),
                  std::move(file.owned_macros),
                  std::move(file.deps),
                  std::move(file.imports),
                  std::move(types)};
}

Status check_cycles(const std::vector<Parsed>& files, const std::unordered_map<std::string, std::size_t>& name_index) {
    Edges edges(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const std::string& dep : files[i].deps) {
            auto it = name_index.find(dep);
            if (it != name_index.end()) edges[i].push_back(it->second);
        }
    }
    // A file is on a cycle when its strongly connected component holds another file.
    Components components = strongly_connected(edges);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (components.size[components.of[i]] > 1) {
            return Diagnostic(files[i].path, 0, 0,
                              "macro dependency cycle involving " + ast::join_dotted(files[i].module));
        }
    }
    return ok();
}

using InstalledMacros = std::unordered_map<std::string, expander::MacroTable>;

// Reads the modules that installed modules name, and those that these name in turn, for their macros
// alone: a macro's result may call one, and a module that calls it without requiring it is told so.
// A package that does not ship such a module, or ships it broken, is not this build's error.
void read_named_by_installed(std::vector<std::string> pending,
                             const std::unordered_map<std::string, std::size_t>& name_index,
                             const InstalledPackages& packages, const InstalledMacros& installed,
                             expander::MacroOwners& owners) {
    std::set<std::string> seen;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name_index.contains(name) || installed.contains(name) || !seen.insert(name).second) continue;
        std::optional<fs::path> source = packages.find_source(name);
        if (!source) continue;
        Result<ReadFile> parsed = read_file(display(*source), *source);
        if (!parsed.ok()) continue;
        owners.insert_or_assign(name, std::move(parsed->owned_macros));
        pending.insert(pending.end(), parsed->deps.begin(), parsed->deps.end());
    }
}

Result<InstalledMacros> resolve_dependencies(const std::vector<Parsed>& files,
                                             const std::unordered_map<std::string, std::size_t>& name_index,
                                             const Config* config, const InstalledPackages* packages,
                                             expander::MacroOwners& owners) {
    InstalledMacros installed;
    std::vector<std::string> named_by_installed;
    for (const Parsed& file : files) {
        for (const std::string& dep : file.deps) {
            if (name_index.contains(dep) || installed.contains(dep)) continue;
            if (!config) {
                return Diagnostic(file.path, 0, 0,
                                  "module " + dep + " named by require/import is not among the compiled files");
            }
            std::optional<fs::path> source = packages->find_source(dep);
            if (!source) {
                return Diagnostic(file.path, 0, 0,
                                  "module " + dep +
                                      " named by require/import was found neither in project sources nor in an "
                                      "installed package under " +
                                      display(config->root / ".venv") + " (LDR-0006-R008)");
            }
            // An installed module contributes its macros only; its tree is dropped.
            PEL_ASSIGN(ReadFile parsed, read_file(display(*source), *source));
            owners.insert_or_assign(dep, std::move(parsed.owned_macros));
            named_by_installed.insert(named_by_installed.end(), parsed.deps.begin(), parsed.deps.end());
            installed.emplace(dep, std::move(parsed.macros));
        }
    }
    if (packages) read_named_by_installed(std::move(named_by_installed), name_index, *packages, installed, owners);
    return installed;
}

// A later declaration of a name replaces an earlier one, across files in list order.
TypeTable collect_type_decls(std::vector<Parsed>& files) {
    TypeTable types;
    for (Parsed& file : files) {
        for (TypeEntry& entry : file.types) types.insert_or_assign(std::move(entry.first), std::move(entry.second));
        file.types.clear();
    }
    return types;
}

// The file's own macros, then those of each module it names, the first to define a key winning.
expander::MacroTable merged_macros(const Parsed& file, const std::vector<Parsed>& files,
                                   const std::unordered_map<std::string, std::size_t>& name_index,
                                   const InstalledMacros& installed) {
    expander::MacroTable merged = file.macros;
    for (const std::string& dep : file.deps) {
        auto local = name_index.find(dep);
        const expander::MacroTable& table =
            local != name_index.end() ? files[local->second].macros : installed.at(dep);
        for (const auto& [key, def] : table) merged.try_emplace(key, def);
    }
    return merged;
}

using codegen::ProjectTables;

// The Python paths by which the project would name the installed macro-only
// modules: those of a project module of the same name are the project's.
std::set<std::string> installed_macro_only(const InstalledPackages& packages, const std::set<std::string>& project) {
    std::set<std::string> paths;
    for (const std::string& name : packages.macro_only) {
        if (project.contains(name)) continue;
        std::vector<std::string_view> segments = split_at(name, '.');
        paths.insert(codegen::module_py_path(std::vector<std::string>(segments.begin(), segments.end())));
    }
    return paths;
}

// A compiled module, with what a second code generation needs should it import a
// module that turns out to define only macros, or lie on an import cycle.
struct Built {
    CompiledModule compiled;
    // Kept only while the module may be generated again (`may_be_generated_again`).
    std::optional<ast::Term> expanded;
    LoadNeeds needs;
    // Its references to other project modules, judged once their exports are known.
    std::vector<codegen::RemoteRef> remote_refs;
};

Span defmodule_span(const ast::Term& tree) {
    for (const ast::Term& item : ast::block_items(tree)) {
        if (const ast::Call* defmodule = item.call_named("defmodule")) return defmodule->span;
    }
    return {};
}

// A module with a Python file must be importable by the name that file gets:
// `import class` or `import foo?` would be a syntax error in every importer.
Status check_importable(const Parsed& file, const ast::Term& expanded, std::string_view py_path) {
    std::optional<ImportProblem> problem = import_problem(codegen::module_py_path(file.module));
    if (!problem) return ok();
    // The segments are named after the last components of the source path.
    std::vector<fs::path> parts = components(file.path);
    std::size_t from_end = file.module.size() - problem->index;
    std::string fix = "rename the module and its source file";
    if (from_end >= 1 && from_end <= parts.size()) {
        const fs::path& part = parts[parts.size() - from_end];
        fix = (from_end == 1 ? "rename the module and its source file `" : "rename the module and its directory `") +
              portable_text(part) + "`";
    }
    Span at = defmodule_span(expanded);
    return Diagnostic(file.path, at.line, at.col,
                      "module " + ast::join_dotted(file.module) + " compiles to the Python module `" +
                          python_module_name(py_path) + "`, which Python cannot import: " + problem->reason() + "; " +
                          fix);
}

// A module in a directory named after a standard-library module is one that Python never finds: the
// library's module comes first on every import. A module of one segment shadows the library's
// instead, which is only warned about.
Status check_not_hidden(const Parsed& file, std::string_view py_path) {
    std::size_t slash = py_path.find('/');
    if (slash == std::string_view::npos) return ok();
    std::string top(py_path.substr(0, slash));
    if (!is_stdlib_module(top)) return ok();
    return Diagnostic(file.path, 0, 0,
                      "module " + ast::join_dotted(file.module) + " compiles to " + std::string(py_path) +
                          ", which Python never imports: its standard-library module '" + top +
                          "' comes first on every import path; set pyPackage in pelorin.jsonc to place the "
                          "project's modules in a package of their own, or rename the module");
}

LoadNeeds load_needs(Span defmodule, codegen::ModulePython& python) {
    LoadNeeds needs;
    needs.defmodule = defmodule;
    needs.imports = std::move(python.imports);
    needs.load_reads = std::move(python.load_reads);
    needs.annotation_reads = std::move(python.annotation_reads);
    return needs;
}

// A module after macro expansion, with the warnings that the expansion gave.
struct Expansion {
    ast::Term tree;
    std::vector<Diagnostic> warnings;
    Span defmodule;
    // An expansion made ahead of its module's turn waits packed, as parsed trees do:
    // a chain of imports may hold many.
    std::optional<ast::PackedTree> waiting;

    void wait() {
        if (waiting) return;
        waiting = ast::pack(tree);
        tree = ast::Term();
    }
    ast::Term take_tree() {
        if (!waiting) return std::move(tree);
        return ast::unpack(*std::exchange(waiting, std::nullopt), std::numeric_limits<std::size_t>::max()).tree;
    }
};

// Expands the module's tree, which it takes from `file`.
Result<Expansion> expand(Parsed& file, expander::MacroTable macros,
                         std::shared_ptr<const expander::MacroOwners> macro_owners) {
    expander::Expander expander(file.path, std::move(macros));
    expander.macro_owners = std::move(macro_owners);
    // Unpacking checks the depth that `Expander::expand_module` would check.
    ast::UnpackedTree tree = ast::unpack(std::exchange(file.tree, {}), ast::max_tree_depth);
    if (tree.too_deep) return expander.error(*tree.too_deep, nested_too_deeply);
    Span defmodule = defmodule_span(tree.tree);
    PEL_ASSIGN(ast::Term expanded, expander.expand_owned(std::move(tree.tree), 0));
    return Expansion{std::move(expanded), std::move(expander.warnings), defmodule, std::nullopt};
}

// `imported`: the dotted names of the modules that some module imports.
Result<Built> build_module(Parsed& file, Expansion expansion, ProjectTables& tables,
                           const std::set<std::string>& imported) {
    Span defmodule = expansion.defmodule;
    ast::Term expanded = expansion.take_tree();

    // Every module's exports are known once it is built: the modules built after it may refer to it.
    std::string name = ast::join_dotted(file.module);
    codegen::CompileOptions options{.gather_exports = !tables.exports.find(name), .imported = imported.contains(name)};
    PEL_ASSIGN(codegen::ModulePython python,
               codegen::compile_module(file.path, file.module, tables, expanded, options));
    if (python.exports) tables.exports.add(std::move(name), std::move(*python.exports));
    std::string py_path = output_py_path(file.module, tables.package_prefix);
    if (!python.macro_only) {
        PEL_TRY(check_importable(file, expanded, py_path));
        PEL_TRY(check_not_hidden(file, py_path));
    }

    CompiledModule compiled;
    compiled.source = file.path;
    compiled.module = file.module;
    compiled.py_path = std::move(py_path);
    compiled.code = std::move(python.code);
    compiled.warnings = std::move(expansion.warnings);
    compiled.warnings.insert(compiled.warnings.end(), std::make_move_iterator(python.warnings.begin()),
                             std::make_move_iterator(python.warnings.end()));
    compiled.macro_only = python.macro_only;
    compiled.has_main = python.main_tail;

    std::string_view stem = std::string_view(compiled.py_path).substr(0, compiled.py_path.size() - 3);
    if (stem.find('/') == std::string_view::npos && is_stdlib_module(stem)) {
        std::string name(stem);
        compiled.warnings.emplace_back(file.path, 0, 0,
                                       "module " + ast::join_dotted(file.module) + " compiles to " + name +
                                           ".py, shadowing Python's standard-library module '" + name +
                                           "' for everything on the project path; rename the module or set "
                                           "pyPackage");
    }
    LoadNeeds needs = load_needs(defmodule, python);
    return Built{std::move(compiled), std::move(expanded), std::move(needs), std::move(python.remote_refs)};
}

// Whether the module built as `index` of `built` may have to be generated again once every module is
// built: when it imports a module that defines only macros or is not built yet, or when its
// annotations read another module, which could lie on its import cycle. `py_index` gives the index
// of each project module by its Python name.
bool may_be_generated_again(std::size_t index, const std::vector<Built>& built,
                            const std::unordered_map<std::string, std::size_t>& py_index) {
    const LoadNeeds& needs = built[index].needs;
    if (!needs.annotation_reads.empty()) return true;
    return std::any_of(needs.imports.begin(), needs.imports.end(), [&](const std::string& path) {
        auto found = py_index.find(path);
        if (found == py_index.end()) return false;
        return found->second >= index || built[found->second].compiled.macro_only;
    });
}

// The module's Python generated again once the whole project is known: without the imports of the
// modules that define only macros, and with unevaluated annotations when `lazy_annotations` says so.
Result<std::string> regenerate(const Parsed& file, const Built& built, const ProjectTables& tables,
                               bool lazy_annotations) {
    // `may_be_generated_again` keeps the tree of every module that gets here.
    if (!built.expanded) return Diagnostic(file.path, 0, 0, "internal error: the expanded module was dropped");
    PEL_ASSIGN(codegen::ModulePython python,
               codegen::compile_module(file.path, file.module, tables, *built.expanded,
                                       {.lazy_annotations = lazy_annotations}));
    return std::move(python.code);
}

// A module that imports a project module defining only macros gets no Python import of
// it, since no file is written for that module; only such modules are generated again.
Status drop_macro_only_imports(const std::vector<Parsed>& files, std::vector<Built>& built, ProjectTables& tables) {
    std::set<std::string> macro_only;
    for (const Built& b : built) {
        // The path it is imported by, package prefix included.
        if (b.compiled.macro_only) macro_only.insert(python_module_name(b.compiled.py_path));
    }
    if (macro_only.empty()) return ok();
    tables.macro_only.insert(macro_only.begin(), macro_only.end());
    for (std::size_t i = 0; i < built.size(); ++i) {
        const std::set<std::string>& imported = built[i].needs.imports;
        bool affected = std::any_of(imported.begin(), imported.end(),
                                    [&](const std::string& path) { return macro_only.contains(path); });
        if (!affected) continue;
        PEL_ASSIGN(built[i].compiled.code, regenerate(files[i], built[i], tables, false));
    }
    return ok();
}

// Refuses modules that Python could not load, and generates again, with unevaluated annotations,
// the modules whose annotations read a module of their import cycle.
Status settle_loading(const std::vector<Parsed>& files, std::vector<Built>& built, const ProjectTables& tables) {
    std::vector<ModuleLoad> loads;
    loads.reserve(built.size());
    for (const Built& b : built) loads.push_back(ModuleLoad{b.compiled, b.needs});
    PEL_TRY(check_package_layout(loads));
    PEL_ASSIGN(std::vector<std::size_t> lazy, lazy_annotation_modules(loads));
    for (std::size_t i : lazy) {
        PEL_ASSIGN(built[i].compiled.code, regenerate(files[i], built[i], tables, true));
    }
    return ok();
}

}  // namespace

Result<std::vector<CompiledModule>> compile_files(const SourceList& sources, const Config* config) {
    std::vector<Parsed> files;
    files.reserve(sources.size());
    for (const SourceFile& source : sources) {
        PEL_ASSIGN(Parsed parsed, read_and_parse(display(source.path), source.module, source.path));
        files.push_back(std::move(parsed));
    }

    std::unordered_map<std::string, std::size_t> name_index;
    for (std::size_t i = 0; i < files.size(); ++i) name_index[ast::join_dotted(files[i].module)] = i;

    PEL_TRY(check_cycles(files, name_index));
    // Package markers are read once, for resolution and for the installed module map.
    std::optional<InstalledPackages> packages;
    if (config) packages = InstalledPackages::scan(config->root);
    expander::MacroOwners owners;
    for (const auto& [name, index] : name_index) {
        owners.emplace(name, files[index].owned_macros);
    }
    PEL_ASSIGN(InstalledMacros installed,
               resolve_dependencies(files, name_index, config, packages ? &*packages : nullptr, owners));
    auto macro_owners = std::make_shared<const expander::MacroOwners>(std::move(owners));

    ProjectTables tables;
    std::set<std::string> module_set;
    for (const Parsed& file : files) module_set.insert(ast::join_dotted(file.module));
    if (config) {
        tables.installed_modules = std::move(packages->modules);
        tables.package_prefix = config->package_prefix();
        tables.macro_only = installed_macro_only(*packages, module_set);
    }
    tables.modules = std::move(module_set);
    tables.types = collect_type_decls(files);

    std::unordered_map<std::string, std::size_t> py_index;
    for (std::size_t i = 0; i < files.size(); ++i) {
        py_index[python_module_name(output_py_path(files[i].module, tables.package_prefix))] = i;
    }
    std::set<std::string> imported;
    for (const Parsed& file : files) imported.insert(file.imports.begin(), file.imports.end());
    // A module is expanded when it is generated, or before when a module ahead of it imports it or
    // refers to it: the importer's code generator needs its exports, and so does the judging of the
    // references. An expansion error waits for the module's turn, so
    // the files still fail in their order.
    std::vector<std::optional<Result<Expansion>>> expansions(files.size());
    auto expansion_of = [&](std::size_t i) -> Result<Expansion>& {
        if (expansions[i]) return *expansions[i];
        Parsed& file = files[i];
        expansions[i].emplace(expand(file, merged_macros(file, files, name_index, installed), macro_owners));
        return *expansions[i];
    };
    // A module's exports are gathered as it is generated, unless a module generated before it imports it
    // or refers to it, or it imports itself, directly or through modules after it: then they are read off
    // its expansion.
    auto read_exports = [&](std::size_t i, const ast::Term& expanded) {
        const Parsed& file = files[i];
        tables.exports.add(ast::join_dotted(file.module),
                           codegen::read_exports(file.path, file.module, tables, expanded));
    };
    // The exports of a module that module `i` refers to, read ahead of its turn when it comes later.
    auto read_exports_ahead = [&](std::size_t i, const std::string& name) {
        if (tables.exports.find(name)) return;
        auto it = name_index.find(name);
        if (it == name_index.end() || it->second <= i) return;
        Result<Expansion>& ahead = expansion_of(it->second);
        // A waiting expansion has been read already; a failed one fails in its turn.
        if (!ahead.ok() || ahead->waiting) return;
        read_exports(it->second, ahead->tree);
        ahead->wait();
    };
    // Python's `import *` passes on what the imported module imported in turn. A module before `i` has
    // been through this already, with what it imports, and so has every module walked for it: each
    // module's imports are walked once for the whole project. Returns whether the walk comes back to `i`.
    std::vector<bool> walked(files.size(), false);
    auto expand_imports = [&](std::size_t i) {
        bool back_to_i = false;
        std::vector<std::size_t> pending{i};
        while (!pending.empty()) {
            std::size_t at = pending.back();
            pending.pop_back();
            if (walked[at]) continue;
            walked[at] = true;
            for (const std::string& name : files[at].imports) {
                auto it = name_index.find(name);
                if (it == name_index.end()) continue;
                back_to_i = back_to_i || it->second == i;
                if (it->second <= i || walked[it->second]) continue;
                Result<Expansion>& ahead = expansion_of(it->second);
                // A waiting expansion has been read already.
                if (ahead.ok() && !ahead->waiting) {
                    read_exports(it->second, ahead->tree);
                    ahead->wait();
                }
                pending.push_back(it->second);
            }
        }
        return back_to_i;
    };

    // Each module's trees go as soon as its Python exists, unless it may be generated again.
    std::vector<Built> built;
    built.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        PEL_ASSIGN(Expansion expansion, std::move(expansion_of(i)));
        expansions[i].reset();
        if (expand_imports(i)) read_exports(i, expansion.tree);
        PEL_ASSIGN(Built module, build_module(files[i], std::move(expansion), tables, imported));
        for (const codegen::RemoteRef& ref : module.remote_refs) read_exports_ahead(i, ref.module);
        PEL_TRY(codegen::check_remote_refs(files[i].path, module.remote_refs, tables.exports));
        module.remote_refs.clear();
        built.push_back(std::move(module));
        if (!may_be_generated_again(built.size() - 1, built, py_index)) built.back().expanded.reset();
    }
    PEL_TRY(drop_macro_only_imports(files, built, tables));
    PEL_TRY(settle_loading(files, built, tables));

    std::vector<CompiledModule> compiled;
    compiled.reserve(built.size());
    for (Built& b : built) compiled.push_back(std::move(b.compiled));
    return compiled;
}

Result<std::vector<CompiledModule>> compile_project(const Config& config) {
    PEL_ASSIGN(SourceList sources, discover_sources(config));
    return compile_files(sources, &config);
}

}  // namespace pel::project
