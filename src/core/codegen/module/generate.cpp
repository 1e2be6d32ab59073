// The code generator's entry points for the build layer.
#include <utility>

#include "codegen/emit/structs.h"
#include "codegen/module/module.h"
#include "codegen/state.h"

namespace pel::codegen {

// Runs the whole compile on a fresh Codegen, then moves its results out;
// `example_only_imports(cg)` is called before `cg.record.module_imports` is moved from.
Result<ModulePython> compile_module(const std::string& file, const std::vector<std::string>& module,
                                    const ProjectTables& project, const ast::Term& tree, CompileOptions options) {
    Codegen cg(file, module, project);
    cg.options = options;
    PEL_ASSIGN(std::string code, cg.compile(tree));
    ModulePython python;
    python.code = std::move(code);
    python.macro_only = cg.macro_only;
    python.main_tail = cg.main_tail;
    python.warnings = std::move(cg.record.warnings);
    python.example_imports = example_only_imports(cg);
    python.imports = std::move(cg.record.module_imports);
    // With deferred example imports, the paths that only examples import are dropped here, since
    // the assembled text imports them after the module body instead.
    if (options.defer_example_imports) {
        std::erase_if(python.imports, [&](const std::string& path) { return python.example_imports.contains(path); });
    }
    // The star imports are merged after the erase, so none of them is dropped as example-only.
    python.imports.merge(cg.decls.star_imports);
    python.load_reads = std::move(cg.record.load_reads);
    python.annotation_reads = std::move(cg.record.annotation_reads);
    python.exports = std::move(cg.exports);
    python.remote_refs = std::move(cg.record.remote_refs);
    return python;
}

// Reads the body's exports without emitting any code, and yields empty exports when no `defmodule`
// body is found or it nests too deep.
ModuleExports read_exports(const std::string& file, const std::vector<std::string>& module,
                           const ProjectTables& project, const ast::Term& tree) {
    Codegen cg(file, module, project);
    return read_module_exports(cg, tree);
}

}  // namespace pel::codegen
