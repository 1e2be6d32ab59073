// The Python code generator: turns one macro-expanded module into the text of
// one Python module.
//
// The build layer fills one `ProjectTables` for the whole project and calls
// `compile_module` for each module (and `read_exports` for a module that
// others import). What imports bring in and the references between modules
// are exports.h's; the state of one module's compilation and its emitters
// are the folder's own (state.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/exports.h"
#include "diag/diag.h"

namespace pel::codegen {

// ---- what the build layer and the code generator share ----

struct TypeDecl {
    std::vector<std::string> params;
    ast::Term body;
};

using TypeTable = std::map<std::pair<std::string, std::string>, TypeDecl>;

// A place where a module's Python needs another module while it loads, not only once one of its
// functions runs.
struct LoadUse {
    enum class Kind : std::uint8_t { Annotation, StarImport, Constant, StructDefault, Decorator };
    Kind kind;
    std::string owner;  // as messages name it: the imported module, the constant, the field, the function
    Span span;
};

// A module that the Python reads while it loads, with the first place that does.
struct LoadRead {
    std::string path;  // Python module path
    LoadUse use;
};

// ---- generating a module ----

// Everything a module's code generation needs to know about the whole project. The build layer fills
// it once and keeps it past every module's generation, which reads it and copies none of it.
struct ProjectTables {
    // The dotted names of the modules compiled together.
    std::set<std::string> modules;
    // The `@type` declarations of all of them, by (dotted module name, type name).
    TypeTable types;
    // The Python module of each module of the installed packages, by dotted name.
    std::map<std::string, std::string> installed_modules;
    // The configured Python package that holds the project's modules.
    std::optional<std::string> package_prefix;
    // Python paths of the modules that define only macros and so have no file to import: no file is
    // written for them, so `import` and `alias` of one bring in its macros but emit no Python import.
    std::set<std::string> macro_only;
    // What the imported project modules export, each added once it is expanded (`read_exports`).
    ExportTable exports;
};

// One module's Python and what the build layer needs to know of it.
struct ModulePython {
    // Empty with `macro_only` set when the module has no runtime output.
    std::string code;
    bool macro_only = false;
    // The module ends with the `__main__` tail that calls main/0 when it runs as a program.
    bool main_tail = false;
    std::vector<Diagnostic> warnings;
    // The Python modules that its import lines import.
    std::set<std::string> imports;
    // Those among them that only its `pel>` examples need.
    std::set<std::string> example_imports;
    // The modules that the Python reads while it loads, other than in annotations, each with its first
    // use, in the order found; and the modules that only annotations read there.
    std::vector<LoadRead> load_reads;
    std::set<std::string> annotation_reads;
    // What the module exports, when `CompileOptions::gather_exports` asks for it.
    std::optional<ModuleExports> exports;
    // Its references to other project modules, in the order its code makes them.
    std::vector<RemoteRef> remote_refs;
};

struct CompileOptions {
    // Leaves annotations unevaluated ("from __future__ import annotations"), so that they do not need
    // the modules they name loaded (for modules on an import cycle).
    bool lazy_annotations = false;
    // Gathers what the module exports as it is compiled, without a pass of its own.
    bool gather_exports = false;
    // Another module imports it: what it exports is then what `read_exports` gives, read off the body
    // as it is read, which its importers compile with. Otherwise it is read off what the module's code
    // turned out to import, once emitted, for the judging of references to it.
    bool imported = false;
    // Imports the modules that only its `pel>` examples need at the end of the module, after its own
    // names exist, and leaves them out of `ModulePython::imports`.
    bool defer_example_imports = false;
};

// The Python of the expanded module `tree` of `file`, whose module name has the given segments.
Result<ModulePython> compile_module(const std::string& file, const std::vector<std::string>& module,
                                    const ProjectTables& project, const ast::Term& tree, CompileOptions options = {});
// What the expanded module exports to a module that imports it, as far as its body reads without an
// error (its own compilation reports that error).
ModuleExports read_exports(const std::string& file, const std::vector<std::string>& module,
                           const ProjectTables& project, const ast::Term& tree);

}  // namespace pel::codegen
