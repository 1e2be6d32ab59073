// The work each fuzz target does with one input, shared by the libFuzzer
// targets and by the regression test that replays the corpus and the saved
// reproducers without libFuzzer.
//
// Each entry runs its stage on a big stack, as pelc does. A stage that
// returns a Diagnostic has done its job; what counts as a finding is a crash,
// a sanitizer report, a hang, runaway memory, or a broken promise that the
// entry checks (an error without a position, a token list without `Eof`),
// which aborts with a message on standard error.
#pragma once

#include <string_view>

namespace pel::fuzz {

// lexer::tokenize.
void lex(std::string_view input);
// parser::parse_file, then parser::parse_expr_str on the same text.
void parse(std::string_view input);
// parse_file, collect_macros, Expander::expand_module, printer::print_module;
// the parsed and the expanded tree, when the printer writes every form of it
// as source text, must print as text that parses back to the same tree.
void expand(std::string_view input);
// parse_file, collect_macros, expansion, then codegen::Codegen::compile.
void compile(std::string_view input);
// jsonc::parse_jsonc, then the project configuration loaded from that text.
void read_config(std::string_view input);

}  // namespace pel::fuzz
