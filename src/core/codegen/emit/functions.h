// Function compilation: one gathered definition becomes one Python function.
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

// The text of one Python function: begins and ends with a newline.
Result<std::string> compile_fun(Codegen& cg, const FnDef& fn);
// How messages name a function lifted from an anonymous one ("_pel_fn" and its number), whose
// generated name the program never wrote.
inline constexpr std::string_view kAnonymousFnLabel = "this anonymous fn";
inline bool is_lifted_fn_name(std::string_view name) { return name.starts_with("_pel_fn"); }

}  // namespace pel::codegen
