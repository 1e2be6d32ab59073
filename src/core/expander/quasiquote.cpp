// `quote` in macro bodies: the quoted tree as a value, with `unquote` and
// `unquote_splicing` holes filled and every variable it creates marked with the
// running invocation's id (hygiene); `var!` opts a variable out.
#include <algorithm>

#include "diag/big_stack.h"
#include "expander/code_splices.h"
#include "expander/interpreter.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

// Error paths stay out of line: quotation recurses, and deep nesting costs its frames.
[[gnu::noinline, gnu::cold]] Diagnostic fail(const Expander& ex, Span at, const char* message) {
    return ex.error(at, message);
}

[[gnu::noinline, gnu::cold]] Diagnostic not_a_list(Expander& ex, const Value& value, Span at) {
    Result<std::string> shown = debug_text(ex, value, at);
    if (!shown.ok()) return std::move(shown).error();
    return ex.error(at, "unquote_splicing expects a list, got " + *shown);
}

// The module name that a call of `name` takes as its argument `arg` at `index`, if it is one: the
// target of `alias`, `import`, `require`, `use` and `defmodule`, and the `as:` name of `alias`. The
// code generator reads these as they stand, not through the module's aliases, so quotation leaves
// them as written too.
bool is_module_name_arg(const std::string* name, std::size_t index, const Term& arg) {
    if (!name) return false;
    if (index == 0 && arg.is<ast::Alias>()) {
        return *name == "alias" || *name == "import" || *name == "require" || *name == "use" || *name == "defmodule";
    }
    const ast::Pair* pair = arg.as<ast::Pair>();
    return *name == "alias" && pair && pair->key == "as" && pair->value->is<ast::Alias>();
}

// The quotation of a sequence, where `unquote_splicing` inserts the elements of a list. For the
// arguments of a call of `call_name`, the module names that it takes are kept as written.
Result<std::vector<Value>> quasi_seq(Expander& ex, std::span<const Term> items, Env& env, std::uint64_t id, Span at,
                                     const std::string* call_name = nullptr) {
    std::vector<Value> out;
    out.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Term& item = items[index];
        if (is_module_name_arg(call_name, index, item)) {
            PEL_ASSIGN(Value name, copy_term(ex, item, at));
            out.push_back(std::move(name));
            continue;
        }
        const Call* splice = item.call_named("unquote_splicing");
        if (!splice) {
            PEL_ASSIGN(Value quoted, quasiquote(ex, item, env, id, at));
            out.push_back(std::move(quoted));
            continue;
        }
        if (splice->args.empty()) return fail(ex, splice->span, "unquote_splicing requires an argument");
        PEL_ASSIGN(Value value, eval(ex, splice->args[0], env, id));
        const ListV* list = value->as<ListV>();
        if (!list) return not_a_list(ex, value, splice->span);
        out.insert(out.end(), list->items().begin(), list->items().end());
    }
    return out;
}

// A `$python` or text sigil call whose body's splices change when quoted, as `quote_splices` gives it.
[[gnu::noinline]] Result<std::optional<Value>> quasi_splices(Expander& ex, const Call& call, const std::string& name,
                                                             Env& env, std::uint64_t id, Span at) {
    std::optional<std::string> body = Term::as_plain_str(call.args.front());
    if (!body) return std::optional<Value>();
    PEL_ASSIGN(std::optional<std::string> quoted, quote_splices(ex, *body, name == "$python", env, id, at));
    if (!quoted) return std::optional<Value>();
    PEL_ASSIGN(Value text, build_str(ex, std::move(*quoted), at));
    PEL_ASSIGN(Value rebuilt, build(ex, CallV{ast::Name{name, env.origin()}, {std::move(text)}, call.span}, at));
    return std::optional<Value>(std::move(rebuilt));
}

