// The `pelc` command line: dispatch, usage text, usage errors and the way
// outcomes are printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"

namespace pel::driver {

extern const std::string_view usage_text;
extern const std::string_view version_text;

// A usage error: file "pel", no position, the complaint followed by a blank line and the usage text.
Diagnostic usage_error(std::string_view complaint);
// The usage error of `expand` without a file.
Diagnostic usage_err();

// Output of the driver; no other part of the compiler writes to the standard streams.
void print_out(std::string_view text);
void print_err(std::string_view text);
void print_error(const Diagnostic& error);
void print_warnings(const std::vector<Diagnostic>& warnings);

// Runs one command; the result is the process exit status.
std::uint8_t main(const std::vector<std::string>& args);

}  // namespace pel::driver
