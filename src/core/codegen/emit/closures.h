// Anonymous functions and captures: `fn ... end` as a Python lambda or a
// lifted local function, `&name/arity` and `&(... &1 ...)`.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// `fn ... end`: a lambda when it can be one, else a local function lifted into `pre`.
Result<std::string> emit_fn_inner(Codegen& cg, const ast::Call& call, Lines& pre);
// `&name/arity`, `&Module.name/arity` or `&(... &1 ...)`.
Result<std::string> emit_capture(Codegen& cg, const ast::Call& call, Lines& pre);
// The names that the enclosing function binds, in order; none at module level.
std::vector<std::string> closure_captures(const Codegen& cg, const std::set<std::string>& names);

}  // namespace pel::codegen
