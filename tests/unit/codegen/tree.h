// Short builders for hand-made syntax trees in code generator tests.
#pragma once

#include <string>
#include <vector>

#include "ast/ast.h"

namespace pel::codegen::tree {

using ast::Term;

// A variable whose second field is left unset.
inline Term v(std::string name) { return ast::Var{std::move(name), std::nullopt}; }
inline Term n(std::int64_t value) { return ast::Int{value}; }
inline Term fl(double value) { return ast::Float{value}; }
inline Term b(bool value) { return ast::Bool{value}; }
inline Term nil() { return ast::Nil{}; }
inline Term atom(std::string name) { return ast::Atom{std::move(name)}; }
// A string of one text part; `str` builds strings with interpolated parts from `txt` and `interp`.
inline Term s(std::string text) { return ast::Str{{ast::Text{std::move(text)}}}; }
inline ast::StrPart txt(std::string text) { return ast::Text{std::move(text)}; }
inline ast::StrPart interp(Term expr) { return ast::Interp{std::move(expr)}; }
inline Term str(std::vector<ast::StrPart> parts) { return ast::Str{std::move(parts)}; }
inline Term pyref(std::string path, bool parenthesized = false) { return ast::PyRef{std::move(path), parenthesized}; }
inline Term alias(std::vector<std::string> segments) { return ast::Alias{std::move(segments)}; }
inline Term list(std::vector<Term> items) { return ast::List{std::move(items)}; }
inline Term tuple(std::vector<Term> items) { return ast::Tuple{std::move(items)}; }
// Moves each key and value into a map entry, keeping the given order.
inline Term map(std::vector<std::pair<Term, Term>> entries) {
    ast::Map out;
    for (auto& [key, value] : entries) out.entries.push_back(ast::MapEntry{std::move(key), std::move(value)});
    return out;
}
// A keyword entry such as `do:` or `else:`, the form the if builders pass.
inline Term kw(std::string key, Term value) { return ast::Pair{std::move(key), std::move(value)}; }
// A call of a plain name at line 1, column 1 unless placed with `at`.
inline Term c(std::string name, std::vector<Term> args = {}) { return Term::call(std::move(name), std::move(args), 1, 1); }
// Only a call carries a span here; any other term comes back unchanged.
inline Term at(Term term, std::uint32_t line, std::uint32_t col) {
    if (ast::Call* call = term.as<ast::Call>()) call->span = Span{line, col};
    return term;
}
// `base.name` (no parentheses) or `base.name(args)`.
inline Term member(Term base, std::string name) {
    // The false flag marks a member read with no parentheses; `mcall` sets it true.
    return ast::Call{ast::Dot{std::move(base), std::move(name), false}, {}, Span{1, 1}};
}
inline Term mcall(Term base, std::string name, std::vector<Term> args = {}) {
    return ast::Call{ast::Dot{std::move(base), std::move(name), true}, std::move(args), Span{1, 1}};
}
// A call whose callee is a value, as in `f.(x)`.
inline Term apply(Term fn, std::vector<Term> args) {
    ast::Callee callee(ast::Apply{std::move(fn)});
    return ast::Call{std::move(callee), std::move(args), Span{1, 1}};
}
// A statement sequence is a call of `__block__` with the statements as arguments.
inline Term block(std::vector<Term> items) { return c("__block__", std::move(items)); }
// `if cond do ... else ... end`
inline Term if_(Term cond, Term then) { return c("if", {std::move(cond), kw("do", std::move(then))}); }
// The branches follow the condition as `do:` and `else:` keyword pairs; `if_` leaves out the else.
inline Term if_else(Term cond, Term then, Term otherwise) {
    return c("if", {std::move(cond), kw("do", std::move(then)), kw("else", std::move(otherwise))});
}

}  // namespace pel::codegen::tree
