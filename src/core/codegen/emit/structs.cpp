// Structs and the imports of Pelorin modules: the struct class, struct
// literals and updates, and the references to other project and installed
// modules with the import lines they need.
#include "codegen/emit/structs.h"

#include <algorithm>
#include <map>

#include "codegen/check/checks.h"
#include "codegen/emit/builtins.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/python_names.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "diag/scoped.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// Whether the value of a default is immutable however it is computed: a number, boolean, nil, atom
// or string literal (an interpolation makes a new text), a function value, or an operator applied to
// such values. Python refuses a mutable dataclass default, and any other default (a collection, a
// sigil, a call) may be one, so it is computed anew for each instance instead.
bool is_immutable_default(const Term& term) {
    if (term.is<ast::Int>() || term.is<ast::Float>() || term.is<ast::Bool>() || term.is<ast::Nil>() ||
        term.is<ast::Atom>() || term.is<ast::Str>()) {
        return true;
    }
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    if (!name) return false;
    if (*name == "fn" || (*name == "&" && call->args.size() == 1)) return true;
    bool unary = call->args.size() == 1 && (*name == "-" || *name == "not");
    bool binary =
        call->args.size() == 2 && (is_infix_operator(*name) || *name == "div" || *name == "//" || *name == "rem");
    if (!unary && !binary) return false;
    return std::all_of(call->args.begin(), call->args.end(), is_immutable_default);
}

// Where a default stands: a call's position, or for a string (which has none) that of the first call
// it interpolates.
Span default_span(const Term& term) {
    const ast::Str* str = term.as<ast::Str>();
    if (!str) return span_of(term);
    for (const ast::StrPart& part : str->parts) {
        const ast::Interp* interp = std::get_if<ast::Interp>(&part);
        if (interp && interp->expr->is<Call>()) return span_of(*interp->expr);
    }
    return {};
}

}  // namespace

namespace {

// The earlier fields of a struct class as Python reads them: the class body runs line by line in
// the class's own scope, where a field hides the name a later line needs.
struct ClassBodyNames {
    Codegen& cg;
    std::map<std::string, const std::string*> fields;  // Python name -> the first field that takes it

    // Python rewrites a name that begins with two underscores inside a class, so no keyword reaches it.
    Status add(const StructField& field) {
        std::string python = map_ident(field.name);
        if (python.starts_with("__")) {
            return cg.error(field.span, "struct field `" + field.name +
                                            "` begins with two underscores, which Python rewrites inside a class; "
                                            "rename the field");
        }
        auto [it, inserted] = fields.try_emplace(python_identity(python), &field.name);
        if (inserted || *it->second == field.name) return ok();
        return cg.error(field.span, "struct fields `" + *it->second + "` and `" + field.name +
                                        "` both compile to the Python name " + it->first + "; rename one of them");
    }

    // A read placed already belongs to a function inside the default, which looks past the class. A
    // built-in or a module that an earlier field hides is reached another way; what else the line needs
    // is a name of the program's own, which the field would take.
    Status check_reads(const StructField& field, const GlobalReads& reads) {
        using Kind = GlobalRead::Kind;
        for (const auto& [name, read] : reads) {
            auto earlier = fields.find(name);
            if (earlier == fields.end()) continue;
            bool in_line = !read.first() || std::any_of(read.uses.begin(), read.uses.end(),
                                                        [](const auto& use) { return use && use->at.line == 0; });
            if (!in_line) continue;
            if (read.contains(Kind::Builtin) || read.contains(Kind::Module)) {
                if (read.contains(Kind::Builtin)) reach_builtin_aside(cg, name);
                if (read.contains(Kind::Module)) reach_module_aside(cg, name);
                continue;
            }
            return cg.error(field.span, "struct field `" + *earlier->second + "` comes before `" + field.name +
                                            "`, whose default needs the Python name " + name + "; rename the field");
        }
        return ok();
    }
};

}  // namespace

