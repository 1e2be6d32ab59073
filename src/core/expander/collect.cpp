// Gathering the `defmacro` definitions of one parsed file.
#include <algorithm>

#include "expander/expander.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

// Builds a diagnostic from the file name and the span's line and column.
Diagnostic error_at(std::string_view file, Span at, std::string message) {
    return Diagnostic(std::string(file), at.line, at.col, std::move(message));
}

// A statement of the file, with the body of the module that holds it (null at the top level).
struct Item {
    // Points into the parsed tree, which must outlive the Item.
    const Term* statement;
    // Used by collect_macros as a key: one MacroHome is shared by each module body.
    const Term* module_body;
};

// The file's statements, with each `defmodule` that has a body replaced by that body's
// statements; only this one level is opened.
std::vector<Item> items_of(const Term& tree) {
    // Deeper defmodules are not opened, and a defmodule with no `do` stays a statement of its own.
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

// Checks run in this order: a head that is a plainly named call, plain-name parameters, a do
// block, sections in their place, then no duplicate.
Status add_macro(std::string_view file, const Call& def, std::shared_ptr<const MacroHome> home, MacroTable& table) {
    if (def.args.empty()) return error_at(file, def.span, "defmacro requires a name and parameters");
    const Call* head = def.args[0].as<Call>();
    if (!head) return error_at(file, def.span, "defmacro head must be a call, found " + ast::debug(def.args[0]));
    const std::string* name = head->name();
    if (!name) return error_at(file, head->span, "defmacro head must be a plain call like `name(a, b)`");
    std::vector<std::string> params;
    params.reserve(head->args.size());
    for (const Term& arg : head->args) {
        const ast::Var* var = arg.as<ast::Var>();
        // A pattern or default as a parameter is refused; only a variable passes.
        if (!var)
            return error_at(file, head->span, "defmacro parameters must be plain names, found " + ast::debug(arg));
        params.push_back(var->name);
    }
    const Term* body = Term::keyword_arg(def.args, "do");
    if (!body) return error_at(file, def.span, "defmacro requires a do block");
    if (std::optional<ast::MisplacedSection> misplaced = ast::misplaced_section(def, "defmacro", ast::kDoSection)) {
        return error_at(file, misplaced->span, std::move(misplaced->message));
    }
    auto arity = static_cast<std::uint32_t>(params.size());
    // Keyed by name and arity, so the same name with another arity is a different macro.
    if (table.contains(MacroKeyView{*name, arity})) {
        return error_at(file, def.span, "duplicate defmacro " + *name + "/" + std::to_string(arity) + " in module");
    }
    // The body is copied into a shared pointer, so the table does not depend on the tree's
    // lifetime.
    table.emplace(MacroKey{*name, arity},
                  MacroDef{std::move(params), std::make_shared<const Term>(*body), def.span, std::move(home)});
    return ok();
}

// The head call of a definition form, guard or not.
const Call* definition_head(const Term& item) {
    const Call* def = item.as<Call>();
    const std::string* form = def ? def->name() : nullptr;
    if (!form || !(*form == "def" || *form == "defp" || *form == "async def" || *form == "async defp")) return nullptr;
    if (def->args.empty()) return nullptr;
    const Call* head = def->args.front().as<Call>();
    // A guarded head such as `f(x) when x > 0` is unwrapped to the call before `when`.
    if (head && head->is_named("when") && !head->args.empty()) head = head->args.front().as<Call>();
    return head;
}

// The dotted text of `os.path`: a variable, or a chain of member reads on one.
std::optional<std::string> dotted_text(const Term& term) {
    // Walks from the outermost member read down to the variable, then reverses: `os.path.join`
    // gives "os.path.join". A member call, or a read with arguments, gives nothing.
    std::vector<const std::string*> members;
    const Term* at = &term;
    while (const Call* call = at->as<Call>()) {
        const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee);
        if (!dot || dot->is_call || !call->args.empty()) return std::nullopt;
        members.push_back(&dot->name);
        at = dot->base.get();
    }
    const ast::Var* root = at->as<ast::Var>();
    if (!root) return std::nullopt;
    std::string text = root->name;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        text += '.';
        text += **it;
    }
    return text;
}

