// The compilation pipeline: a source list in, one compiled module per entry
// out. It reads sources and installed package markers and writes nothing, so
// a failed compilation leaves every output untouched.
#pragma once

#include <vector>

#include "diag/diag.h"
#include "project/compiled_module.h"
#include "project/config.h"
#include "project/sources.h"

namespace pel::project {

// Compiles every entry of `sources`, in order. Without a configuration no
// installed package is searched and no package prefix applies.
Result<std::vector<CompiledModule>> compile_files(const SourceList& sources, const Config* config);

// Discovers the project's sources and compiles them (no collision check).
Result<std::vector<CompiledModule>> compile_project(const Config& config);

}  // namespace pel::project
