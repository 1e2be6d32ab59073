// The parser: turns Pelorin source text into its `Term` tree.
//
//     PEL_ASSIGN(ast::Term module, parser::parse_file("src/app.pel", source));
//
// The tree shapes it builds (operator calls, `__block__`, `__clauses__` of
// `->` clauses, `when` guards, `%struct%`, `%map_update%`, do-block `Pair`
// sections, ...) are what every later stage reads. The first error ends the
// parse with one positioned `Diagnostic`; there is no recovery.
#pragma once

#include <cstddef>
#include <string_view>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::parser {

// Operator chains nest once per operator without costing the parser any
// recursion; a file's tree may be this deep, so chains of a hundred thousand
// terms parse. The later stages refuse, with an error, trees deeper than they
// walk (`ast::max_tree_depth`).
inline constexpr std::size_t max_parse_depth = 150'000;

// A whole source file: always a `__block__` call at 1:1 holding its
// statements, nesting at most `max_parse_depth` levels. `file` labels every
// diagnostic.
Result<ast::Term> parse_file(std::string_view file, std::string_view source);

// The same without the depth check, for a caller that makes it on its first
// walk of the tree (`ast::pack`), before anything else walks it.
Result<ast::Term> parse_file_unmeasured(std::string_view file, std::string_view source);

// One expression (in statement context, so command calls and trailing
// do-blocks are allowed), never wrapped in `__block__`; a second statement is
// an error.
Result<ast::Term> parse_expr_str(std::string_view file, std::string_view source);

}  // namespace pel::parser
