/*
 * Reads a source file into what the build needs before expanding it. read_file reads and parses
 * the text, packs the tree under a depth limit and collects its macros, then derives from the tree
 * and macros the modules it names, the modules its macros and type attributes may name, and the
 * body statements that may call macros. The helpers look only at top-level `defmodule`s and their
 * `do` bodies, while for_each_term walks whole subtrees, quotations included. type_decls,
 * type_references and written_struct_fields read the same tree for types and struct fields.
 */
#include "project/module_reading.h"

#include <optional>

#include "diag/big_stack.h"
#include "parser/parser.h"
#include "project/expand_macros.h"

namespace pel::project {
namespace {

using codegen::TypeTable;

// The `do` body of every top-level `defmodule` of a file.
template <class F>
void for_each_module_body(const ast::Term& tree, F visit) {
    // Only items at the top of the file are looked at; a `defmodule` without a `do` keyword
    // argument is passed over.
    for (const ast::Term& item : ast::block_items(tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule) continue;
        if (const ast::Term* body = ast::Term::keyword_arg(defmodule->args, "do")) visit(*body);
    }
}

// Calls `visit` on every term inside `term`, itself included, without recursion.
template <class F>
void for_each_term(const ast::Term& term, F visit) {
    // An explicit stack keeps deep trees off the call stack; siblings come off it last first, so
    // terms are not visited in source order.
    std::vector<const ast::Term*> pending{&term};
    while (!pending.empty()) {
        const ast::Term& next = *pending.back();
        pending.pop_back();
        visit(next);
        // The callback returns false for each child, pushing every one.
        ast::any_child(next, [&](const ast::Term& child) {
            pending.push_back(&child);
            return false;
        });
    }
}

// The module that `Mod` names in `Mod.name(...)`, through the aliases of the module that writes it.
const ast::Alias* called_module(const ast::Call& call) {
    const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee);
    // Only a dotted call on a module alias counts: `Mod.name(...)` gives Mod, while a call on a
    // variable gives nothing.
    return dot && dot->is_call ? dot->base->as<ast::Alias>() : nullptr;
}

std::string full_name(const ast::Alias& alias, const expander::AliasMap& aliases) {
    // An alias already resolved keeps its segments; any other goes through the writer's aliases.
    return ast::join_dotted(alias.resolved ? alias.segments : ast::resolve_alias(aliases, alias.segments));
}

bool names_module(const ast::Call& call) {
    return (call.is_named("use") || call.is_named("import") || call.is_named("require")) && !call.args.empty() &&
           call.args[0].is<ast::Alias>();
}

// The modules that a file names by use, import or require, and those it names by import.
std::pair<std::vector<std::string>, std::vector<std::string>> dependency_names(const ast::Term& tree) {
    std::vector<std::string> deps;
    std::vector<std::string> imports;
    for_each_module_body(tree, [&](const ast::Term& body) {
        for (const ast::Term& stmt : ast::block_items(body)) {
            const ast::Call* call = stmt.as<ast::Call>();
            if (!call || !names_module(*call)) continue;
            // Kept as written, not resolved; only statements directly in a module body are seen,
            // so `import Foo.Bar` there lands in both lists as "Foo.Bar".
            deps.push_back(ast::join_dotted(call->args[0].as<ast::Alias>()->segments));
            if (call->is_named("import")) imports.push_back(deps.back());
        }
    });
    return {std::move(deps), std::move(imports)};
}

// The modules that the bodies of the macros name by use, import or require, or whose functions or
// macros they call, quotations included.
std::vector<std::string> named_in_macros(const expander::MacroTable& macros) {
    // Static, so a macro without a home module can bind a reference to it.
    static const expander::AliasMap no_aliases;
    std::vector<std::string> names;
    for (const auto& [key, def] : macros) {
        const expander::AliasMap& aliases = def.home ? def.home->aliases : no_aliases;
        for_each_term(*def.body, [&](const ast::Term& term) {
            const ast::Call* call = term.as<ast::Call>();
            if (!call) return;
            // Names by use, import or require stay as written, while called modules go through the
            // macro's home aliases.
            if (names_module(*call)) names.push_back(ast::join_dotted(call->args[0].as<ast::Alias>()->segments));
            if (const ast::Alias* module = called_module(*call)) names.push_back(full_name(*module, aliases));
        });
    }
    return names;
}

void read_statement_calls(const ast::Term& tree, ReadFile& file) {
    for_each_module_body(tree, [&](const ast::Term& body) {
        std::optional<expander::AliasMap> aliases;
        for (const ast::Term& stmt : ast::block_items(body)) {
            const ast::Call* call = stmt.as<ast::Call>();
            // Calls with more arguments than a 32-bit arity holds are skipped, so the cast below
            // cannot truncate.
            if (!call || call->args.size() > UINT32_MAX) continue;
            auto arity = static_cast<std::uint32_t>(call->args.size());
            if (const std::string* name = call->name()) {
                if (*name == "use" || *name == "@on_definition") file.uses_or_hooks = true;
                // Attributes and reserved names are not recorded as calls that may be macros.
                if (!name->starts_with('@') && !expander::is_reserved_name(*name)) {
                    file.statement_calls.push_back(StatementCall{"", *name, arity});
                }
            } else if (const ast::Alias* module = called_module(*call)) {
                // Aliases are read from the body on its first `Mod.name(...)` call and reused for
                // the rest of it.
                if (!aliases) aliases = expander::written_aliases(body);
                file.statement_calls.push_back(
                    StatementCall{full_name(*module, *aliases), std::get<ast::Dot>(call->callee).name, arity});
            }
        }
    });
}

}  // namespace

