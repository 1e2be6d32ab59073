// Lookups in a module's declarations: its diagnostics, its aliases, how its
// functions compile, the Python paths of the modules it names, and what its
// imports bring in.
#include "codegen/declarations.h"

#include <algorithm>

#include "codegen/exports.h"
#include "codegen/names.h"

namespace pel::codegen {

using ast::Term;

// The diagnostic takes the module's displayed file and only the line and column of the span.
Diagnostic Declarations::error(Span span, std::string message) const {
    return Diagnostic(file, span.line, span.col, std::move(message));
}

std::vector<std::string> Declarations::resolve_alias(std::span<const std::string> segments) const {
    return ast::resolve_alias(aliases, segments);
}

// An alias marked resolved already holds full segments, so it skips this module's alias table.
std::vector<std::string> Declarations::resolve_alias(const ast::Alias& alias) const {
    if (alias.resolved) return alias.segments;
    return resolve_alias(alias.segments);
}

namespace {

// Literal defaults are ints, floats, booleans, nil, atoms and strings that `as_plain_str` accepts.
bool is_literal_default(const Term& value) {
    return value.is<ast::Int>() || value.is<ast::Float>() || value.is<ast::Bool>() || value.is<ast::Nil>() ||
           value.is<ast::Atom>() || Term::as_plain_str(value).has_value();
}

// Plain, distinct parameter names: Python refuses `def f(x, x)`.
bool plain_distinct_params(const Clause& clause) {
    // A guard needs a match before the body runs, so a guarded clause cannot become a plain `def`.
    if (clause.guard) return false;
    std::set<std::string> names;
    for (const Term& param : clause.params) {
        const ast::Var* var = param.as<ast::Var>();
        // A pattern or `_` cannot be a Python parameter name.
        if (!var || var->name == "_") return false;
        // Duplicates are judged by hygienic name, so two written variables that map to one Python
        // name are refused here.
        if (!names.insert(hygienic_name(var->name, var->mark)).second) return false;
    }
    return true;
}

// The later clauses are exactly the forwarding clauses of literal defaults.
bool only_forwarding_clauses(const FnDef& fn) {
    // Each default needs one forwarding clause after the declaring one: two defaults require
    // exactly three clauses.
    if (fn.defaults.empty() || fn.clauses.size() != fn.defaults.size() + 1) return false;
    for (const Term& value : fn.defaults) {
        if (!is_literal_default(value)) return false;
    }
    std::size_t full = fn.clauses.front().params.size();
    for (std::size_t i = 1; i < fn.clauses.size(); ++i) {
        const Clause& clause = fn.clauses[i];
        // Each forwarding clause must be unguarded, take fewer parameters than the first clause,
        // and have a body that calls this function's own name.
        if (clause.guard || clause.params.size() >= full || !clause.body.call_named(fn.name)) return false;
    }
    return true;
}

}  // namespace

// Expects at least one clause, since it reads `front()`.
bool single_clause_form(const FnDef& fn) {
    return plain_distinct_params(fn.clauses.front()) && (fn.clauses.size() == 1 || only_forwarding_clauses(fn));
}

std::string python_fn_name(const FnDef& fn) {
    std::string name = map_ident(fn.name);
    if (fn.is_private) name.insert(name.begin(), '_');
    return name;
}

// With no plain `def`, arguments go by position only and no names are listed.
KeywordParams keyword_params(const FnDef& fn) {
    KeywordParams params;
    if (!single_clause_form(fn)) {
        params.by_position = true;
        return params;
    }
    for (const Term& param : fn.clauses.front().params) {
        // Every parameter is a variable here, because `single_clause_form` checked that through
        // `plain_distinct_params`.
        const ast::Var& var = *param.as<ast::Var>();
        params.names.push_back(hygienic_name(var.name, var.mark));
    }
    // Defaults cover the trailing parameters: with three names and one default, two are required.
    params.required = params.names.size() - fn.defaults.size();
    return params;
}

// Project modules go under the package prefix, installed modules use their recorded path, and any
// other name falls back to the plain segment path.
std::string resolve_module_path(const ProjectTables& project, std::span<const std::string> segments) {
    std::string dotted = ast::join_dotted(segments);
    if (project.modules.contains(dotted)) {
        std::string path = module_py_path(segments);
        return project.package_prefix ? *project.package_prefix + "." + path : path;
    }
    auto installed = project.installed_modules.find(dotted);
    if (installed != project.installed_modules.end()) return installed->second;
    return module_py_path(segments);
}

std::string attribute_name(std::string_view callee) {
    std::size_t start = callee.find_first_not_of('@');
    // A callee made only of "@" gives an empty name.
    return start == std::string_view::npos ? std::string() : std::string(callee.substr(start));
}

std::pair<std::string_view, std::string_view> import_binding(std::string_view entry) {
    std::size_t as = entry.find(" as ");
    // "numpy as np" gives {"np", "numpy"}; "os.path" gives {"os", "os"}.
    if (as != std::string_view::npos) return {entry.substr(as + 4), entry.substr(0, as)};
    std::string_view root = entry.substr(0, entry.find('.'));
    return {root, root};
}

const ImportClosure& imported_modules(const Declarations& decls, const ExportTable& exports) {
    // The closure is built once and cached in the mutable field; later calls return the cached
    // value.
    if (decls.import_closure) return *decls.import_closure;
    ImportClosure& closure = decls.import_closure.emplace();
    for (const auto& [imported, at] : decls.imports_named) {
        // Python's `import *` passes on what the imported module imported with it.
        std::vector<std::string_view> pending{imported};
        while (!pending.empty()) {
            std::string_view name = pending.back();
            pending.pop_back();
            // A module missing from the export table makes the closure opaque but does not stop
            // the walk.
            const ExportEntry* entry = exports.find(name);
            if (!entry) {
                closure.opaque = true;
                continue;
            }
            // A body cut short by an error exports less than it would.
            if (!entry->second.complete) closure.opaque = true;
            // The `order` map keeps each module once, at its first position; a module seen again
            // adds nothing and its imports are not revisited.
            if (!closure.order.try_emplace(&entry->second, closure.modules.size()).second) continue;
            closure.modules.push_back({entry->first, &entry->second, at});
            for (const std::string& next : entry->second.imports) pending.push_back(next);
        }
    }
    return closure;
}

std::vector<const ImportedModule*> imported_exporters(const Declarations& decls, const ExportTable& exports,
                                                      std::span<const ExportEntry* const> exporters) {
    // With no exporters, this skips building the closure.
    if (exporters.empty()) return {};
    const ImportClosure& closure = imported_modules(decls, exports);
    std::vector<const ImportedModule*> imported;
    for (const ExportEntry* exporter : exporters) {
        auto place = closure.order.find(&exporter->second);
        if (place != closure.order.end()) imported.push_back(&closure.modules[place->second]);
    }
    // Every pointer points into the single `closure.modules` vector, so sorting by address puts
    // them in import order.
    std::sort(imported.begin(), imported.end());
    return imported;
}

const ImportedModule* imported_function(const Declarations& decls, const ExportTable& exports, const FnKey& fn) {
    // A module with no imports returns null without building a closure.
    if (decls.imports_named.empty()) return nullptr;
    std::vector<const ImportedModule*> imported = imported_exporters(decls, exports, exports.exporting_function(fn));
    return imported.empty() ? nullptr : imported.front();
}

}  // namespace pel::codegen
