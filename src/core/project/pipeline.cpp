#include "project/pipeline.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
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
#include "project/macro_modules.h"
#include "project/module_paths.h"
#include "project/module_reading.h"
#include "project/outputs.h"
#include "project/python_env.h"
#include "project/python_names.h"

namespace pel::project {
namespace {

using codegen::TypeTable;

// One source file of the build after reading, parsing and macro collection. Its
// tree waits packed until the module is built: the trees of a whole project
// would be most of the build's memory.
struct Parsed {
    std::string path;
    std::vector<std::string> module;
    ast::PackedTree tree;
    expander::MacroTable macros;  // until the registry takes them
    expander::MacroKeys owned_macros;
    std::vector<std::string> deps;
    std::vector<std::string> imports;
    std::vector<std::string> maybe_named;
    std::vector<StatementCall> statement_calls;
    bool uses_or_hooks = false;
    std::vector<TypeEntry> types;  // its `@type` declarations, in source order
};

Result<Parsed> read_and_parse(std::string label, std::vector<std::string> module, const fs::path& path) {
    std::string name = ast::join_dotted(module);
    PEL_ASSIGN(ReadFile file, read_file(label, path, name));
    PEL_TRY(check_nameable(label, path, module, file.tree));
    Parsed parsed;
    parsed.types = type_decls(file.tree, name);
    parsed.path = std::move(label);
    parsed.module = std::move(module);
    parsed.tree = std::move(file.packed);
    parsed.macros = std::move(file.macros);
    parsed.owned_macros = std::move(file.owned_macros);
    parsed.deps = std::move(file.deps);
    parsed.imports = std::move(file.imports);
    parsed.maybe_named = std::move(file.maybe_named);
    parsed.statement_calls = std::move(file.statement_calls);
    parsed.uses_or_hooks = file.uses_or_hooks;
    return parsed;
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

// Reads the installed modules that the project names, and quietly those that it may name: the
// modules that these name in turn, that its macros' quotations name, and whose types it reads.
Result<InstalledModules> read_installed(const std::vector<Parsed>& files,
                                        const std::unordered_map<std::string, std::size_t>& name_index,
                                        const Config* config, const InstalledPackages* packages) {
    InstalledModules installed(packages, name_index);
    std::vector<std::string> maybe;
    for (const Parsed& file : files) {
        for (const std::string& dep : file.deps) PEL_TRY(installed.read_named(dep, file.path, config));
        maybe.insert(maybe.end(), file.maybe_named.begin(), file.maybe_named.end());
    }
    installed.read_maybe_named(std::move(maybe));
    return installed;
}

// Every module's macros, with the modules whose macros it sees; the files' tables move into it.
std::shared_ptr<expander::MacroRegistry> macro_registry(std::vector<Parsed>& files, const InstalledModules& installed) {
    auto registry = std::make_shared<expander::MacroRegistry>();
    for (const auto& [name, module] : installed.modules()) {
        registry->add(name, expander::MacroModule{module.macros, distinct_names(module.deps), module.owned, {}});
    }
    // A later file of the same name replaces an earlier one, as in the name index.
    for (Parsed& file : files) {
        registry->add(
            ast::join_dotted(file.module),
            expander::MacroModule{std::move(file.macros), distinct_names(file.deps), std::move(file.owned_macros), {}});
    }
    registry->link();
    return registry;
}

// Reads the modules that an expansion named (`injected`) and the registry does not hold, and adds
// them to it; whether any was added.
bool read_named_late(const std::vector<expander::Expander::Injected>& injected, InstalledModules& installed,
                     expander::MacroRegistry& registry) {
    bool added = false;
    for (const expander::Expander::Injected& named : injected) {
        if (registry.find(named.module) || installed.knows(named.module)) continue;
        installed.read_maybe_named({named.module});
        auto read = installed.modules().find(named.module);
        if (read == installed.modules().end()) continue;
        const InstalledModule& module = read->second;
        registry.add(named.module, expander::MacroModule{module.macros, distinct_names(module.deps), module.owned, {}});
        added = true;
    }
    if (added) registry.link();
    return added;
}

// Whether expanding the module may put statements into its body: a `use`, an `@on_definition`
// hook, or a statement that calls a macro. Only such a module can name modules or declare types
// that its source does not show.
bool expands_statements(const Parsed& file, const expander::MacroRegistry& registry) {
    if (file.uses_or_hooks) return true;
    const expander::MacroModule* own = registry.find(ast::join_dotted(file.module));
    for (const StatementCall& call : file.statement_calls) {
        expander::MacroKeyView key{call.name, call.arity};
        if (call.module.empty()) {
            if (own && own->sight.contains(key)) return true;
            continue;
        }
        const expander::MacroModule* target = registry.find(call.module);
        if (target && target->macros.contains(key)) return true;
    }
    return false;
}

// The positions of `candidates` in an order where a module comes after those that it names, as far as
// they are candidates too; the dependencies among the files have no cycle.
std::vector<std::size_t> dependencies_first(const std::vector<Parsed>& files,
                                            const std::unordered_map<std::string, std::size_t>& name_index,
                                            const std::vector<bool>& candidates) {
    std::vector<std::size_t> order;
    std::vector<std::uint8_t> state(files.size(), 0);  // 0 unseen, 1 open, 2 done
    struct Frame {
        std::size_t file;
        std::size_t dep;
    };
    for (std::size_t root = 0; root < files.size(); ++root) {
        if (!candidates[root] || state[root] != 0) continue;
        std::vector<Frame> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<std::string>& deps = files[top.file].deps;
            if (top.dep < deps.size()) {
                auto next = name_index.find(deps[top.dep++]);
                if (next != name_index.end() && state[next->second] == 0) {
                    state[next->second] = 1;
                    stack.push_back({next->second, 0});
                }
                continue;
            }
            state[top.file] = 2;
            if (candidates[top.file]) order.push_back(top.file);
            stack.pop_back();
        }
    }
    return order;
}

// A later declaration of a name replaces an earlier one: the installed modules' first, then the
// files' in list order.
TypeTable collect_type_decls(std::vector<Parsed>& files, InstalledModules& installed) {
    TypeTable types;
    for (auto& [name, module] : installed.modules()) {
        for (TypeEntry& entry : module.types) {
            types.insert_or_assign(std::move(entry.first), std::move(entry.second));
        }
        module.types.clear();
    }
    for (Parsed& file : files) {
        for (TypeEntry& entry : file.types) types.insert_or_assign(std::move(entry.first), std::move(entry.second));
        file.types.clear();
    }
    return types;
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
    // Where calls that macros of other files wrote stand, for the errors of that judging.
    std::vector<expander::MovedSite> moved_sites;
};

LoadNeeds load_needs(Span defmodule, codegen::ModulePython& python) {
    LoadNeeds needs;
    needs.defmodule = defmodule;
    needs.imports = std::move(python.imports);
    needs.example_imports = std::move(python.example_imports);
    needs.load_reads = std::move(python.load_reads);
    needs.annotation_reads = std::move(python.annotation_reads);
    return needs;
}

// A module after macro expansion, with the warnings that the expansion gave.
struct Expansion {
    ast::Term tree;
    std::vector<Diagnostic> warnings;
    Span defmodule;
    // What its expansion named that its source does not show.
    std::vector<expander::Expander::Injected> injected;
    // Where calls that macros of other files wrote stand in its file.
    std::vector<expander::MovedSite> moved_sites;
    // An expansion made ahead of its module's turn waits packed, as parsed trees do:
    // a chain of imports may hold many.
    std::optional<ast::PackedTree> waiting;
    bool exports_read = false;

