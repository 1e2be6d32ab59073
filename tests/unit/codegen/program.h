// Compiles Pelorin module source for code generator tests and runs the
// result with Python.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"

namespace pel::codegen::testing {

struct Compiled {
    std::string python;                 // the module text when it compiled
    std::string error;                  // the first error's message, empty on success
    Span error_span;                    // and its position
    std::vector<std::string> warnings;  // "line:col: message"
};

// The source of module M with `body` as its body, which starts on line 2.
std::string module_source(std::string_view body);
// Parses and compiles one module source text under the file name "m.pel".
Compiled compile_source(std::string_view source);

// A module body that must fail with this first error at this position.
struct ErrorCase {
    std::string body;
    std::string message;
    Span span;
};
// Checks each case's error and position, with the body in module M.
void expect_errors(std::span<const ErrorCase> cases);
// Compiles the module, appends `script` to its text and runs it with `python3 -P`: standard output and
// error together, or "compile error: " and the message when the module did not compile.
std::string run_program(std::string_view source, std::string_view script);

}  // namespace pel::codegen::testing
