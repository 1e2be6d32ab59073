// Scope analysis: read-only walks over patterns that say which variables
// they mention and bind.
#include "codegen/codegen.h"

namespace pel::codegen {

using ast::Term;

void collect_vars(const Term& pattern, std::set<std::string>& names) {
    if (const ast::Var* var = pattern.as<ast::Var>()) {
        if (!var->name.starts_with("_")) names.insert(var->name);
    } else if (const ast::List* list = pattern.as<ast::List>()) {
        for (const Term& item : list->items) collect_vars(item, names);
    } else if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        for (const Term& item : tuple->items) collect_vars(item, names);
    } else if (const ast::Map* map = pattern.as<ast::Map>()) {
        for (const ast::MapEntry& entry : map->entries) collect_vars(entry.value, names);
    } else if (const ast::Call* call = pattern.as<ast::Call>()) {
        for (const Term& arg : call->args) collect_vars(arg, names);
    }
}

void pattern_binds(const Term& pattern, std::set<std::string>& names) {
    if (const ast::Var* var = pattern.as<ast::Var>()) {
        std::string name = hygienic_name(var->name, var->mark);
        if (name != "_") names.insert(std::move(name));
    } else if (const ast::List* list = pattern.as<ast::List>()) {
        for (const Term& item : list->items) pattern_binds(item, names);
    } else if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        for (const Term& item : tuple->items) pattern_binds(item, names);
    } else if (const ast::Map* map = pattern.as<ast::Map>()) {
        for (const ast::MapEntry& entry : map->entries) pattern_binds(entry.value, names);
    } else if (const ast::Pair* pair = pattern.as<ast::Pair>()) {
        pattern_binds(*pair->value, names);
    } else if (const ast::Call* call = pattern.as<ast::Call>()) {
        if (call->is_named("when") && !call->args.empty()) {
            pattern_binds(call->args.front(), names);
            return;
        }
        if (call->is_named("^")) return;
        for (const Term& arg : call->args) pattern_binds(arg, names);
    }
}

}  // namespace pel::codegen
