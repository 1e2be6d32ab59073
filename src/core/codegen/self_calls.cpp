// Self-calls of a function in its body: anywhere, and in tail position.
#include "codegen/self_calls.h"

#include <algorithm>

namespace pel::codegen {

using ast::Call;
using ast::Term;

bool is_self_call(const Call& call, std::string_view name, const std::set<std::uint64_t>& arities) {
    return call.is_named(name) && arities.contains(call.args.size());
}

bool calls_self(const Term& term, std::string_view name, const std::set<std::uint64_t>& arities) {
    const Call* call = term.as<Call>();
    if (call && is_self_call(*call, name, arities)) return true;
    return ast::any_child(term, [&](const Term& child) { return calls_self(child, name, arities); });
}

namespace {

// Whether a body of the clause section (the `__clauses__` call of `case`, `cond` or `with`'s `else`)
// ends in a self-call.
bool clause_has_tail_self(const Term* section, std::string_view name, const std::set<std::uint64_t>& arities) {
    const Call* clauses = section ? section->call_named("__clauses__") : nullptr;
    if (!clauses) return false;
    for (const Term& clause : clauses->args) {
        const Call* arrow = clause.as<Call>();
        if (arrow && !arrow->args.empty() && term_has_tail_self(arrow->args.back(), name, arities)) return true;
    }
    return false;
}

}  // namespace

bool term_has_tail_self(const Term& term, std::string_view name, const std::set<std::uint64_t>& arities) {
    std::span<const Term> items = ast::block_items(term);
    if (items.empty()) return false;
    const Call* call = items.back().as<Call>();
    if (!call || !call->name()) return false;
    if (is_self_call(*call, name, arities)) return true;
    const std::string& callee = *call->name();
    if (callee == "recur") return true;
    // A block as the last statement: its own last statement is in tail position.
    if (callee == "__block__") return term_has_tail_self(items.back(), name, arities);
    if (callee == "if" || callee == "unless") {
        for (std::string_view key : {"do", "else"}) {
            const Term* section = Term::keyword_arg(call->args, key);
            if (section && term_has_tail_self(*section, name, arities)) return true;
        }
        return false;
    }
    if (callee == "with") {
        const Term* body = Term::keyword_arg(call->args, "do");
        if (body && term_has_tail_self(*body, name, arities)) return true;
        // The `else` clauses take a value that failed to match, in the `with`'s own tail position; without
        // a `<-` item nothing fails and they never run.
        bool matches = std::any_of(call->args.begin(), call->args.end(), [](const Term& arg) {
            const Call* item = arg.call_named("<-");
            return item && item->args.size() == 2;
        });
        return matches && clause_has_tail_self(Term::keyword_arg(call->args, "else"), name, arities);
    }
    if (callee == "case" || callee == "cond") {
        return clause_has_tail_self(Term::keyword_arg(call->args, "do"), name, arities);
    }
    return false;
}

}  // namespace pel::codegen
