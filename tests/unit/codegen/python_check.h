// Runs Python on generated text from unit tests.
#pragma once

#include <string>

namespace pel::codegen::testing {

struct PyRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Writes `source` to a fresh file and runs `python3 -P` on it.
PyRun run_python(const std::string& source);
// Python's own compile() over the text: the empty text when Python accepts it, else its complaint.
std::string python_compile_error(const std::string& source);

}  // namespace pel::codegen::testing