Result<std::string> emit_struct_class(Codegen& cg, const std::vector<StructField>& fields) {
    cg.record.py_imports.insert("dataclasses");
    // The class is made before the module's own names are bound: only a field of its own can hide the
    // module, and only from the lines after that field.
    std::string dataclasses =
        cg.naming.module_roots.contains("dataclasses") ? module_ref(cg, "dataclasses") : "dataclasses";
    std::string out = "\n@" + dataclasses + ".dataclass(frozen=True)\nclass ";
    if (!cg.decls.module.empty()) out += struct_class_name(cg.decls.module);
    out += ":\n";
    ClassBodyNames earlier{cg, {}};
    for (const StructField& field : fields) {
        // The class body runs before the module's constants and functions exist, so a default that
        // needs them is computed when an instance is made.
        bool deferred =
            !is_immutable_default(field.default_value) || reads_module_definitions(cg.decls, field.default_value);
        std::optional<LoadUse> use;
        if (!deferred) use = LoadUse{LoadUse::Kind::StructDefault, field.name, default_span(field.default_value)};
        auto at_load = enter(cg.scratch.load_use, std::move(use));
        auto at = enter(cg.scratch.emitting_at, field.span);
        DefinitionVars vars{{&field.default_value}, {}};
        auto in_definition = enter(cg.scratch.definition, &vars);
        auto here = enter(cg.scratch.emitting_at, field.span);
        Lines pre;
        auto line_reads = enter(cg.record.global_reads, GlobalReads{});
        PEL_ASSIGN(std::string value, emit_expr(cg, field.default_value, pre));
        if (!pre.empty())
            return cg.error_at_term(field.default_value, "struct field defaults must be simple expressions");
        GlobalReads reads = line_reads.finish();
        if (deferred) {
            GlobalReads line;
            line["dataclasses"].add(GlobalRead::Kind::Module, [] { return GlobalRead::Use{}; });
            PEL_TRY(earlier.check_reads(field, line));
        } else {
            PEL_TRY(earlier.check_reads(field, reads));
        }
        merge_reads(cg.record.global_reads, std::move(reads), field.span);
        PEL_TRY(earlier.add(field));
        out += "    ";
        out += map_ident(field.name);
        out += ": object = ";
        if (deferred) {
            out += dataclasses;
            out += ".field(default_factory=lambda: ";
            out += value;
            out += ')';
        } else {
            out += value;
        }
        out += '\n';
    }
    return out;
}

Result<std::string> emit_struct_kwargs(Codegen& cg, const Term& fields, Lines& pre, Span at) {
    OperandOrder order(cg, pre);
    PEL_TRY(add_struct_fields(cg, fields, order, at));
    return struct_fields_text(fields, order.texts());
}

Status add_struct_fields(const Codegen& cg, const Term& fields, OperandOrder& order, Span at) {
    const ast::List* list = fields.as<ast::List>();
    if (!list) return cg.error_at_term(fields, "expected field: value pairs");
    PEL_TRY(check_keyword_names(cg, list->items, at, KeywordKeys::Mapped));
    for (const Term& item : list->items) {
        if (const ast::Pair* pair = item.as<ast::Pair>()) PEL_TRY(order.add(*pair->value));
    }
    return ok();
}

std::string struct_fields_text(const Term& fields, std::span<const std::string> texts) {
    std::string out;
    std::size_t next = 0;
    for (const Term& item : fields.as<ast::List>()->items) {
        const ast::Pair* pair = item.as<ast::Pair>();
        if (!pair) continue;
        if (next > 0) out += ", ";
        out += map_ident(pair->key);
        out += '=';
        out += texts[next++];
    }
    return out;
}

void note_load_read(Codegen& cg, const std::string& path, const LoadUse& use) {
    if (use.kind == LoadUse::Kind::Annotation) {
        cg.record.annotation_reads.insert(path);
        return;
    }
    if (cg.record.load_read_paths.insert(path).second) cg.record.load_reads.push_back(LoadRead{path, use});
}

void note_module_import(Codegen& cg, const std::string& path) {
    cg.record.module_imports.insert(path);
    (cg.scratch.compiling_examples ? cg.record.example_imports : cg.record.code_imports).insert(path);
}

std::set<std::string> example_only_imports(const Codegen& cg) {
    std::set<std::string> only;
    for (const std::string& path : cg.record.example_imports) {
        if (!cg.record.code_imports.contains(path)) only.insert(path);
    }
    return only;
}

std::string pel_module_import(Codegen& cg, std::span<const std::string> segments) {
    std::string path = resolve_module_path(cg.project, segments);
    note_module_import(cg, path);
    if (cg.scratch.load_use) note_load_read(cg, path, *cg.scratch.load_use);
    return module_ref(cg, path);
}

std::string struct_ref(Codegen& cg, const ast::Alias& alias) {
    std::vector<std::string> full = cg.decls.resolve_alias(alias);
    if (full.empty()) return "";
    if (full == cg.decls.module) return struct_class_name(full);
    std::string path = resolve_module_path(cg.project, full);
    note_module_import(cg, path);
    if (cg.scratch.load_use) note_load_read(cg, path, *cg.scratch.load_use);
    return module_ref(cg, path) + "." + struct_class_name(full);
}

}  // namespace pel::codegen
