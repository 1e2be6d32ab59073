// Built-in calls: operators, built-in functions, special forms, struct and
// map forms, module attribute reads and plain calls, as the call table
// (call_table.h) tells them apart.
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

// A call of a plain name: the call table's, or a plain Python call.
Result<std::string> emit_named_call(Codegen& cg, const std::string& name, const ast::Call& call, Lines& pre);
// An operand of an operator: `emit_expr`, in parentheses when it is an infix operator call or a lambda.
Result<std::string> emit_operand(Codegen& cg, const ast::Term& term, Lines& pre);
// Operators whose operand text is parenthesised when it is itself such an operator call with two
// arguments, so that generated Python never relies on Python's own precedence.
bool is_infix_operator(std::string_view name);
// Whether the text is one parenthesised group: "(a + b)" is, "(a) + (b)" is not. String literals
// inside the text are skipped.
bool wholly_enclosed(std::string_view text);
// Whether the text is a Python lambda at its top level ("lambda x: x"; not the name lambda_x).
inline bool is_lambda_text(std::string_view text) {
    return text.starts_with("lambda") && text.size() > 6 && (text[6] == ' ' || text[6] == ':');
}
// Whether a term's text must be parenthesised before a member access, a call or a subscript is
// attached to it: numbers, operator calls (unary ones included) and lambdas.
bool needs_parens_as_base(const ast::Term& term, std::string_view text);
// `&name/arity` of a name that the call table compiles itself, when the module defines no such
// function: the Python value it captures, or nothing when a call of the name is a plain call.
Result<std::optional<std::string>> capture_builtin(Codegen& cg, const std::string& name, std::uint64_t arity, Span at);
// The text that a call or capture of `fn`, of Python name `python`, reaches it by: a function that
// neither the module defines at any arity nor an import brings in, and that Python has built in, is
// that built-in.
std::string unknown_function_ref(Codegen& cg, const std::string& python, const FnKey& fn);

}  // namespace pel::codegen
