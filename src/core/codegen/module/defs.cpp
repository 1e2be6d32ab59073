// Function definitions: reading one `def` item and gathering the clauses of
// one name into an `FnDef`, with the defaults and the attributes pending
// before it.
#include <algorithm>
#include <set>

#include "codegen/call_table.h"
#include "codegen/module/module.h"
#include "codegen/scope.h"
#include "codegen/state.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

Diagnostic at_call(const std::string& file, const Call& call, std::string message) {
    return Diagnostic(file, call.span.line, call.span.col, std::move(message));
}

// The name of a head whose callee is computed: an atom, a plain string or a variable.
std::optional<std::string> computed_name(const Term& callee) {
    if (const ast::Atom* atom = callee.as<ast::Atom>()) return atom->name;
    if (std::optional<std::string> text = Term::as_plain_str(callee)) return text;
    if (const ast::Var* var = callee.as<ast::Var>()) return var->name;
    return std::nullopt;
}

// The forwarding clause passes its parameters on, so a `_` among them must become a name it can read.
void name_wildcards(Term& pattern, std::size_t& counter) {
    if (ast::Var* var = pattern.as<ast::Var>()) {
        if (var->name == "_" && !var->mark) var->name = "_pel_arg" + std::to_string(counter++);
        return;
    }
    if (ast::List* list = pattern.as<ast::List>()) {
        for (Term& item : list->items) name_wildcards(item, counter);
        return;
    }
    if (ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        for (Term& item : tuple->items) name_wildcards(item, counter);
        return;
    }
    if (ast::Map* map = pattern.as<ast::Map>()) {
        for (ast::MapEntry& entry : map->entries) name_wildcards(entry.value, counter);
        return;
    }
    if (ast::Pair* pair = pattern.as<ast::Pair>()) {
        name_wildcards(*pair->value, counter);
        return;
    }
    Call* call = pattern.as<Call>();
    if (!call || call->is_named("^")) return;
    for (Term& arg : call->args) name_wildcards(arg, counter);
}

// Whether a parameter pattern, written as an expression, gives back the whole argument it matched: not
// so for a cons or a pin (no expression), nor for a map or a struct (only the keys the pattern names).
bool rebuilds_argument(const Term& pattern) {
    if (pattern.is<ast::Var>() || pattern.is<ast::Int>() || pattern.is<ast::Float>() || pattern.is<ast::Bool>() ||
        pattern.is<ast::Nil>() || pattern.is<ast::Atom>()) {
        return true;
    }
    if (pattern.is<ast::Str>()) return Term::as_plain_str(pattern).has_value();
    if (const ast::Pair* pair = pattern.as<ast::Pair>()) return rebuilds_argument(*pair->value);
    const std::vector<Term>* items = nullptr;
    if (const ast::List* list = pattern.as<ast::List>()) items = &list->items;
    if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) items = &tuple->items;
    if (items) {
        for (const Term& item : *items) {
            if (!rebuilds_argument(item)) return false;
        }
        return true;
    }
    // A negative number literal is the operator `-` around a number.
    const Call* call = pattern.as<Call>();
    return call && call->is_named("-") && call->args.size() == 1 &&
           (call->args.front().is<ast::Int>() || call->args.front().is<ast::Float>());
}

// Whether the pattern takes every argument: a variable, `_` or one not seen before among `names`.
bool takes_everything(const Term& pattern, std::set<std::string>& names) {
    const ast::Var* var = pattern.as<ast::Var>();
    return var && (var->name == "_" || names.insert(hygienic_name(var->name, var->mark)).second);
}