// `term` is the call itself.
[[gnu::noinline]] Result<Value> quasi_named_call(Expander& ex, const Term& term, const std::string& name, Env& env,
                                                 std::uint64_t id, Span at) {
    const Call& call = *term.as<Call>();
    // A nested quotation is kept as written, its holes included.
    if (name == "quote") return copy_term(ex, term, at);
    if (name == "unquote") {
        if (call.args.empty()) return fail(ex, call.span, "unquote requires an argument");
        return eval(ex, call.args[0], env, id);
    }
    if (name == "var!") {
        const ast::Var* var = call.args.empty() ? nullptr : call.args[0].as<ast::Var>();
        if (!var) return fail(ex, call.span, "var! expects a variable name");
        return build(ex, ast::Var{var->name, std::nullopt}, at);
    }
    if (has_splices(name) && call.args.size() == 1) {
        PEL_ASSIGN(std::optional<Value> quoted, quasi_splices(ex, call, name, env, id, at));
        if (quoted) return std::move(*quoted);
    }
    PEL_ASSIGN(std::vector<Value> args, quasi_seq(ex, call.args, env, id, at, &name));
    return build(ex, CallV{ast::Name{name, env.origin()}, std::move(args), call.span}, at);
}

// An alias that the macro's own module declares means what it means there, wherever the result
// lands. Any other is left to the module that receives it: the quotation may declare it there.
Result<Value> quasi_alias(Expander& ex, const ast::Alias& alias, const Env& env, Span at) {
    const AliasMap* aliases = env.aliases();
    bool declared = !alias.resolved && aliases && !alias.segments.empty() && aliases->contains(alias.segments.front());
    if (!declared) return build(ex, alias, at);
    return build(ex, ast::Alias{ast::resolve_alias(*aliases, alias.segments), true}, at);
}

Result<Value> quasi_call(Expander& ex, const Term& term, Env& env, std::uint64_t id, Span at) {
    const Call& call = *term.as<Call>();
    if (const std::string* name = call.name()) return quasi_named_call(ex, term, *name, env, id, at);
    CalleeV callee;
    if (const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee)) {
        PEL_ASSIGN(Value base, quasiquote(ex, *dot->base, env, id, at));
        callee = DotV{std::move(base), dot->name, dot->is_call, env.origin()};
    } else {
        PEL_ASSIGN(Value fn, quasiquote(ex, *std::get<ast::Apply>(call.callee).fn, env, id, at));
        callee = ApplyV{std::move(fn), env.origin()};
    }
    PEL_ASSIGN(std::vector<Value> args, quasi_seq(ex, call.args, env, id, at));
    return build(ex, CallV{std::move(callee), std::move(args), call.span}, at);
}

[[gnu::noinline]] Result<Value> quasi_str(Expander& ex, const ast::Str& str, Env& env, std::uint64_t id, Span at) {
    StrV out;
    out.parts.reserve(str.parts.size());
    for (const ast::StrPart& part : str.parts) {
        if (const ast::Text* text = std::get_if<ast::Text>(&part)) {
            out.parts.emplace_back(text->text);
            continue;
        }
        PEL_ASSIGN(Value quoted, quasiquote(ex, *std::get<ast::Interp>(part).expr, env, id, at));
        out.parts.emplace_back(std::move(quoted));
    }
    return build(ex, std::move(out), at);
}

[[gnu::noinline]] Result<Value> quasi_map(Expander& ex, const ast::Map& map, Env& env, std::uint64_t id, Span at) {
    MapV out;
    out.entries.reserve(map.entries.size());
    for (const ast::MapEntry& entry : map.entries) {
        PEL_ASSIGN(Value key, quasiquote(ex, entry.key, env, id, at));
        PEL_ASSIGN(Value value, quasiquote(ex, entry.value, env, id, at));
        out.entries.emplace_back(std::move(key), std::move(value));
    }
    return build(ex, std::move(out), at);
}

