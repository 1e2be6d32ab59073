/*
 * Runs each fuzz stage on one input and aborts through `broken` when a stage breaks a promise it
 * keeps, while a returned Diagnostic counts as a normal outcome. Each public entry wraps its
 * `*_on_this_stack` worker in `run_with_big_stack`. The expand and compile workers share
 * `expanded`, which chains `parse_file`, `collect_macros` and `Expander::expand_module` and stops
 * at the first stage that refuses the input. `read_config` writes the input into one scratch
 * directory per process before loading it as project configuration.
 */
#include "stages.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codegen/state.h"
#include "diag/big_stack.h"
#include "diag/diag.h"
#include "expander/expander.h"
#include "jsonc/jsonc.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "project/config.h"
#include "project/files.h"
#include "round_trip.h"

namespace pel::fuzz {
namespace {

namespace fs = std::filesystem;

// The one file name handed to every stage, so each error names the same file.
constexpr std::string_view kFile = "fuzz.pel";

// Printing and then aborting turns a broken promise into a crash, which the fuzzer records as a
// finding along with the message on standard error.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

void expect_message(const Diagnostic& error) {
    if (error.message.empty()) broken("an error without a message: " + error.text());
}

// Errors of the lexer and the parser always point at the source.
void expect_positioned(const Diagnostic& error) {
    expect_message(error);
    // A line or column of 0 counts as no position, so both must be at least 1.
    if (error.span.line == 0 || error.span.col == 0) broken("an error without a position: " + error.text());
}

// A scratch directory for the configuration files, made once per process and
// removed when it exits.
struct ScratchDir {
    fs::path path;

    // mkdtemp fills in the trailing XXXXXX in place, so it needs the writable buffer that
    // `templ.data()` gives.
    ScratchDir() {
        std::string templ = (fs::temp_directory_path() / "pelc-fuzz-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) broken("cannot make a scratch directory");
        path = templ;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing while the process exits.
        fs::remove_all(path, ignored);
    }
};

const fs::path& scratch_dir() {
    // A function-local static, so the directory is made on first use by `read_config` only and
    // removed at exit.
    static ScratchDir dir;
    return dir.path;
}

void write_scratch(const fs::path& path, std::string_view text) {
    if (!project::write_file_atomic(path, text).ok()) broken("cannot write " + path.string());
}

void lex_on_this_stack(std::string_view input) {
    Result<std::vector<lexer::Token>> tokens = lexer::tokenize(input, kFile);
    // A lexer error is an accepted outcome as long as it points at the source.
    if (!tokens) return expect_positioned(tokens.error());
    // A successful token list must be non-empty and end with the Eof token.
    if (tokens->empty() || !std::holds_alternative<lexer::tok::Eof>(tokens->back().tok.kind)) {
        broken("a token list that does not end with Eof");
    }
}

void parse_on_this_stack(std::string_view input) {
    // Both parse entries get the same text; their trees are dropped, and only a failure's position
    // is checked.
    Result<ast::Term> tree = parser::parse_file(kFile, input);
    if (!tree) expect_positioned(tree.error());
    Result<ast::Term> expr = parser::parse_expr_str(kFile, input);
    if (!expr) expect_positioned(expr.error());
}

void expect_round_trip(const ast::Term& tree) {
    // Trees holding forms the printer does not write as source are skipped rather than counted as
    // failures.
    if (!printed_as_source(tree)) return;
    if (std::optional<std::string> failure = round_trip_failure(tree)) broken(*failure);
}

// The tree of `input` as the build hands it to the code generator, or nothing
// when a stage refused it. `check_printed` checks the printer's round trip of
// the parsed tree.
std::optional<ast::Term> expanded(std::string_view input, bool check_printed = false) {
    Result<ast::Term> tree = parser::parse_file(kFile, input);
    if (!tree) {
        expect_positioned(tree.error());
        return std::nullopt;
    }
    // Checking here, before macros are collected, reaches the printer even for inputs whose
    // expansion later fails.
    if (check_printed) expect_round_trip(*tree);
    Result<expander::MacroTable> macros = expander::collect_macros(kFile, *tree);
    if (!macros) {
        expect_positioned(macros.error());
        return std::nullopt;
    }
    // The collected macro table is moved into the expander, so `macros` must not be read after
    // this line.
    expander::Expander expander{std::string(kFile), std::move(*macros)};
    Result<ast::Term> result = expander.expand_module(*tree);
    // Expansion errors about terms other than calls have no position of their own.
    if (!result) {
        expect_message(result.error());
        return std::nullopt;
    }
    return std::move(*result);
}

void expand_on_this_stack(std::string_view input) {
    // Passing true checks the round trip of the parsed tree; the expanded tree is checked below.
    std::optional<ast::Term> tree = expanded(input, true);
    if (!tree) return;
    (void)printer::print_module(*tree);
    expect_round_trip(*tree);
}

void compile_on_this_stack(std::string_view input) {
    std::optional<ast::Term> tree = expanded(input);
    if (!tree) return;
    // No expected module name: any `defmodule` name is accepted.
    codegen::Codegen codegen{std::string(kFile), {}};
    Result<std::string> python = codegen.compile(*tree);
    // `at_rest` is checked whether or not compiling succeeded, so error paths too must leave the
    // generator's state as they found it.
    if (!codegen.at_rest()) broken("the code generator's state was left changed");
    if (!python) expect_message(python.error());
}

void read_config_on_this_stack(std::string_view input) {
    Result<jsonc::JsonValue> value = jsonc::parse_jsonc("pelorin.jsonc", input);
    // Text that does not parse, or that parses to anything but an object, never reaches the
    // configuration loader.
    if (!value || value->as_object() == nullptr) return;
    const fs::path& dir = scratch_dir();
    // The same text goes into both the shared and the local file, so `local_pref` also reads
    // fuzzed input; each input overwrites the previous one's files.
    write_scratch(dir / "pelorin.jsonc", input);
    write_scratch(dir / "pelorin.local.jsonc", input);
    (void)project::load_config(dir / "pelorin.jsonc");
    (void)project::local_pref(dir, "docLocale");
}

}  // namespace

// Each entry hands its worker to `run_with_big_stack` in a lambda that captures `input` by
// reference.
void lex(std::string_view input) {
    run_with_big_stack([&] { lex_on_this_stack(input); });
}

void parse(std::string_view input) {
    run_with_big_stack([&] { parse_on_this_stack(input); });
}

void expand(std::string_view input) {
    run_with_big_stack([&] { expand_on_this_stack(input); });
}

void compile(std::string_view input) {
    run_with_big_stack([&] { compile_on_this_stack(input); });
}

void read_config(std::string_view input) {
    run_with_big_stack([&] { read_config_on_this_stack(input); });
}

}  // namespace pel::fuzz
