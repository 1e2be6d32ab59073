// Names of the program that take a name that the module's generated code
// needs: where one does, the naming plan names the code's side aside, and the
// module's code is emitted again with the plan.
#include <algorithm>
#include <array>
#include <map>

#include "codegen/judge/judges.h"
#include "codegen/names.h"
#include "codegen/scope.h"
#include "codegen/text.h"

namespace pel::codegen {

namespace {

// The built-ins that each runtime helper reads.
constexpr std::array<NamedText, 4> kHelperBuiltins = {
    {{"match_error", "Exception"}, {"inspect", "print"}, {"inspect", "repr"}, {"elem", "IndexError"}}};

bool read_by_helper(std::string_view builtin) {
    return std::any_of(kHelperBuiltins.begin(), kHelperBuiltins.end(),
                       [&](const NamedText& read) { return read.text == builtin; });
}

// Whether an `import` of the module brings in a name of this `python_identity`.
bool imports_bring_in(const Declarations& decls, const ExportTable& exports, const std::string& identity) {
    if (decls.imports_named.empty()) return false;
    return !imported_exporters(decls, exports, exports.exporting_name(identity)).empty();
}

// `from m import *` binds the public names of m, and of what m imported with it, above everything
// the module defines itself. Only the names that the module's code reads are looked up.
Status resolve_imported_names(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                              NamingPlan& naming) {
    using Kind = GlobalRead::Kind;
    if (decls.imports_named.empty()) return ok();
    for (const auto& [name, uses] : record.global_reads) {
        // A name that the module's code reads as one of its own functions only is not asked about.
        if (!uses.contains(Kind::Builtin) && !uses.contains(Kind::Module) && !uses.contains(Kind::Imported)) continue;
        const ImportedModule* first_module = nullptr;
        const ExportedName* first = nullptr;
        for (const ImportedModule* imported :
             imported_exporters(decls, project.exports, project.exports.exporting_name(name))) {
            const ImportedModule& module = *imported;
            auto found = module.exports->names.find(name);
            for (const ExportedName& exported : found->second) {
                if (uses.contains(Kind::Builtin)) naming.builtins.emplace(name);
                if (uses.contains(Kind::Module) && !exported.is_module()) naming.module_roots.emplace(name);
            }
            const GlobalRead::Use* call = uses.find(Kind::Imported);
            if (!call) continue;
            // Of two modules that bring in the name, the one imported last wins.
            if (!first_module) {
                first_module = &module;
                first = &found->second.front();
                continue;
            }
            const ExportedName& other = found->second.front();
            if (first->is_module() && other.is_module()) continue;
            return decls.error(call->at, describe_export(*first, *first_module->exports) + " and " +
                                             describe_export(other, *module.exports) +
                                             " come in under one Python name, " + name +
                                             "; call the one meant with its module name");
        }
    }
    return ok();
}

// A `pyimport M, as: X` whose X an import line of the compiler's own binds too (for its `dataclasses`,
// `re` or `typing`, or a project module in the package X): X is the program's name, which raw Python
// reads as written, so the module's code reaches the compiler's X through a reserved import instead,
// and the alias's line comes after the others (`append_import_lines`).
void resolve_pyimport_aliases(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                              NamingPlan& naming) {
    if (decls.pyimport_lines.empty()) return;
    std::set<std::string_view> compiler_roots;
    for (const std::string& entry : record.py_imports) {
        if (entry.find(" as ") == std::string::npos && !decls.pyimport_lines.contains(entry)) {
            compiler_roots.insert(import_binding(entry).first);
        }
    }
    for (const std::string& path : record.module_imports) {
        if (!project.macro_only.contains(path)) compiler_roots.insert(import_binding(path).first);
    }
    for (const auto& [entry, at] : decls.pyimport_lines) {
        if (entry.find(" as ") == std::string::npos) continue;
        auto [alias, module] = import_binding(entry);
        if (alias != module && compiler_roots.contains(alias)) naming.module_roots.emplace(alias);
    }
}

}  // namespace

std::set<std::string> import_bound_names(const EmissionRecord& record, const ProjectTables& project) {
    std::set<std::string> names;
    for (const std::string& entry : record.py_imports) {
        std::size_t as = entry.find(" as ");
        names.insert(as == std::string::npos ? entry.substr(0, entry.find('.')) : entry.substr(as + 4));
    }
    for (const std::string& path : record.module_imports) {
        if (!project.macro_only.contains(path)) names.insert(path.substr(0, path.find('.')));
    }
    return names;
}

Status resolve_module_names(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                            std::span<const ModuleName> names, NamingPlan& naming) {
    using Kind = GlobalRead::Kind;
    // The built-ins that a runtime helper reads and that the module binds at its top level, for a name
    // of its own or by an import line.
    std::set<std::string> bound;
    for (const ModuleName& name : names) {
        std::string identity = python_identity(name.python);
        if (identity == kMatchError && record.helpers.contains("match_error")) naming.match_error = true;
        auto it = record.global_reads.find(identity);
        if (read_by_helper(identity)) bound.insert(std::move(identity));
        if (it == record.global_reads.end()) continue;
        const GlobalRead& uses = it->second;
        if (uses.contains(Kind::Builtin)) naming.builtins.emplace(it->first);
        if (uses.contains(Kind::Module)) naming.module_roots.emplace(it->first);
        // An import comes first in the module text, so this name would replace the imported function.
        if (const GlobalRead::Use* imported = uses.find(Kind::Imported)) {
            return decls.error(name.span, name.source + " takes the Python name " + name.python +
                                              ", which this module's code needs for " + imported->what + "; rename it");
        }
    }
    PEL_TRY(resolve_imported_names(decls, record, project, naming));
    resolve_pyimport_aliases(decls, record, project, naming);
    // One import line binds a name for the whole module, a built-in's included.
    for (const std::string& name : import_bound_names(record, project)) {
        std::string identity = python_identity(name);
        auto it = record.global_reads.find(identity);
        if (it != record.global_reads.end() && it->second.contains(Kind::Builtin)) naming.builtins.emplace(it->first);
        if (read_by_helper(identity)) bound.insert(std::move(identity));
    }
    // The runtime helpers read built-ins too, when they run.
    for (const NamedText& read : kHelperBuiltins) {
        if (!record.helpers.contains(std::string(read.name))) continue;
        std::string builtin(read.text);
        if (bound.contains(builtin) || imports_bring_in(decls, project.exports, builtin))
            naming.builtins.emplace(builtin);
    }
    return ok();
}

// The statements hoisted out of module constants bind their variables at module level, where every
// line of the module's code reads through them: one that the code reads from outside takes a name of
// its own. The module's functions are defined after its constants, so they take their names back.
void rename_module_level_variables(const Declarations& decls, const EmissionRecord& record, NamingPlan& naming) {
    std::set<std::string> binds;
    std::map<std::string, std::size_t> sites;
    for (const ModuleConstant& constant : decls.constants) scope_binders(constant.value, binds, sites);
    for (const std::string& name : binds) {
        auto read = record.global_reads.find(python_identity(name));
        if (read == record.global_reads.end()) continue;
        const GlobalRead::Kind kinds[] = {GlobalRead::Kind::Builtin, GlobalRead::Kind::Module,
                                          GlobalRead::Kind::Imported, GlobalRead::Kind::Raw};
        if (std::any_of(std::begin(kinds), std::end(kinds), [&](auto kind) { return read->second.contains(kind); })) {
            naming.rename_variable("", name);
        }
    }
}

}  // namespace pel::codegen
