// Expressions: the Python text of every term in expression position, member
// access, argument lists and attribute names. `emit_expr` is where every
// expression emitter starts.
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

// The Python expression of a term, its hoisted statements appended to `pre`.
Result<std::string> emit_expr(Codegen& cg, const ast::Term& term, Lines& pre);
// `emit_expr` for a call, without copying it into a term.
Result<std::string> emit_call_expr(Codegen& cg, const ast::Call& call, Lines& pre);
// The argument list of a call of a Pelorin function. `at` places an error of the keyword arguments:
// Python refuses one keyword given twice.
Result<std::string> emit_args(Codegen& cg, std::span<const ast::Term> args, Lines& pre, Span at);
// The Python attribute of a member call; a name that maps to a Python keyword is refused.
Result<std::string> attr_name(const Codegen& cg, std::string_view name, std::uint32_t line, std::uint32_t col);
// The Python text of a float literal. Python has no literal for an infinite or NaN float: one is made
// by the built-in `float`, reached as `builtin_ref` reaches it.
std::string float_literal(Codegen& cg, double value);
// How the keys of a call's keyword arguments reach the callee.
enum class KeywordKeys : std::uint8_t {
    Mapped,   // a Pelorin function, whose parameters carry the mapped names
    Written,  // a Python callable: a key that is no Python keyword name goes as written, through `**`
};
// Whether Python takes the key, as written, for the name of a keyword argument: an identifier that is
// no keyword, which the mapping keeps as it is.
bool is_keyword_name(std::string_view key);
// Keyword pairs among `items` that Python would read as one keyword given twice.
Status check_keyword_names(const Codegen& cg, std::span<const ast::Term> items, Span at, KeywordKeys keys);
// The module that a `pyimport ... as:` line binds to `name`, if one does.
std::optional<std::string_view> pyimport_alias_module(const Codegen& cg, std::string_view name);
// Why a `$` reference (`quoted` as messages quote it) whose first name is `first` may mean two modules:
// a `pyimport ... as:` gives that name to a module of Python's standard library while it also names
// another one. Nothing when it does not.
std::optional<std::string> ambiguous_python_reference(const Codegen& cg, std::string_view first,
                                                      std::string_view quoted);
// Records the import of a `$` reference's module at `path`, unless a `pyimport ... as:` binds its first
// name, which the reference then reads as written: true then.
bool import_python_module(Codegen& cg, const std::string& path);

}  // namespace pel::codegen
