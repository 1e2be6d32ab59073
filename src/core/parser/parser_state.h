// The state of one parse and the operations the parser's files share.
// Internal to the parser: other modules use parser.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "diag/big_stack.h"
#include "diag/diag.h"
#include "diag/scoped.h"
#include "lexer/lexed.h"

namespace pel::parser {

using ast::Term;
using lexer::KwText;
using lexer::OpText;
using lexer::PackedToken;
using lexer::TokKind;

// Keywords that end a statement list or clause list, as a bit set; `Eof`
// ends every list whether it is in the set or not.
enum Terminator : std::uint8_t {
    ends_at_end = 1,
    ends_at_else = 2,
    ends_at_rescue = 4,
    ends_at_after = 8,
};
using Terminators = std::uint8_t;
inline constexpr Terminators file_terminators = 0;
inline constexpr Terminators fn_terminators = ends_at_end;
inline constexpr Terminators do_block_terminators = ends_at_end | ends_at_else | ends_at_rescue | ends_at_after;

// Levels of recursion (brackets, prefix operators, interpolations, blocks)
// past which the parse stops with an error instead of risking the stack.
inline constexpr std::uint32_t max_nesting = 1000;

// An infix operator's level (1 binds loosest) and associativity.
struct InfixOp {
    std::string_view text;
    int level;
    bool right_assoc;
};

// A clause head that a speculative attempt found: its parameters and the
// tokens it spans (`start` at its first token, `end` just after the `->`).
struct ClauseHead {
    std::vector<Term> params;
    std::size_t start;
    std::size_t end;
};

// The start of a statement that a failed clause-head attempt has read (or
// the error that reading it meets), kept so that it is not read a second
// time; `start` and `end` as for `ClauseHead`.
struct ReadStatement {
    Result<Term> result;
    std::size_t start;
    std::size_t end;
};

struct Parser {
    std::string file;
    const lexer::Lexed& lexed;  // the tokens' texts and literals, and the tokens of interpolations
    std::span<const PackedToken> tokens;  // a run of `lexed` that ends with `Eof`
    std::size_t pos = 0;

    // Recursion depth, shared with the parsers of interpolations.
    std::uint32_t depth = 0;
    // Failed clause-head attempts: for each start position and each of the
    // two terminator sets that clause lists use (`fn`, do-block), where the
    // attempt stopped plus one; 0 when none failed there. Sized on first use.
    std::vector<std::uint32_t> failed_heads;
    // What the last failed attempt read, when it can stand for the start of
    // the statement read at the same place.
    std::optional<ReadStatement> read_ahead;
    // The items of the lists being read, innermost last: each list is made
    // once its length is known, with no room to spare (see `gather`).
    std::vector<Term> scratch;
    // Whether the statements being read are a module's body (the do-block of
    // `defmodule`), where `@name` opens an attribute's value whatever follows.
    bool module_body = false;
    // For each `(` token, whether the parentheses hold an argument list: a
    // comma of their own (`if (x, do: 1)`). Made on first use, in one pass
    // (`mark_argument_lists`).
    std::vector<std::uint8_t> argument_lists;

    Parser(std::string file, const lexer::Lexed& lexed, std::span<const PackedToken> tokens, std::uint32_t depth = 0);

    // ---- tokens ----
    const PackedToken& peek() const { return tokens[pos]; }
    const PackedToken& peek_at(std::size_t ahead) const;
    Span span() const { return tokens[pos].span; }
    void bump() {
        if (pos + 1 < tokens.size()) ++pos;
    }
    // The current token; advances.
    const PackedToken& take() {
        const PackedToken& taken = tokens[pos];
        bump();
        return taken;
    }
    std::string_view text(const PackedToken& t) const { return lexed.text(t); }
    void skip_newlines() {
        while (peek().is(TokKind::Newline)) bump();
    }
    // When the current token is the operator `op`, consumes it and the line
    // ends after it.
    bool accept_op(OpText op);
    // After a list item: the line ends, then a `,` with the line ends after
    // it; false when no `,` follows.
    bool next_item() {
        skip_newlines();
        return accept_op(",");
    }
    Status expect_op(OpText op);
    Status expect_kw(KwText kw);
    Status expect_eof();
    // "expected {}, found {}" for the current token.
    Diagnostic expected(const lexer::Tok& wanted) const;
    // Debug text of a token, as messages quote it.
    std::string debug(const PackedToken& t) const;
    Diagnostic err(std::string message) const;
    Diagnostic err_at(Span at, std::string message) const;
    bool too_deep() const { return depth >= max_nesting; }
    Diagnostic nesting_error() const { return err(nested_too_deeply); }
    bool at_terminator(Terminators terminators) const;
    bool at_list_end(Terminators terminators) const {
        return peek().is(TokKind::Eof) || at_terminator(terminators);
    }
    std::optional<InfixOp> infix_prec() const;
    bool starts_expr() const;
    // Whether the `(` at the current token opens an argument list rather than one expression.
    bool holds_argument_list();
    // Whether `/` and an arity follow the token `ahead` places on (`not/1`).
    bool arity_follows(std::size_t ahead) const;
    // Whether white space or a line end stands between the name `name`, read
    // at `at`, and the current token.
    bool spaced_from(Span at, std::string_view name) const;