    void wait() {
        if (waiting) return;
        waiting = ast::pack(tree);
        tree = ast::Term();
    }
    const ast::Term& view() {
        if (waiting) tree = take_tree();
        return tree;
    }
    ast::Term take_tree() {
        if (!waiting) return std::move(tree);
        return ast::unpack(*std::exchange(waiting, std::nullopt), std::numeric_limits<std::size_t>::max()).tree;
    }
};

// The tree of a module, project or installed, that waits to be expanded.
struct ModuleTree {
    const std::string& path;
    const std::string& name;  // dotted
    const ast::PackedTree& tree;
};

// Expands the module's tree. What the expansion named that its source does not show goes to `named`,
// whether it succeeds or not; `config` is the build's, for the message of a module found nowhere.
Result<Expansion> expand(const ModuleTree& file, std::shared_ptr<const expander::MacroRegistry> registry,
                         const Config* config = nullptr, std::vector<expander::Expander::Injected>* named = nullptr) {
    expander::Expander expander(file.path, registry, file.name);
    expander.environment = InstalledModules::environment(config);
    // Unpacking checks the depth that `Expander::expand_module` would check.
    ast::UnpackedTree tree = ast::unpack(file.tree, ast::max_tree_depth);
    if (tree.too_deep) return expander.error(*tree.too_deep, nested_too_deeply);
    Span defmodule = defmodule_span(tree.tree);
    Result<ast::Term> result = expander.expand_owned(std::move(tree.tree), 0);
    // A function that an expansion defined after a call had run another module's macro of its name:
    // the module is expanded again, knowing it from the start.
    while (expander.expand_again) {
        expander.start_again();
        result = expander.expand_owned(ast::unpack(file.tree, ast::max_tree_depth).tree, 0);
    }
    if (named) *named = expander.injected;
    if (!result.ok()) {
        Diagnostic error = std::move(result).error();
        expander::note_moved_site(error, expander.moved_sites);
        return error;
    }
    ast::Term expanded = std::move(*result);
    Expansion expansion;
    expansion.tree = std::move(expanded);
    expansion.warnings = std::move(expander.warnings);
    expansion.defmodule = defmodule;
    expansion.injected = std::move(expander.injected);
    expansion.moved_sites = std::move(expander.moved_sites);
    return expansion;
}

// The exports of the installed module `name`, read once, when a module imports it or refers to its
// struct: off its expansion, as a project module's are, when the build has read its macros. When the
// whole of them cannot be read, the fields of the struct that its shipped source writes stand in for
// them; a module of which nothing can be read stays unjudged. Null unless its exports were read.
const codegen::ModuleExports* read_installed_exports(const std::string& name, InstalledModules& installed,
                                                     const std::shared_ptr<expander::MacroRegistry>& registry,
                                                     codegen::ProjectTables& tables) {
    if (const codegen::ExportEntry* read = tables.exports.find(name)) return &read->second;
    // A module that a reference names without `use`, `import` or `require` is read for this alone.
    if (!installed.modules().contains(name)) installed.read_maybe_named({name});
    auto found = installed.modules().find(name);
    if (found == installed.modules().end() || found->second.exports_read) return nullptr;
    InstalledModule& module = found->second;
    module.exports_read = true;
    const codegen::ModuleExports* exports = nullptr;
    // Without its macros in the registry, its expansion would not be the one its package was built from.
    if (registry->find(name)) {
        Result<Expansion> expansion = expand(ModuleTree{module.path, name, module.tree}, registry);
        if (expansion.ok()) {
            std::vector<std::string_view> parts = split_at(name, '.');
            std::vector<std::string> segments(parts.begin(), parts.end());
            tables.exports.add(name, codegen::read_exports(module.path, segments, tables, expansion->tree));
            exports = &tables.exports.find(name)->second;
        }
    }
    if ((!exports || !exports->complete) && module.struct_fields) {
        tables.exports.add_shipped_struct(name, std::move(*module.struct_fields));
    }
    return exports;
}

// `imported`: the dotted names of the modules that some module imports; `last`: no module is built
// after this one.
Result<Built> build_module(Parsed& file, Expansion expansion, ProjectTables& tables,
                           const std::set<std::string>& imported, bool last) {
    Span defmodule = expansion.defmodule;
    ast::Term expanded = expansion.take_tree();

    // Every module's exports are known once it is built: the modules built after it may refer to it. A
    // module built before that imports it or refers to it has had them read ahead.
    std::string name = ast::join_dotted(file.module);
    codegen::CompileOptions options{.gather_exports = !last && !tables.exports.find(name),
                                    .imported = imported.contains(name)};
    Result<codegen::ModulePython> generated = codegen::compile_module(file.path, file.module, tables, expanded, options);
    if (!generated.ok()) {
        Diagnostic error = std::move(generated).error();
        expander::note_moved_site(error, expansion.moved_sites);
        return error;
    }
    codegen::ModulePython python = std::move(*generated);
    if (python.exports) tables.exports.add(std::move(name), std::move(*python.exports));
    std::string py_path = output_py_path(file.module, tables.package_prefix);
    if (!python.macro_only) {
        PEL_TRY(check_importable(file.path, file.module, expanded, py_path));
        PEL_TRY(check_not_hidden(file.path, file.module, py_path, defmodule));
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
    compiled.defmodule = defmodule;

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
    std::vector<expander::MovedSite> moved_sites;
    if (!python.remote_refs.empty()) moved_sites = std::move(expansion.moved_sites);
    return Built{std::move(compiled), std::move(expanded), std::move(needs), std::move(python.remote_refs),
                 std::move(moved_sites)};
}

// Whether the module built as `index` of `built` may have to be generated again once every module is
// built: when it imports a module that defines only macros or is not built yet, when its annotations
// read another module, which could lie on its import cycle, or when its examples import modules, which
// could close one. `py_index` gives the index of each project module by its Python name.
bool may_be_generated_again(std::size_t index, const std::vector<Built>& built,
                            const std::unordered_map<std::string, std::size_t>& py_index) {
    const LoadNeeds& needs = built[index].needs;
    if (!needs.annotation_reads.empty() || !needs.example_imports.empty()) return true;
    return std::any_of(needs.imports.begin(), needs.imports.end(), [&](const std::string& path) {
        auto found = py_index.find(path);
        if (found == py_index.end()) return false;
        return found->second >= index || built[found->second].compiled.macro_only;
    });
}

// The module's Python generated again once the whole project is known: without the imports of the
// modules that define only macros, and with what `options` asks for.
Result<std::string> regenerate(const Parsed& file, const Built& built, const ProjectTables& tables,
                               codegen::CompileOptions options) {
    // `may_be_generated_again` keeps the tree of every module that gets here.
    if (!built.expanded) return Diagnostic(file.path, 0, 0, "internal error: the expanded module was dropped");
    PEL_ASSIGN(codegen::ModulePython python,
               codegen::compile_module(file.path, file.module, tables, *built.expanded, options));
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
        PEL_ASSIGN(built[i].compiled.code, regenerate(files[i], built[i], tables, {}));
    }
    return ok();
}

// Refuses modules that Python could not load, and generates again, with unevaluated annotations,
// the modules whose annotations read a module of their import cycle. An import cycle that only the
// imports of `pel>` examples close is no cycle once those imports wait for the end of their modules:
// the examples run after every module has loaded.
Status settle_loading(const std::vector<Parsed>& files, std::vector<Built>& built, const ProjectTables& tables,
                      std::span<const InstalledFile> installed) {
    std::vector<ModuleLoad> loads;
    loads.reserve(built.size());
    for (const Built& b : built) loads.push_back(ModuleLoad{b.compiled, b.needs});
    PEL_TRY(check_package_layout(loads));
    PEL_TRY(check_installed_layout(loads, installed));
    Result<std::vector<std::size_t>> lazy = lazy_annotation_modules(loads);
    std::vector<bool> deferred(built.size(), false);
    if (!lazy.ok()) {
        std::vector<LoadNeeds> without_examples;
        without_examples.reserve(built.size());
        for (std::size_t i = 0; i < built.size(); ++i) {
            without_examples.push_back(built[i].needs);
            LoadNeeds& needs = without_examples.back();
            deferred[i] = !needs.example_imports.empty();
            std::erase_if(needs.imports, [&](const std::string& path) { return needs.example_imports.contains(path); });
        }
        if (std::none_of(deferred.begin(), deferred.end(), [](bool d) { return d; })) return std::move(lazy).error();
        loads.clear();
        for (std::size_t i = 0; i < built.size(); ++i)
            loads.push_back(ModuleLoad{built[i].compiled, without_examples[i]});
        lazy = lazy_annotation_modules(loads);
        if (!lazy.ok()) return std::move(lazy).error();
    }
    std::vector<bool> lazy_module(built.size(), false);
    for (std::size_t i : *lazy) lazy_module[i] = true;
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (!lazy_module[i] && !deferred[i]) continue;
        codegen::CompileOptions options{.lazy_annotations = lazy_module[i], .defer_example_imports = deferred[i]};
        PEL_ASSIGN(built[i].compiled.code, regenerate(files[i], built[i], tables, options));
    }
    return ok();
}

using NameIndex = std::unordered_map<std::string, std::size_t>;
// The expansions of the modules expanded ahead of their turn, by position in the source list.
using Expansions = std::vector<std::optional<Result<Expansion>>>;

// Each file of the list read, parsed and its macros collected, in list order.
Result<std::vector<Parsed>> read_sources(const SourceList& sources) {
    std::vector<Parsed> files;
    files.reserve(sources.size());
    for (const SourceFile& source : sources) {
        PEL_ASSIGN(Parsed parsed, read_and_parse(display(source.path), source.module, source.path));
        files.push_back(std::move(parsed));
    }
    return files;
}

// The position of each file by its dotted module name; of two files of one name, the later.
NameIndex index_by_name(const std::vector<Parsed>& files) {
    NameIndex name_index;
    for (std::size_t i = 0; i < files.size(); ++i) name_index[ast::join_dotted(files[i].module)] = i;
    return name_index;
}

// A module whose statements expansion may add to is expanded first, the modules it names before it:
// what its expansion names counts for the modules that see its macros, for the cycle check and for the
// order of the build, and the types that it declares for every module.
Result<Expansions> expand_ahead(std::vector<Parsed>& files, const NameIndex& name_index, InstalledModules& installed,
                                const std::shared_ptr<expander::MacroRegistry>& registry, const Config* config) {
    Expansions expansions(files.size());
    std::vector<bool> ahead(files.size(), false);
    for (std::size_t i = 0; i < files.size(); ++i) ahead[i] = expands_statements(files[i], *registry);
    bool named_more = false;
    std::vector<std::string> typed;
    for (std::size_t i : dependencies_first(files, name_index, ahead)) {
        Parsed& file = files[i];
        std::string name = ast::join_dotted(file.module);
        ModuleTree source{file.path, name, file.tree};
        std::vector<expander::Expander::Injected> late;
        Result<Expansion> expansion = expand(source, registry, config, &late);
        // A module that the expansion named, which nothing read before, is read and the module expanded
        // again: its macros count from where it is named.
        while (read_named_late(late, installed, *registry)) expansion = expand(source, registry, config, &late);
        file.tree = {};
        if (expansion.ok()) {
            for (const expander::Expander::Injected& named : expansion->injected) {
                if (!installed.knows(named.module)) {
                    Diagnostic error = InstalledModules::not_found(named.module, file.path, named.at, config);
                    expander::note_moved_site(error, expansion->moved_sites);
                    expansion = std::move(error);
                    break;
                }
                file.deps.push_back(named.module);
                if (named.imported) file.imports.push_back(named.module);
                registry->name_also(name, named.module);
                named_more = true;
            }
        }
        if (expansion.ok()) {
            file.types = type_decls(expansion->tree, name);
            std::vector<std::string> refs = type_references(expansion->tree);
            typed.insert(typed.end(), refs.begin(), refs.end());
            expansion->wait();
        }
        expansions[i].emplace(std::move(expansion));
    }
    if (named_more) PEL_TRY(check_cycles(files, name_index));
    installed.read_maybe_named(std::move(typed));
    return expansions;
}

// Fills the tables about the whole project that every module's code generation reads, and returns the
// installed modules that the project does not replace, with their files, which its own may hide.
std::vector<InstalledFile> fill_project_tables(ProjectTables& tables, std::vector<Parsed>& files,
                                               InstalledModules& installed, std::optional<InstalledPackages>& packages,
                                               const Config* config) {
    std::vector<InstalledFile> installed_files;
    std::set<std::string> module_set;
    for (const Parsed& file : files) module_set.insert(ast::join_dotted(file.module));
    if (config) {
        for (const auto& [name, python] : packages->modules) {
            if (!module_set.contains(name)) installed_files.push_back({name, python, packages->python_files[name]});
        }
        tables.installed_modules = std::move(packages->modules);
        tables.package_prefix = config->package_prefix();
        tables.macro_only = installed_macro_only(*packages, module_set);
    }
    tables.modules = std::move(module_set);
    tables.types = collect_type_decls(files, installed);
    return installed_files;
}

// Builds every module in list order (`build_module`) and judges its references to other project modules
// once their exports are read. A module not expanded ahead is expanded in its turn, or before when a
// module ahead of it imports it or refers to it: the importer's code generator needs its exports, and so
// does the judging of the references. An expansion error waits for the module's turn, so the files still
// fail in their order.
struct ModuleBuilder {
    std::vector<Parsed>& files;
    const NameIndex& name_index;
    InstalledModules& installed;
    const std::shared_ptr<expander::MacroRegistry>& registry;
    const Config* config;
    Expansions& expansions;
    ProjectTables& tables;
    // Whether each module's imports have been walked (`walk_imports`), and each installed module's.
    std::vector<bool> walked;
    std::set<std::string, std::less<>> walked_installed;

