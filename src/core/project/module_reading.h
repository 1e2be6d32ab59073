// What the build reads off a source file before any module is built: its
// tree, its macros, the modules it names and the types it declares. Internal
// to the project layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "ast/packed.h"
#include "codegen/codegen.h"
#include "diag/diag.h"
#include "expander/expander.h"
#include "project/files.h"

namespace pel::project {

using TypeEntry = std::pair<codegen::TypeTable::key_type, codegen::TypeDecl>;

// A statement of a module body that calls what may be a macro: `name(...)`, or `Mod.name(...)` with
// the module named (through the module's aliases).
struct StatementCall {
    std::string module;  // empty for a plain call
    std::string name;
    std::uint32_t arity;
};

struct ReadFile {
    ast::Term tree;
    ast::PackedTree packed;  // the tree, to wait for its module's turn
    expander::MacroTable macros;
    expander::MacroKeys owned_macros;  // as `expander::owned_macros` gives them
    std::vector<std::string> deps;     // dotted names named by use, import or require, repeats kept
    std::vector<std::string> imports;  // those named by import
    // Modules that the code its macros quote may name by `use`, `import` or `require`, and modules
    // whose types its `@spec`s and `@type`s name: installed ones are read for what they may add.
    std::vector<std::string> maybe_named;
    // The statements of its modules that may call macros; a `use` or an `@on_definition` among them.
    std::vector<StatementCall> statement_calls;
    bool uses_or_hooks = false;
};

// Reads, parses and collects the macros of the source at `path`, labelled `label`, whose module the
// build knows as `module`.
Result<ReadFile> read_file(const std::string& label, const fs::path& path, std::string_view module);

// The `@type` declarations of the module bodies of a file, as the type table keys them.
std::vector<TypeEntry> type_decls(const ast::Term& tree, const std::string& module);

// The modules whose types the `@spec`s and `@type`s of the file's module bodies name.
std::vector<std::string> type_references(const ast::Term& tree);

// The fields of the struct that the file's module declares by the one `defstruct` its body writes;
// nothing when the body writes none (an expansion may declare one) or the file is not one module.
std::optional<std::vector<std::string>> written_struct_fields(const ast::Term& tree);

}  // namespace pel::project
