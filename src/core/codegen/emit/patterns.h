// Patterns: Python `case` patterns with the guards they need, the `=` match,
// and the conditions and bindings of comprehension generators.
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

// The patterns of one clause compiled together, with its guard.
struct ClauseMatch {
    std::vector<std::string> patterns;
    std::vector<std::string> guards;  // joined with " and " after "if"
    std::vector<std::string> moves;   // "name = temporary" lines that open the clause body
};
// One pattern alone, the guards it needs appended to `guards`.
Result<std::string> compile_pattern(Codegen& cg, const ast::Term& pattern, Lines& guards);
// The patterns of one clause, a variable repeated among them compiled as an equality test. When a
// guard runs after the captures, the captures that could outlive a failed clause go to temporaries
// and `moves` assigns them once the clause is taken; `outer_names` are the names that outlive it
// (null: every name).
Result<ClauseMatch> compile_clause(Codegen& cg, std::span<const TermRef> patterns, const ast::Term* guard,
                                   const std::set<std::string>* outer_names);
// The names bound by the clause heads of one `case` that a parameter, a capture, an `=`, a rescue
// or an enclosing clause also binds: the captures of a clause whose guard fails must not overwrite them.
std::set<std::string> case_outer_names(const Codegen& cg, std::span<const ast::Term* const> heads);
// `pattern = value` as a statement: a plain assignment for a variable, else a `match` that raises
// the no-match exception.
Status emit_match(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
// A comprehension generator's pattern matched against the value at `access`: the conditions that test
// it and the (name, access) bindings that it makes.
Status comp_pattern(Codegen& cg, const ast::Term& pattern, std::string_view access, Lines& conditions,
                    std::vector<std::pair<std::string, std::string>>& bindings);

}  // namespace pel::codegen