bool is_clause(const Value& value) {
    const CallV* call = value->as<CallV>();
    const std::string* name = call ? call->name() : nullptr;
    return name && *name == "->";
}

// The clauses that a value gives: a `__clauses__` call as it is, or `->` clauses alone or in a list.
Result<std::optional<Value>> as_clauses(Expander& ex, const Value& value, Span block, std::uint32_t origin, Span at) {
    const CallV* call = value->as<CallV>();
    const std::string* name = call ? call->name() : nullptr;
    if (name && *name == "__clauses__") return std::optional<Value>(value);
    std::vector<Value> clauses;
    if (is_clause(value)) {
        clauses.push_back(value);
    } else if (const ListV* list = value->as<ListV>()) {
        std::span<const Value> items = list->items();
        if (items.empty() || !std::all_of(items.begin(), items.end(), is_clause)) return std::optional<Value>();
        clauses.assign(items.begin(), items.end());
    } else {
        return std::optional<Value>();
    }
    PEL_ASSIGN(Value built, build(ex, CallV{ast::Name{"__clauses__", origin}, std::move(clauses), block}, at));
    return std::optional<Value>(std::move(built));
}

// A do-block section is a block of statements or a list of clauses. One that holds only
// `unquote(...)` is what the value gives: the clauses, when it gives clauses, so that
// `case unquote(v) do unquote(clauses) end` takes the caller's clauses; else a block of the value.
[[gnu::noinline]] Result<Value> quasi_pair(Expander& ex, const ast::Pair& pair, Env& env, std::uint64_t id, Span at) {
    const Call* block = pair.value->call_named("__block__");
    const Call* hole = block && block->args.size() == 1 ? block->args[0].call_named("unquote") : nullptr;
    if (!hole || hole->args.empty()) {
        PEL_ASSIGN(Value value, quasiquote(ex, *pair.value, env, id, at));
        return build(ex, PairV{pair.key, std::move(value)}, at);
    }
    PEL_ASSIGN(Value value, eval(ex, hole->args[0], env, id));
    PEL_ASSIGN(std::optional<Value> clauses, as_clauses(ex, value, block->span, env.origin(), at));
    if (clauses) return build(ex, PairV{pair.key, std::move(*clauses)}, at);
    PEL_ASSIGN(Value statements,
               build(ex, CallV{ast::Name{"__block__", env.origin()}, {std::move(value)}, block->span}, at));
    return build(ex, PairV{pair.key, std::move(statements)}, at);
}

}  // namespace

Result<Value> quasiquote(Expander& ex, const Term& term, Env& env, std::uint64_t id, Span at) {
    if (stack_nearly_exhausted()) return nesting_limit_error(ex, term);
    if (const ast::Var* var = term.as<ast::Var>())
        return build(ex, ast::Var{var->name, var->mark ? var->mark : id}, at);
    if (const ast::Str* str = term.as<ast::Str>()) return quasi_str(ex, *str, env, id, at);
    if (const ast::List* list = term.as<ast::List>()) {
        PEL_ASSIGN(std::vector<Value> items, quasi_seq(ex, list->items, env, id, at));
        return build_list(ex, std::move(items), at);
    }
    if (const ast::Tuple* tuple = term.as<ast::Tuple>()) {
        PEL_ASSIGN(std::vector<Value> items, quasi_seq(ex, tuple->items, env, id, at));
        return build(ex, TupleV{std::move(items)}, at);
    }
    if (const ast::Map* map = term.as<ast::Map>()) return quasi_map(ex, *map, env, id, at);
    if (const ast::Alias* alias = term.as<ast::Alias>()) return quasi_alias(ex, *alias, env, at);
    if (const ast::Pair* pair = term.as<ast::Pair>()) return quasi_pair(ex, *pair, env, id, at);
    if (term.is<Call>()) return quasi_call(ex, term, env, id, at);
    return copy_term(ex, term, at);
}

}  // namespace pel::expander
