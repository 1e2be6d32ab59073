// Expansion of source text for the expander's tests.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "expander/expander.h"

namespace pel::expander::testing {

inline constexpr std::string_view test_file = "t.pel";

// The parsed file; a parse error fails the test and gives an empty file.
ast::Term parse(std::string_view source);

// An expander for the file, seeing the file's own macros; a malformed definition fails
// the test.
Expander expander_for(const ast::Term& tree);

// The expanded file as the printer writes it, or the error text (with its notes).
std::string expand_source(std::string_view source);

// The same for an expander that sees `macros` besides the file's own.
std::string expand_with(std::string_view source, const MacroTable& macros);

// A module of a build: its name, its source (in the file "NAME.pel") and the modules it names.
struct BuildModule {
    std::string_view name;
    std::string_view source;
    std::vector<std::string> named = {};
};

// The last module of `modules` expanded in a build of them all, as `expand_source` gives it.
std::string expand_in_build(std::span<const BuildModule> modules);

// The value of a macro body: `body` becomes the body of a macro `t()` that the file
// calls once; gives the printed result, or the error message alone.
std::string eval_body(std::string_view body);

}  // namespace pel::expander::testing
