// Pieces of the printer shared between its files; not part of its interface.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "printer/printer.h"

namespace pel::printer {

// The terms in order, separated by ", ".
void print_args(std::span<const ast::Term> terms, int level, std::string& out);

// An operand of the infix operator `parent`, in parentheses only when it is a
// binary operator call that binds strictly looser than `parent`.
void print_operand(const ast::Term& operand, int level, std::string& out, std::string_view parent);

void print_call(const ast::Call& call, int level, std::string& out);

// Whether `name` is printed as `name args do ... else ... end` when it has a `do`.
bool is_block_name(std::string_view name);

// `name header, args do`, the sections, `end`.
void print_block_form(std::string_view name, const ast::Call& call, int level, std::string& out);

// The lines of a do or else section: `->` clauses or statements, one per line.
void print_section(const ast::Term& value, int level, std::string& out);

// A newline followed by two spaces per level.
void append_newline(std::string& out, int level);

// Literals.
void append_float(std::string& out, double value);
// A quoted string with the escapes \t \n \" \# \\.
void append_str(std::string& out, const ast::Str& str, int level);
// String parts as they are, for sigil bodies.
void append_raw_parts(std::string& out, const ast::Str& str, int level);
void append_atom(std::string& out, std::string_view name);
void append_pyref(std::string& out, const ast::PyRef& ref);
// Every character alphanumeric or `_`; the empty text qualifies.
bool is_word(std::string_view text);

}  // namespace pel::printer
