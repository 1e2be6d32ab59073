// The parser's entry points.
#include "parser/parser.h"

#include "lexer/lexer.h"
#include "parser/parser_state.h"

namespace pel::parser {

namespace {

// Operator chains and postfix forms nest without recursion, so a tree of any
// depth can be built; it is refused past `max_parse_depth`, which every walk
// of a tree that deep can take on the driver's stack.
Result<Term> shallow_enough(std::string_view file, Term tree) {
    std::optional<Span> at = ast::find_too_deep(tree, max_parse_depth);
    if (!at) return tree;
    return Diagnostic(std::string(file), at->line, at->col, nested_too_deeply);
}

}  // namespace

Result<Term> parse_file_unmeasured(std::string_view file, std::string_view source) {
    // Some editors begin a UTF-8 file with a byte-order mark; as Python does, the
    // reader skips it, and the first line's columns count from after it.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (source.starts_with(byte_order_mark)) source.remove_prefix(byte_order_mark.size());
    PEL_ASSIGN(lexer::Lexed lexed, lexer::lex(source, file));
    Parser parser(std::string(file), lexed, lexed.tokens);
    PEL_ASSIGN(std::vector<Term> stmts, parser.parse_stmts_until(file_terminators));
    PEL_TRY(parser.expect_eof());
    return Term::call("__block__", std::move(stmts), 1, 1);
}

Result<Term> parse_file(std::string_view file, std::string_view source) {
    PEL_ASSIGN(Term tree, parse_file_unmeasured(file, source));
    return shallow_enough(file, std::move(tree));
}

Result<Term> parse_expr_str(std::string_view file, std::string_view source) {
    PEL_ASSIGN(lexer::Lexed lexed, lexer::lex(source, file));
    Parser parser(std::string(file), lexed, lexed.tokens);
    parser.skip_newlines();
    PEL_ASSIGN(Term expr, parser.parse_expr(0, true));
    parser.skip_newlines();
    PEL_TRY(parser.expect_eof());
    return shallow_enough(file, std::move(expr));
}

}  // namespace pel::parser
