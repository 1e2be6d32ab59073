// The module compiler's reading of a module body: the one `defmodule` of the
// file, the items of its body read into the declarations, and what the module
// exports to a module that imports it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// The one `defmodule` of the file, its name checked against the expected one (or taken as the module's
// name when none is expected).
Result<const ast::Call*> find_defmodule(Codegen& cg, const ast::Term& tree);
// The body of the file's one `defmodule`, checked to be one that the compilation can walk.
Result<const ast::Term*> module_body(Codegen& cg, const ast::Term& tree);
// Reads the items of a module body into the declarations, in order, until the first error, which it
// returns; `read` counts the items read whole.
Status read_module_items(Codegen& cg, std::span<const ast::Term> items, std::size_t& read);

// A `def` item read by `parse_def`: views of the item.
struct ParsedDef {
    std::string name;
    std::span<const ast::Term> params;
    const ast::Term* guard = nullptr;
    const ast::Term* body = nullptr;
};

// Attributes waiting for the next new function.
struct PendingAttrs {
    std::optional<doc::DocInfo> doc;
    std::optional<ast::Term> spec;
    std::vector<doc::ParamDoc> params;
    std::vector<ast::Term> decorators;
    std::set<std::string> allow;

    bool empty() const { return !doc && !spec && params.empty() && decorators.empty() && allow.empty(); }
};

Result<ParsedDef> parse_def(std::string_view file, const ast::Call& item);
// Reads one `def` item into the function list, taking the pending attributes of a new function.
Status add_def(Codegen& cg, const ast::Call& item, bool is_private, bool is_async, PendingAttrs& pending);
// The fields of a `defstruct`, with their defaults.
Result<std::vector<StructField>> parse_defstruct(const Declarations& decls, const ast::Call& call);
// A `pyimport` line: its import entry and the name that it binds.
Status collect_pyimport(Codegen& cg, const ast::Call& call);

// What `from {module} import *` brings in, read off the body items read so far, before the module's
// code is emitted: `complete` when they are all of its items.
ModuleExports exports_of(const Codegen& cg, std::span<const ast::Term> items_read, bool complete);
// The same once the whole module is emitted, which has found its import lines and raw Python.
ModuleExports emitted_exports(const Codegen& cg);
// What the expanded module exports to a module that imports it, as far as its body reads without an
// error (its own compilation reports that error).
ModuleExports read_module_exports(Codegen& cg, const ast::Term& tree);

}  // namespace pel::codegen
