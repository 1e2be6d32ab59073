/*
 * Implements the helpers program.h declares. compile_source parses one module text, compiles it
 * with a fresh Codegen and turns every warning and the first parse or compile error into strings.
 * expect_errors and run_program both build on it.
 */
#include "program.h"

#include <gtest/gtest.h>

#include "codegen/state.h"
#include "parser/parser.h"
#include "python_check.h"

namespace pel::codegen::testing {

std::string module_source(std::string_view body) { return "defmodule M do\n" + std::string(body) + "\nend\n"; }

Compiled compile_source(std::string_view source) {
    Compiled out;
    Result<ast::Term> tree = parser::parse_file("m.pel", source);
    if (!tree.ok()) {
        out.error = "parse: " + tree.error().message;
        out.error_span = tree.error().span;
        return out;
    }
    Codegen cg("m.pel", {});
    Result<std::string> text = cg.compile(*tree);
    // at_rest is checked after every compile, failed or not, so each caller of compile_source also
    // checks that compiling restored the generator's state.
    EXPECT_TRUE(cg.at_rest()) << "the code generator's state was left changed by:\n" << source;
    // Warnings are collected before the error check, so a failed compile still reports them.
    for (const Diagnostic& w : cg.record.warnings) {
        out.warnings.push_back(std::to_string(w.span.line) + ":" + std::to_string(w.span.col) + ": " + w.message);
    }
    if (!text.ok()) {
        out.error = text.error().message;
        out.error_span = text.error().span;
        return out;
    }
    out.python = std::move(*text);
    return out;
}

void expect_errors(std::span<const ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        Compiled compiled = compile_source(module_source(c.body));
        EXPECT_EQ(compiled.error, c.message) << c.body;
        EXPECT_EQ(compiled.error_span, c.span) << c.body;
    }
}

std::string run_program(std::string_view source, std::string_view script) {
    Compiled compiled = compile_source(source);
    // A compile error comes back as output text, so a caller comparing output sees the message
    // instead of a crash.
    if (!compiled.error.empty()) return "compile error: " + compiled.error;
    return run_python(compiled.python + "\n" + std::string(script)).output;
}

}  // namespace pel::codegen::testing
