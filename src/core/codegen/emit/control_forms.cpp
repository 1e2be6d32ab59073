// Control forms: `case` (a `match` statement), `cond` (an if/elif chain),
// `with` (rewritten into nested `case` forms) and `try`.
#include "codegen/emit/control_forms.h"

#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/patterns.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/python_limits.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// The `->` clauses of a clause section: calls whose first argument is a list of heads.
std::vector<const Call*> clauses_of(const Call& section) {
    std::vector<const Call*> clauses;
    for (const Term& arg : section.args) {
        const Call* clause = arg.as<Call>();
        if (clause && !clause->args.empty() && clause->args[0].is<ast::List>()) clauses.push_back(clause);
    }
    return clauses;
}

const std::vector<Term>& heads_of(const Call& clause) { return clause.args[0].as<ast::List>()->items; }

const Term& body_of(const Call& clause) {
    static const Term empty = Term::call("__block__", {}, 0, 0);
    return clause.args.size() > 1 ? clause.args[1] : empty;
}

// A pattern text that Python treats as matching anything: `_` or a bare capture name.
bool is_capture_text(std::string_view text) {
    if (text == "True" || text == "None" || text == "False" || text.empty()) return false;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        bool ok = *c == U'_' || unicode::is_alphabetic(*c) || (!first && unicode::is_numeric(*c));
        if (!ok) return false;
        first = false;
    }
    return true;
}

Term span_call(std::string name, std::vector<Term> args, Span span) {
    return Term::call(std::move(name), std::move(args), span.line, span.col);
}

Term clause_term(Term pattern, Term body, Span span) {
    std::vector<Term> heads;
    heads.push_back(std::move(pattern));
    std::vector<Term> args;
    args.push_back(Term(ast::List{std::move(heads)}));
    args.push_back(std::move(body));
    return span_call("->", std::move(args), span);
}

Term case_term(Term subject, Term section, Span span) {
    std::vector<Term> args;
    args.push_back(std::move(subject));
    args.push_back(Term(ast::Pair{"do", std::move(section)}));
    return span_call("case", std::move(args), span);
}

// `pattern <- expr` around the rest of a `with`: a `case` on expr whose second clause binds the value
// that did not match and hands it to the `else` clauses, or makes it the value of the whole `with`.
Term with_generator(const Call& generator, Term rest, const Term* else_section) {
    Span span = generator.span;
    const Term& pattern = generator.args[0];
    std::vector<Term> clauses;
    clauses.push_back(clause_term(pattern, std::move(rest), span));
    // After a pattern that takes every value the fail clause is still compiled (and warned about as
    // unreachable) but, like any clause after a catch-all, not written.
    Term fail(ast::Var{"_pel_with_fail", 0});
    Term fallback = else_section ? case_term(fail, *else_section, span) : fail;
    clauses.push_back(clause_term(std::move(fail), std::move(fallback), span));
    return case_term(generator.args[1], span_call("__clauses__", std::move(clauses), span), span);
}

bool is_generator(const Term& item) {
    const Call* arrow = item.call_named("<-");
    return arrow && arrow->args.size() == 2;
}

// The nested `case`s that a `with` runs: one per generator, innermost the body.
Term with_case_form(const Call& with, const Term& body, const Term* else_section) {
    std::vector<const Term*> items;
    for (const Term& arg : with.args) {
        if (!arg.is<ast::Pair>()) items.push_back(&arg);
    }
    Term acc = body;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const Term& item = **it;
        if (!is_generator(item)) {
            // Any other item runs as a statement before the rest.
            std::vector<Term> statements;
            statements.push_back(item);
            statements.push_back(std::move(acc));
            acc = span_call("__block__", std::move(statements), span_of(item));
            continue;
        }
        acc = with_generator(*item.call_named("<-"), std::move(acc), else_section);
    }
    return acc;
}

// A nested body, "pass" when it has no lines.
void append_body(Lines& out, Lines body, std::size_t levels = 1) {
    if (body.empty()) body.push_back("pass");
    push_indented(out, std::move(body), levels);
}

}  // namespace

Status check_sections(const Codegen& cg, const Call& call, std::string_view form, unsigned taken) {
    std::optional<ast::MisplacedSection> misplaced = ast::misplaced_section(call, form, taken);
    if (misplaced) return cg.error(misplaced->span, std::move(misplaced->message));
    return ok();
}