// The clauses that stand for omitted trailing defaults, after the clause that declared them, made anew:
// for k = 1, 2, ... the clause of the first n - k parameters calls the function with them and the last
// k defaults (f(a) calls f(a, 1, 2)). A parameter is passed on as written when that gives back the
// argument it matched, else taken whole under a fresh name, and the written clause checks its pattern.
// Once another clause of the full arity may take what a pattern refuses (`forwards_whole`), every
// parameter that is not a plain variable is taken whole.
void set_forwarding_clauses(FnDef& fn, Span span) {
    std::vector<Clause> clauses;
    clauses.reserve(fn.clauses.size() + fn.defaults.size());
    for (std::size_t i = 0; i <= fn.defaults_at; ++i) clauses.push_back(std::move(fn.clauses[i]));
    const std::vector<TermRef>& params = clauses.back().params;
    for (std::size_t k = 1; k <= fn.defaults.size(); ++k) {
        std::vector<TermRef> kept;
        std::vector<Term> call_args;
        std::size_t wildcard = 0;
        std::set<std::string> names;
        auto forwarded = [&](const Term& written) {
            if (fn.forwards_whole ? !takes_everything(written, names) : !rebuilds_argument(written)) {
                return Term(ast::Var{"_pel_arg" + std::to_string(wildcard++), std::nullopt});
            }
            Term param = written;
            name_wildcards(param, wildcard);
            return param;
        };
        for (std::size_t i = 0; i + k < params.size(); ++i) {
            const Term& param = fn.made.emplace_front(forwarded(params[i]));
            kept.push_back(param);
            call_args.push_back(param);
        }
        for (std::size_t i = fn.defaults.size() - k; i < fn.defaults.size(); ++i) {
            call_args.push_back(fn.defaults[i].get());
        }
        const Term& body = fn.made.emplace_front(Term::call(fn.name, std::move(call_args), span.line, span.col));
        clauses.push_back(Clause{std::move(kept), nullptr, body, true});
    }
    // The clauses after the forwarding ones, when these are made again.
    for (std::size_t i = fn.defaults_at + fn.defaults.size() + 1; i < fn.clauses.size(); ++i) {
        clauses.push_back(std::move(fn.clauses[i]));
    }
    fn.clauses = std::move(clauses);
}

// A new function takes every pending attribute; `@param` entries go into its documentation.
FnDef new_fn_def(const std::string& name, Span span, bool is_private, bool is_async, PendingAttrs& pending) {
    FnDef fn;
    fn.name = name;
    fn.spec = std::move(pending.spec);
    fn.doc = std::move(pending.doc);
    fn.decorators = std::move(pending.decorators);
    fn.allow = std::move(pending.allow);
    if (!pending.params.empty()) {
        if (!fn.doc) fn.doc.emplace();
        fn.doc->params = std::move(pending.params);
    }
    fn.span = span;
    fn.is_private = is_private;
    fn.is_async = is_async;
    pending = PendingAttrs{};
    return fn;
}

}  // namespace

Result<ParsedDef> parse_def(std::string_view file_label, const Call& item) {
    std::string file(file_label);
    if (item.args.empty()) return at_call(file, item, "def requires a function head");
    ParsedDef def;
    const Term* head = &item.args.front();
    if (const Call* when = head->call_named("when"); when && when->args.size() == 2) {
        def.guard = &when->args[1];
        head = &when->args[0];
    }
    if (const ast::Var* var = head->as<ast::Var>()) {
        def.name = var->name;
    } else if (const Call* call = head->as<Call>()) {
        if (const ast::Name* name = std::get_if<ast::Name>(&call->callee)) {
            def.name = name->name;
        } else if (std::holds_alternative<ast::Dot>(call->callee)) {
            return at_call(file, *call, "def head must be a plain function call");
        } else {
            const Term& callee = *std::get<ast::Apply>(call->callee).fn;
            std::optional<std::string> name = computed_name(callee);
            if (!name) {
                return at_call(
                    file, *call,
                    "a computed def name must be an atom or string, found " + ast::debug(callee) + " (LDR-0008-R002)");
            }
            // Every other text maps to a Python identifier; the empty one would leave `def (x):`.
            if (name->empty()) return at_call(file, *call, "a computed def name must not be empty");
            def.name = std::move(*name);
        }
        def.params = call->args;
    } else {
        return at_call(file, item, "def head must be a function call, found " + ast::debug(*head));
    }
    const Term* body = Term::keyword_arg(item.args, "do");
    if (!body) return at_call(file, item, "def requires a do block or do: expression");
    if (std::optional<ast::MisplacedSection> misplaced = ast::misplaced_section(item, *item.name(), ast::kDoSection)) {
        return Diagnostic(file, misplaced->span.line, misplaced->span.col, std::move(misplaced->message));
    }
    def.body = body;
    return def;
}

