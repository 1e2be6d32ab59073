// Comprehensions: `for` as one list or dict comprehension.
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

// `for generators and filters, into: %{}, do: body`: one list or dict comprehension.
Status emit_for(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);

}  // namespace pel::codegen
