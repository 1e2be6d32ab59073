// Docstrings: the documentation of a module or function as the text of its
// Python docstring, its `pel>` examples compiled into doctests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// The docstring text without quotes, or none; may add one warning.
Result<std::optional<std::string>> docstring_text(Codegen& cg, const std::optional<doc::DocInfo>& doc,
                                                  std::uint32_t line, std::uint32_t col);

}  // namespace pel::codegen