    Result<std::vector<Built>> build_all();
    Result<Expansion>& expansion_of(std::size_t i);
    void read_exports(std::size_t i, const ast::Term& expanded);
    void read_exports_of_later(std::size_t j);
    void read_exports_ahead(std::size_t i, const std::string& name);
    bool walk_imports(std::size_t i);
};

Result<std::vector<Built>> ModuleBuilder::build_all() {
    std::unordered_map<std::string, std::size_t> py_index;
    for (std::size_t i = 0; i < files.size(); ++i) {
        py_index[python_module_name(output_py_path(files[i].module, tables.package_prefix))] = i;
    }
    std::set<std::string> imported;
    for (const Parsed& file : files) imported.insert(file.imports.begin(), file.imports.end());
    walked.assign(files.size(), false);
    // Each module's trees go as soon as its Python exists, unless it may be generated again.
    std::vector<Built> built;
    built.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        PEL_ASSIGN(Expansion expansion, std::move(expansion_of(i)));
        expansions[i].reset();
        if (walk_imports(i) && !expansion.exports_read) read_exports(i, expansion.view());
        PEL_ASSIGN(Built module, build_module(files[i], std::move(expansion), tables, imported, i + 1 == files.size()));
        for (const codegen::RemoteRef& ref : module.remote_refs) read_exports_ahead(i, ref.module);
        if (Status judged = codegen::check_remote_refs(files[i].path, module.remote_refs, tables.exports);
            !judged.ok()) {
            Diagnostic error = std::move(judged).error();
            expander::note_moved_site(error, module.moved_sites);
            return error;
        }
        module.remote_refs.clear();
        module.moved_sites.clear();
        built.push_back(std::move(module));
        if (!may_be_generated_again(built.size() - 1, built, py_index)) built.back().expanded.reset();
    }
    return built;
}

