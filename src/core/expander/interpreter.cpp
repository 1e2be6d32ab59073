// Evaluation of macro bodies.
//
// Calls in tail position (the last statement of a block, the chosen branch of
// `if`, `case` and `cond`, the right side of `and` and `or`, and the body of a
// macro-to-macro call) continue in the same `eval` frame, so a macro that calls
// itself runs until the step limit instead of exhausting the stack. Other
// nesting fails with an error when the stack runs low.
#include "expander/interpreter.h"

#include <optional>
#include <variant>

#include "diag/big_stack.h"
#include "diag/scoped.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

// A term to evaluate in place of the call, possibly with the fresh environment
// and id of a macro-to-macro call.
struct Tail {
    const Term* term;
    std::optional<Env> env;
    std::uint64_t id;
};
using Outcome = std::variant<Value, Tail>;

Result<Outcome> as_outcome(Result<Value> value) {
    if (!value.ok()) return std::move(value).error();
    return Outcome{std::move(*value)};
}

Span span_of(const Term& term) {
    const Call* call = term.as<Call>();
    return call ? call->span : Span{};
}

// Nested evaluation recurses through `eval`, `eval_call` and one built-in, so those stay
// out of line and small: their frames are what each level of nesting costs.
[[gnu::noinline, gnu::cold]] Result<Value> in_macro_file(const Expander& ex, Diagnostic&& error, const Env& env);

[[gnu::noinline, gnu::cold]] Result<Value> step_limit_error(const Expander& ex, const Term& term, const Env& env) {
    return in_macro_file(
        ex, ex.error(span_of(term), "macro evaluation exceeded the step limit of " + std::to_string(max_eval_steps)),
        env);
}

[[gnu::noinline]] Result<Value> eval_str(Expander& ex, const ast::Str& str, Env& env, std::uint64_t id) {
    std::string text;
    for (const ast::StrPart& part : str.parts) {
        if (const ast::Text* t = std::get_if<ast::Text>(&part)) {
            text += t->text;
            continue;
        }
        PEL_ASSIGN(Value v, eval(ex, *std::get<ast::Interp>(part).expr, env, id));
        PEL_ASSIGN(std::string shown, term_to_display(ex, v, Span{}));
        PEL_TRY(check_size(ex, text.size() + shown.size(), Span{}));
        text += shown;
    }
    return build_str(ex, std::move(text), Span{});
}

Node::Kind literal_kind(const Term& term) {
    return std::visit(
        [](const auto& t) -> Node::Kind {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_constructible_v<Node::Kind, const T&>) {
                return t;
            } else {
                return ast::Nil{};
            }
        },
        term.node);
}

// An error that arose in the body of a macro of another file (as `env`'s macro is), which the
// innermost body it leaves labels with that file: its position is there.
[[gnu::noinline, gnu::cold]] Result<Value> in_macro_file(const Expander& ex, Diagnostic&& error, const Env& env) {
    const MacroHome* home = env.home();
    if (error.file == ex.file && ex.elsewhere(home)) error.file = home->file;
    return std::move(error);
}

// Everything but a call.
[[gnu::noinline]] Result<Value> eval_data(Expander& ex, const Term& term, Env& env, std::uint64_t id) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (const Value* v = env.lookup(var->name)) return *v;
        return in_macro_file(ex, ex.error(Span{}, "undefined variable '" + var->name + "' in macro body"), env);
    }
    if (const ast::Str* str = term.as<ast::Str>()) return eval_str(ex, *str, env, id);
    if (const ast::List* list = term.as<ast::List>()) {
        PEL_ASSIGN(std::vector<Value> items, eval_all(ex, list->items, env, id));
        return build_list(ex, std::move(items), Span{});
    }
    if (const ast::Tuple* tuple = term.as<ast::Tuple>()) {
        PEL_ASSIGN(std::vector<Value> items, eval_all(ex, tuple->items, env, id));
        return build(ex, TupleV{std::move(items)}, Span{});
    }
    if (const ast::Map* map = term.as<ast::Map>()) {
        MapV out;
        out.entries.reserve(map->entries.size());
        for (const ast::MapEntry& entry : map->entries) {
            PEL_ASSIGN(Value key, eval(ex, entry.key, env, id));
            PEL_ASSIGN(Value value, eval(ex, entry.value, env, id));
            out.entries.emplace_back(std::move(key), std::move(value));
        }
        return build(ex, std::move(out), Span{});
    }
    if (const ast::Pair* pair = term.as<ast::Pair>()) {
        PEL_ASSIGN(Value value, eval(ex, *pair->value, env, id));
        return build(ex, PairV{pair->key, std::move(value)}, Span{});
    }
    // Int, Float, Bool, Nil, Atom, Alias and PyRef stand for themselves.
    return build(ex, literal_kind(term), Span{});
}