Status emit_case(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    if (call.args.empty()) return cg.error(call.span, "case requires a do block");
    PEL_TRY(check_sections(cg, call, "case", ast::kDoSection));
    Lines pre;
    PEL_ASSIGN(std::string subject, emit_expr(cg, call.args[0], pre));
    for (std::string& line : pre) out.push_back(std::move(line));
    std::string tmp = cg.scratch.temps[cg.fresh_tmp("case")];
    out.push_back(tmp + " = " + subject);
    const Term* section = Term::keyword_arg(call.args, "do");
    if (!section) return cg.error(call.span, "case requires a do block");
    const Call* clauses = section->call_named("__clauses__");
    if (!clauses) return cg.error(call.span, "expected '->' clauses in this do block");
    out.push_back("match " + tmp + ":");

    // Indented where they are made, one level below the `match` line.
    Lines arms;
    // Python refuses clauses after one that matches everything: they are still compiled, for their
    // errors, but not emitted.
    Lines unreachable;
    bool caught_all = false;
    std::vector<const Call*> list = clauses_of(*clauses);
    std::vector<const Term*> all_heads;
    for (const Call* clause : list) {
        for (const Term& head : heads_of(*clause)) all_heads.push_back(&head);
    }
    std::set<std::string> outer = case_outer_names(cg, all_heads);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Call& clause = *list[i];
        const std::vector<Term>& heads = heads_of(clause);
        if (heads.size() != 1) return cg.error(clause.span, "case clauses take exactly one pattern");
        const Term* pattern = &heads[0];
        const Term* guard = nullptr;
        if (const Call* when = pattern->call_named("when"); when && when->args.size() == 2) {
            pattern = &when->args[0];
            guard = &when->args[1];
        }
        PEL_ASSIGN(ClauseMatch match, compile_clause(cg, std::array<TermRef, 1>{*pattern}, guard, &outer));
        std::string line = "case " + match.patterns.front();
        if (!match.guards.empty()) line += " if " + join(match.guards, " and ");
        Lines body = std::move(match.moves);
        {
            std::set<std::string> binds;
            pattern_binds(*pattern, binds);
            std::optional<Pushed<std::vector<std::set<std::string>>>> in_clause;
            if (cg.scratch.fn_frame) in_clause.emplace(cg.scratch.fn_frame->clause_binds, std::move(binds));
            PEL_TRY(emit_stmt_block(cg, body_of(clause), mode, index, body));
        }
        Lines& target = caught_all ? unreachable : arms;
        line.insert(0, "    ");
        line += ':';
        target.push_back(std::move(line));
        append_body(target, std::move(body), 2);
        if (caught_all || !match.guards.empty() || !is_capture_text(match.patterns.front())) continue;
        caught_all = true;
        if (i + 1 < list.size()) {
            cg.record.warnings.emplace_back(cg.decls.file, clause.span.line, clause.span.col,
                                            "this case clause matches every value; the clauses after it can never run "
                                            "(LDR-0022-R003)");
        }
    }
    if (!caught_all) {
        std::string error_class = match_error_ref(cg);
        std::string repr = builtin_ref(cg, "repr");
        arms.push_back("    case _:");
        arms.push_back("        raise " + error_class + "(\"no case clause matched: \" + " + repr + "(" + tmp + "))");
    }
    out.insert(out.end(), std::make_move_iterator(arms.begin()), std::make_move_iterator(arms.end()));
    return ok();
}