Result<Expansion>& ModuleBuilder::expansion_of(std::size_t i) {
    if (expansions[i]) return *expansions[i];
    std::string name = ast::join_dotted(files[i].module);
    expansions[i].emplace(expand(ModuleTree{files[i].path, name, files[i].tree}, registry, config));
    files[i].tree = {};
    return *expansions[i];
}

// A module's exports are gathered as it is generated, unless a module generated before it imports it or
// refers to it, or it imports itself, directly or through modules after it: then they are read off its
// expansion.
void ModuleBuilder::read_exports(std::size_t i, const ast::Term& expanded) {
    const Parsed& file = files[i];
    tables.exports.add(ast::join_dotted(file.module), codegen::read_exports(file.path, file.module, tables, expanded));
}

// The exports of module `j`, read off its expansion ahead of its turn; a failed expansion fails in its turn.
void ModuleBuilder::read_exports_of_later(std::size_t j) {
    Result<Expansion>& ahead = expansion_of(j);
    if (!ahead.ok() || ahead->exports_read) return;
    read_exports(j, ahead->view());
    ahead->exports_read = true;
    ahead->wait();
}

// The exports of a module that module `i` refers to, read ahead of its turn when it comes later.
void ModuleBuilder::read_exports_ahead(std::size_t i, const std::string& name) {
    if (tables.exports.find(name)) return;
    auto it = name_index.find(name);
    if (it == name_index.end()) {
        read_installed_exports(name, installed, registry, tables);
    } else if (it->second > i) {
        read_exports_of_later(it->second);
    }
}

