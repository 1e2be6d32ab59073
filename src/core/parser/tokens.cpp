// Token operations of the parser: reading, expecting and classifying tokens.
#include <algorithm>
#include <array>

#include "parser/parser_state.h"

namespace pel::parser {

namespace tok = lexer::tok;

Parser::Parser(std::string file, std::vector<Token> tokens, std::uint32_t depth)
    : file(std::move(file)), tokens(std::move(tokens)), depth(depth) {
    // Every read relies on a final `Eof`; the lexer guarantees it, this keeps
    // a hand-made list safe too.
    if (this->tokens.empty() || !this->tokens.back().tok.is<tok::Eof>()) {
        Span end = this->tokens.empty() ? Span{1, 1} : this->tokens.back().span;
        this->tokens.push_back(Token{tok::Eof{}, end});
    }
}

const Tok& Parser::peek_at(std::size_t ahead) const { return tokens[std::min(pos + ahead, tokens.size() - 1)].tok; }

void Parser::bump() {
    if (pos + 1 < tokens.size()) ++pos;
}

Tok Parser::take() {
    Tok taken = speculation > 0 ? tokens[pos].tok : std::move(tokens[pos].tok);
    bump();
    return taken;
}

void Parser::skip_newlines() {
    while (peek().is<tok::Newline>()) bump();
}

bool Parser::accept_op(std::string_view text) {
    if (!peek().is_op(text)) return false;
    bump();
    skip_newlines();
    return true;
}

Status Parser::expect_tok(const Tok& expected) {
    if (peek() == expected) {
        bump();
        return ok();
    }
    std::string message = "expected ";
    lexer::append_debug(message, expected);
    message += ", found ";
    lexer::append_debug(message, peek());
    return err(std::move(message));
}

Diagnostic Parser::err(std::string message) const { return err_at(span(), std::move(message)); }

Diagnostic Parser::err_at(Span at, std::string message) const {
    return Diagnostic(file, at.line, at.col, std::move(message));
}

bool Parser::at_terminator(Terminators terminators) const {
    const tok::Kw* kw = peek().as<tok::Kw>();
    if (!kw) return false;
    if (kw->text == "end") return terminators & ends_at_end;
    if (kw->text == "else") return terminators & ends_at_else;
    if (kw->text == "rescue") return terminators & ends_at_rescue;
    if (kw->text == "after") return terminators & ends_at_after;
    return false;
}

namespace {

// Levels, loosest first.
// clang-format off
constexpr std::array<InfixOp, 24> infix_table = {{
    {"=", 1, true}, {"::", 1, true}, {"|", 1, false},
    {"\\\\", 2, false}, {"when", 2, true},
    {"<-", 3, false},
    {"or", 4, false},
    {"and", 5, false},
    {"==", 6, false}, {"!=", 6, false},
    {"<", 7, false}, {">", 7, false}, {"<=", 7, false}, {">=", 7, false}, {"in", 7, false},
    {"|>", 8, false},
    {"++", 9, true}, {"<>", 9, true},
    {"..", 10, false},
    {"+", 11, false}, {"-", 11, false},
    {"*", 12, false}, {"/", 12, false}, {"//", 12, false},
}};
// clang-format on

std::optional<InfixOp> find_infix(std::string_view text) {
    for (const InfixOp& op : infix_table) {
        if (op.text == text) return op;
    }
    return std::nullopt;
}

bool is_infix_keyword(std::string_view text) { return text == "or" || text == "and" || text == "in" || text == "when"; }

}  // namespace

std::optional<InfixOp> Parser::infix_prec() const {
    if (const tok::Op* op = peek().as<tok::Op>()) return find_infix(op->text);
    if (const tok::Kw* kw = peek().as<tok::Kw>(); kw && is_infix_keyword(kw->text)) return find_infix(kw->text);
    return std::nullopt;
}

bool Parser::starts_expr() const {
    const Tok& t = peek();
    if (const tok::Op* op = t.as<tok::Op>()) {
        std::string_view s = op->text;
        return s == "&" || s == "[" || s == "^" || s == "{" || s == "@" || s == "%{";
    }
    if (const tok::Kw* kw = t.as<tok::Kw>()) {
        std::string_view s = kw->text;
        return s == "fn" || s == "do" || s == "nil" || s == "not" || s == "true" || s == "false";
    }
    return t.is<tok::Int>() || t.is<tok::Float>() || t.is<tok::Str>() || t.is<tok::Sigil>() || t.is<tok::Atom>() ||
           t.is<tok::PyRef>() || t.is<tok::Ident>() || t.is<tok::UpIdent>() || t.is<tok::KwKey>();
}

}  // namespace pel::parser
