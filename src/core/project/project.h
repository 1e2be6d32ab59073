// The project layer: configuration, source discovery and module naming,
// outputs and package artifacts, the Python environment, and documentation
// lookup.
#pragma once

#include "project/compiled_module.h"
#include "project/config.h"
#include "project/doc_lookup.h"
#include "project/expand_macros.h"
#include "project/files.h"
#include "project/needed.h"
#include "project/outputs.h"
#include "project/pipeline.h"
#include "project/prune.h"
#include "project/python_env.h"
#include "project/sources.h"
