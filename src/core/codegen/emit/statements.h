// Statements: the statement emitter and its own forms (`if`, `unless`,
// `raise`, `recur`, tail self-calls, blocks), value finishing and indentation.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// One statement in the given mode.
Status emit_stmt(Codegen& cg, const ast::Term& term, Mode mode, std::size_t index, Lines& out);
// `emit_stmt` for a call, without copying it into a term.
Status emit_call_stmt(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
// The statements of a block (`__block__`, or one statement alone), the last in the given mode.
Status emit_stmt_block(Codegen& cg, const ast::Term& term, Mode mode, std::size_t index, Lines& out);
// The text of a statement sequence in the given mode.
Status emit_statements(Codegen& cg, std::span<const ast::Term> items, Mode mode, std::size_t index, Lines& out);
// The line that does with an expression's value what the mode says.
void finish_value(const Codegen& cg, std::string_view value, Mode mode, std::size_t index, Lines& out);
// Appends each line indented by `levels` levels; empty lines stay empty.
void push_indented(Lines& out, Lines&& lines, std::size_t levels = 1);
// The parameter list of a Python lambda or nested def: captures become keyword-only "c=c", or "c=o"
// when `sources` gives the Python name o that the variable c has where the function is made.
std::string lambda_params(const std::vector<std::string>& params, const std::vector<std::string>& captures,
                          const std::map<std::string, std::string>& sources = {});
// The Python name of the variable that a bare `raise`, written without an argument, reads as.
inline constexpr std::string_view kRaiseVariable = "raise__kw";
// Whether the variable is a bare `raise`: `raise` that no variable of the code around it binds.
bool is_bare_raise(const Codegen& cg, const ast::Var& var);
// A bare `raise` as a statement: Python's own, which re-raises the exception that the rescue clause
// around it handles; an error outside one.
Status emit_reraise(Codegen& cg, Lines& out);
// The scope of rescue clauses inside an anonymous function written where `outer` holds.
RescueScope nested_fn_rescue_scope(RescueScope outer);

}  // namespace pel::codegen
