// Statements: the statement emitter and its own forms (`if`, `unless`,
// `raise`, `recur`, tail self-calls, blocks), value finishing and indentation.
#include "codegen/emit/statements.h"

#include "codegen/emit/comprehensions.h"
#include "codegen/emit/control_forms.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/patterns.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/scope.h"
#include "codegen/self_calls.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/big_stack.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// The text of the error for any `loop` call, which emit_call_stmt refuses before looking at its
// arguments; it tells the writer how to rewrite the loop as a recursive helper.
constexpr std::string_view kLoopRetired =
    "loop was retired (LDR-0014-R007): write a recursive helper — `defp step(state) do body end; step(init)`; "
    "recur(x) stays, break(v) becomes the value v";
constexpr std::string_view kBreakRetired =
    "break was retired with loop (LDR-0014-R007): return the value directly from your recursive helper";

// Moves each line onto the end of `out` in order; callers use it to put a value's hoisted lines
// ahead of the statement that reads them.
void append_lines(Lines& out, Lines&& lines) {
    for (std::string& line : lines) out.push_back(std::move(line));
}

// A value text that does nothing as a statement: a name, a number, a dotted name.
bool has_no_effect(std::string_view text) {
    // Walks the text one decoded code point at a time: anything but '.', '_', a letter or a digit,
    // or text that fails to decode, counts as having an effect. Example: "a.b" and "42" have none
    // and are dropped in Discard mode, "f(x)" is kept; empty text has none.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        if (*c != '.' && *c != '_' && !unicode::is_alphanumeric(*c)) return false;
    }
    return true;
}

// An expression statement: the value's hoisted lines, then the value finished in the mode.
template <class Emit>
Status emit_value_stmt(Codegen& cg, Emit&& emit, Mode mode, std::size_t index, Lines& out) {
    // The hoisted lines go first so that any temporaries they bind exist before the finishing line
    // reads `value`.
    Lines pre;
    PEL_ASSIGN(std::string value, emit(pre));
    append_lines(out, std::move(pre));
    finish_value(cg, value, mode, index, out);
    return ok();
}

// Both branches finish in the caller's mode and index, so in Return mode each arm returns and in
// Assign mode each arm writes the same temporary.
Status emit_conditional(Codegen& cg, const Call& call, bool negate, Mode mode, std::size_t index, Lines& out) {
    std::string_view form = negate ? "unless" : "if";
    if (call.args.empty()) return cg.error(call.span, std::string(form) + " requires a condition");
    PEL_TRY(check_sections(cg, call, form, ast::kDoSection | ast::kElseSection));
    Lines pre;
    PEL_ASSIGN(std::string condition, emit_bool_expr(cg, call.args.front(), pre));
    append_lines(out, std::move(pre));
    // `unless` reuses the `if` path; the parentheses keep `not` over the whole condition, e.g. "a
    // or b" becomes "not (a or b)".
    if (negate) condition = "not (" + condition + ")";
    out.push_back("if " + condition + ":");

    // A missing section still finishes "None" in the mode, so in Return or Assign mode that branch
    // yields nil instead of falling through.
    auto section = [&](std::string_view key, Lines& lines) -> Status {
        if (const Term* body = Term::keyword_arg(call.args, key)) return emit_stmt_block(cg, *body, mode, index, lines);
        finish_value(cg, "None", mode, index, lines);
        return ok();
    };
    Lines then_lines;
    PEL_TRY(section("do", then_lines));
    // Python needs at least one statement in a block; in Discard mode a body of effect-free values
    // writes no line, so "pass" fills it.
    if (then_lines.empty()) then_lines.push_back("pass");
    push_indented(out, std::move(then_lines));
    Lines else_lines;
    PEL_TRY(section("else", else_lines));
    // An else branch that wrote nothing (in Discard mode a missing section, or one of effect-free
    // values) is left out entirely.
    if (else_lines.empty()) return ok();
    out.push_back("else:");
    push_indented(out, std::move(else_lines));
    return ok();
}

// Only the first argument is used; with none the message is the string "raise", and the exception
// is always RuntimeError reached through builtin_ref.
Status emit_raise(Codegen& cg, const Call& call, Lines& out) {
    note_call(cg);
    std::string value = "\"raise\"";
    if (!call.args.empty()) {
        Lines pre;
        PEL_ASSIGN(value, emit_expr(cg, call.args.front(), pre));
        append_lines(out, std::move(pre));
    }
    out.push_back("raise " + builtin_ref(cg, "RuntimeError") + "(" + value + ")");
    return ok();
}

constexpr std::string_view kReraiseOutsideRescue =
    "a bare raise re-raises the rescued exception and is only valid in a rescue clause; elsewhere give it a "
    "message: raise(\"...\")";
constexpr std::string_view kReraiseInNestedFn =
    "a bare raise inside fn cannot re-raise the rescued exception: the function may run after the rescue "
    "clause has ended";