// A clause of `case` or `cond` that can be tried: a call whose first argument is a
// non-empty `List` and which has a body. Others are skipped.
struct Clause {
    const Term* head;
    const Term* body;
};

std::optional<Clause> clause_of(const Term& term) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() < 2) return std::nullopt;
    const ast::List* params = call->args[0].as<ast::List>();
    if (!params || params->items.empty()) return std::nullopt;
    return Clause{&params->items[0], &call->args[1]};
}

// An error at the call when its do-block sections do not fit `form`, which takes those of `taken`.
Status check_sections(Expander& ex, const Call& call, std::string_view form, unsigned taken) {
    std::optional<ast::MisplacedSection> misplaced = ast::misplaced_section(call, form, taken);
    if (misplaced) return ex.error(misplaced->span, std::move(misplaced->message));
    return ok();
}

// The clauses of a `case` or `cond` call, or its error message.
Result<const Call*> clause_list(Expander& ex, const Call& call, std::string_view form) {
    const Term* section = Term::keyword_arg(call.args, "do");
    if (!section) return ex.error(call.span, std::string(form) + " requires a do block");
    PEL_TRY(check_sections(ex, call, form, ast::kDoSection));
    const Call* clauses = section->as<Call>();
    if (!clauses) return ex.error(call.span, std::string(form) + " requires -> clauses");
    return clauses;
}

[[gnu::noinline]] Result<Outcome> eval_case(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    PEL_ASSIGN(Value subject, eval(ex, call.args[0], env, id));
    PEL_ASSIGN(const Call* clauses, clause_list(ex, call, "case"));
    for (const Term& arg : clauses->args) {
        std::optional<Clause> clause = clause_of(arg);
        if (!clause) continue;
        auto [pattern, guard] = split_guard(*clause->head);
        Env::Checkpoint trial(env);
        if (!match_pattern(*pattern, subject, env)) continue;
        if (guard) {
            PEL_ASSIGN(Value accepted, eval(ex, *guard, env, id));
            if (!truthy(accepted)) continue;
        }
        // The clause's bindings stay visible after the `case`.
        trial.commit();
        return Outcome{Tail{clause->body, std::nullopt, id}};
    }
    return ex.error(call.span, "no case clause matched in macro body");
}

[[gnu::noinline]] Result<Outcome> eval_cond(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    PEL_ASSIGN(const Call* clauses, clause_list(ex, call, "cond"));
    for (const Term& arg : clauses->args) {
        std::optional<Clause> clause = clause_of(arg);
        if (!clause) continue;
        PEL_ASSIGN(Value condition, eval(ex, *clause->head, env, id));
        if (truthy(condition)) return Outcome{Tail{clause->body, std::nullopt, id}};
    }
    return ex.error(call.span, "no cond clause was truthy in macro body");
}

[[gnu::noinline]] Result<Outcome> eval_if(Expander& ex, const Call& call, Env& env, std::uint64_t id, bool negate) {
    PEL_TRY(check_sections(ex, call, negate ? "unless" : "if", ast::kDoSection | ast::kElseSection));
    PEL_ASSIGN(Value condition, eval(ex, call.args[0], env, id));
    const Term* branch = Term::keyword_arg(call.args, truthy(condition) != negate ? "do" : "else");
    if (!branch) return Outcome{nil_value()};
    return Outcome{Tail{branch, std::nullopt, id}};
}

[[gnu::noinline]] Result<Outcome> eval_logic(Expander& ex, const Call& call, Env& env, std::uint64_t id, bool is_and) {
    PEL_ASSIGN(Value left, eval(ex, call.args[0], env, id));
    if (truthy(left) != is_and) return Outcome{std::move(left)};
    return Outcome{Tail{&call.args[1], std::nullopt, id}};
}

