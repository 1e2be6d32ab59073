// Statements, command arguments, do-blocks and `->` clauses.
#include <limits>
#include <utility>

#include "parser/parser_state.h"

namespace pel::parser {

namespace tok = lexer::tok;

namespace {

bool is_section_keyword(const PackedToken& t) { return t.is_kw("else") || t.is_kw("rescue") || t.is_kw("after"); }

}  // namespace

Result<std::vector<Term>> Parser::parse_stmts_until(Terminators terminators) {
    auto stmts = gather(scratch);
    for (;;) {
        skip_newlines();
        if (at_list_end(terminators)) return stmts.take();
        PEL_TRY(keep(parse_statement()));
        PEL_ASSIGN(bool more, end_statement(terminators));
        if (!more) return stmts.take();
    }
}

Result<bool> Parser::end_statement(Terminators terminators) {
    if (peek().is(TokKind::Newline)) {
        bump();
        return true;
    }
    if (at_list_end(terminators)) return false;
    return err("expected end of statement, found " + debug(peek()));
}

Result<Term> Parser::parse_statement() {
    if (module_body && starts_module_attribute()) {
        // A clause-head attempt read it as an attribute read.
        read_ahead.reset();
        return parse_module_attribute();
    }
    if (!read_ahead || read_ahead->start != pos) return parse_expr(0, true);
    ReadStatement read = std::move(*read_ahead);
    read_ahead.reset();
    // An error leaves the position where reading stopped, as reading again would.
    pos = read.end;
    if (!read.result) return std::move(read.result).error();
    PEL_TRY(parse_infix_rest(*read.result, 0, true));
    return std::move(read.result);
}

// Comma-separated arguments on the rest of the line, then the sections of a
// do-block when one follows.
Result<std::vector<Term>> Parser::parse_command_args(std::string_view callee, bool with_do_block) {
    auto args = gather(scratch);
    if (!peek().is_kw("do")) {
        PEL_TRY(keep(parse_expr(0, false)));
        while (accept_op(",")) PEL_TRY(keep(parse_expr(0, false)));
    }
    if (with_do_block && peek().is_kw("do")) PEL_TRY(push_do_block(callee));
    return args.take();
}

Status Parser::push_do_block(std::string_view callee) {
    auto body = enter(module_body, callee == "defmodule");
    Span do_at = span();
    PEL_TRY(expect_kw("do"));
    PEL_ASSIGN(Term first, parse_block_section(do_block_terminators));
    scratch.push_back(ast::Pair{"do", std::move(first)});
    while (is_section_keyword(peek())) {
        std::string key(lexer::keyword_texts[peek().code]);
        bump();
        PEL_ASSIGN(Term section, parse_block_section(do_block_terminators));
        scratch.push_back(ast::Pair{std::move(key), std::move(section)});
    }
    if (!peek().is_kw("end")) return err_at(do_at, "missing 'end' for this 'do'");
    bump();
    return ok();
}

// A section is a clause list when its first statement reads as a clause head.
Result<Term> Parser::parse_block_section(Terminators terminators) {
    Span at = span();
    skip_newlines();
    std::size_t start = pos;
    std::optional<ClauseHead> head = try_parse_clause_head(terminators);
    pos = start;
    if (head) {
        PEL_ASSIGN(std::vector<Term> clauses, parse_clauses(terminators, std::move(head)));
        return make_call("__clauses__", std::move(clauses), at);
    }
    PEL_ASSIGN(std::vector<Term> stmts, parse_stmts_until(terminators));
    return make_call("__block__", std::move(stmts), at);
}

// `first` is a head already found at the current position, which is then
// not read again.
Result<std::vector<Term>> Parser::parse_clauses(Terminators terminators, std::optional<ClauseHead> first) {
    auto clauses = gather(scratch);
    std::optional<ClauseHead> next = std::move(first);
    for (;;) {
        skip_newlines();
        if (at_list_end(terminators)) {
            if (clauses.size() == 0) return err("expected at least one '->' clause");
            return clauses.take();
        }
        Span start = span();
        std::optional<ClauseHead> head;
        if (next && next->start == pos) {
            head = std::move(next);
        } else {
            head = try_parse_clause_head(terminators);
        }
        next.reset();
        if (!head) return err("expected a '->' clause");
        pos = head->end;
        PEL_ASSIGN(std::vector<Term> body, parse_clause_body(terminators, next));
        if (body.empty()) return err_at(start, "clause has an empty body");
        Term block = make_call("__block__", std::move(body), start);
        scratch.push_back(make_call("->", terms(ast::List{std::move(head->params)}, std::move(block)), start));
    }
}

// Statements up to the next line that reads as a clause head (left in
// `next`), a terminator or the end.
Result<std::vector<Term>> Parser::parse_clause_body(Terminators terminators, std::optional<ClauseHead>& next) {
    auto body = gather(scratch);
    for (;;) {
        skip_newlines();
        if (at_list_end(terminators)) return body.take();
        std::size_t start = pos;
        std::optional<ClauseHead> head = try_parse_clause_head(terminators);
        pos = start;
        if (head) {
            next = std::move(head);
            return body.take();
        }
        PEL_TRY(keep(parse_statement()));
        PEL_ASSIGN(bool more, end_statement(terminators));
        if (!more) return body.take();
    }
}

// Every statement of a clause body (and the first of each block section) is
// first tried as a clause head, and a failed try reads as far as the
// statement goes, nested blocks included. Reading each nested statement
// again for every enclosing one would make the parse exponential in the
// nesting depth, so failures are remembered by position, and a failed try
// that read one whole statement hands it over (see `parse_clause_head`).
std::optional<ClauseHead> Parser::try_parse_clause_head(Terminators terminators) {
    std::size_t start = pos;
    read_ahead.reset();
    std::uint32_t* failed = failed_head_slot(terminators);
    if (failed && *failed != 0) {
        pos = *failed - 1;
        return std::nullopt;
    }
    std::optional<std::vector<Term>> params = parse_clause_head(terminators);
    if (params) return ClauseHead{std::move(*params), start, pos};
    if (failed) *failed = static_cast<std::uint32_t>(pos + 1);
    return std::nullopt;
}

std::uint32_t* Parser::failed_head_slot(Terminators terminators) {
    if (terminators != fn_terminators && terminators != do_block_terminators) return nullptr;
    // Stop positions are kept in 32 bits; inputs of billions of tokens go
    // without the memo.
    if (tokens.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return nullptr;
    if (failed_heads.empty()) failed_heads.resize(tokens.size() * 2);
    return &failed_heads[pos * 2 + (terminators == fn_terminators ? 0 : 1)];
}

// `p1, p2 when guard ->`; nothing when the tokens are no clause head. Errors
// met on the way only mean that, so they are dropped.
std::optional<std::vector<Term>> Parser::parse_clause_head(Terminators terminators) {
    skip_newlines();
    if (at_terminator(terminators)) return std::nullopt;
    if (peek().is_op("->")) {
        bump();
        return std::vector<Term>();
    }
    // Read without statement context and above `=`, the first parameter
    // follows the same path as the statement read at the same place, up to
    // where it stops: it only takes other turns where it stops before a token
    // that can start an argument (command arguments, `def` after `async`,
    // `do`), and otherwise it stops only before `=`, `::`, `|`, `\\` or
    // `when`, from which the statement goes on. So when no such token
    // follows, it is the statement's start (or its error).
    std::size_t start = pos;
    auto params = gather(scratch);
    ParenParams paren = ParenParams::none;
    if (terminators == fn_terminators && peek().is_op("(")) {
        paren = parse_fn_params();
        if (paren == ParenParams::failed) return std::nullopt;
    }
    bool more = paren == ParenParams::none || (paren == ParenParams::first && accept_op(","));
    while (more) {
        Result<Term> param = parse_expr(3, false);
        if (!param) {
            if (params.size() == 0) read_ahead = ReadStatement{std::move(param), start, pos};
            return std::nullopt;
        }
        scratch.push_back(std::move(*param));
        more = accept_op(",");
    }
    std::size_t params_end = pos;
    // A statement read here stops at the `,` of a parenthesized list: it has nothing to hand over.
    bool reusable = paren != ParenParams::listed && params.size() == 1 && !starts_expr();
    // The last parameter is the top of `scratch`: what the guard reads is gone by then.
    auto fail = [&]() -> std::optional<std::vector<Term>> {
        if (reusable) read_ahead = ReadStatement{std::move(scratch.back()), start, params_end};
        return std::nullopt;
    };
    std::optional<Term> guard;
    Span guard_at;
    if (peek().is_kw("when")) {
        guard_at = span();
        bump();
        skip_newlines();
        Result<Term> read = parse_expr(4, false);
        if (!read) return fail();
        guard = std::move(*read);
    }
    if (!peek().is_op("->")) return fail();
    bump();
    if (guard) scratch.back() = make_call("when", terms(std::move(scratch.back()), std::move(*guard)), guard_at);
    return params.take();
}

// `fn (a, b) -> ...`: an anonymous function's parameters may stand in
// parentheses, as a named function's do. Each is read as it would be in
// parentheses of its own. A single one, `(x)`, is a parenthesized pattern as
// before, which what follows it may go on (`first`); none, or more than one,
// is the whole list (`listed`). A list that fails fails the statement read at
// the same place too, at its `,`, so nothing is kept for it.
[[gnu::noinline, gnu::cold]] Parser::ParenParams Parser::parse_fn_params() {
    std::size_t start = pos;
    if (too_deep()) return ParenParams::failed;
    bool closed = false;
    Result<Term> first = Term(ast::Nil{});
    {
        NestingGuard guard(*this);
        bump();
        skip_newlines();
        if (peek().is_op(")")) {
            bump();
            return ParenParams::listed;
        }
        first = parse_expr(0, true);
        if (first) skip_newlines();
        closed = first && peek().is_op(")");
        if (closed) {
            bump();
            if (Status rest = parse_postfix(*first); !rest) first = std::move(rest).error();
        }
    }
    if (closed && first) {
        if (Status rest = parse_infix_rest(*first, 3, false); !rest) first = std::move(rest).error();
    }
    if (!first) {
        read_ahead = ReadStatement{std::move(first), start, pos};
        return ParenParams::failed;
    }
    scratch.push_back(std::move(*first));
    if (closed) return ParenParams::first;
    while (accept_op(",") && !peek().is_op(")")) {
        Result<Term> param = parse_expr(0, true);
        if (!param) return ParenParams::failed;
        scratch.push_back(std::move(*param));
        skip_newlines();
    }
    if (!peek().is_op(")")) return ParenParams::failed;
    bump();
    return ParenParams::listed;
}

}  // namespace pel::parser
