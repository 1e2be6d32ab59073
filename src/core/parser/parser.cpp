// The parser's entry points.
#include "parser/parser.h"

#include "lexer/lexer.h"
#include "parser/parser_state.h"

namespace pel::parser {

Result<Term> parse_file(std::string_view file, std::string_view source) {
    PEL_ASSIGN(std::vector<Token> tokens, lexer::tokenize(source, file));
    Parser parser(std::string(file), std::move(tokens));
    PEL_ASSIGN(std::vector<Term> stmts, parser.parse_stmts_until(file_terminators));
    PEL_TRY(parser.expect_tok(lexer::tok::Eof{}));
    return Term::call("__block__", std::move(stmts), 1, 1);
}

Result<Term> parse_expr_str(std::string_view file, std::string_view source) {
    PEL_ASSIGN(std::vector<Token> tokens, lexer::tokenize(source, file));
    Parser parser(std::string(file), std::move(tokens));
    parser.skip_newlines();
    PEL_ASSIGN(Term expr, parser.parse_expr(0, true));
    parser.skip_newlines();
    PEL_TRY(parser.expect_tok(lexer::tok::Eof{}));
    return expr;
}

}  // namespace pel::parser
