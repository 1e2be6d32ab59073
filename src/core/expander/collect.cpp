// Gathering the `defmacro` definitions of one parsed file.
#include "expander/expander.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

Diagnostic error_at(std::string_view file, Span at, std::string message) {
    return Diagnostic(std::string(file), at.line, at.col, std::move(message));
}

// The file's statements, with each `defmodule` that has a body replaced by that body's
// statements; only this one level is opened.
std::vector<const Term*> items_of(const Term& tree) {
    std::vector<const Term*> items;
    for (const Term& statement : ast::block_items(tree)) {
        const Call* module = statement.call_named("defmodule");
        const Term* body = module ? Term::keyword_arg(module->args, "do") : nullptr;
        if (!body) {
            items.push_back(&statement);
            continue;
        }
        for (const Term& inner : ast::block_items(*body)) items.push_back(&inner);
    }
    return items;
}

Status add_macro(std::string_view file, const Call& def, MacroTable& table) {
    if (def.args.empty()) return error_at(file, def.span, "defmacro requires a name and parameters");
    const Call* head = def.args[0].as<Call>();
    if (!head) return error_at(file, def.span, "defmacro head must be a call, found " + ast::debug(def.args[0]));
    const std::string* name = head->name();
    if (!name) return error_at(file, head->span, "defmacro head must be a plain call like `name(a, b)`");
    std::vector<std::string> params;
    params.reserve(head->args.size());
    for (const Term& arg : head->args) {
        const ast::Var* var = arg.as<ast::Var>();
        if (!var)
            return error_at(file, head->span, "defmacro parameters must be plain names, found " + ast::debug(arg));
        params.push_back(var->name);
    }
    const Term* body = Term::keyword_arg(def.args, "do");
    if (!body) return error_at(file, def.span, "defmacro requires a do block");
    auto arity = static_cast<std::uint32_t>(params.size());
    if (table.contains(MacroKeyView{*name, arity})) {
        return error_at(file, def.span, "duplicate defmacro " + *name + "/" + std::to_string(arity) + " in module");
    }
    table.emplace(MacroKey{*name, arity}, MacroDef{std::move(params), std::make_shared<const Term>(*body), def.span});
    return ok();
}

}  // namespace

const MacroDef* find_macro(const MacroTable& macros, std::string_view name, std::size_t arity) {
    if (arity > UINT32_MAX) return nullptr;
    auto it = macros.find(MacroKeyView{name, static_cast<std::uint32_t>(arity)});
    return it == macros.end() ? nullptr : &it->second;
}

Result<MacroTable> collect_macros(std::string_view file, const Term& tree) {
    MacroTable table;
    for (const Term* item : items_of(tree)) {
        const Call* def = item->call_named("defmacro");
        if (def) PEL_TRY(add_macro(file, *def, table));
    }
    return table;
}

}  // namespace pel::expander
