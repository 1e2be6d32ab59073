// The commands that `main` dispatches to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diag/diag.h"

namespace pel::driver {

struct CompileArgs {
    std::vector<std::string> files;
    std::optional<std::string> out_dir;
};

// The arguments of `compile`: files in order and the last `--out` directory.
Result<CompileArgs> parse_compile_args(const std::vector<std::string>& args);

// Prints the line of a command that this build of pelc does not have yet; status 1.
std::uint8_t not_implemented(const std::string& command);

}  // namespace pel::driver
