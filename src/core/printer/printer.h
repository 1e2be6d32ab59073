// Turns a syntax tree back into Pelorin source text for people to read:
// `pelc expand` output, values shown by macros, signature lines in docs.
//
// The printer never fails and keeps no state. An operand gets the parentheses
// that the parser needs to read it back as the same tree, and those that the
// printer's own precedence table asks for (in it `|`, `::` and `\\` bind
// tightest). A sigil body is written between delimiters that read it back,
// and a number that no literal writes (infinity, NaN, the most negative
// integer) as text of the same value. `fn`, `try` and clauses outside a
// do-block print for people to read, not as source.
#pragma once

#include <string>
#include <string_view>

#include "ast/ast.h"

namespace pel::printer {

// Each statement of `module` (the arguments of a `__block__`, else the term
// alone) at indentation level 0, each followed by one newline.
std::string print_module(const ast::Term& module);

// One term at indentation level 0, without a final newline.
std::string print_expr(const ast::Term& term);

// Appends `term` to `out`; `level` counts nesting, two spaces per level.
void print_term(const ast::Term& term, int level, std::string& out);

// Whether `name` is an infix operator of the printer, and its precedence
// (1 binds loosest; any other name has 13).
bool is_operator(std::string_view name);
int op_prec(std::string_view name);

// Whether a call of `name` with a `do` section prints as `name header do ... end`.
bool is_block_name(std::string_view name);

}  // namespace pel::printer
