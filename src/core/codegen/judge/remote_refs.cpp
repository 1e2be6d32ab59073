// The judging of a module's references to other project modules, once the
// modules they refer to are read: a function they do not define at the arity
// called, a keyword argument it does not take, a struct field the struct does
// not declare.
#include <set>
#include <vector>

#include "codegen/exports.h"
#include "codegen/judge/faults.h"
#include "codegen/names.h"

namespace pel::codegen {

namespace {

StructUse struct_use(RemoteRef::Kind kind) {
    if (kind == RemoteRef::Kind::StructUpdate) return StructUse::Update;
    if (kind == RemoteRef::Kind::StructPattern) return StructUse::Pattern;
    return StructUse::Literal;
}

// Whether `module`'s Python may bind the name through what it imports with `import` (which passes on
// what those modules import in turn) or through raw Python, as far as `exports` tells.
bool may_bind_otherwise(const ModuleExports& module, const std::string& identity, const ExportTable& exports) {
    std::vector<const ModuleExports*> pending{&module};
    std::set<const ModuleExports*> seen{&module};
    while (!pending.empty()) {
        const ModuleExports& next = *pending.back();
        pending.pop_back();
        if (!next.complete || next.raw.may_bind(identity)) return true;
        if (&next != &module && next.names.contains(identity)) return true;
        for (const std::string& imported : next.imports) {
            const ExportEntry* entry = exports.find(imported);
            if (!entry) return true;
            if (seen.insert(&entry->second).second) pending.push_back(&entry->second);
        }
    }
    return false;
}

std::optional<std::string> remote_call_problem(const RemoteRef& ref, const ModuleExports& target,
                                               const ExportTable& exports) {
    const std::string& module = ref.module;
    std::string consequence = ref.loading ? "loading the module would fail" : "running it would fail";
    std::string verb = ref.kind == RemoteRef::Kind::Capture ? " captures "
                       : ref.kind == RemoteRef::Kind::Name  ? " names "
                                                            : " calls ";
    auto it = target.functions.lower_bound(FnKey{ref.name, 0});
    if (it != target.functions.end() && it->first == ref.name) {
        // A function named bare is taken at whatever arity it has; a decorator, or raw Python, may replace
        // the function by one that takes other arities or keywords.
        if (ref.kind == RemoteRef::Kind::Name || target.decorated.contains(ref.name)) return std::nullopt;
        if (target.functions.contains(FnKey{ref.name, ref.arity})) {
            if (!ref.keywords) return std::nullopt;
            std::string python = map_ident(ref.name);
            if (target.raw.may_bind(python_identity(python))) return std::nullopt;
            return keyword_call_problem(
                ref.owner, ref.written, ref.loading, *ref.keywords,
                {module, ref.name, python, exported_keyword_params(target, ref.name), target.functions});
        }
        return ref.owner + verb + ref.written + ", but " + module + " defines " + ref.name + " only as " +
               arities_text(target.functions, ref.name, ", ") + ": " + consequence + "; define " + ref.name + "/" +
               std::to_string(ref.arity) + (ref.kind == RemoteRef::Kind::Capture ? " or capture" : " or call") +
               " a function that exists";
    }
    // A name with a leading "_" may be the Python name of a private function or a helper.
    std::string python = map_ident(ref.name);
    std::string identity = python_identity(python);
    if (python.starts_with('_') || target.names.contains(identity)) return std::nullopt;
    if (may_bind_otherwise(target, identity, exports)) return std::nullopt;
    if (target.private_functions.contains(ref.name)) {
        return ref.owner + verb + ref.written + ", which " + module +
               " defines only as a private function: " + consequence +
               " with an AttributeError; define it with def instead of defp or call a function that exists";
    }
    CloseName close(ref.name);
    for (const FnKey& fn : target.functions) close.consider(fn.first);
    std::string remedy = close.best() ? "did you mean " + arities_text(target.functions, *close.best(), " or ") + "?"
                                      : "define it or call a function that exists";
    return ref.owner + verb + ref.written + ", which " + module + " does not define and nothing it imports " +
           "provides: " + consequence + " with an AttributeError; " + remedy;
}

bool is_struct_ref(RemoteRef::Kind kind) {
    return kind == RemoteRef::Kind::StructLiteral || kind == RemoteRef::Kind::StructUpdate ||
           kind == RemoteRef::Kind::StructPattern;
}

std::optional<std::string> struct_problem(const RemoteRef& ref, const ModuleExports& target,
                                          const ExportTable& exports) {
    StructUse use = struct_use(ref.kind);
    if (target.struct_fields) return undeclared_field(ref.module, *target.struct_fields, ref.fields, use);
    if (use != StructUse::Literal) return std::nullopt;
    std::string last = ref.module.substr(ref.module.rfind('.') + 1);
    std::string identity = python_identity(struct_class_name(std::span<const std::string>(&last, 1)));
    if (target.names.contains(identity) || may_bind_otherwise(target, identity, exports)) return std::nullopt;
    return "module " + ref.module + " declares no struct: building %" + ref.module +
           "{} would fail with an AttributeError; declare its fields with defstruct or name a struct that exists";
}

}  // namespace

Status check_remote_refs(const std::string& file, std::span<const RemoteRef> refs, const ExportTable& exports) {
    for (const RemoteRef& ref : refs) {
        const ExportEntry* entry = exports.find(ref.module);
        std::optional<std::string> problem;
        if (!entry || !entry->second.complete) {
            const std::vector<std::string>* shipped = exports.shipped_struct(ref.module);
            if (shipped && is_struct_ref(ref.kind)) {
                problem = undeclared_field(ref.module, *shipped, ref.fields, struct_use(ref.kind));
            }
            if (problem) return Diagnostic(file, ref.span.line, ref.span.col, std::move(*problem));
            continue;
        }
        const ModuleExports& target = entry->second;
        if (is_struct_ref(ref.kind)) {
            problem = struct_problem(ref, target, exports);
        } else {
            problem = remote_call_problem(ref, target, exports);
        }
        if (problem) return Diagnostic(file, ref.span.line, ref.span.col, std::move(*problem));
    }
    return ok();
}

}  // namespace pel::codegen
