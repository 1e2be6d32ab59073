// Structs and the imports of Pelorin modules: the struct class, struct
// literals and references to other modules' structs, and the import lines
// that references to project and installed modules need.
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

class OperandOrder;

// The module's struct class: a frozen dataclass of the fields, with their defaults.
Result<std::string> emit_struct_class(Codegen& cg, const std::vector<StructField>& fields);
// The keyword arguments of a struct literal's `field: value` pairs; `at` places an error of their names.
Result<std::string> emit_struct_kwargs(Codegen& cg, const ast::Term& fields, Lines& pre, Span at);
// The text that reaches the struct class of the module that `alias` names, its import recorded.
std::string struct_ref(Codegen& cg, const ast::Alias& alias);
// The text that reaches the project or installed module of these segments, its import recorded.
std::string pel_module_import(Codegen& cg, std::span<const std::string> segments);
// Records that the module's Python imports the project module `path` (examples apart).
void note_module_import(Codegen& cg, const std::string& path);
// The imported modules that only examples import.
std::set<std::string> example_only_imports(const Codegen& cg);
// Records that the module at `path` is read by `use`, which runs while the module loads.
void note_load_read(Codegen& cg, const std::string& path, const LoadUse& use);
// The values of a struct literal's `field: value` pairs, added to an order, and the keyword
// arguments made of their texts; field names that Python would take for one are refused first, at
// `at`.
Status add_struct_fields(const Codegen& cg, const ast::Term& fields, OperandOrder& order, Span at);
std::string struct_fields_text(const ast::Term& fields, std::span<const std::string> texts);

}  // namespace pel::codegen
