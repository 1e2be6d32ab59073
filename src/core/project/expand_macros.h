// What `pelc expand` shows a file with besides the macros of the project's
// sources: the macros that installed packages give, read as a build reads them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "expander/expander.h"
#include "project/config.h"

namespace pel::project {

// The modules that a parsed source names by `use`, `import` or `require`, or in the bodies of its
// `macros`, in order, repeats kept.
std::vector<std::string> modules_named(const ast::Term& tree, const expander::MacroTable& macros);

// The macros of the installed modules in `named` and of those that these name in turn, the modules
// of `project` aside; a module that is missing or broken is passed over. Of two macros with one name
// and arity, that of the module named first comes in, then that of the first by name among the
// modules that only installed ones name.
expander::MacroTable installed_macros(const Config& config, const std::vector<std::string>& named,
                                      const std::set<std::string>& project);

}  // namespace pel::project