[[gnu::noinline]] Result<Outcome> eval_block(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    if (call.args.empty()) return Outcome{nil_value()};
    for (std::size_t i = 0; i + 1 < call.args.size(); ++i) PEL_TRY(eval(ex, call.args[i], env, id));
    return Outcome{Tail{&call.args.back(), std::nullopt, id}};
}

[[gnu::noinline]] Result<Value> eval_match(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    PEL_ASSIGN(Value value, eval(ex, call.args[1], env, id));
    if (!match_pattern(call.args[0], value, env)) {
        return ex.error(call.span, "no match of right-hand side value in macro body");
    }
    return value;
}

[[gnu::noinline]] Result<Value> eval_quote(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    const Term* body = Term::keyword_arg(call.args, "do");
    if (!body && !call.args.empty()) body = &call.args[0];
    if (!body) return ex.error(call.span, "quote requires a body");
    PEL_TRY(check_sections(ex, call, "quote", ast::kDoSection));
    return quasiquote(ex, *body, env, id, call.span);
}

[[gnu::noinline]] Diagnostic eval_raise(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    // Without an argument `nil` stands in for it and is evaluated like one: a step.
    static const Term missing{ast::Nil{}};
    Result<Value> value = eval(ex, call.args.empty() ? missing : call.args[0], env, id);
    // A failure while computing the message leaves it empty.
    std::string text;
    if (value.ok()) {
        Result<std::string> shown = term_to_display(ex, *value, call.span);
        if (shown.ok()) text = std::move(*shown);
    }
    return ex.error(call.span, "macro raised: " + text);
}

[[gnu::noinline]] Result<Value> eval_compile_warn(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    PEL_ASSIGN(Value value, eval(ex, call.args[0], env, id));
    std::optional<std::string> message = plain_text(value);
    if (!message) {
        PEL_ASSIGN(message, debug_text(ex, value, call.span));
    }
    // A position in a macro of another file would name a line of this one: the macro call stands for it.
    Span at = ex.elsewhere(env.home()) ? ex.invocation_site : call.span;
    ex.warnings.push_back(Diagnostic(ex.file, at.line, at.col, std::move(*message)));
    return nil_value();
}

[[gnu::noinline]] Result<Outcome> eval_builtin(Expander& ex, BuiltinInfo builtin, const Call& call, Env& env,
                                               std::uint64_t id) {
    if (call.args.size() < builtin.reads) {
        std::string count = std::to_string(builtin.reads) + (builtin.reads == 1 ? " argument" : " arguments");
        return ex.error(call.span, "'" + *call.name() + "' expects " + count + " in macro body");
    }
    switch (builtin.kind) {
    case Builtin::Block: return eval_block(ex, call, env, id);
    case Builtin::If: return eval_if(ex, call, env, id, false);
    case Builtin::Unless: return eval_if(ex, call, env, id, true);
    case Builtin::Case: return eval_case(ex, call, env, id);
    case Builtin::Cond: return eval_cond(ex, call, env, id);
    case Builtin::And: return eval_logic(ex, call, env, id, true);
    case Builtin::Or: return eval_logic(ex, call, env, id, false);
    case Builtin::Match: return as_outcome(eval_match(ex, call, env, id));
    case Builtin::Quote: return as_outcome(eval_quote(ex, call, env, id));
    case Builtin::Unquote: return ex.error(call.span, *call.name() + " is only meaningful inside quote");
    case Builtin::Raise: return eval_raise(ex, call, env, id);
    case Builtin::CompileWarn: return as_outcome(eval_compile_warn(ex, call, env, id));
    default: break;
    }
    std::span<const Term> read = std::span<const Term>(call.args).first(builtin.reads);
    PEL_ASSIGN(std::vector<Value> args, eval_all(ex, read, env, id));
    return as_outcome(apply_data_builtin(ex, builtin.kind, call, args));
}