    // ---- expressions ----
    Result<Term> parse_expr(int min_prec, bool stmt_ctx);
    // The operators after `left`, an operand already read, folded into it.
    Status parse_infix_rest(Term& left, int min_prec, bool stmt_ctx);
    Result<Term> parse_unary(bool stmt_ctx);
    // Calls, `.(...)` and member access applied to `base`, in place.
    Status parse_postfix(Term& base);
    Result<Term> parse_primary(bool stmt_ctx);

    // ---- brackets, maps, structs and strings ----
    Result<std::vector<Term>> parse_paren_args();
    Result<std::vector<Term>> parse_bracket_items(OpText close);
    Result<Term> parse_map(Span at);
    Result<Term> parse_struct(Span at);
    Result<std::vector<Term>> parse_struct_pairs();
    Result<std::vector<ast::StrPart>> convert_str_parts(const std::vector<lexer::PackedPart>& parts);

    // ---- statements, blocks and clauses ----
    Result<std::vector<Term>> parse_stmts_until(Terminators terminators);
    Result<Term> parse_statement();
    // After a statement: true when a line end leads to the next one, false at
    // the end of the list.
    Result<bool> end_statement(Terminators terminators);
    // Without `with_do_block`, a `do` after the arguments is left for an enclosing call.
    // `callee` names the call that the arguments and a do-block belong to.
    Result<std::vector<Term>> parse_command_args(std::string_view callee, bool with_do_block = true);
    // Pushes the `do` section and any `else`, `rescue` or `after` sections
    // onto `scratch`, as pairs; `callee` names the call that the block ends.
    Status push_do_block(std::string_view callee);
    // Pushes a parsed item onto `scratch`, or hands on its error.
    Status keep(Result<Term>&& item) {
        if (!item) return std::move(item).error();
        scratch.push_back(std::move(*item));
        return ok();
    }
    Result<Term> parse_block_section(Terminators terminators);
    Result<std::vector<Term>> parse_clauses(Terminators terminators, std::optional<ClauseHead> first = std::nullopt);
    std::optional<ClauseHead> try_parse_clause_head(Terminators terminators);

private:
    Result<Term> parse_unary_inner(bool stmt_ctx);
    Result<Term> parse_operand(bool stmt_ctx);
    Status parse_operand_rest(Term& operand, bool stmt_ctx);
    Result<Term> parse_not(Span at);
    Result<Term> parse_prefix_call(std::string_view name, Span at);
    Result<Term> parse_ampersand(Span at);
    Diagnostic operator_capture_error(const InfixOp& op, Span at) const;
    Diagnostic integer_range(const PackedToken& literal) const;
    Result<Term> parse_await(Span at);
    Result<Term> parse_attribute(Span at, bool stmt_ctx);
    bool starts_module_attribute() const;
    Result<Term> parse_module_attribute();
    Result<Term> parse_alias(std::string_view first);
    Result<Term> parse_name(std::string_view name, Span at, bool stmt_ctx);
    Result<Term> parse_parenthesized();
    Result<Term> parse_keyword_pair(std::string_view key);
    Result<Term> parse_fn(Span at);
    void skip_to_pipe_continuation();
    Result<Term> build_infix(Term left, const InfixOp& op, Span at, Term right) const;
    Result<std::vector<ast::MapEntry>> parse_map_entries(std::optional<Term> first_key);
    Result<ast::MapEntry> parse_map_entry(std::optional<Term> parsed_key);
    std::optional<std::vector<Term>> parse_clause_head(Terminators terminators);
    // How a clause head's parameters were written: without parentheses
    // (`none`), or what `parse_fn_params` read from a `(` on.
    enum class ParenParams : std::uint8_t { none, failed, first, listed };
    ParenParams parse_fn_params();
    std::uint32_t* failed_head_slot(Terminators terminators);
    void mark_argument_lists();
    Result<std::vector<Term>> parse_clause_body(Terminators terminators, std::optional<ClauseHead>& next);
};

// Counts one level of recursion for as long as it lives; callers check
// `too_deep` before making one.
struct NestingGuard {
    Parser& parser;
    explicit NestingGuard(Parser& p) : parser(p) { ++parser.depth; }
    ~NestingGuard() { --parser.depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// A list of terms built from values (an initializer list would copy them).
template <class... Ts>
std::vector<Term> terms(Ts&&... items) {
    std::vector<Term> out;
    out.reserve(sizeof...(items));
    (out.emplace_back(std::forward<Ts>(items)), ...);
    return out;
}

// A call of the plain name `name` at `at`.
inline Term make_call(std::string_view name, std::vector<Term> args, Span at) {
    return Term::call(name, std::move(args), at.line, at.col);
}

}  // namespace pel::parser
