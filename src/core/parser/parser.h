// The parser: turns Pelorin source text into its `Term` tree.
//
//     PEL_ASSIGN(ast::Term module, parser::parse_file("src/app.pel", source));
//
// The tree shapes it builds (operator calls, `__block__`, `__clauses__` of
// `->` clauses, `when` guards, `%struct%`, `%map_update%`, do-block `Pair`
// sections, ...) are what every later stage reads. The first error ends the
// parse with one positioned `Diagnostic`; there is no recovery.
#pragma once

#include <string_view>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::parser {

// A whole source file: always a `__block__` call at 1:1 holding its
// statements. `file` labels every diagnostic.
Result<ast::Term> parse_file(std::string_view file, std::string_view source);

// One expression (in statement context, so command calls and trailing
// do-blocks are allowed), never wrapped in `__block__`; a second statement is
// an error.
Result<ast::Term> parse_expr_str(std::string_view file, std::string_view source);

}  // namespace pel::parser
