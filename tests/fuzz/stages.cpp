#include "stages.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/big_stack.h"
#include "diag/diag.h"
#include "expander/expander.h"
#include "jsonc/jsonc.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "project/config.h"
#include "project/files.h"

namespace pel::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFile = "fuzz.pel";

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// Errors of the front end point at the source; only the project layer's
// have no position.
void expect_positioned(const Diagnostic& error) {
    if (error.message.empty()) broken("an error without a message: " + error.text());
    if (error.span.line == 0 || error.span.col == 0) broken("an error without a position: " + error.text());
}

// A scratch directory for the configuration files, made once per process and
// removed when it exits.
struct ScratchDir {
    fs::path path;

    ScratchDir() {
        std::string templ = (fs::temp_directory_path() / "pelc-fuzz-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) broken("cannot make a scratch directory");
        path = templ;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& scratch_dir() {
    static ScratchDir dir;
    return dir.path;
}

void write_scratch(const fs::path& path, std::string_view text) {
    if (!project::write_file_atomic(path, text).ok()) broken("cannot write " + path.string());
}

void lex_on_this_stack(std::string_view input) {
    Result<std::vector<lexer::Token>> tokens = lexer::tokenize(input, kFile);
    if (!tokens) return expect_positioned(tokens.error());
    if (tokens->empty() || !std::holds_alternative<lexer::tok::Eof>(tokens->back().tok.kind)) {
        broken("a token list that does not end with Eof");
    }
}

void expand_on_this_stack(std::string_view input) {
    Result<ast::Term> tree = parser::parse_file(kFile, input);
    if (!tree) return;
    Result<expander::MacroTable> macros = expander::collect_macros(kFile, *tree);
    if (!macros) return expect_positioned(macros.error());
    expander::Expander ex(std::string(kFile), std::move(*macros));
    Result<ast::Term> expanded = ex.expand_module(*tree);
    // Expansion errors about terms other than calls have no position of their own.
    if (!expanded) {
        if (expanded.error().message.empty()) broken("an error without a message: " + expanded.error().text());
        return;
    }
    (void)printer::print_module(*expanded);
}

void read_config_on_this_stack(std::string_view input) {
    Result<jsonc::JsonValue> value = jsonc::parse_jsonc("pelorin.jsonc", input);
    if (!value || value->as_object() == nullptr) return;
    const fs::path& dir = scratch_dir();
    write_scratch(dir / "pelorin.jsonc", input);
    write_scratch(dir / "pelorin.local.jsonc", input);
    (void)project::load_config(dir / "pelorin.jsonc");
    (void)project::local_pref(dir, "docLocale");
}

}  // namespace

void lex(std::string_view input) {
    run_with_big_stack([&] { lex_on_this_stack(input); });
}

void expand(std::string_view input) {
    run_with_big_stack([&] { expand_on_this_stack(input); });
}

void read_config(std::string_view input) {
    run_with_big_stack([&] { read_config_on_this_stack(input); });
}

}  // namespace pel::fuzz