Status emit_cond(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    const Term* section = call.args.empty() ? nullptr : Term::keyword_arg(call.args, "do");
    if (!section) return cg.error(call.span, "cond requires a do block");
    PEL_TRY(check_sections(cg, call, "cond", ast::kDoSection));
    const Call* clauses = section->call_named("__clauses__");
    if (!clauses) return cg.error(call.span, "expected '->' clauses in this do block");

    bool emitted = false;
    for (const Call* clause : clauses_of(*clauses)) {
        const std::vector<Term>& heads = heads_of(*clause);
        if (heads.empty()) return cg.error(clause->span, "cond clauses need a condition");
        const Term& condition = heads[0];
        const ast::Bool* literal = condition.as<ast::Bool>();
        bool always = literal && literal->value;
        Lines pre;
        PEL_ASSIGN(std::string test, emit_bool_expr(cg, condition, pre));
        if (!pre.empty() && emitted) {
            return cg.error(clause->span, "cond conditions after the first must be simple expressions");
        }
        for (std::string& line : pre) out.push_back(std::move(line));
        if (always && !emitted) return emit_stmt_block(cg, body_of(*clause), mode, index, out);
        Lines body;
        PEL_TRY(emit_stmt_block(cg, body_of(*clause), mode, index, body));
        if (always) {
            out.push_back("else:");
            append_body(out, std::move(body));
            return ok();
        }
        out.push_back((emitted ? "elif " : "if ") + test + ":");
        append_body(out, std::move(body));
        emitted = true;
    }
    std::string raise = "raise " + match_error_ref(cg) + "(\"no cond clause was truthy\")";
    // A section with no clause at all (only a hand-written `__clauses__` call makes one) has no
    // `if` for an `else` to follow.
    if (!emitted) {
        out.push_back(std::move(raise));
        return ok();
    }
    out.push_back("else:");
    out.push_back("    " + raise);
    return ok();
}

Status emit_with(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    const Term* body = Term::keyword_arg(call.args, "do");
    if (!body) return cg.error(call.span, "with requires a do block");
    PEL_TRY(check_sections(cg, call, "with", ast::kDoSection | ast::kElseSection));
    // Each generator nests its successors two Python levels deeper (a `match` and a `case`). Past the
    // depth Python reads, the text would be refused once made, and making it grows with the cube of
    // the generators: the count alone decides.
    std::size_t generators =
        std::count_if(call.args.begin(), call.args.end(), [](const Term& item) { return is_generator(item); });
    if (2 * generators >= kPythonMaxIndent) {
        return cg.error(call.span, "this with compiles to Python indented at least " + std::to_string(2 * generators) +
                                       " levels deep, two for each of its " + std::to_string(generators) +
                                       " `<-` clauses, which Python cannot read; split it into smaller functions");
    }
    const Term* else_section = Term::keyword_arg(call.args, "else");

    const Term& form = rewrite_once(cg, call, [&] { return with_case_form(call, *body, else_section); });
    return emit_stmt(cg, form, mode, index, out);
}

