// Scope analysis: read-only walks that say which variables a term mentions.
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

}  // namespace pel::codegen
