// The references that the emitted code recorded and only the whole module can
// judge: a function that the module does not define at the arity written, a
// call with keyword arguments that the function called does not take.
#include <algorithm>
#include <map>
#include <optional>

#include "codegen/call_table.h"
#include "codegen/judge/faults.h"
#include "codegen/judge/judges.h"
#include "codegen/names.h"

namespace pel::codegen {

namespace {

// What could provide a Python name that the module's own definitions do not bind.
struct OtherBindings {
    const EmissionRecord& record;
    const ExportTable& exports;
    const ImportClosure& imported;
    std::set<std::string> bound;  // what the module's Python binds at its top level, functions aside

    OtherBindings(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                  const CompileOptions& options)
        : record(record), exports(project.exports), imported(imported_modules(decls, project.exports)) {
        for (const ModuleConstant& constant : decls.constants) bound.insert(python_identity(map_ident(constant.name)));
        if (decls.struct_fields && !decls.module.empty())
            bound.insert(python_identity(struct_class_name(decls.module)));
        for (const std::string& var : record.type_vars) bound.insert(var);
        for (const std::string& name : import_bound_names(record, project)) bound.insert(python_identity(name));
        if (options.lazy_annotations) bound.insert("annotations");
    }

    bool provide(const std::string& identity) const {
        if (imported.opaque || record.raw.may_bind(identity)) return true;
        if (bound.contains(identity) || is_python_builtin(identity)) return true;
        if (imported.modules.empty()) return false;
        for (const ImportedModule& module : imported.modules) {
            if (module.exports->raw.may_bind(identity)) return true;
        }
        // Asked of the few modules that export the name: a chain of imports brings in every module before it.
        std::span<const ExportEntry* const> exporters = exports.exporting_name(identity);
        return std::any_of(exporters.begin(), exporters.end(),
                           [&](const ExportEntry* exporter) { return imported.order.contains(&exporter->second); });
    }

