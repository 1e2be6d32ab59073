// Whether Python can load what a compilation writes: no module file beside a
// package directory of the same name, and no import cycle on which a module
// needs another one complete while they load.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "diag/diag.h"
#include "project/compiled_module.h"

namespace pel::project {

// What loading a compiled module's Python needs of other modules.
struct LoadNeeds {
    Span defmodule;                             // where the module is declared
    std::set<std::string> imports;              // the Python paths of every module it imports
    std::set<std::string> example_imports;      // those among them that only its `pel>` examples need
    std::vector<codegen::LoadRead> load_reads;  // modules read while it loads, annotations apart
    std::set<std::string> annotation_reads;     // modules that its annotations read
};

struct ModuleLoad {
    const CompiledModule& compiled;
    const LoadNeeds& needs;
};

// Refuses a module whose file would stand beside the package directory of
// another module's file ("my_app.py" and "my_app/user.py"): Python imports
// the file and then finds no package for the other one.
Status check_package_layout(std::span<const ModuleLoad> modules);

// An installed module with a Python file.
struct InstalledFile {
    std::string module;  // dotted Pelorin name
    std::string python;  // dotted Python name
    std::filesystem::path file;
};

// Refuses a module whose file would stand beside the package directory of an
// installed module's file ("acme.py" and "acme/tools.py"), or in a package
// directory beside an installed module's file ("acme/tools/x.py" and
// "acme/tools.py"): Python imports whichever comes first and finds no package
// or no module for the other.
Status check_installed_layout(std::span<const ModuleLoad> modules, std::span<const InstalledFile> installed);

// Python runs a module's imports before anything else in it, so when modules
// import each other in a cycle, the first one to load is still empty when the
// others run. Reading it then fails: refuses a module that reads another one
// of its cycle while it loads (a star import, a module constant, a struct
// default, a decorator). Annotations are the exception: returns, in order,
// the positions of the modules whose annotations read one of their cycle,
// which load once their annotations are left unevaluated.
Result<std::vector<std::size_t>> lazy_annotation_modules(std::span<const ModuleLoad> modules);

}  // namespace pel::project
