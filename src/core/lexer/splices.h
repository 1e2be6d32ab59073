// Where the embedded expressions of a text sigil or `$python` body lie. The
// code generator compiles them; the expander renames the names in those of
// quoted code, so both must find the same splices.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "diag/diag.h"

namespace pel::lexer {

// One "<%= code %>" of a body, as byte offsets into it.
struct SpliceRange {
    std::size_t open;        // the "<" of "<%="
    std::size_t code_begin;  // just after "<%="
    std::size_t code_end;    // the "%" of "%>"
};

// Where the byte at `offset` of a `$python(...)` body stands in its file, the `$` standing at `call`:
// the body begins after "$python(", and columns count characters as the lexer does. (A `\)`, which
// the body holds as `)`, is one character more in the file.)
Span python_body_position(std::string_view body, std::size_t offset, Span call);

// The splices of a body in order. "<%%=" is a literal "<%=", and so is a "<%=" that no "%>" follows.
std::vector<SpliceRange> find_splices(std::string_view body);

}  // namespace pel::lexer