// `recur` and tail self-calls: rebind the parameters and restart the function's loop.
Status emit_loop_restart(Codegen& cg, const Call& call, bool is_recur, Mode mode, Lines& out) {
    // Only `recur` is checked here; a tail self-call reaches this function only after
    // emit_call_stmt has found Return mode and a matching arity.
    if (is_recur) {
        if (!cg.scratch.current_fn) {
            return cg.error(call.span,
                            "recur restarts the enclosing function and is only valid in a function tail; inside try it "
                            "cannot be optimized (LDR-0014-R005, LDR-0019)");
        }
        if (mode != Mode::Return) return cg.error(call.span, "recur must be in tail position (LDR-0019-R005)");
        if (!cg.scratch.current_fn->arities.contains(call.args.size())) {
            return cg.error(call.span, "recur/" + std::to_string(call.args.size()) +
                                           " matches no clause of this function (LDR-0019-R005)");
        }
    }
    // The block limits OperandOrder to gathering the argument texts in evaluation order; the lines
    // it hoists into `pre` are appended before any rebinding line.
    Lines pre;
    std::vector<std::string> args;
    {
        OperandOrder order(cg, pre);
        for (const Term& arg : call.args) PEL_TRY(order.add(arg));
        args = std::move(order.texts());
    }
    append_lines(out, std::move(pre));
    const CurrentFn& target = *cg.scratch.current_fn;
    // Without a parameter name list the function's loop reads its arguments from `_pel_args`; one
    // argument needs the trailing comma to stay a tuple, e.g. {"x"} gives "_pel_args = (x,)".
    if (!target.params) {
        out.push_back("_pel_args = (" + join(args, ", ") + (args.size() == 1 ? ",)" : ")"));
        out.push_back("continue");
        return ok();
    }
    const std::vector<std::string>& params = *target.params;
    // Example: params (a, b, c), two defaults, one argument x: omitted is 2, no more than the two
    // defaults, so the loop below appends both defaults and the line is "a, b, c = x, <default of
    // b>, <default of c>".
    std::size_t omitted = params.size() > args.size() ? params.size() - args.size() : 0;
    if (args.size() > params.size() || omitted > target.defaults.size()) {
        // No rebinding covers this call: make it an ordinary call instead of restarting the loop.
        std::string fn = map_ident(target.name);
        if (cg.decls.private_fns.contains(FnKey{target.name, args.size()})) fn.insert(fn.begin(), '_');
        out.push_back("return " + fn + "(" + join(args, ", ") + ")");
        return ok();
    }
    // Parameters the call leaves out take their default values again.
    for (std::size_t i = target.defaults.size() - omitted; i < target.defaults.size(); ++i) {
        args.push_back(target.defaults[i]);
    }
    // One tuple assignment evaluates every right-hand text before binding any parameter, so "a, b
    // = b, a" swaps rather than overwriting; with no parameters only `continue` is needed.
    if (!params.empty()) out.push_back(join(params, ", ") + " = " + join(args, ", "));
    out.push_back("continue");
    return ok();
}

}  // namespace

// Only a variable named `raise` qualifies, compared by hygienic name so that a marked `raise` and
// an unmarked one are distinct; enclosing lambda parameters are searched first, then the function
// frame's scope.
bool is_bare_raise(const Codegen& cg, const ast::Var& var) {
    if (var.name != "raise") return false;
    std::string hygienic = hygienic_name(var.name, var.mark);
    for (const std::vector<std::string>* params : cg.scratch.lambda_scopes) {
        if (std::find(params->begin(), params->end(), hygienic) != params->end()) return false;
    }
    if (cg.scratch.fn_frame) return !cg.scratch.fn_frame->scope.contains(hygienic);
    // Code that runs as the module loads (a constant, a struct default) or a function's decorators
    // and defaults: the variables are those that the definition binds. Met rarely, so found here.
    if (!cg.scratch.definition) return true;
    // Only `binds` is read afterwards.
    std::set<std::string> binds;
    std::map<std::string, std::size_t> sites;
    for (const Term* term : cg.scratch.definition->terms) scope_binders(*term, binds, sites);
    return !binds.contains(hygienic);
}

// Inside a rescue clause this is Python's bare raise; elsewhere the error is reported at
// cg.scratch.emitting_at, the location emit_call_stmt keeps for the call being emitted.
Status emit_reraise(Codegen& cg, Lines& out) {
    switch (cg.scratch.rescue_scope) {
    case RescueScope::Clause:
        note_call(cg);
        out.emplace_back("raise");
        return ok();
    case RescueScope::NestedFn: return cg.error(cg.scratch.emitting_at, std::string(kReraiseInNestedFn));
    case RescueScope::None: break;
    }
    return cg.error(cg.scratch.emitting_at, std::string(kReraiseOutsideRescue));
}

// An fn written anywhere inside a rescue clause gets NestedFn, so a bare `raise` in it is refused;
// outside any rescue it stays None.
RescueScope nested_fn_rescue_scope(RescueScope outer) {
    return outer == RescueScope::None ? RescueScope::None : RescueScope::NestedFn;
}

