// What a module exports to a module that imports it: the names that it binds at
// its top level, read off its body before its code is emitted, or once it is
// emitted, off what its code turned out to import.
#include "codegen/emit/references.h"
#include "codegen/emit/sigils.h"
#include "codegen/judge/judges.h"
#include "codegen/module/module.h"
#include "codegen/state.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// The top packages of the modules that a term names: each becomes an import line of its module. And
// the names that its raw Python mentions.
void add_module_references(const Codegen& cg, const Term& term, std::set<std::string>& bound, RawNames& raw) {
    if (const ast::Alias* alias = term.as<ast::Alias>()) {
        std::vector<std::string> full = cg.decls.resolve_alias(alias->segments);
        if (!full.empty() && full != cg.decls.module && !(full.size() == 1 && full.front() == "IO")) {
            std::string path = resolve_module_path(cg.project, full);
            bound.insert(path.substr(0, path.find('.')));
        }
    } else if (const Call* call = term.as<Call>()) {
        if (call->is_named("$python")) note_raw_python(raw, *call);
        if (const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) note_raw_name(raw, dot->name, true);
    }
    any_child(term, [&](const Term& child) {
        add_module_references(cg, child, bound, raw);
        return false;
    });
}

// What the module exports that its definitions bind, from the module's body items read so far:
// `complete` when that is all of them. The modules its import lines bind are left to the caller.
ModuleExports defined_exports(const Codegen& cg, bool complete) {
    ModuleExports exports;
    exports.owner = ast::join_dotted(cg.decls.module);
    exports.complete = complete;
    if (cg.decls.struct_fields) {
        std::vector<std::string>& fields = exports.struct_fields.emplace();
        for (const StructField& field : *cg.decls.struct_fields) fields.push_back(field.name);
    }
    using Kind = ExportedName::Kind;
    for (const FnDef& fn : cg.decls.fns.fns) {
        if (fn.is_private) {
            exports.private_functions.insert(fn.name);
            continue;
        }
        if (!fn.decorators.empty()) {
            exports.decorated.insert(fn.name);
        } else if (KeywordParams params = keyword_params(fn); !params.by_position) {
            exports.keyword_params.emplace(fn.name, std::move(params));
        }
        std::vector<ExportedName>& names = exports.names[python_identity(map_ident(fn.name))];
        for (auto it = cg.decls.functions.lower_bound(FnKey{fn.name, 0});
             it != cg.decls.functions.end() && it->first == fn.name; ++it) {
            exports.functions.insert(*it);
            names.push_back({Kind::Function, fn.name, it->second});
        }
    }
    for (const ModuleConstant& constant : cg.decls.constants) {
        exports.names[python_identity(map_ident(constant.name))].push_back({Kind::Attribute, constant.name});
    }
    if (cg.decls.struct_fields && !cg.decls.module.empty())
        exports.names[python_identity(struct_class_name(cg.decls.module))].push_back(
            {Kind::StructClass, cg.decls.module.back()});
    for (const auto& [imported, at] : cg.decls.imports_named) exports.imports.push_back(imported);
    return exports;
}

void add_bound_modules(ModuleExports& exports, std::set<std::string> bound_modules) {
    for (const std::string& bound : bound_modules) {
        exports.names[python_identity(bound)].push_back({ExportedName::Kind::Module, bound});
    }
}

}  // namespace

// What `from {module} import *` brings in, read off the body items read so far, before the module's
// code is emitted: the modules its code names are looked for in the items.
ModuleExports exports_of(const Codegen& cg, std::span<const Term> items_read, bool complete) {
    ModuleExports exports = defined_exports(cg, complete);
    std::set<std::string> bound_modules;
    for (const Term& item : items_read) {
        const Call* call = item.as<Call>();
        bool names_modules =
            call && !call->is_named("defmacro") && !call->is_named("require") && !call->is_named("import");
        if (names_modules) add_module_references(cg, item, bound_modules, exports.raw);
    }
    bound_modules.merge(import_bound_names(cg.record, cg.project));
    add_bound_modules(exports, std::move(bound_modules));
    return exports;
}

// The same once the whole module is emitted, which has found its import lines and raw Python.
ModuleExports emitted_exports(const Codegen& cg) {
    ModuleExports exports = defined_exports(cg, true);
    exports.raw = cg.record.raw;
    add_bound_modules(exports, import_bound_names(cg.record, cg.project));
    return exports;
}

ModuleExports read_module_exports(Codegen& cg, const Term& tree) {
    Result<const Call*> defmodule = find_defmodule(cg, tree);
    const Term* body = defmodule.ok() ? Term::keyword_arg(defmodule.value()->args, "do") : nullptr;
    if (!body || ast::find_too_deep(*body, ast::max_tree_depth)) return {};
    std::span<const Term> items = ast::block_items(*body);
    std::size_t read = 0;
    (void)read_module_items(cg, items, read);
    return exports_of(cg, items.first(read), read == items.size());
}

}  // namespace pel::codegen
