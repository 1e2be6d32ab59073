// Gathering the `defmacro` definitions of one parsed file.
#include "expander/expander.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

Diagnostic error_at(std::string_view file, Span at, std::string message) {
    return Diagnostic(std::string(file), at.line, at.col, std::move(message));
}

// A statement of the file, with the body of the module that holds it (null at the top level).
struct Item {
    const Term* statement;
    const Term* module_body;
};

// The file's statements, with each `defmodule` that has a body replaced by that body's
// statements; only this one level is opened.
std::vector<Item> items_of(const Term& tree) {
    std::vector<Item> items;
    for (const Term& statement : ast::block_items(tree)) {
        const Call* module = statement.call_named("defmodule");
        const Term* body = module ? Term::keyword_arg(module->args, "do") : nullptr;
        if (!body) {
            items.push_back({&statement, nullptr});
            continue;
        }
        for (const Term& inner : ast::block_items(*body)) items.push_back({&inner, body});
    }
    return items;
}

Status add_macro(std::string_view file, const Call& def, std::shared_ptr<const AliasMap> aliases, MacroTable& table) {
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
    if (std::optional<std::string> misplaced = ast::misplaced_section(def, "defmacro", ast::kDoSection)) {
        return error_at(file, def.span, std::move(*misplaced));
    }
    auto arity = static_cast<std::uint32_t>(params.size());
    if (table.contains(MacroKeyView{*name, arity})) {
        return error_at(file, def.span, "duplicate defmacro " + *name + "/" + std::to_string(arity) + " in module");
    }
    table.emplace(MacroKey{*name, arity},
                  MacroDef{std::move(params), std::make_shared<const Term>(*body), def.span, std::move(aliases)});
    return ok();
}

// The name of a `def`, `defp`, "async def" or "async defp" item, guard or not.
const std::string* function_name(const Term& item) {
    const Call* def = item.as<Call>();
    const std::string* form = def ? def->name() : nullptr;
    if (!form || !(*form == "def" || *form == "defp" || *form == "async def" || *form == "async defp")) return nullptr;
    if (def->args.empty()) return nullptr;
    const Call* head = def->args.front().as<Call>();
    if (const Call* guarded = head && head->is_named("when") && !head->args.empty() ? head : nullptr) {
        head = guarded->args.front().as<Call>();
    }
    return head ? head->name() : nullptr;
}

}  // namespace

std::set<MacroKey, MacroKeyLess> owned_macros(const MacroTable& macros, const Term& tree) {
    std::set<std::string_view> functions;
    for (const Item& item : items_of(tree)) {
        if (const std::string* name = function_name(*item.statement)) functions.insert(*name);
    }
    std::set<MacroKey, MacroKeyLess> owned;
    for (const auto& [key, def] : macros) {
        if (!functions.contains(key.name)) owned.insert(key);
    }
    return owned;
}

const MacroDef* find_macro(const MacroTable& macros, std::string_view name, std::size_t arity) {
    if (arity > UINT32_MAX) return nullptr;
    auto it = macros.find(MacroKeyView{name, static_cast<std::uint32_t>(arity)});
    return it == macros.end() ? nullptr : &it->second;
}

Result<MacroTable> collect_macros(std::string_view file, const Term& tree) {
    MacroTable table;
    // The macros of one module share its aliases, read once; a module's items come one after another.
    const Term* aliased_body = nullptr;
    std::shared_ptr<const AliasMap> aliases;
    for (const Item& item : items_of(tree)) {
        const Call* def = item.statement->call_named("defmacro");
        if (!def) continue;
        if (item.module_body != aliased_body) {
            aliased_body = item.module_body;
            aliases = aliased_body ? std::make_shared<const AliasMap>(written_aliases(*aliased_body)) : nullptr;
        }
        PEL_TRY(add_macro(file, *def, aliases, table));
    }
    return table;
}

}  // namespace pel::expander