// Python's `import *` passes on what the imported module imported in turn. A module before `i` has been
// through this already, with what it imports, and so has every module walked for it: each module's
// imports are walked once for the whole project, an installed module's included. Returns whether the
// walk comes back to `i`.
bool ModuleBuilder::walk_imports(std::size_t i) {
    bool back_to_i = false;
    std::vector<std::size_t> pending{i};
    std::vector<const codegen::ModuleExports*> pending_installed;
    auto reach = [&](const std::string& name) {
        auto it = name_index.find(name);
        if (it == name_index.end()) {
            if (!walked_installed.insert(name).second) return;
            const codegen::ModuleExports* exports = read_installed_exports(name, installed, registry, tables);
            if (exports) pending_installed.push_back(exports);
            return;
        }
        back_to_i = back_to_i || it->second == i;
        if (it->second <= i || walked[it->second]) return;
        read_exports_of_later(it->second);
        pending.push_back(it->second);
    };
    while (!pending.empty() || !pending_installed.empty()) {
        if (!pending_installed.empty()) {
            const codegen::ModuleExports* exports = pending_installed.back();
            pending_installed.pop_back();
            for (const std::string& name : exports->imports) reach(name);
            continue;
        }
        std::size_t at = pending.back();
        pending.pop_back();
        if (walked[at]) continue;
        walked[at] = true;
        for (const std::string& name : files[at].imports) reach(name);
    }
    return back_to_i;
}

