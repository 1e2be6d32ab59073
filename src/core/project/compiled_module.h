// The result of compiling one source file: what the outputs and package
// artifacts are written from, and what the driver reports.
#pragma once

#include <string>
#include <vector>

#include "diag/diag.h"

namespace pel::project {

struct CompiledModule {
    // The source file's path as displayed (the label of its diagnostics).
    std::string source;
    // Module name segments, CamelCase.
    std::vector<std::string> module;
    // The output file relative to the output directory, "/"-separated, ending in ".py".
    std::string py_path;
    // The Python module text; empty for a module that defines only macros.
    std::string code;
    // The expander's warnings, then the code generator's, then the
    // standard-library shadowing warning.
    std::vector<Diagnostic> warnings;
    // No runtime output: no Python file is written for the module.
    bool macro_only = false;
    // Run as a program, the module calls its public main/0.
    bool has_main = false;
    // Where the module is declared: errors about the module as a whole stand there.
    Span defmodule;
};

}  // namespace pel::project
