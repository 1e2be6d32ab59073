// Pure text functions that turn Pelorin names into Python identifiers and
// module paths, and write Python string and float literals. None keeps state;
// none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace pel::codegen {

// One of Python's 35 hard keywords ("match", "case", "type" and "_" are soft and not included).
bool is_py_keyword(std::string_view name);

// Whether `name` is a top-level module of Python's standard library: a package (`email`) or a plain
// module (`random`).
bool is_stdlib_module(std::string_view name);

// Whether Python binds the name in every module without an import: a built-in or a module dunder.
bool is_python_builtin(std::string_view name);

// ASCII letters, digits and underscores, not starting with a digit: a name that `map_ident_chars`
// keeps as written.
bool is_plain_name(std::string_view name);

// The name with every character made legal in a Python identifier: "!" becomes "_bang", "?"
// becomes "_p", other characters that Python refuses become "_u{hex}_", and a name that cannot
// start an identifier gets a leading "_".
std::string map_ident_chars(std::string_view name);
// `map_ident_chars`, with "__kw" appended to a Python keyword.
std::string map_ident(std::string_view name);
// The Python name of a variable: `map_ident`, then "__pel" and the hygiene mark when there is one.
std::string hygienic_name(std::string_view name, std::optional<std::uint64_t> mark);
// The name that Python binds for an identifier of the generated text. Python reads identifiers in
// NFKC form, so "\ufb01" and "fi" are one name: names are compared in this form, never as written.
std::string python_identity(std::string_view identifier);
// The same for a name made for the asking: an ASCII name, the usual one, is its own identity.
std::string python_identity(std::string&& identifier);

// "JsonParser" -> "json_parser"; every capital letter is lowered and, unless first, preceded by "_".
std::string camel_to_snake(std::string_view segment);
// The Python name of the struct class of the module with these segments, of which there is at least
// one: its last segment, with "__kw" after a Python keyword (a module named `Option.None`).
std::string struct_class_name(std::span<const std::string> segments);
// The dotted Python module path of a module name: "MyApp.JsonParser" -> "my_app.json_parser".
std::string module_py_path(std::span<const std::string> segments);

// The text escaped for the inside of a double-quoted Python literal; braces doubled on request
// (for the literal parts of f-strings). Control characters are written as "\xNN" escapes, since
// Python refuses a raw NUL in source and would read a raw carriage return as a line end.
std::string escape_py_str(std::string_view text, bool double_braces);
void append_escaped_py_str(std::string& out, std::string_view text, bool double_braces);
// A complete double-quoted Python string literal.
std::string py_str_lit(std::string_view text);

// A Python float literal: shortest positional digits that read back as the same double, ".0"
// appended when there is no point; infinities and NaN as `float("inf")`, `-float("inf")` and
// `float("nan")`, since Python has no literal for them.
std::string py_float(double value);

// The body of a triple-quoted docstring for an already prepared text: each run of three double
// quotes escaped, quotes at the very end escaped (so the closing quotes stay three), and control
// characters other than newline and tab escaped. The text's backslashes must already be doubled.
std::string docstring_body(std::string_view text);

// A variable, or a member access without a call on such a term: "os.path". Names are not mapped.
std::optional<std::string> dotted_name(const ast::Term& term);

// The segments of a `$` reference chain and whether it was written in parentheses.
struct PyRefChain {
    std::vector<std::string> segments;
    bool parenthesized = false;
};
std::optional<PyRefChain> pyref_chain(const ast::Term& term);

// The Python module that a `$` reference needs imported.
std::string pyref_import_path(std::span<const std::string> segments, bool parenthesized);

}  // namespace pel::codegen
