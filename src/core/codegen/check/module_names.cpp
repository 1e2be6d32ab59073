// The names that a module binds at its top level: none may take a name that
// the compiler reserves or that Python keeps for the module, two may not
// become one Python name, and none may take the name of a `pyimport`.
#include <algorithm>
#include <array>
#include <map>

#include "codegen/check/checks.h"
#include "codegen/names.h"

namespace pel::codegen {

// Gathers the names the module binds at top level in a fixed order: the struct class first, then
// the constants, then the functions, each in declaration order. check_python_names reports the
// later of two clashing names, so this order decides which name an error points at. The reserve
// leaves one extra slot for the struct class.
std::vector<ModuleName> module_level_names(const Declarations& decls) {
    const FnList& fns = decls.fns;
    const std::vector<ModuleConstant>& constants = decls.constants;
    std::vector<ModuleName> names;
    names.reserve(constants.size() + fns.fns.size() + 1);
    // The struct class exists only when the module declares struct fields and has a module name,
    // and the span of its first field stands for it in messages.
    if (decls.struct_fields && !decls.module.empty()) {
        names.push_back({struct_class_name(decls.module), "the struct class " + decls.module.back(),
                         decls.struct_fields->front().span, true});
    }
    // Constants take their Python name through map_ident and are quoted with their `@`.
    for (const ModuleConstant& constant : constants) {
        names.push_back({map_ident(constant.name), "`@" + constant.name + "`", constant.span});
    }
    for (const FnDef& fn : fns.fns) names.push_back({python_fn_name(fn), "`" + fn.name + "`", fn.span});
    return names;
}

Status check_reserved_name(const Declarations& decls, std::string_view python, const std::string& what,
                           std::string_view verb, Span span, std::string_view remedy) {
    // The prefix test runs on the python_identity of the name, the same key that
    // check_python_names and the pyimport checks compare, so a name is judged here as those checks
    // see it.
    std::string identity = python_identity(python);
    if (!identity.starts_with(kReservedPrefix)) return ok();
    return reserved_name_error(decls, identity, what, verb, span, remedy);
}

Diagnostic reserved_name_error(const Declarations& decls, std::string_view identity, const std::string& what,
                               std::string_view verb, Span span, std::string_view remedy) {
    // The message reads "<what> <verb> the Python name <identity>; names that begin with _pel_ are
    // reserved ..., so <remedy>". Callers choose the verb and remedy, as check_reserved_names
    // passes "takes" and "rename the field".
    return decls.error(span, what + " " + std::string(verb) + " the Python name " + std::string(identity) +
                                 "; names that begin with " + std::string(kReservedPrefix) +
                                 " are reserved for the temporaries, lifted functions and runtime helpers that the "
                                 "compiler makes, so " +
                                 std::string(remedy));
}

Status check_module_attribute_name(const Declarations& decls, std::string_view python, const std::string& what,
                                   std::string_view verb, Span span, std::string_view remedy) {
    // The module globals that Python itself reads: a function or constant of that name would make the
    // entry point's `__name__` test fail and run nothing, break every built-in read, star imports,
    // doctests or imports of the module.
    static constexpr std::array<std::string_view, 12> kModuleAttributes = {
        "__all__",     "__builtins__", "__cached__", "__dir__",     "__doc__",  "__file__",
        "__getattr__", "__loader__",   "__name__",   "__package__", "__path__", "__spec__"};
    // std::binary_search below needs the list sorted; this assert fails the build if an entry is
    // added out of order.
    static_assert(std::is_sorted(kModuleAttributes.begin(), kModuleAttributes.end()));
    std::string identity = python_identity(python);
    if (!std::binary_search(kModuleAttributes.begin(), kModuleAttributes.end(), identity)) return ok();
    return decls.error(span, what + " " + std::string(verb) + " the Python name " + identity +
                                 ", which Python keeps for an attribute of the module itself, so " +
                                 std::string(remedy));
}

Status check_reserved_names(const Declarations& decls, std::span<const ModuleName> names) {
    // Each module-level name must pass both the reserved-prefix test and the module-attribute
    // test, and the first failure ends the check.
    for (const ModuleName& name : names) {
        PEL_TRY(check_reserved_name(decls, name.python, name.source, "takes", name.span));
        PEL_TRY(check_module_attribute_name(decls, name.python, name.source, "takes", name.span));
    }
    if (!decls.struct_fields) return ok();
    // Struct fields, under their map_ident form, get only the reserved-prefix test.
    for (const StructField& field : *decls.struct_fields) {
        PEL_TRY(check_reserved_name(decls, map_ident(field.name), "struct field `" + field.name + "`", "takes",
                                    field.span, "rename the field"));
    }
    return ok();
}

Status check_python_names(const Declarations& decls, std::span<const ModuleName> names) {
    // The map keeps the first name to take each Python identity; the second to arrive is reported
    // at its own span, with the earlier name quoted first.
    std::map<std::string, const ModuleName*> seen;  // Python name -> the name that took it
    for (const ModuleName& name : names) {
        auto [it, inserted] = seen.try_emplace(python_identity(name.python), &name);
        if (inserted) continue;
        return decls.error(name.span, it->second->source + " and " + name.source + " both compile to the Python name " +
                                          it->first + "; rename one of them");
    }
    return ok();
}

namespace {

// Two `pyimport` lines that bind one name to two modules: Python keeps the one imported last.
Status check_pyimport_lines(const Declarations& decls) {
    // The views point into decls.pyimport_lines, which stays alive for the whole call.
    struct Binding {
        std::string_view module;
        std::string_view entry;
        Span at;
    };
    std::map<std::string, Binding> bound;  // by `python_identity`
    for (const auto& [entry, at] : decls.pyimport_lines) {
        auto [name, module] = import_binding(entry);
        // The first line to bind a Python identity is kept. A later line that binds it to the same
        // module is let through.
        auto [it, inserted] = bound.try_emplace(python_identity(name), Binding{module, entry, at});
        if (inserted || it->second.module == module) continue;
        const Binding& other = it->second;
        // The error goes at whichever line comes later in the source, compared by line and then
        // column, and the message names the earlier line first.
        bool later = std::pair(at.line, at.col) > std::pair(other.at.line, other.at.col);
        // Renders a line for the message: the text before " as " follows `pyimport`, and an alias,
        // when present, is appended as ", as: alias".
        auto line = [](std::string_view imported) {
            auto [alias, module] = import_binding(imported);
            std::string text = "`pyimport " + std::string(imported.substr(0, imported.find(" as ")));
            if (imported.find(" as ") != std::string_view::npos) text += ", as: " + std::string(alias);
            return text + "`";
        };
        return decls.error(later ? at : other.at, line(later ? other.entry : entry) + " and " +
                                                      line(later ? entry : other.entry) +
                                                      " both bind the Python name " + it->first +
                                                      " to different modules; choose another name after as:");
    }
    return ok();
}

}  // namespace

Status check_pyimport_names(const Declarations& decls, const ExportTable& exports, std::span<const ModuleName> names) {
    // Three stages, each returning at its first clash: pyimport lines against each other, the
    // module's own names against pyimport names, then names brought in by imports. With no
    // pyimport names none of them can clash.
    if (decls.pyimport_names.empty()) return ok();
    PEL_TRY(check_pyimport_lines(decls));
    for (const ModuleName& name : names) {
        auto line = decls.pyimport_names.find(python_identity(name.python));
        if (line == decls.pyimport_names.end()) continue;
        return decls.error(name.span, name.source + " and `" + line->second.first + "` both take the Python name " +
                                          line->first + "; rename one of them");
    }
    if (decls.imports_named.empty()) return ok();
    for (const auto& [identity, line] : decls.pyimport_names) {
        // For each pyimport name, every imported module that exports that identity is scanned, and
        // the first export that is not itself a module is reported at its import.
        for (const ImportedModule* imported : imported_exporters(decls, exports, exports.exporting_name(identity))) {
            for (const ExportedName& exported : imported->exports->names.find(identity)->second) {
                // A module that the imported module imports may well be the same one.
                if (exported.is_module()) continue;
                return decls.error(imported->import_at,
                                   "this import brings in " + describe_export(exported, *imported->exports) +
                                       " as the Python name " + identity + ", which `" + line.first +
                                       "` binds; rename one of them, or alias the module instead "
                                       "of importing it");
            }
        }
    }
    return ok();
}

}  // namespace pel::codegen