Status add_def(Codegen& cg, const Call& item, bool is_private, bool is_async, PendingAttrs& pending) {
    FnList& table = cg.decls.fns;
    PEL_ASSIGN(ParsedDef def, parse_def(cg.decls.file, item));

    std::vector<TermRef> params;
    std::vector<TermRef> defaults;
    params.reserve(def.params.size());
    for (const Term& param : def.params) {
        if (const Call* with_default = param.call_named("\\\\"); with_default && with_default->args.size() == 2) {
            params.push_back(with_default->args[0]);
            defaults.push_back(with_default->args[1]);
            continue;
        }
        if (!defaults.empty()) {
            return at_call(cg.decls.file, item,
                           "default parameters of " + def.name + " must be trailing (LDR-0011-R003)");
        }
        params.push_back(param);
    }
    if (!defaults.empty() && !cg.decls.default_fns.insert(def.name).second) {
        return at_call(cg.decls.file, item,
                       "only one definition of " + def.name + " may declare defaults (LDR-0011-R003)");
    }
    for (std::size_t arity = params.size() - defaults.size(); arity <= params.size(); ++arity) {
        // A call of this name and arity compiles to the built-in, so the definition would be silently passed by.
        if (!is_plain_call(def.name, arity)) {
            return at_call(cg.decls.file, item,
                           def.name + "/" + std::to_string(arity) +
                               " is a built-in, which every unqualified call reaches instead of this "
                               "definition; rename the function");
        }
        cg.decls.functions.emplace(def.name, arity);
        if (is_private) cg.decls.private_fns.emplace(def.name, arity);
    }

    auto found = table.by_name.find(def.name);
    if (found != table.by_name.end() && !pending.empty()) {
        return at_call(cg.decls.file, item, "@doc/@spec/@decorate/@allow must precede the first clause of a function");
    }
    if (found == table.by_name.end()) {
        if (is_async && def.name == "main") {
            return at_call(
                cg.decls.file, item,
                "main stays synchronous — rename it amain and run it from `def main, do: $asyncio.run(amain())` "
                "(LDR-0030-R001)");
        }
        found = table.by_name.emplace(def.name, table.fns.size()).first;
        table.fns.push_back(new_fn_def(def.name, item.span, is_private, is_async, pending));
    }
    FnDef& fn = table.fns[found->second];
    if (fn.is_private != is_private) return at_call(cg.decls.file, item, "clauses of " + fn.name + " mix def and defp");
    if (fn.is_async != is_async) {
        return at_call(cg.decls.file, item, "clauses of " + fn.name + " mix def and async def (LDR-0030-R001)");
    }

    std::size_t arity = params.size();
    if (defaults.empty()) {
        fn.clauses.push_back(Clause{std::move(params), def.guard, *def.body});
        // This clause may take what the patterns of the forwarding clauses refuse.
        if (!fn.defaults.empty() && !fn.forwards_whole && fn.clauses[fn.defaults_at].params.size() == arity) {
            fn.forwards_whole = true;
            set_forwarding_clauses(fn, span_of(fn.clauses[fn.defaults_at + 1].body));
        }
        return ok();
    }
    fn.forwards_whole = std::any_of(fn.clauses.begin(), fn.clauses.end(),
                                    [&](const Clause& clause) { return clause.params.size() == arity; });
    fn.defaults_at = fn.clauses.size();
    fn.defaults = std::move(defaults);
    fn.clauses.push_back(Clause{std::move(params), def.guard, *def.body});
    set_forwarding_clauses(fn, item.span);
    return ok();
}

}  // namespace pel::codegen
