// Strings, `IO` output calls and truthiness.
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

// A string literal, interpolated or not.
Result<std::string> emit_string(Codegen& cg, const std::vector<ast::StrPart>& parts, Lines& pre);
// A call of `IO.member`.
Result<std::string> emit_io_call(Codegen& cg, std::string_view member, const ast::Call& call, Lines& pre);
// A condition: written directly when its form guarantees a Python `bool`, else through `_pel_truthy`.
Result<std::string> emit_bool_expr(Codegen& cg, const ast::Term& term, Lines& pre);
// Whether the term's form guarantees a Python `bool`: comparisons, `in`, `not`, type tests, boolean
// literals, and `and`/`or` of such.
bool is_boolean_shaped(const ast::Term& term);
// The Python function that a call of `IO.member` calls, registering what it needs; `one_value` says
// whether the call has exactly one argument and it is no keyword pair.
Result<std::string> io_function(Codegen& cg, std::string_view member, bool one_value, Span at);
// Whether an expression text cannot stand inside the braces of a Python 3.11 f-string.
bool breaks_fstring(std::string_view text);
// The text of a string's pieces: a piece of text (`text_of(part)` is its text, or null for a field)
// escaped with its braces doubled, every other piece the next of `fields`. An f-string with the fields
// between braces; when a field's text cannot stand there, a format string whose fields are the
// arguments of `.format`, which Python formats as an f-string would. Either is one expression.
template <class Parts, class TextOf>
std::string interpolated_text(const Parts& parts, TextOf text_of, std::span<const std::string> fields) {
    bool as_format =
        std::any_of(fields.begin(), fields.end(), [](const std::string& field) { return breaks_fstring(field); });
    std::string out = as_format ? "\"" : "f\"";
    std::size_t field = 0;
    for (const auto& part : parts) {
        if (const std::string* text = text_of(part)) {
            append_escaped_py_str(out, *text, true);
            continue;
        }
        out += '{';
        if (!as_format) out += fields[field++];
        out += '}';
    }
    out += '"';
    if (!as_format) return out;
    out += ".format(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += fields[i];
    }
    out += ')';
    return out;
}

}  // namespace pel::codegen
