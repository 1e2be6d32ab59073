// Whether the Python that runs a project's code is recent enough: pelc starts it with `-P`, which
// Python 3.11 brought, and writes Python that needs 3.11.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "project/python_env.h"

namespace pel::driver {

// The line that says that the project's Python is too old, when it is known to be. A virtual
// environment's pyvenv.cfg tells its version; a `.venv` without one is asked. uv and `python3` are not
// asked ahead, which would cost every run a start of Python: see `python_too_old_after`.
std::optional<std::string> python_too_old(const project::InterpreterCommand& interpreter,
                                          const std::filesystem::path& root);

// The same, asked of the interpreter itself, after a child of it ended with status 2, as a Python
// older than 3.11 ends on `-P` (a program may end so too).
std::optional<std::string> python_too_old_after(const project::InterpreterCommand& interpreter, int status);

}  // namespace pel::driver
