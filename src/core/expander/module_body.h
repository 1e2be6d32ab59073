// Module body processing: expansion of a module's statements with user-defined
// attributes (`defattr`, their sets and reads) and `@on_definition` hooks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"
#include "expander/expander.h"

namespace pel::expander {

// A macro result that stands in a module body must be statements: anything else has no position of
// its own to be refused at, so it is refused at `call`, which invoked the macro `macro`.
Status check_statements(const Expander& ex, const ast::Term& result, const ast::Call& call, std::string_view macro);

// The statements of a `defmodule`'s `do` body after expansion and attribute processing.
Result<std::vector<ast::Term>> process_module_body(Expander& ex, ast::Term body, std::uint32_t depth);

}  // namespace pel::expander
