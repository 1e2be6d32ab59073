// Type annotations and type declarations: the types of a `@spec` as Python
// annotation text, and `@type` declarations checked when they are read and
// expanded wherever a `@spec` uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// The message of a `@type` that is not written as a declaration.
inline constexpr std::string_view kTypeUsage = "@type requires `name(params) :: type` (LDR-0027-R001)";
// The Python annotation of a `@spec` type term; records the imports and type variables it needs.
Result<std::string> spec_hint(Codegen& cg, const ast::Term& type);
// Whether the type text being translated is this module's own: a @spec, or a declaration of its own.
bool type_text_is_local(const Codegen& cg);
// An error about the type text being translated. Text of another module's declaration is not in this
// file: the error stands where this module's text leads into it, and names the declaration.
Diagnostic type_error(const Codegen& cg, Span span, std::string message);
// What to write instead of a name that is not a type ("integer()" for `int`), if anything.
std::optional<std::string> spec_type_suggestion(std::string_view name);
// Whether the name is one of the 16 built-in type names (`integer`, `list`, ...).
bool spec_builtin_type(std::string_view name);
// Adds the type variables (names shorter than three characters) of a type body, searching call arguments.
void type_body_vars(const ast::Term& term, std::set<std::string>& names);
// A `@type` declaration as `parse_type_decl` reads it.
struct ParsedTypeDecl {
    std::string name;
    std::vector<std::string> params;
    ast::Term body;
};
// The first argument of `@type`, checked; errors are placed at (line, col).
Result<ParsedTypeDecl> parse_type_decl(const Declarations& decls, const ast::Term& decl, std::uint32_t line,
                                       std::uint32_t col);
// The annotation of a use of the declared type `qualified` ("Mod.name") with the given arguments.
Result<std::string> expand_named_type(Codegen& cg, const std::string& qualified, const std::vector<std::string>& params,
                                      const ast::Term& body, std::span<const ast::Term> args, Span at);

}  // namespace pel::codegen