Result<ReadFile> read_file(const std::string& label, const fs::path& path, std::string_view module) {
    PEL_ASSIGN(std::string text, read_utf8_file(path));
    PEL_ASSIGN(ast::Term tree, parser::parse_file_unmeasured(label, text));
    // Packing checks depth before macros are collected, so a tree nested beyond
    // parser::max_parse_depth is refused at the position packing reports.
    ast::CheckedPack packed = ast::pack(tree, parser::max_parse_depth);
    if (packed.too_deep) return Diagnostic(label, packed.too_deep->line, packed.too_deep->col, nested_too_deeply);
    PEL_ASSIGN(expander::MacroTable macros, expander::collect_macros(label, tree, module));
    ReadFile file;
    // Computed from `macros` before they are moved into the file.
    file.owned_macros = expander::owned_macros(macros, tree);
    std::tie(file.deps, file.imports) = dependency_names(tree);
    file.maybe_named = named_in_macros(macros);
    std::vector<std::string> typed = type_references(tree);
    file.maybe_named.insert(file.maybe_named.end(), typed.begin(), typed.end());
    read_statement_calls(tree, file);
    file.macros = std::move(macros);
    file.packed = std::move(packed.packed);
    // Moved last because the steps above still read it.
    file.tree = std::move(tree);
    return file;
}

std::vector<std::string> modules_named(const ast::Term& tree, const expander::MacroTable& macros) {
    // Unlike read_file's maybe_named, type references are left out; repeats are kept.
    std::vector<std::string> names = dependency_names(tree).first;
    std::vector<std::string> in_macros = named_in_macros(macros);
    names.insert(names.end(), in_macros.begin(), in_macros.end());
    return names;
}

