// Function lints: variables bound and never read, variables read and bound
// nowhere, clauses that an earlier catch-all leaves unreachable, and a
// variable read where nothing can have bound it yet.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// Runs the lints of one function (unused and unbound variables, unreachable clauses), appending their
// warnings, and returns the names that the function binds: the scope of its body. `binds`
// holds, per clause, the names that its parameters and its body bind.
std::set<std::string> lint_function(Codegen& cg, const FnDef& fn, std::string_view arity_text,
                                    std::span<const ClauseBinds> binds);
// A variable of the function (`scope`) read where nothing can have bound it yet: Python would fail
// there with UnboundLocalError. `binds` as for `lint_function`; `loop`: a tail self-call
// restarts the body.
Status check_read_order(const Codegen& cg, const FnDef& fn, std::string_view arity_text,
                        std::span<const ClauseBinds> binds, const std::set<std::string>& scope, bool loop);

}  // namespace pel::codegen