    // The one imported module that binds the name, when only its functions do: nothing else may bind
    // it and no decorator may replace them.
    const ModuleExports* only_functions_of(const std::string& identity) const {
        if (imported.modules.empty() || imported.opaque || record.raw.may_bind(identity)) return nullptr;
        if (bound.contains(identity) || is_python_builtin(identity)) return nullptr;
        for (const ImportedModule& module : imported.modules) {
            if (module.exports->raw.may_bind(identity)) return nullptr;
        }
        const ModuleExports* found = nullptr;
        for (const ExportEntry* exporter : exports.exporting_name(identity)) {
            const ModuleExports& module = exporter->second;
            if (!imported.order.contains(&module)) continue;
            if (found) return nullptr;
            for (const ExportedName& name : module.names.at(identity)) {
                if (name.kind != ExportedName::Kind::Function || module.decorated.contains(name.name)) return nullptr;
            }
            found = &module;
        }
        return found;
    }
};

// The functions that a name written wrongly may have meant: the module's, the call table's and those
// that its imports bring in, as "name/arity" texts.
std::optional<std::string> meant_function(const Declarations& decls, const std::string& name,
                                          const ImportClosure& imported) {
    CloseName close(name);
    std::set<FnKey> known = decls.functions;
    for (const FnKey& fn : builtin_functions()) known.insert(fn);
    for (const ImportedModule& module : imported.modules) {
        known.insert(module.exports->functions.begin(), module.exports->functions.end());
    }
    // The name itself at other arities (a function of the call table called with more arguments) is
    // the closest there is.
    if (defines_any_arity(known, name)) return arities_text(known, name, " or ");
    for (const FnKey& fn : known) close.consider(fn.first);
    if (!close.best()) return std::nullopt;
    return arities_text(known, *close.best(), " or ");
}

}  // namespace

Status check_missing_functions(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                               const CompileOptions& options) {
    if (record.missing_functions.empty()) return ok();
    std::map<std::string, const FnDef*> functions;
    for (const FnDef& fn : decls.fns.fns) functions.try_emplace(python_identity(python_fn_name(fn)), &fn);
    std::optional<OtherBindings> others;
    std::string module = ast::join_dotted(decls.module);
    for (const MissingFunction& missing : record.missing_functions) {
        std::string identity = python_identity(missing.python);
        std::string_view verb = missing.bare ? "names" : missing.captured ? "captures" : "calls";
        std::string_view base = missing.bare ? "name" : missing.captured ? "capture" : "call";
        std::string subject = missing.load_use ? load_owner(*missing.load_use) : "this code";
        std::string_view consequence = missing.load_use ? "loading the module would fail" : "running it would fail";
        auto arity_error = [&](const std::string& defined) {
            return decls.error(missing.span, subject + " " + std::string(verb) + " " + missing.written + ", but " +
                                                 module + " defines " + defined + " only as " +
                                                 arities_text(decls.functions, defined, ", ") + ": " +
                                                 std::string(consequence) + "; define " + defined + "/" +
                                                 std::to_string(missing.arity) + " or " + std::string(base) +
                                                 " a function that exists");
        };
        if (auto fn = functions.find(identity); fn != functions.end()) {
            // The module's own function answers; a decorator may have replaced it by one that takes other
            // arities.
            const FnDef& defined = *fn->second;
            if (missing.bare || decls.functions.contains(FnKey{defined.name, missing.arity})) continue;
            if (!defined.decorators.empty()) continue;
            return arity_error(defined.name);
        }
        if (!others) others.emplace(decls, record, project, options);
        if (missing.struct_class) {
            if (others->provide(identity)) continue;
            return decls.error(missing.span, "module " + module + " declares no struct: building " + missing.written +
                                                 " would fail with a NameError; declare its fields with defstruct or "
                                                 "name a struct that exists");
        }
        // An imported function answers to the name, at other arities only.
        const ModuleExports* importer = missing.bare ? nullptr : others->only_functions_of(identity);
        const std::string* imported_name = importer ? &importer->names.at(identity).front().name : nullptr;
        if (imported_name && !importer->functions.contains(FnKey{*imported_name, missing.arity})) {
            const std::string& name = *imported_name;
            return decls.error(missing.span,
                               subject + " " + std::string(verb) + " " + missing.written + ", but " + importer->owner +
                                   ", whose functions " + module + " imports, defines " + name + " only as " +
                                   arities_text(importer->functions, name, ", ") + ": " + std::string(consequence) +
                                   "; define " + name + "/" + std::to_string(missing.arity) + " or " +
                                   std::string(base) + " a function that exists");
        }
        if (others->provide(identity)) continue;
        // Defined only privately at other arities, the name reads no function of the module.
        if (!missing.bare && defines_any_arity(decls.functions, missing.name)) {
            return arity_error(missing.name);
        }
        std::optional<std::string> meant = meant_function(decls, missing.name, others->imported);
        std::string remedy =
            meant ? "did you mean " + *meant + "?" : "define it or " + std::string(base) + " a function that exists";
        return decls.error(missing.span,
                           subject + " " + std::string(verb) + " " + missing.written + ", which " + module +
                               " does not define and nothing imported or built in provides under the "
                               "Python name " +
                               identity + ": " + std::string(consequence) + " with a NameError; " + remedy);
    }
    return ok();
}

Status check_keyword_calls(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                           const CompileOptions& options) {
    if (record.keyword_calls.empty()) return ok();
    const FnList& fns = decls.fns;
    std::optional<OtherBindings> others;
    std::string module = ast::join_dotted(decls.module);
    for (const KeywordCall& call : record.keyword_calls) {
        std::string owner = call.load_use ? load_owner(*call.load_use) : "this code";
        bool loading = call.load_use.has_value();
        std::optional<std::string> problem;
        if (decls.functions.contains(FnKey{call.name, call.arity})) {
            auto at = fns.by_name.find(call.name);
            if (at == fns.by_name.end()) continue;
            const FnDef& fn = fns.fns[at->second];
            // A decorator, or raw Python, may put a function that takes other keywords in its place.
            std::string python = python_fn_name(fn);
            if (!fn.decorators.empty() || record.raw.may_bind(python_identity(python))) continue;
            problem = keyword_call_problem(owner, call.written, loading, call.args,
                                           {module, fn.name, python, keyword_params(fn), decls.functions});
        } else {
            if (!others) others.emplace(decls, record, project, options);
            std::string identity = python_identity(map_ident(call.name));
            const ModuleExports* importer = others->only_functions_of(identity);
            if (!importer) continue;
            const std::string& name = importer->names.at(identity).front().name;
            if (!importer->functions.contains(FnKey{name, call.arity})) continue;
            problem = keyword_call_problem(owner, call.written, loading, call.args,
                                           {importer->owner, name, map_ident(name),
                                            exported_keyword_params(*importer, name), importer->functions});
        }
        if (problem) return decls.error(call.span, *problem);
    }
    return ok();
}

}  // namespace pel::codegen
