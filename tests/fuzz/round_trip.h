// The printer's promise: a tree that it writes as source text parses back to
// the same tree. Shared by the expander's fuzz entry, which checks it for the
// parsed and the expanded tree of every input, and by the printer's unit tests.
#pragma once

#include <optional>
#include <string>

#include "ast/ast.h"

namespace pel::fuzz {

// Whether every form of the tree of a file is one that the printer writes as
// source text: no `fn`, `try`, hygiene mark or clause outside a do-block, no
// do-block on a call other than a block form, no sigil whose body would not
// read back, and so on.
bool printed_as_source(const ast::Term& file);

// For such a tree: what went wrong when its printed text is parsed again, or
// nothing when the text parses to the same tree (positions aside, and with a
// `do:` or `else:` value read back as a block of that one statement).
std::optional<std::string> round_trip_failure(const ast::Term& file);

}  // namespace pel::fuzz
