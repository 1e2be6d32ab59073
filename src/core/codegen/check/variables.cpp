// The variables of each definition: two distinct variables may not become one
// Python name, and none may take a name that the compiler reserves, nor may a
// function that the definition reads.
#include <optional>
#include <unordered_map>

#include "codegen/call_table.h"
#include "codegen/check/checks.h"
#include "codegen/names.h"
#include "codegen/scope.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// A variable as messages quote it, with the macro expansion that made it, if any.
std::string quoted_variable(const ast::Var& var) {
    std::string text = "`" + var.name + "`";
    if (var.mark) text += " (of macro expansion " + std::to_string(*var.mark) + ")";
    return text;
}

// A variable as written: its name and hygiene mark.
struct WrittenVar {
    std::string_view name;
    std::optional<std::uint64_t> mark;

    friend bool operator==(const WrittenVar&, const WrittenVar&) = default;
};

struct WrittenVarHash {
    std::size_t operator()(const WrittenVar& var) const {
        return std::hash<std::string_view>{}(var.name) ^ (var.mark ? std::hash<std::uint64_t>{}(*var.mark + 1) : 0);
    }
};

struct VariableNames {
    const Declarations& decls;
    std::string_view owner;
    Span span;
    // The variables claimed, each with its first occurrence: one written again takes the name it took before.
    std::unordered_map<WrittenVar, const ast::Var*, WrittenVarHash> claimed;
    // The Python names of the claimed variables that are not plain, each with the variable that took it
    // first. A plain variable's Python name is its own name: it is found in `claimed`.
    std::unordered_map<std::string, const ast::Var*> seen;
    // The first name refused; the walk stops at it.
    std::optional<Diagnostic> refused;

    // False once a name is refused.
    bool visit(const Term& term) {
        if (const ast::Var* var = term.as<ast::Var>()) return claim(*var);
        const Call* call = term.as<Call>();
        if (call && !check_function_name(*call)) return false;
        // `&valid?/1` names a function: its name takes no variable's Python name.
        if (call && names_function_by_arity(*call)) return true;
        return !any_child(term, [&](const Term& child) { return !visit(child); });
    }

    bool refuse(Diagnostic diagnostic) {
        refused = std::move(diagnostic);
        return false;
    }

    // Without a mark, of plain bytes and no keyword: its Python name is the name as written, the usual case.
    static bool is_plain(const ast::Var& var) {
        return !var.mark && is_plain_name(var.name) && !is_py_keyword(var.name);
    }

    bool claim(const ast::Var& var) {
        // Placeholders become "_pel_cap" names of their own.
        if (var.name.starts_with("&")) return true;
        if (!claimed.try_emplace(WrittenVar{var.name, var.mark}, &var).second) return true;
        if (is_plain(var)) {
            if (var.name.starts_with(kReservedPrefix)) return refuse_reserved(var, var.name);
            auto other = seen.find(var.name);
            return other == seen.end() || refuse_shared(*other->second, var, var.name);
        }
        std::string identity = python_identity(hygienic_name(var.name, var.mark));
        if (identity.starts_with(kReservedPrefix)) return refuse_reserved(var, identity);
        auto plain = claimed.find(WrittenVar{identity, std::nullopt});
        if (plain != claimed.end() && is_plain(*plain->second)) return refuse_shared(*plain->second, var, identity);
        auto [it, inserted] = seen.try_emplace(std::move(identity), &var);
        const ast::Var& first = *it->second;
        if (inserted || (first.name == var.name && first.mark == var.mark)) return true;
        return refuse_shared(first, var, it->first);
    }

    bool refuse_reserved(const ast::Var& var, std::string_view identity) {
        return refuse(reserved_name_error(
            decls, identity, "variable " + quoted_variable(var) + " in " + std::string(owner), "takes", span));
    }

    bool refuse_shared(const ast::Var& first, const ast::Var& var, std::string_view identity) {
        return refuse(decls.error(span, "variables " + quoted_variable(first) + " and " + quoted_variable(var) +
                                            " in " + std::string(owner) + " both compile to the Python name " +
                                            std::string(identity) + "; rename one of them"));
    }

