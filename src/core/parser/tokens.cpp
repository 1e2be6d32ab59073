// Token operations of the parser: reading, expecting and classifying tokens.
#include <algorithm>
#include <array>

#include "parser/parser_state.h"
#include "unicode/unicode.h"

namespace pel::parser {

namespace tok = lexer::tok;

Parser::Parser(std::string file, const lexer::Lexed& lexed, std::span<const PackedToken> tokens, std::uint32_t depth)
    : file(std::move(file)), lexed(lexed), tokens(tokens), depth(depth) {}

const PackedToken& Parser::peek_at(std::size_t ahead) const { return tokens[std::min(pos + ahead, tokens.size() - 1)]; }

bool Parser::accept_op(OpText op) {
    if (!peek().is_op(op)) return false;
    bump();
    skip_newlines();
    return true;
}

Status Parser::expect_op(OpText op) {
    if (!peek().is_op(op)) return expected(tok::Op{lexer::operator_texts[op.code]});
    bump();
    return ok();
}

Status Parser::expect_kw(KwText kw) {
    if (!peek().is_kw(kw)) return expected(tok::Kw{lexer::keyword_texts[kw.code]});
    bump();
    return ok();
}

Status Parser::expect_eof() {
    if (!peek().is(TokKind::Eof)) return expected(tok::Eof{});
    return ok();
}

Diagnostic Parser::expected(const lexer::Tok& wanted) const {
    std::string message = "expected ";
    lexer::append_debug(message, wanted);
    message += ", found ";
    message += debug(peek());
    return err(std::move(message));
}

std::string Parser::debug(const PackedToken& t) const { return lexer::debug(lexed.unpack(t)); }

Diagnostic Parser::err(std::string message) const { return err_at(span(), std::move(message)); }

Diagnostic Parser::err_at(Span at, std::string message) const {
    return Diagnostic(file, at.line, at.col, std::move(message));
}

bool Parser::at_terminator(Terminators terminators) const {
    const PackedToken& t = peek();
    if (t.is_kw("end")) return terminators & ends_at_end;
    if (t.is_kw("else")) return terminators & ends_at_else;
    if (t.is_kw("rescue")) return terminators & ends_at_rescue;
    if (t.is_kw("after")) return terminators & ends_at_after;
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

// The row of `infix_table` for each entry of a token table, or -1.
template <std::size_t N>
constexpr std::array<std::int8_t, N> infix_rows(const std::array<std::string_view, N>& texts) {
    std::array<std::int8_t, N> rows{};
    for (std::size_t i = 0; i < N; ++i) {
        rows[i] = -1;
        for (std::size_t row = 0; row < infix_table.size(); ++row) {
            if (infix_table[row].text == texts[i]) rows[i] = static_cast<std::int8_t>(row);
        }
    }
    return rows;
}

constexpr auto operator_rows = infix_rows(lexer::operator_texts);
// `not` is a keyword with no infix row, so `a not in b` ends before `not`.
constexpr auto keyword_rows = infix_rows(lexer::keyword_texts);

// Which operators and keywords can begin a paren-less argument.
template <std::size_t N>
constexpr std::array<bool, N> marked(const std::array<std::string_view, N>& texts,
                                     std::initializer_list<std::string_view> chosen) {
    std::array<bool, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::string_view c : chosen) out[i] = out[i] || texts[i] == c;
    }
    return out;
}

constexpr auto argument_operators = marked(lexer::operator_texts, {"&", "[", "^", "{", "@", "%{"});
constexpr auto argument_keywords = marked(lexer::keyword_texts, {"fn", "do", "nil", "not", "true", "false"});

}  // namespace

std::optional<InfixOp> Parser::infix_prec() const {
    const PackedToken& t = peek();
    std::int8_t row = -1;
    if (t.is(TokKind::Op)) row = operator_rows[t.code];
    if (t.is(TokKind::Kw)) row = keyword_rows[t.code];
    if (row < 0) return std::nullopt;
    return infix_table[static_cast<std::size_t>(row)];
}

bool Parser::spaced_from(Span at, std::string_view name) const {
    Span next = span();
    return next.line != at.line || next.col != at.col + unicode::char_count(name);
}

namespace {

bool starts_argument(const PackedToken& t) {
    switch (t.kind) {
    case TokKind::Op: return argument_operators[t.code];
    case TokKind::Kw: return argument_keywords[t.code];
    case TokKind::Newline:
    case TokKind::Eof: return false;
    default: return true;
    }
}

bool opens_group(const PackedToken& t) {
    return t.is_op("(") || t.is_op("[") || t.is_op("{") || t.is_op("%{") || t.is_kw("do") || t.is_kw("fn");
}

bool closes_group(const PackedToken& t) { return t.is_op(")") || t.is_op("]") || t.is_op("}") || t.is_kw("end"); }

}  // namespace

bool Parser::starts_expr() const { return starts_argument(peek()); }

bool Parser::holds_argument_list() {
    if (argument_lists.empty()) mark_argument_lists();
    return argument_lists[pos] != 0;
}

// One pass over the tokens, each bracket, `do` and `fn` opening a group that its closing token ends:
// a parenthesised group is decided by its first comma of its own, which is an argument list's unless a
// paren-less call written before it in the group (`(foo x, y)`) takes it. A keyword pair alone reads
// the same either way (`quote (do: x)`), and may be an operand (`(k: 1) \\ x`).
void Parser::mark_argument_lists() {
    struct Group {
        std::size_t open;
        bool paren;
        bool command = false;
        bool decided = false;
    };
    argument_lists.assign(tokens.size(), 0);
    std::vector<Group> groups;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const PackedToken& t = tokens[i];
        if (opens_group(t)) {
            groups.push_back({i, t.is_op("(")});
            continue;
        }
        if (closes_group(t)) {
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        if (groups.empty() || !groups.back().paren || groups.back().decided) continue;
        Group& group = groups.back();
        if (t.is_op(",")) {
            group.decided = true;
            argument_lists[group.open] = group.command ? 0 : 1;
            continue;
        }
        bool member = i > 0 && tokens[i - 1].is_op(".");
        if (t.is(TokKind::Ident) && !member && i + 1 < tokens.size() && starts_argument(tokens[i + 1])) {
            group.command = true;
        }
    }
}

}  // namespace pel::parser