std::vector<TypeEntry> type_decls(const ast::Term& tree, const std::string& module) {
    std::vector<TypeEntry> types;
    for (const ast::Term& item : ast::block_items(tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule || defmodule->args.size() < 2) continue;
        const ast::Pair* body = defmodule->args[1].as<ast::Pair>();
        // Unlike for_each_module_body, the body must be the second argument, written as a `do`
        // pair.
        if (!body || body->key != "do") continue;
        // Other modules expand these bodies too, and must read their aliases as this module does.
        std::optional<expander::AliasMap> aliases;
        for (const ast::Term& stmt : ast::block_items(*body->value)) {
            const ast::Call* type = stmt.call_named("@type");
            if (!type || type->args.empty()) continue;
            const ast::Call* decl = type->args[0].call_named("::");
            if (!decl || decl->args.size() != 2) continue;
            const ast::Call* head = decl->args[0].as<ast::Call>();
            // `@type t(a) :: {a, Foo}` in module "M" gives the key {"M", "t"}, parameters ["a"]
            // and the body with Foo resolved; non-variable arguments are dropped from the
            // parameters.
            if (!head || !head->name()) continue;
            std::vector<std::string> params;
            for (const ast::Term& arg : head->args) {
                if (const ast::Var* var = arg.as<ast::Var>()) params.push_back(var->name);
            }
            if (!aliases) aliases = expander::written_aliases(*body->value);
            // A copy, so the tree read keeps its aliases as written.
            ast::Term type_body = decl->args[1];
            expander::resolve_aliases_in(type_body, *aliases);
            types.emplace_back(TypeTable::key_type{module, *head->name()},
                               codegen::TypeDecl{std::move(params), std::move(type_body)});
        }
    }
    return types;
}

std::vector<std::string> type_references(const ast::Term& tree) {
    std::vector<std::string> names;
    for_each_module_body(tree, [&](const ast::Term& body) {
        std::optional<expander::AliasMap> aliases;
        for (const ast::Term& stmt : ast::block_items(body)) {
            const ast::Call* attribute = stmt.as<ast::Call>();
            if (!attribute || !(attribute->is_named("@spec") || attribute->is_named("@type"))) continue;
            for (const ast::Term& arg : attribute->args) {
                for_each_term(arg, [&](const ast::Term& term) {
                    const ast::Call* call = term.as<ast::Call>();
                    // Only `Mod.name(...)` calls name a module: `@spec f() :: Foo.t()` gives Foo,
                    // resolved through the body's aliases.
                    const ast::Alias* module = call ? called_module(*call) : nullptr;
                    if (!module) return;
                    if (!aliases) aliases = expander::written_aliases(body);
                    names.push_back(full_name(*module, *aliases));
                });
            }
        }
    });
    return names;
}

std::optional<std::vector<std::string>> written_struct_fields(const ast::Term& tree) {
    const ast::Term* body = nullptr;
    for (const ast::Term& item : ast::block_items(tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule) continue;
        // A file of several modules does not compile.
        if (body) return std::nullopt;
        body = ast::Term::keyword_arg(defmodule->args, "do");
        if (!body) return std::nullopt;
    }
    if (!body) return std::nullopt;
    const ast::Call* defstruct = nullptr;
    for (const ast::Term& stmt : ast::block_items(*body)) {
        const ast::Call* call = stmt.call_named("defstruct");
        if (!call) continue;
        // Two defstructs give nothing as well.
        if (defstruct) return std::nullopt;
        defstruct = call;
    }
    if (!defstruct) return std::nullopt;
    std::vector<std::string> fields;
    auto read = [&](const ast::Term& item) {
        if (const ast::Atom* atom = item.as<ast::Atom>()) {
            fields.push_back(atom->name);
            return true;
        }
        if (const ast::Pair* pair = item.as<ast::Pair>()) {
            fields.push_back(pair->key);
            return true;
        }
        return false;
    };
    // Each argument is a list of atoms and pairs, or one of those itself: `defstruct [:name, age:
    // 0]` gives ["name", "age"]; any other item gives nothing.
    for (const ast::Term& arg : defstruct->args) {
        const ast::List* list = arg.as<ast::List>();
        if (!list) {
            if (!read(arg)) return std::nullopt;
            continue;
        }
        for (const ast::Term& item : list->items) {
            if (!read(item)) return std::nullopt;
        }
    }
    // A defstruct with no fields counts as none.
    if (fields.empty()) return std::nullopt;
    return fields;
}

}  // namespace pel::project
