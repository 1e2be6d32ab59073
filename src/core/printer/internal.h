// Pieces of the printer shared between its files; not part of its interface.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "printer/printer.h"

namespace pel::printer {

// ---- operators and parentheses (operands.cpp) ----

// An infix operator: the printer's own precedence (`prec`, which `op_prec` reports and the parentheses
// of earlier versions follow), and how the parser reads it: its level (1 binds loosest) and whether
// it groups to the right.
struct Operator {
    std::string_view name;
    int prec;
    int level;
    bool right;
};

// The operator of that name, or nothing.
const Operator* operator_named(std::string_view name);

// The operator of a call that prints as `left op right`, or nothing.
const Operator* binary_operator(const ast::Term& term);

// The loosest level that the parser reads into the right operand of `op`.
int right_bound(const Operator& op);

inline constexpr int kNoOperator = -1;

// A place where a term is printed, as the parser reads it: the loosest infix level that the parse of
// the place takes into the term, and what follows the term's text there (the level of an infix
// operator, a comma, or a `do`). A term is printed in parentheses where, without them, the parser
// would read another tree. The parentheses go around the whole term, except before a `do`: there
// only a variable at the term's right end could take it, and that variable gets them.
struct Place {
    int min_level = 0;
    int next_level = kNoOperator;
    bool comma_next = false;
    bool do_next = false;
};

// A variable named `if`, `case`, `await`... that, right before a `do`, would read as a command call
// taking it.
bool takes_following_do(const ast::Term& term);

// Whether `term`, printed without parentheses at `place`, would be read as another tree.
bool needs_parens(const ast::Term& term, const Place& place);

// An operand of `op`: in parentheses when the printer's precedence asks for them, as it always
// has, or when the parser would read it otherwise at `place`.
bool operand_wrapped(const ast::Term& operand, const Operator& op, const Place& place);

// The operand of a prefix operator (`&`, `-`, `^`, `not`, `await`) in parentheses.
bool prefix_operand_wrapped(std::string_view prefix, const ast::Term& operand);

// A member access's base or an applied function in parentheses.
bool postfix_base_wrapped(const ast::Term& base);

// ---- the walk (printer.cpp) ----

// Appends `term`, in parentheses when it needs them at `place`.
void print_at(const ast::Term& term, int level, std::string& out, const Place& place);

// `print_at` for a map key or an update's base, which the parser tells from the pairs of a map or
// struct by its first token: a keyword pair there gets parentheses.
void print_leading(const ast::Term& term, int level, std::string& out, const Place& place);

// `term` in parentheses when `wrap` says so; without them, `before_do` says that a `do` follows it.
void print_wrapped(const ast::Term& term, int level, std::string& out, bool wrap, bool before_do = false);

// The terms in order, separated by ", ", each at `place` with a comma after all but the last.
void print_args(std::span<const ast::Term> terms, int level, std::string& out, Place place = {});

void print_call(const ast::Call& call, int level, std::string& out, bool before_do = false);

// `name header, args do`, the sections, `end`.
void print_block_form(std::string_view name, const ast::Call& call, int level, std::string& out);

// The lines of a do or else section: `->` clauses or statements, one per line.
void print_section(const ast::Term& value, int level, std::string& out);

// A newline followed by two spaces per level.
void append_newline(std::string& out, int level);

// Literals, as text that reads back as the same value: infinity is "1.0e999", NaN a Python splice,
// the most negative integer a difference.
void append_float(std::string& out, double value);
void append_int(std::string& out, std::int64_t value);
// A quoted string with the escapes \t \n \" \# \\.
void append_str(std::string& out, const ast::Str& str, int level);
// `~name(...)` or `$python(...)`: the body's text between the first delimiters whose reading gives
// it back, escaped where that takes escapes; `body` may be null.
void append_sigil(std::string& out, std::string_view name, const ast::Str* body, int level);
void append_atom(std::string& out, std::string_view name);
void append_pyref(std::string& out, const ast::PyRef& ref);
// Every character alphanumeric or `_`; the empty text qualifies.
bool is_word(std::string_view text);
// A name that reads as one token where the lexer reads names: a word that starts with a letter or `_`.
bool is_name(std::string_view text);

}  // namespace pel::printer