// What the module body declares for the code that its macros quote.
MacroHome home_of(std::string_view file, const Term& tree, const Term* body, std::optional<std::string_view> module) {
    MacroHome home;
    home.file = std::string(file);
    if (module) home.module = std::string(*module);
    if (!body) return home;
    // Without a module given, the defmodule is found by comparing the identity of its do body with
    // this body, and its alias segments give the module's name.
    if (!module) {
        for (const Term& statement : ast::block_items(tree)) {
            const Call* defmodule = statement.call_named("defmodule");
            if (!defmodule || Term::keyword_arg(defmodule->args, "do") != body) continue;
            const ast::Alias* name = defmodule->args.empty() ? nullptr : defmodule->args.front().as<ast::Alias>();
            if (name) home.module = ast::join_dotted(name->segments);
        }
    }
    home.aliases = written_aliases(*body);
    for (const Term& statement : ast::block_items(*body)) {
        const Call* pyimport = statement.call_named("pyimport");
        std::optional<std::string> path =
            pyimport && !pyimport->args.empty() ? dotted_text(pyimport->args.front()) : std::nullopt;
        if (!path) continue;
        const Term* as = Term::keyword_arg(pyimport->args, "as");
        if (!as) {
            // Without `as`, the first segment is bound to the whole path: `pyimport os.path` binds
            // "os". emplace keeps the first binding of a name.
            home.py_imports.emplace(path->substr(0, path->find('.')), *path);
            continue;
        }
        // An `as` that is not a variable binds nothing.
        if (const ast::Var* bound = as->as<ast::Var>()) {
            home.py_imports.emplace(bound->name, *path);
            home.py_aliases.insert(bound->name);
        }
    }
    return home;
}

}  // namespace

// Compares names only: a macro whose name is also the name of a function defined in the file, at
// any arity, is left out.
MacroKeys owned_macros(const MacroTable& macros, const Term& tree) {
    std::set<std::string_view> functions;
    for (const Item& item : items_of(tree)) {
        const Call* head = definition_head(*item.statement);
        if (const std::string* name = head ? head->name() : nullptr) functions.insert(*name);
    }
    MacroKeys owned;
    for (const auto& [key, def] : macros) {
        if (!functions.contains(key.name)) owned.insert(key);
    }
    return owned;
}

std::optional<DefinedFunction> defined_function(const Term& statement) {
    const Call* head = definition_head(statement);
    const std::string* name = head ? head->name() : nullptr;
    // Keeping the count below UINT32_MAX also stops the arity loop in written_functions from
    // wrapping.
    if (!name || head->args.size() >= UINT32_MAX) return std::nullopt;
    auto most = static_cast<std::uint32_t>(head->args.size());
    auto is_required = [](const Term& arg) { return !arg.call_named("\\\\"); };
    auto least = static_cast<std::uint32_t>(std::count_if(head->args.begin(), head->args.end(), is_required));
    return DefinedFunction{name, least, most};
}

MacroKeys written_functions(const Term& module_body) {
    MacroKeys functions;
    for (const Term& statement : ast::block_items(module_body)) {
        std::optional<DefinedFunction> defined = defined_function(statement);
        if (!defined) continue;
        // Each arity from least to most is recorded, so the example above gives both f/1 and f/2.
        for (std::uint32_t arity = defined->least; arity <= defined->most; ++arity) {
            functions.insert(MacroKey{*defined->name, arity});
        }
    }
    return functions;
}

const MacroDef* find_macro(const MacroTable& macros, std::string_view name, std::size_t arity) {
    // An arity beyond 32 bits cannot be a key, so the lookup is skipped.
    if (arity > UINT32_MAX) return nullptr;
    auto it = macros.find(MacroKeyView{name, static_cast<std::uint32_t>(arity)});
    return it == macros.end() ? nullptr : &it->second;
}

Result<MacroTable> collect_macros(std::string_view file, const Term& tree, std::optional<std::string_view> module) {
    MacroTable table;
    // The macros of one module share its home, read once; those outside modules share one too.
    std::map<const Term*, std::shared_ptr<const MacroHome>> homes;
    for (const Item& item : items_of(tree)) {
        const Call* def = item.statement->call_named("defmacro");
        if (!def) continue;
        std::shared_ptr<const MacroHome>& home = homes[item.module_body];
        // A home is built only when the first macro of that body appears, so bodies without macros
        // are never read.
        if (!home) home = std::make_shared<const MacroHome>(home_of(file, tree, item.module_body, module));
        PEL_TRY(add_macro(file, *def, home, table));
    }
    return table;
}

}  // namespace pel::expander
