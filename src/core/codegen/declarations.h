// What a module body declares, read item by item before any of its code is
// emitted: its functions and constants, struct, types, aliases and imports.
// The checks that run before emission read these alone; the emitters look
// names up in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "diag/diag.h"
#include "doc/doc.h"

namespace pel::codegen {

using TermRef = std::reference_wrapper<const ast::Term>;

// One clause of a function. Its terms are views: of the module's tree, which outlives the
// compilation, or of terms that its `FnDef` made and owns.
struct Clause {
    std::vector<TermRef> params;
    const ast::Term* guard = nullptr;
    const ast::Term& body;
    // Made for an omitted default: it passes its parameters on to the written clause.
    bool forwards = false;
};

// One function gathered from all its clauses, with the attributes that preceded the first.
struct FnDef {
    std::string name;  // as written, not mapped
    std::optional<ast::Term> spec;
    std::optional<doc::DocInfo> doc;
    std::vector<ast::Term> decorators;
    std::vector<Clause> clauses;
    std::vector<std::string> captures;
    std::set<std::string> allow;
    std::vector<TermRef> defaults;
    // Terms that the clauses view but the tree does not hold (the forwarding clauses of defaults).
    // A forward list: moving the definition or adding a term moves none of them, and a definition
    // without defaults, the usual one, allocates nothing for it (a deque would, on every move too).
    std::forward_list<ast::Term> made;
    // Where the clause that declared `defaults` stands in `clauses`; its forwarding clauses follow it.
    std::size_t defaults_at = 0;
    // Whether the forwarding clauses take every argument whole: another clause of the full arity may
    // accept what the declaring clause's patterns refuse.
    bool forwards_whole = false;
    Span span;
    bool is_private = false;
    bool is_async = false;

    FnDef() = default;
    FnDef(FnDef&&) = default;
    FnDef& operator=(FnDef&&) = default;
    // A copy's clauses would view the original's terms.
    FnDef(const FnDef&) = delete;
    FnDef& operator=(const FnDef&) = delete;
};

// The module's functions in order of their first clause.
struct FnList {
    std::vector<FnDef> fns;
    std::unordered_map<std::string, std::size_t> by_name;
};

// A module constant: `@name value` in the module body.
struct ModuleConstant {
    std::string name;  // without the "@"
    ast::Term value;
    Span span;
};

struct StructField {
    std::string name;
    ast::Term default_value;
    Span span;  // of the `defstruct`
};

// A module whose names this module's imports bring in, directly or through the modules it imports.
struct ImportedModule {
    std::string_view name;  // dotted
    const ModuleExports* exports;
    Span import_at;  // the `import` of this module that brings it in
};

// The modules whose names a module's `import`s bring in, directly or through the modules they
// import, in import order, with the place of each in that order.
struct ImportClosure {
    std::vector<ImportedModule> modules;
    std::unordered_map<const ModuleExports*, std::size_t> order;
    // One of them is not a project module, or one whose body failed to read: its names are not known here.
    bool opaque = false;
};

// What a module declares, filled as its body is read (module/body.cpp) and fixed from then on: the
// checks of check/ read it alone, and the emitters look names up in it.
struct Declarations {
    // The source path as displayed: the file of every diagnostic of the module.
    std::string file;
    // The module name segments, as expected from the file path; empty until the `defmodule` names them
    // when nothing is expected.
    std::vector<std::string> module;
    // The functions in order of their first clause, and the module constants in source order.
    FnList fns;
    std::vector<ModuleConstant> constants;
    std::optional<doc::DocInfo> moduledoc;
    // Every (name, arity) the module defines, default-parameter arities included; those of private
    // functions; the names of functions that declared default parameters; the names of the constants.
    std::set<FnKey> functions;
    std::set<FnKey> private_fns;
    std::set<std::string> default_fns;
    std::set<std::string> attributes;
    std::optional<std::vector<StructField>> struct_fields;
    std::map<std::string, TypeDecl> local_types;
    std::map<std::string, std::vector<std::string>> aliases;
    // The names that the module's `pyimport` lines bind, by `python_identity`, each with its line as
    // messages quote it ("pyimport statistics, as: stats") and its position. `$python` text reads them
    // as it is written, so no other name of the module may take theirs.
    std::map<std::string, std::pair<std::string, Span>, std::less<>> pyimport_names;
    // The import entries that `pyimport` lines make ("os.path", "numpy as np"), each with the position
    // of the first line that made it; the module's other import entries are the compiler's.
    std::map<std::string, Span, std::less<>> pyimport_lines;
    // The Python paths of the modules named by `import`, and their dotted names, each with its
    // `import`, in order.
    std::set<std::string> star_imports;
    std::vector<std::pair<std::string, Span>> imports_named;

    // What the imports bring in (`imported_modules`), made when first asked for: a chain of imports
    // brings in every module before it, and most modules never ask.
    mutable std::optional<ImportClosure> import_closure;
    // The Python names of the module's functions, by `python_identity`, made when raw Python first
    // names one (`names_module_function`): every function is read by then.
    mutable std::optional<std::set<std::string, std::less<>>> function_identities;

    // A diagnostic of this module at `span` (0:0 for none).
    Diagnostic error(Span span, std::string message) const;
    // The full segments of a module name written in this module, through its aliases.
    std::vector<std::string> resolve_alias(std::span<const std::string> segments) const;
    // The same, unless the alias was resolved where it was written.
    std::vector<std::string> resolve_alias(const ast::Alias& alias) const;
};

// The attribute name of a callee such as "@limit": the text after its leading "@" characters.
std::string attribute_name(std::string_view callee);

// The name that an import entry ("numpy as np", "os.path") binds, and the module it binds it to: the
// alias and the module of "numpy as np", the top package of "os.path".
std::pair<std::string_view, std::string_view> import_binding(std::string_view entry);

// The Python module path of the module of these segments: a project module's under the package
// prefix, an installed module's as its package names it.
std::string resolve_module_path(const ProjectTables& project, std::span<const std::string> segments);

// What the module's imports bring in, looked up in the project's export table on the first call.
const ImportClosure& imported_modules(const Declarations& decls, const ExportTable& exports);
// The modules among `exporters` that the module's imports bring in, in import order.
std::vector<const ImportedModule*> imported_exporters(const Declarations& decls, const ExportTable& exports,
                                                      std::span<const ExportEntry* const> exporters);
// The module that brings in the function of this name and arity through an `import`, if any.
const ImportedModule* imported_function(const Declarations& decls, const ExportTable& exports, const FnKey& fn);

// Whether the function compiles to a plain `def` of its parameters: one clause of distinct plain
// variables, followed by nothing but the forwarding clauses of literal defaults. Any other function
// matches its argument tuple.
bool single_clause_form(const FnDef& fn);
// The Python name of a module function: mapped, with "_" in front when it is private.
std::string python_fn_name(const FnDef& fn);
// How the Python of a module function takes keyword arguments.
KeywordParams keyword_params(const FnDef& fn);

// Whether the module defines a function of this name, at any arity.
inline bool defines_any_arity(const std::set<FnKey>& functions, const std::string& name) {
    auto it = functions.lower_bound(FnKey{name, 0});
    return it != functions.end() && it->first == name;
}

}  // namespace pel::codegen
