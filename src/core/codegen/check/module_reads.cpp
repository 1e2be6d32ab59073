// Reads of the module's own definitions that run as the module loads: a
// module constant read before it is assigned, and a constant or decorator
// that calls a function defined after it.
#include <map>
#include <optional>

#include "codegen/call_table.h"
#include "codegen/check/checks.h"
#include "codegen/names.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// One reference to a module definition found in a term: a constant read, a call or capture of a
// function of this module, or a literal of this module's own struct. Attribute and struct
// references keep argc 0.
struct ModuleRef {
    enum class Kind { Attribute, Function, OwnStruct };
    Kind kind;
    std::string name;
    std::size_t argc = 0;
    Span span;
    bool deferred = false;  // inside an anonymous function or capture, which runs later
    bool captured = false;  // `&name/arity`: the function itself, taken at once
};

// Walks a term depth first and appends every reference it finds to `out`. `deferred` is passed by
// value, so it marks only the subtree under a `fn` or `&`.
struct RefCollector {
    const Declarations& decls;
    std::vector<ModuleRef>& out;

    void visit(const Term& term, bool deferred) {
        // Calls go to visit_call, which walks their arguments itself; any other term is only a
        // path to its children.
        if (const Call* call = term.as<Call>()) return visit_call(*call, deferred);
        any_child(term, [&](const Term& child) {
            visit(child, deferred);
            return false;
        });
    }

    void visit_call(const Call& call, bool deferred) {
        if (const std::string* name = call.name()) {
            // A zero-argument `@name` is a constant read. Only names in decls.attributes are
            // recorded, and there are no arguments to walk.
            if (name->starts_with("@") && call.args.empty()) {
                std::string attr = attribute_name(*name);
                if (decls.attributes.contains(attr)) {
                    out.push_back({ModuleRef::Kind::Attribute, std::move(attr), 0, call.span, deferred});
                }
                return;
            }
            // `&name/arity` of a function this module defines is taken at once, so it is recorded
            // as a capture and its argument is not walked. Any other `&` falls through and marks
            // its body deferred.
            if (*name == "&" && call.args.size() == 1) {
                if (std::optional<ModuleRef> ref = captured_function(call, deferred)) {
                    out.push_back(std::move(*ref));
                    return;
                }
            }
            if (*name == "fn" || *name == "&") deferred = true;
            // A struct literal or update whose first argument resolves to this module reads the
            // module's own struct.
            if ((*name == "%struct%" || *name == "%struct_update%") && !call.args.empty()) {
                const ast::Alias* alias = call.args.front().as<ast::Alias>();
                if (alias && decls.resolve_alias(*alias) == decls.module) {
                    out.push_back({ModuleRef::Kind::OwnStruct, alias->segments.back(), 0, call.span, deferred});
                }
            }
            // Only calls that the call table leaves plain count. `length(x)` classifies as Len, so
            // it is not recorded even when the module defines length/1.
            if (is_plain_call(*name, call.args.size()) && decls.functions.contains(FnKey{*name, call.args.size()})) {
                out.push_back({ModuleRef::Kind::Function, *name, call.args.size(), call.span, deferred});
            }
        } else if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
            const ast::Alias* alias = dot->base->as<ast::Alias>();
            // A call through this module's own alias counts only if the module defines it: a call
            // needs the exact arity, and a reference without parentheses accepts any arity.
            // Through any other base, the base is walked as an expression.
            if (alias && decls.resolve_alias(*alias) == decls.module) {
                // One that the module does not define is judged once the module is emitted.
                bool defined = dot->is_call ? decls.functions.contains(FnKey{dot->name, call.args.size()})
                                            : defines_any_arity(decls.functions, dot->name);
                if (defined)
                    out.push_back({ModuleRef::Kind::Function, dot->name, call.args.size(), call.span, deferred});
            } else {
                visit(*dot->base, deferred);
            }
        } else if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
            visit(*apply->fn, deferred);
        }
        // Arguments are walked in every branch, under the deferred flag as it now stands.
        for (const Term& arg : call.args) visit(arg, deferred);
    }

    // A function of this module named by `&name/arity` or `&Module.name/arity`.
    std::optional<ModuleRef> captured_function(const Call& capture, bool deferred) const {
        // The argument must be a `/` call whose right side is a non-negative integer literal. Its
        // left side is a variable, an atom, or a remote name through this module's alias.
        const Call* slash = capture.args.front().call_named("/");
        const ast::Int* arity = slash && slash->args.size() == 2 ? slash->args[1].as<ast::Int>() : nullptr;
        if (!arity || arity->value < 0) return std::nullopt;
        const Term& target = slash->args[0];
        std::string name;
        if (const ast::Var* var = target.as<ast::Var>()) {
            name = var->name;
        } else if (const ast::Atom* atom = target.as<ast::Atom>()) {
            name = atom->name;
        } else if (const Call* member = target.as<Call>()) {
            const ast::Dot* dot = std::get_if<ast::Dot>(&member->callee);
            const ast::Alias* alias = dot ? dot->base->as<ast::Alias>() : nullptr;
            if (!alias || decls.resolve_alias(*alias) != decls.module) return std::nullopt;
            name = dot->name;
        }
        auto argc = static_cast<std::size_t>(arity->value);
        // Only a function this module defines at exactly this arity makes a capture reference.
        // Otherwise visit_call walks the `&` as deferred.
        if (!decls.functions.contains(FnKey{name, argc})) return std::nullopt;
        return ModuleRef{ModuleRef::Kind::Function, std::move(name), argc, capture.span, deferred, true};
    }
};

std::vector<ModuleRef> module_refs(const Declarations& decls, const Term& term) {
    std::vector<ModuleRef> refs;
    // The top of a term runs as soon as it is evaluated, so the walk starts with deferred false.
    RefCollector{decls, refs}.visit(term, false);
    return refs;
}

