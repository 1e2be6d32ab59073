// The lint of private functions that nothing else in the module names.
#include <map>
#include <optional>
#include <set>

#include "codegen/check/checks.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// Adds every name the term mentions: a variable, a call of it, or `&name/arity`.
void mentioned_names(const Term& term, std::set<std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        names.insert(var->name);
        return;
    }
    if (const Call* call = term.as<Call>()) {
        if (const std::string* name = call->name()) names.insert(*name);
        if (call->is_named("/") && !call->args.empty()) {
            if (const ast::Atom* atom = call->args.front().as<ast::Atom>()) names.insert(atom->name);
        }
    }
    any_child(term, [&](const Term& child) {
        mentioned_names(child, names);
        return false;
    });
}

// The names that each function's clauses and decorators mention, counted once per function, and
// those that the module constants and struct defaults mention: one walk of the module for all its
// private functions.
struct Mentions {
    std::map<std::string, std::size_t> functions;  // name -> how many functions mention it
    std::vector<bool> mentions_itself;             // per function, in order
    std::set<std::string> module_level;
};

Mentions module_mentions(const Declarations& decls) {
    Mentions mentions;
    for (const FnDef& fn : decls.fns.fns) {
        std::set<std::string> names;
        for (const Clause& clause : fn.clauses) {
            for (const Term& param : clause.params) mentioned_names(param, names);
            if (clause.guard) mentioned_names(*clause.guard, names);
            mentioned_names(clause.body, names);
        }
        for (const Term& decorator : fn.decorators) mentioned_names(decorator, names);
        for (const std::string& name : names) ++mentions.functions[name];
        mentions.mentions_itself.push_back(names.contains(fn.name));
    }
    for (const ModuleConstant& constant : decls.constants) mentioned_names(constant.value, mentions.module_level);
    // A struct default may call it too (it runs when an instance is made).
    if (decls.struct_fields) {
        for (const StructField& field : *decls.struct_fields)
            mentioned_names(field.default_value, mentions.module_level);
    }
    return mentions;
}

}  // namespace

void lint_unreferenced_defps(const Declarations& decls, std::vector<Diagnostic>& warnings) {
    const FnList& fns = decls.fns;
    std::optional<Mentions> mentions;
    for (std::size_t i = 0; i < fns.fns.size(); ++i) {
        const FnDef& fn = fns.fns[i];
        if (!fn.is_private || fn.allow.contains("unused_function")) continue;
        if (!mentions) mentions = module_mentions(decls);
        // The function's own clauses and decorators never count.
        auto found = mentions->functions.find(fn.name);
        std::size_t by_others = found == mentions->functions.end() ? 0 : found->second;
        if (mentions->mentions_itself[i]) --by_others;
        if (by_others > 0 || mentions->module_level.contains(fn.name)) continue;
        warnings.push_back(decls.error(fn.span, "defp " + fn.name +
                                                    " is never referenced in this module; remove it or acknowledge "
                                                    "with @allow :unused_function (LDR-0022-R005)"));
    }
}

}  // namespace pel::codegen
