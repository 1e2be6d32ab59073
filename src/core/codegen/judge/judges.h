// The judging of what the emission of a module's code recorded, once all of it
// is emitted and its import lines are known: references that could only fail,
// and names of the program that take a name the code needs, which the naming
// plan then names aside. Each reads the declarations and the record, with the
// project's tables where what an import brings in matters.
#pragma once

#include <set>
#include <span>
#include <string>

#include "codegen/check/checks.h"
#include "codegen/codegen.h"
#include "codegen/declarations.h"
#include "codegen/emission.h"
#include "codegen/naming_plan.h"

namespace pel::codegen {

// The names that the module's import lines bind.
std::set<std::string> import_bound_names(const EmissionRecord& record, const ProjectTables& project);

// The references of `missing_functions` that could only fail: made as the module loads, of a function
// of the module at an arity it does not define; or of a name that neither the module, nor its imports
// (unless some of them bring in names not known here), nor Python binds.
Status check_missing_functions(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                               const CompileOptions& options);
// The calls of `keyword_calls` that could only fail: of a function, the module's or the one import that
// binds its name, whose Python takes no keyword argument of a key called with, or cannot bind them.
Status check_keyword_calls(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                           const CompileOptions& options);

// A module-level name, an import line or a name that an `import` brings in would take the place of a
// built-in, an imported module or the no-match exception that the module's code reads (`global_reads`
// and `helpers`); each such is reached another way from now on (`naming`). A module-level name that
// takes the place of a function that an `import` brings in is refused.
Status resolve_module_names(const Declarations& decls, const EmissionRecord& record, const ProjectTables& project,
                            std::span<const ModuleName> names, NamingPlan& naming);
// The statements hoisted out of module constants bind their variables at module level, where every
// line of the module's code reads through them: one that the code reads from outside takes a name of
// its own.
void rename_module_level_variables(const Declarations& decls, const EmissionRecord& record, NamingPlan& naming);

}  // namespace pel::codegen