// Once every module is built, generates again the modules whose Python depends on what only the whole
// project tells, and refuses the modules that Python could not load.
Status generate_again(const std::vector<Parsed>& files, std::vector<Built>& built, ProjectTables& tables,
                      std::span<const InstalledFile> installed) {
    PEL_TRY(drop_macro_only_imports(files, built, tables));
    return settle_loading(files, built, tables, installed);
}

}  // namespace

// The steps of a build, in order, each done for every file before the next begins (but for the modules
// expanded ahead). Three of them do part of their work again, when what it depends on shows up late; nothing
// else is done twice:
// - `expand` expands a module again from its source when its expansion defines a function after a call
//   ran another module's macro of that name;
// - `expand_ahead` expands a module again when its expansion names a module that nothing read before:
//   once read, that module's macros count from where it is named;
// - `generate_again` generates a module's Python again once every module is built: without the imports
//   of modules that turn out to define only macros, with unevaluated annotations on an import cycle, or
//   with the imports of its examples at its end.
// The code generator emits a module's code again itself when its naming plan grows (`Codegen::compile`).
Result<std::vector<CompiledModule>> compile_files(const SourceList& sources, const Config* config) {
    PEL_ASSIGN(std::vector<Parsed> files, read_sources(sources));
    NameIndex name_index = index_by_name(files);
    PEL_TRY(check_cycles(files, name_index));
    // Package markers are read once, for resolution and for the installed module map.
    std::optional<InstalledPackages> packages;
    if (config) packages = InstalledPackages::scan(config->root);
    PEL_ASSIGN(InstalledModules installed, read_installed(files, name_index, config, packages ? &*packages : nullptr));
    std::shared_ptr<expander::MacroRegistry> registry = macro_registry(files, installed);
    PEL_ASSIGN(Expansions expansions, expand_ahead(files, name_index, installed, registry, config));
    ProjectTables tables;
    std::vector<InstalledFile> installed_files = fill_project_tables(tables, files, installed, packages, config);
    ModuleBuilder builder{files, name_index, installed, registry, config, expansions, tables, {}, {}};
    PEL_ASSIGN(std::vector<Built> built, builder.build_all());
    PEL_TRY(generate_again(files, built, tables, installed_files));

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