    // The Python name of the function that a call or a capture reads: one that the module does not
    // define is looked up among the module's globals, the compiler's included.
    // A function's Python name, behind "_" when private, begins as the name does unless its first byte
    // is "?" (mapped to "_p") or not ASCII; a plain name is its own Python name. Only a name that may
    // begin with the reserved prefix, or with it less its "_", is mapped to be sure.
    static bool may_read_reserved_name(std::string_view name) {
        if (name.empty()) return false;
        auto first = static_cast<unsigned char>(name.front());
        if (first < 0x80 && first != '_' && first != 'p' && first != '?') return false;
        return !is_plain_name(name) || name.starts_with(kReservedPrefix) || name.starts_with(kReservedPrefix.substr(1));
    }

    bool check_function_name(const Call& call) {
        // How the message names the read; worked out only for an error.
        enum class Read { Capture, Call, Remote } read;
        const ast::Alias* alias = nullptr;
        const std::string* name = nullptr;
        std::uint64_t arity = call.args.size();
        if (const Call* slash = call.is_named("&") && call.args.size() == 1 ? call.args[0].call_named("/") : nullptr) {
            const ast::Int* written = slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
            const ast::Var* var = slash->args.empty() ? nullptr : slash->args[0].as<ast::Var>();
            const ast::Atom* atom = slash->args.empty() ? nullptr : slash->args[0].as<ast::Atom>();
            if (!written || written->value < 0 || (var && var->name.starts_with("&")) || (!var && !atom)) return true;
            name = var ? &var->name : &atom->name;
            arity = static_cast<std::uint64_t>(written->value);
            read = Read::Capture;
        } else if ((name = call.name())) {
            if (!is_plain_call(*name, arity)) return true;
            read = Read::Call;
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
            alias = dot->base->as<ast::Alias>();
            if (!alias || decls.resolve_alias(*alias) != decls.module) return true;
            name = &dot->name;
            read = Read::Remote;
        } else {
            return true;
        }
        if (!may_read_reserved_name(*name)) return true;
        FnKey fn{*name, arity};
        std::string python = map_ident(fn.first);
        if (decls.private_fns.contains(fn)) python.insert(python.begin(), '_');
        std::string identity = python_identity(python);
        if (!identity.starts_with(kReservedPrefix)) return true;
        std::string written;
        switch (read) {
        case Read::Capture: written = "the capture `&" + fn.first + "/" + std::to_string(fn.second) + "`"; break;
        case Read::Call: written = "the call of `" + fn.first + "`"; break;
        case Read::Remote: written = "`" + ast::join_dotted(alias->segments) + "." + fn.first + "`"; break;
        }
        return refuse(reserved_name_error(decls, identity, written + " in " + std::string(owner), "reads", span));
    }
};

}  // namespace

Status check_variable_names(const Declarations& decls, std::span<const Term* const> terms, std::string_view owner,
                            Span span) {
    VariableNames names{decls, owner, span, {}, {}, {}};
    for (const Term* term : terms) {
        if (!names.visit(*term)) return std::move(*names.refused);
    }
    return ok();
}

// Each definition's variables, and those of each expression that runs on its own at module level.
Status check_module_variables(const Declarations& decls) {
    std::vector<const Term*> terms;  // of one definition at a time
    for (const FnDef& fn : decls.fns.fns) {
        terms.clear();
        for (const Clause& clause : fn.clauses) {
            // A forwarding clause holds what the written one holds, and names of the compiler's own.
            if (clause.forwards) continue;
            for (const Term& param : clause.params) terms.push_back(&param);
            if (clause.guard) terms.push_back(&*clause.guard);
            terms.push_back(&clause.body);
        }
        for (const Term& value : fn.defaults) terms.push_back(&value);
        PEL_TRY(check_variable_names(decls, terms, fn.name, fn.span));
        for (const Term& decorator : fn.decorators) {
            const Term* term = &decorator;
            PEL_TRY(check_variable_names(decls, {&term, 1}, "the @decorate of " + fn.name, fn.span));
        }
    }
    for (const ModuleConstant& constant : decls.constants) {
        const Term* term = &constant.value;
        PEL_TRY(check_variable_names(decls, {&term, 1}, "@" + constant.name, constant.span));
    }
    if (!decls.struct_fields) return ok();
    for (const StructField& field : *decls.struct_fields) {
        const Term* term = &field.default_value;
        PEL_TRY(check_variable_names(decls, {&term, 1}, "the default of " + field.name, field.span));
    }
    return ok();
}

}  // namespace pel::codegen