Status emit_stmt(Codegen& cg, const Term& term, Mode mode, std::size_t index, Lines& out) {
    // Checked before recursing so that a deeply nested term reports an error instead of exhausting
    // the stack.
    if (stack_nearly_exhausted()) return cg.error_at_term(term, nested_too_deeply);
    if (const Call* call = term.as<Call>()) return emit_call_stmt(cg, *call, mode, index, out);
    if (const ast::Var* var = term.as<ast::Var>(); var && is_bare_raise(cg, *var)) return emit_reraise(cg, out);
    return emit_value_stmt(
        cg, [&](Lines& pre) { return emit_expr(cg, term, pre); }, mode, index, out);
}

Status emit_call_stmt(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    auto here = enter(cg.scratch.emitting_at, call.span.line != 0 ? call.span : cg.scratch.emitting_at);
    if (const std::string* name = call.name()) {
        std::string_view n = *name;  // a view is told apart from most forms by its length alone
        if (n == "=") return emit_match(cg, call, mode, index, out);
        if (n == "if" || n == "unless") return emit_conditional(cg, call, n == "unless", mode, index, out);
        if (n == "try") return emit_try(cg, call, mode, index, out);
        if (n == "for") return emit_for(cg, call, mode, index, out);
        if (n == "case") return emit_case(cg, call, mode, index, out);
        if (n == "cond") return emit_cond(cg, call, mode, index, out);
        if (n == "with") return emit_with(cg, call, mode, index, out);
        if (n == "loop") return cg.error(call.span, std::string(kLoopRetired));
        if (n == "break") return cg.error(call.span, std::string(kBreakRetired));
        if (n == "recur") return emit_loop_restart(cg, call, true, mode, out);
        if (n == "raise") return emit_raise(cg, call, out);
        if (n == "__block__") return emit_statements(cg, call.args, mode, index, out);
        // A call of the current function with an arity it has, in Return mode, is a tail self-call
        // and restarts the loop instead of calling Python.
        if (mode == Mode::Return && cg.scratch.current_fn &&
            is_self_call(call, cg.scratch.current_fn->name, cg.scratch.current_fn->arities)) {
            return emit_loop_restart(cg, call, false, mode, out);
        }
    }
    return emit_value_stmt(
        cg, [&](Lines& pre) { return emit_call_expr(cg, call, pre); }, mode, index, out);
}

Status emit_stmt_block(Codegen& cg, const Term& term, Mode mode, std::size_t index, Lines& out) {
    return emit_statements(cg, ast::block_items(term), mode, index, out);
}

// An empty sequence's value is nil. Every item but the last is discarded with index 0, which
// Discard never reads; only the last item carries the caller's mode.
Status emit_statements(Codegen& cg, std::span<const Term> items, Mode mode, std::size_t index, Lines& out) {
    if (items.empty()) {
        finish_value(cg, "None", mode, index, out);
        return ok();
    }
    for (std::size_t i = 0; i + 1 < items.size(); ++i) PEL_TRY(emit_stmt(cg, items[i], Mode::Discard, 0, out));
    return emit_stmt(cg, items.back(), mode, index, out);
}

void finish_value(const Codegen& cg, std::string_view value, Mode mode, std::size_t index, Lines& out) {
    switch (mode) {
    case Mode::Return: out.push_back("return " + std::string(value)); return;
    // Assign mode writes the temporary at `index` in cg.scratch.temps, so `index` must name one
    // the caller has made.
    case Mode::Assign: out.push_back(cg.scratch.temps[index] + " = " + std::string(value)); return;
    case Mode::Discard:
        // Discard drops texts such as names and numbers, whose evaluation would do nothing.
        if (!has_no_effect(value)) out.emplace_back(value);
        return;
    }
}

// Each level is four spaces, e.g. "x = 1" at two levels becomes eight spaces then "x = 1"; empty
// lines get no trailing spaces.
void push_indented(Lines& out, Lines&& lines, std::size_t levels) {
    out.reserve(out.size() + lines.size());
    for (std::string& line : lines) {
        if (!line.empty()) line.insert(0, 4 * levels, ' ');
        out.push_back(std::move(line));
    }
}

std::string lambda_params(const std::vector<std::string>& params, const std::vector<std::string>& captures,
                          const std::map<std::string, std::string>& sources) {
    std::string out = join(params, ", ");
    if (captures.empty()) return out;
    // The bare "*" makes captures keyword-only, so positional arguments never fill them, and their
    // defaults are evaluated when Python makes the function. Example: params {x}, captures {y},
    // sources {y: "y_1"} give "x, *, y=y_1".
    out += params.empty() ? "*, " : ", *, ";
    for (std::size_t i = 0; i < captures.size(); ++i) {
        if (i > 0) out += ", ";
        out += captures[i];
        out += '=';
        auto source = sources.find(captures[i]);
        out += source == sources.end() ? captures[i] : source->second;
    }
    return out;
}

}  // namespace pel::codegen
