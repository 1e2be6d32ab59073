// Control forms: `case` (a `match` statement), `cond` (an if/elif chain),
// `with` (rewritten into nested `case` forms) and `try`.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// Each form as a statement in the given mode.
Status emit_case(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_cond(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_with(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_try(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
// An error at the call when its do-block sections do not fit `form`, which takes the sections of
// `taken`.
Status check_sections(const Codegen& cg, const ast::Call& call, std::string_view form, unsigned taken);
// How many rescue clauses of the function bind each name as their variable.
std::map<std::string, std::size_t> rescue_sites_of(const FnDef& fn);

}  // namespace pel::codegen