namespace {

// Whether the function binds the name somewhere else than as a rescue clause's variable (outside a
// function, as a module constant's code, every name counts as bound).
bool bound_outside_rescue(const Codegen& cg, const std::string& name) {
    if (!cg.scratch.fn_frame) return true;
    auto count = [&](const std::map<std::string, std::size_t>& sites) {
        auto found = sites.find(name);
        return found == sites.end() ? std::size_t{0} : found->second;
    };
    return count(cg.scratch.fn_frame->binding_sites) > count(cg.scratch.fn_frame->rescue_sites);
}

// The name a rescue clause binds, if its head is `e` or `e in Type`.
const ast::Var* rescue_variable(const Term& clause) {
    const Call* arrow = clause.call_named("->");
    const ast::List* heads = arrow && !arrow->args.empty() ? arrow->args[0].as<ast::List>() : nullptr;
    if (!heads || heads->items.empty()) return nullptr;
    const Term& head = heads->items[0];
    if (const Call* in = head.call_named("in"); in && in->args.size() == 2) return in->args[0].as<ast::Var>();
    return head.as<ast::Var>();
}

// Anonymous functions are functions of their own and keep their rescue clauses.
void count_rescue_sites(const Term& term, std::map<std::string, std::size_t>& counts) {
    const Call* call = term.as<Call>();
    if (call && (call->is_named("fn") || call->is_named("quote"))) return;
    if (call && call->is_named("try")) {
        const Term* rescue = Term::keyword_arg(call->args, "rescue");
        const Call* section = rescue ? rescue->call_named("__clauses__") : nullptr;
        for (std::size_t i = 0; section && i < section->args.size(); ++i) {
            if (const ast::Var* var = rescue_variable(section->args[i])) {
                ++counts[hygienic_name(var->name, var->mark)];
            }
        }
    }
    any_child(term, [&](const Term& child) {
        count_rescue_sites(child, counts);
        return false;
    });
}

// The type of `e in Type`; a list of types is a tuple for Python, which refuses a list in `except`.
Result<std::string> rescue_types(Codegen& cg, const Term& types, Lines& pre) {
    const ast::List* list = types.as<ast::List>();
    if (!list) return emit_expr(cg, types, pre);
    return emit_expr(cg, ast::Tuple{list->items}, pre);
}

// The `except` line of one rescue clause; the handler's first lines go to `moves`.
Result<std::string> rescue_line(Codegen& cg, const Call& clause, Lines& moves) {
    const std::vector<Term>& heads = heads_of(clause);
    if (heads.empty()) return cg.error(clause.span, "rescue patterns are `e` or `e in Type` (LDR-0014-R002)");
    const Term& pattern = heads[0];
    std::string type;
    const ast::Var* var = pattern.as<ast::Var>();
    if (const Call* in = pattern.call_named("in"); in && in->args.size() == 2) {
        var = in->args[0].as<ast::Var>();
        if (!var) return cg.error(in->span, "rescue patterns are `e` or `e in Type` (LDR-0014-R002)");
        Lines pre;
        auto at = enter(cg.scratch.emitting_at, in->span);
        PEL_ASSIGN(type, rescue_types(cg, in->args[1], pre));
        if (!pre.empty()) return cg.error(in->span, "rescue types must be simple expressions");
    } else if (!var) {
        return cg.error(clause.span,
                        "rescue patterns are `e` or `e in Type`, found " + ast::debug(pattern) + " (LDR-0014-R002)");
    }
    if (type.empty()) type = builtin_ref(cg, "Exception");
    std::string hygienic = hygienic_name(var->name, var->mark);
    std::string name = variable_name(cg, hygienic);
    if (var->name != "_") note_bind(cg, name);
    if (var->name == "_" || !bound_outside_rescue(cg, hygienic)) return "except " + type + " as " + name + ":";
    // Python deletes the `as` name when the handler ends, which would unbind the variable's other
    // binding: the exception goes to a temporary and the variable is assigned from it.
    std::string tmp = cg.scratch.temps[cg.fresh_tmp("exc")];
    moves.push_back(name + " = " + tmp);
    return "except " + type + " as " + tmp + ":";
}

Status emit_try_body(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    const Term* body = Term::keyword_arg(call.args, "do");
    if (!body) return cg.error(call.span, "try requires a do block");
    const Term* rescue = Term::keyword_arg(call.args, "rescue");
    const Term* after = Term::keyword_arg(call.args, "after");
    if (!rescue && !after) return cg.error(call.span, "try requires rescue and/or after (LDR-0014-R003)");
    PEL_TRY(check_sections(cg, call, "try", ast::kDoSection | ast::kRescueSection | ast::kAfterSection));

    Lines lines;
    PEL_TRY(emit_stmt_block(cg, *body, mode, index, lines));
    out.push_back("try:");
    append_body(out, std::move(lines));
    if (rescue) {
        const Call* section = rescue->call_named("__clauses__");
        std::vector<const Call*> clauses = section ? clauses_of(*section) : std::vector<const Call*>{};
        // Without a clause, `try:` would have no `except` (a hand-written `__clauses__` call).
        if (clauses.empty()) return cg.error(call.span, "expected '->' clauses in this do block");
        for (const Call* clause : clauses) {
            Lines handler;
            PEL_ASSIGN(std::string line, rescue_line(cg, *clause, handler));
            auto rescuing = enter(cg.scratch.rescue_scope, RescueScope::Clause);
            PEL_TRY(emit_stmt_block(cg, body_of(*clause), mode, index, handler));
            out.push_back(std::move(line));
            append_body(out, std::move(handler));
        }
    }
    if (after) {
        Lines cleanup;
        PEL_TRY(emit_stmt_block(cg, *after, Mode::Discard, 0, cleanup));
        out.push_back("finally:");
        append_body(out, std::move(cleanup));
    }
    return ok();
}

}  // namespace

std::map<std::string, std::size_t> rescue_sites_of(const FnDef& fn) {
    std::map<std::string, std::size_t> counts;
    for (const Clause& clause : fn.clauses) count_rescue_sites(clause.body, counts);
    return counts;
}

Status emit_try(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    // Nothing inside a `try` may restart the enclosing function's loop: the handlers would be skipped.
    auto no_target = enter(cg.scratch.current_fn, std::nullopt);
    return emit_try_body(cg, call, mode, index, out);
}

}  // namespace pel::codegen
