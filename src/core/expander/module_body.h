// Module body processing: expansion of a module's statements with user-defined
// attributes (`defattr`, their sets and reads) and `@on_definition` hooks.
#pragma once

#include <cstdint>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"
#include "expander/expander.h"

namespace pel::expander {

// The statements of a `defmodule`'s `do` body after expansion and attribute processing.
Result<std::vector<ast::Term>> process_module_body(Expander& ex, ast::Term body, std::uint32_t depth);

}  // namespace pel::expander