void collect_var_names(const Term& term, std::map<std::string, std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        // Each variable's python_identity maps to its hygienic name, and the first spelling met
        // for an identity is kept.
        std::string hygienic = hygienic_name(var->name, var->mark);
        names.try_emplace(python_identity(hygienic), std::move(hygienic));
    }
    any_child(term, [&](const Term& child) {
        collect_var_names(child, names);
        return false;
    });
}

template <class F>
void for_each_clause_term(const FnDef& fn, F&& f) {
    for (const Clause& clause : fn.clauses) {
        for (const Term& param : clause.params) f(param);
        if (clause.guard) f(*clause.guard);
        f(clause.body);
    }
}

}  // namespace

bool reads_module_definitions(const Declarations& decls, const Term& term) { return !module_refs(decls, term).empty(); }

Status check_constant_names(const Declarations& decls) {
    for (const ModuleConstant& constant : decls.constants) {
        if (defines_any_arity(decls.functions, constant.name)) {
            return decls.error(constant.span, "module attribute @" + constant.name + " collides with a function name");
        }
    }
    return ok();
}

Status check_constant_reads(const Declarations& decls, NamingPlan& naming) {
    const std::vector<ModuleConstant>& constants = decls.constants;
    std::map<std::string, std::size_t> order;
    // Constants are checked in declaration order. Example: `@a` computed from `@b` declared after
    // it has i = 0 and order[b] = 1, so 1 >= 0 reports the read. A constant that reads itself
    // fails the same way.
    for (std::size_t i = 0; i < constants.size(); ++i) order.emplace(constants[i].name, i);
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const ast::Var* bare = constants[i].value.as<ast::Var>();
        // A bare unmarked variable that names a function at any arity is refused.
        if (bare && !bare->mark && defines_any_arity(decls.functions, bare->name)) {
            return decls.error(constants[i].span, "module attribute @" + constants[i].name + " cannot name " +
                                                      bare->name +
                                                      ": module attributes are computed before the module's functions "
                                                      "are defined");
        }
        for (const ModuleRef& ref : module_refs(decls, constants[i].value)) {
            // Reads inside `fn` or a capture body run later and pass. Any immediate call or
            // capture of a module function fails, wherever that function is defined.
            if (ref.deferred) continue;
            if (ref.kind == ModuleRef::Kind::Attribute && order.at(ref.name) >= i) {
                return decls.error(
                    ref.span, "module attribute @" + ref.name + " is read before it is assigned; declare it earlier");
            }
            if (ref.kind == ModuleRef::Kind::Function) {
                return decls.error(ref.span, "module attribute @" + constants[i].name +
                                                 (ref.captured ? " cannot capture " : " cannot call ") + ref.name +
                                                 "/" + std::to_string(ref.argc) +
                                                 ": module attributes are computed before the module's functions "
                                                 "are defined");
            }
        }
    }
    // Without a module constant no function can read one.
    if (decls.attributes.empty()) return ok();
    // In each function that reads constants, a variable whose python_identity matches a read
    // constant's map_ident name gets its own Python name through the naming plan. Reads in
    // deferred bodies count here too.
    for (const FnDef& fn : decls.fns.fns) {
        std::vector<ModuleRef> reads;
        for_each_clause_term(fn, [&](const Term& term) {
            for (ModuleRef& ref : module_refs(decls, term)) {
                if (ref.kind == ModuleRef::Kind::Attribute) reads.push_back(std::move(ref));
            }
        });
        if (reads.empty()) continue;
        std::map<std::string, std::string> vars;  // `python_identity` -> `hygienic_name`
        for_each_clause_term(fn, [&](const Term& term) { collect_var_names(term, vars); });
        for (const ModuleRef& ref : reads) {
            auto var = vars.find(python_identity(map_ident(ref.name)));
            if (var != vars.end()) naming.rename_variable(fn.name, var->second);
        }
    }
    return ok();
}

Status check_decorator_reads(const Declarations& decls) {
    const FnList& fns = decls.fns;
    // fns.by_name gives a function's index in fns.fns, which is its definition order. A decorator
    // may only name functions at a smaller index than its own.
    for (std::size_t i = 0; i < fns.fns.size(); ++i) {
        const FnDef& fn = fns.fns[i];
        for (const Term& decorator : fn.decorators) {
            // A bare unmarked variable used as a decorator is judged by name alone, and
            // module_refs never sees it.
            if (const ast::Var* var = decorator.as<ast::Var>(); var && !var->mark) {
                auto target = fns.by_name.find(var->name);
                // An equal index means the decorator names its own function, which is not yet
                // bound either.
                if (target == fns.by_name.end() || target->second < i) continue;
                return decls.error(fn.span, "@decorate of " + fn.name + " cannot name " + var->name +
                                                ", which is not yet defined when " + fn.name +
                                                " is: a decorator runs as its function is defined; define " +
                                                var->name + " earlier");
            }
            for (const ModuleRef& ref : module_refs(decls, decorator)) {
                if (ref.deferred || ref.kind != ModuleRef::Kind::Function) continue;
                auto target = fns.by_name.find(ref.name);
                if (target == fns.by_name.end() || target->second < i) continue;
                return decls.error(ref.span, "@decorate of " + fn.name +
                                                 (ref.captured ? " cannot capture " : " cannot call ") + ref.name +
                                                 "/" + std::to_string(ref.argc) + ", which is not yet defined when " +
                                                 fn.name + " is: a decorator runs as its function is defined; define " +
                                                 ref.name + " earlier");
            }
        }
    }
    return ok();
}

}  // namespace pel::codegen
