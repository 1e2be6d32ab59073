// The code generator's entry points for the build layer.
#include <utility>

#include "codegen/codegen.h"
#include "codegen/state.h"

namespace pel::codegen {

namespace {

// A module's code generator, with what the build layer tells it about the project.
Codegen module_codegen(const std::string& file, const std::vector<std::string>& module, const ProjectTables& project) {
    Codegen cg(file, module);
    cg.py_package = project.package_prefix;
    cg.project_modules = project.modules;
    cg.project_types = project.types;
    cg.installed_modules = project.installed_modules;
    cg.macro_only_modules = project.macro_only;
    // Only the export table is held by address, so `project` must outlive the returned generator.
    cg.project_exports = &project.exports;
    return cg;
}

}  // namespace

Result<ModulePython> compile_module(const std::string& file, const std::vector<std::string>& module,
                                    const ProjectTables& project, const ast::Term& tree, CompileOptions options) {
    // The options go onto the generator before `compile` runs.
    Codegen cg = module_codegen(file, module, project);
    cg.lazy_annotations = options.lazy_annotations;
    cg.gather_exports = options.gather_exports;
    cg.exports_for_importers = options.imported;
    cg.defer_example_imports = options.defer_example_imports;
    PEL_ASSIGN(std::string code, cg.compile(tree));
    ModulePython python;
    python.code = std::move(code);
    python.macro_only = cg.macro_only;
    python.main_tail = cg.main_tail;
    python.warnings = std::move(cg.warnings);
    // Example-only imports are worked out from the imports recorded for code and for examples: a
    // path that examples import and code does not.
    python.example_imports = example_only_imports(cg);
    python.imports = std::move(cg.module_imports);
    // With deferral, those paths leave the module's own imports: imports {A, B} with B only in
    // examples leave {A}.
    if (options.defer_example_imports) {
        std::erase_if(python.imports, [&](const std::string& path) { return python.example_imports.contains(path); });
    }
    // Star imports join the same set of imported paths.
    python.imports.merge(cg.star_imports);
    python.load_reads = std::move(cg.load_reads);
    python.annotation_reads = std::move(cg.annotation_reads);
    python.exports = std::move(cg.exports);
    python.remote_refs = std::move(cg.remote_refs);
    return python;
}

ModuleExports read_exports(const std::string& file, const std::vector<std::string>& module,
                           const ProjectTables& project, const ast::Term& tree) {
    // Reading exports uses a generator of its own with the same project tables, and nothing else
    // of it is returned.
    return module_codegen(file, module, project).read_exports(tree);
}

}  // namespace pel::codegen
