// The embedded expressions of `$python` and text sigil bodies, which stay text
// until the code generator parses them: in code, their macro calls are
// expanded like the code around them.
#pragma once

#include <cstdint>
#include <string_view>

#include "ast/ast.h"
#include "diag/diag.h"
#include "expander/expander.h"

namespace pel::expander {

// `$python` and the text sigils, whose bodies hold splices; not `~w`, `~s` and `~r`.
bool has_splices(std::string_view name);

// Whether `written`, parsed back from the printed text, is the code of `value`: the same tree but for
// positions, with a marked variable written as its marked name.
bool prints_back(const ast::Term& value, const ast::Term& written);

// `call`, a `$python` or text sigil call of one argument, with the macro calls of its splices
// expanded at `depth`: each splice that one changed is written as the code of its expansion.
Status expand_splices(Expander& ex, ast::Call& call, std::uint32_t depth);

}  // namespace pel::expander
