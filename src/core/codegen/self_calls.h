// Queries of a function body for calls of the function itself: the code
// generator loops a tail self-call and warns of the others, and the
// documentation lookup marks a function's recursion with them.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "ast/ast.h"

namespace pel::codegen {

// Whether the call calls `name` with an arity in `arities`.
bool is_self_call(const ast::Call& call, std::string_view name, const std::set<std::uint64_t>& arities);
// Whether the term calls `name` with an arity in `arities` anywhere.
bool calls_self(const ast::Term& term, std::string_view name, const std::set<std::uint64_t>& arities);
// Whether the last statement of the term ends in such a call (through blocks, if/unless, with and its else
// clauses, case/cond) or `recur`.
bool term_has_tail_self(const ast::Term& term, std::string_view name, const std::set<std::uint64_t>& arities);

}  // namespace pel::codegen
