// Module aliases where they were written: a macro's quotations and another
// module's `@type` bodies resolve their aliases with those of the module that
// holds them, not with those of the module that uses them.
#include "expander/expander.h"

namespace pel::expander {

AliasMap written_aliases(const ast::Term& module_body) {
    AliasMap aliases;
    for (const ast::Term& statement : ast::block_items(module_body)) {
        const ast::Call* call = statement.call_named("alias");
        const ast::Alias* target = call && !call->args.empty() ? call->args.front().as<ast::Alias>() : nullptr;
        if (!target || target->segments.empty()) continue;
        std::string name = target->segments.back();
        if (const ast::Term* as = ast::Term::keyword_arg(call->args, "as")) {
            const ast::Alias* short_name = as->as<ast::Alias>();
            if (!short_name || short_name->segments.size() != 1) continue;
            name = short_name->segments.front();
        }
        aliases.insert_or_assign(std::move(name), target->segments);
    }
    return aliases;
}

void resolve_aliases_in(ast::Term& term, const AliasMap& aliases) {
    // An explicit stack: the term may nest as deep as the parser allows.
    std::vector<ast::Term*> pending{&term};
    while (!pending.empty()) {
        ast::Term& next = *pending.back();
        pending.pop_back();
        if (ast::Alias* alias = next.as<ast::Alias>()) {
            if (!alias->resolved) alias->segments = ast::resolve_alias(aliases, alias->segments);
            alias->resolved = true;
            continue;
        }
        ast::each_child(next, [&](ast::Term& child) { pending.push_back(&child); });
    }
}

}  // namespace pel::expander
