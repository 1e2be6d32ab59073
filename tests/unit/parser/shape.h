// A compact rendering of trees for parser tests: calls as `name(args)`,
// member access as `base.name(args)`, literals as written in source. With
// spans, every call shows its position after the callee: `+@1:3(a, b)`.
#pragma once

#include <initializer_list>
#include <string>

#include "ast/ast.h"
#include "parser/parser.h"

namespace pel::parser::testing {

std::string shape(const ast::Term& term, bool spans = false);

// The shape of a parsed file's statements, separated by "; " (the file's own `__block__` left
// out) or the text of its error as "line:col: message".
std::string file_shape(std::string_view source, bool spans = false);
// The same for one expression read by `parse_expr_str`.
std::string expr_shape(std::string_view source, bool spans = false);

struct Case {
    const char* source;
    const char* expected;
};

// Checks each case's `file_shape` or `expr_shape`.
void expect_files(std::initializer_list<Case> cases, bool spans = false);
void expect_exprs(std::initializer_list<Case> cases, bool spans = false);

}  // namespace pel::parser::testing
