// Documentation lookup for `pelc doc`: the documentation of a module of the
// project or of an installed package, or of one of its functions, gathered
// from the attributes of its source as written (no expansion, no code
// generation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ast/ast.h"
#include "diag/diag.h"
#include "doc/doc.h"
#include "project/config.h"

namespace pel::project {

// The source of a dotted module name: the first discovered source of that
// name, else the shipped source of an installed package; nothing when
// neither has it.
Result<std::optional<std::filesystem::path>> module_source(const Config& config, std::string_view module);

// The documentation in one source file: of the module when no function is
// named, else of that function with its recursion note ("loop" when a body
// calls the function in tail position, "stack" when it calls it elsewhere).
// Nothing when the file documents nothing of the kind.
Result<std::optional<doc::DocInfo>> doc_from_source(const std::filesystem::path& source,
                                                    std::optional<std::string_view> function);

// `module_source` followed by `doc_from_source`; a module found nowhere
// gives nothing, not an error.
Result<std::optional<doc::DocInfo>> find_doc(const Config& config, std::string_view module,
                                             std::optional<std::string_view> function);

// The arity of a definition head: `f(a, b)` gives 2, `f` gives 0, a guard
// `when` gives the arity of what it guards; other terms give nothing.
std::optional<std::uint64_t> def_head_arity(const ast::Term& head);

}  // namespace pel::project