// A macro called from a macro body: its arguments are evaluated here, its body runs with a fresh
// environment, and its failures pass through without a note. A macro of the same module shares the
// caller's expansion id, so that the code their quotations build together shares its variables;
// the counter moves on all the same, which keeps every other invocation's id.
[[gnu::noinline]] Result<Outcome> call_macro(Expander& ex, const MacroDef& def, const Call& call, Env& env,
                                             std::uint64_t id) {
    PEL_ASSIGN(std::vector<Value> args, eval_all(ex, call.args, env, id));
    Env fresh(def, ex.origin_of(def.home.get()));
    for (std::size_t i = 0; i < def.params.size(); ++i) fresh.bind(def.params[i], std::move(args[i]));
    std::uint64_t callee_id = ex.next_expansion_id++;
    if (def.home && def.home == (env.macro() ? env.macro()->home : nullptr)) callee_id = id;
    return Outcome{Tail{def.body.get(), std::move(fresh), callee_id}};
}

// `Mod.name(...)` in a macro body: a macro of the module it names, which the macro's module sees;
// with one table for all modules, the table's macro of that name and arity.
[[gnu::noinline]] const MacroDef* remote_body_macro(const Expander& ex, const Call& call, const Env& env) {
    const ast::Dot* dot = std::get_if<ast::Dot>(&call.callee);
    const ast::Alias* alias = dot && dot->is_call ? dot->base->as<ast::Alias>() : nullptr;
    if (!alias) return nullptr;
    if (!ex.registry) return find_macro(ex.macros, dot->name, call.args.size());
    const AliasMap* aliases = env.aliases();
    std::vector<std::string> segments =
        aliases && !alias->resolved ? ast::resolve_alias(*aliases, alias->segments) : alias->segments;
    return ex.remote_macro(env.origin(), ast::join_dotted(segments), dot->name, call.args.size()).def;
}

[[gnu::noinline]] Result<Outcome> eval_call(Expander& ex, const Call& call, Env& env, std::uint64_t id) {
    const std::string* name = call.name();
    if (!name) {
        if (const MacroDef* def = remote_body_macro(ex, call, env)) return call_macro(ex, *def, call, env, id);
        return ex.error(call.span, "remote and anonymous calls are not allowed in macro bodies (LDR-0002-R003)");
    }
    if (std::optional<BuiltinInfo> builtin = find_builtin(*name, call.args.size())) {
        return eval_builtin(ex, *builtin, call, env, id);
    }
    if (!is_reserved_name(*name)) {
        // Names in the body mean what they mean where the macro was written.
        Expander::PlainMacro found = ex.plain_macro(env.origin(), *name, call.args.size());
        if (found.def) return call_macro(ex, *found.def, call, env, id);
        if (found.ambiguous) return ex.ambiguous_macro(found, *name, call.args.size(), call.span);
    }
    return ex.error(call.span, "'" + *name + "' is not available in macro bodies (LDR-0002-R003)");
}

}  // namespace

Diagnostic nesting_limit_error(const Expander& ex, const Term& term) {
    return ex.error(span_of(term), "macro evaluation nested too deeply");
}

Result<Value> eval(Expander& ex, const Term& start, Env& caller_env, std::uint64_t id) {
    if (stack_nearly_exhausted()) return nesting_limit_error(ex, start);
    const Term* term = &start;
    Env* env = &caller_env;
    Env own;  // the environment of a macro-to-macro call made in tail position
    for (;;) {
        if (++ex.steps > max_eval_steps) return step_limit_error(ex, *term, *env);
        const Call* call = term->as<Call>();
        if (!call) return eval_data(ex, *term, *env, id);
        Result<Outcome> outcome = eval_call(ex, *call, *env, id);
        if (!outcome.ok()) return in_macro_file(ex, std::move(outcome).error(), *env);
        if (Value* value = std::get_if<Value>(&*outcome)) return std::move(*value);
        Tail& tail = std::get<Tail>(*outcome);
        term = tail.term;
        id = tail.id;
        if (tail.env) {
            own = std::move(*tail.env);
            env = &own;
        }
    }
}

Result<std::vector<Value>> eval_all(Expander& ex, std::span<const Term> terms, Env& env, std::uint64_t id) {
    std::vector<Value> out;
    out.reserve(terms.size());
    for (const Term& term : terms) {
        PEL_ASSIGN(Value value, eval(ex, term, env, id));
        out.push_back(std::move(value));
    }
    return out;
}

}  // namespace pel::expander
