// What Python refuses to read in the nesting of a text, which generated
// Python must stay within: such output is refused, never written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pel::codegen {

// Python reads at most this many nested brackets in one statement.
inline constexpr std::size_t kPythonMaxNesting = 200;
// Python reads at most this many elements before the starred one of a sequence pattern.
inline constexpr std::size_t kPythonMaxStarredBefore = 255;
// Python's tokenizer refuses a line indented this many levels.
inline constexpr std::size_t kPythonMaxIndent = 100;
// The deepest nesting of brackets in generated Python text, counted as Python counts it: brackets
// inside string literals do not count, while the braces of f-string replacement fields and the
// brackets inside them do.
std::size_t max_bracket_depth(std::string_view text);
// What in the nesting of generated Python text Python refuses, if anything, in this order: brackets
// nested more than `kPythonMaxNesting` deep (`max_bracket_depth`), a line indented 100 levels or more,
// or a body inside more than 20 loops, try bodies and handlers (its "statically nested blocks",
// counted as CPython counts them; a nested def starts again from none). One scan of the text.
std::optional<std::string> python_nesting_problem(std::string_view text);

}  // namespace pel::codegen
