// Expressions: operators by precedence, pipes, prefix operators, calls,
// member access and the primary forms.
#include <limits>
#include <utility>

#include "lexer/lexer.h"
#include "parser/parser_state.h"

namespace pel::parser {

namespace tok = lexer::tok;

namespace {

// A left operand whose operator has been read, waiting for its right operand,
// with the bounds of the loop that read the operator.
struct PendingOperand {
    Term left;
    InfixOp op;
    Span at;
    int min_prec;
    bool stmt_ctx;
};

// The words whose command calls (`if x do ... end`) are read in any context.
bool is_block_word(std::string_view name) {
    return name == "if" || name == "unless" || name == "case" || name == "cond" || name == "with" || name == "for" ||
           name == "try" || name == "quote";
}

// Keywords that are also functions, which a capture names with their arity: `&not/1`.
bool is_function_keyword(const PackedToken& t) {
    return t.is_kw("not") || t.is_kw("and") || t.is_kw("or") || t.is_kw("in");
}

// The operators that compute a value from two operands (`+`, `==`, `<>`, ...), which a
// capture with placeholders can apply; `and`, `or` and `in` are functions too.
bool is_value_operator(const InfixOp& op) { return op.level >= 6 && op.text != "|>" && op.text != "in"; }

// Tokens that open an operand but no paren-less argument, since `foo (x)` is
// the call `foo(x)`, `foo -1` a subtraction and `foo %S{}` nothing.
bool opens_operand(const PackedToken& t) { return t.is_op("(") || t.is_op("-") || t.is_op("%"); }

// A `-` written against what follows it (`-x`), as a negation is, not as a subtraction (`a - x`).
bool is_negation(const PackedToken& minus, const PackedToken& next) {
    return minus.is_op("-") && next.span.line == minus.span.line && next.span.col == minus.span.col + 1;
}

// Whether white space or a line end stands between the name `word`, read at
// `at`, and `next`, when the name is ASCII, as the block words are: a name of
// other characters is wider in bytes than in columns, and may seem spaced.
bool spaced_from_word(Span at, std::string_view word, const PackedToken& next) {
    return next.span.line != at.line || next.span.col != at.col + word.size();
}

// The name of a keyword that is also a function, as in `not/1`.
[[gnu::noinline, gnu::cold]] Term keyword_name(const PackedToken& keyword) {
    return ast::Var{std::string(lexer::keyword_texts[keyword.code]), std::nullopt};
}

// Whether a block word's condition starts at the current token, which white
// space sets apart from the word: `(`, `%` or a negation opens it there, not a
// call or a subtraction (`if (a) and (b) do`, `if -x < 0 do`). Parentheses
// that hold an argument list are the call's, as for any name (`if (x, do: 1)`).
[[gnu::noinline, gnu::cold]] bool opens_condition(std::string_view word, const PackedToken& next,
                                                  const PackedToken& after) {
    return is_block_word(word) && (!next.is_op("-") || is_negation(next, after));
}

// Calls that a trailing do-block may end: named calls and `a.b(...)`.
bool takes_do_block(const Term& term) {
    const ast::Call* call = term.as<ast::Call>();
    if (!call) return false;
    if (std::holds_alternative<ast::Name>(call->callee)) return true;
    const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee);
    return dot && dot->is_call;
}

}  // namespace

void Parser::skip_to_pipe_continuation() {
    std::size_t ahead = 0;
    while (peek_at(ahead).is(TokKind::Newline)) ++ahead;
    if (ahead > 0 && peek_at(ahead).is_op("|>")) pos += ahead;
}

// Every return names `expr`, so that it is built in the caller's result: a
// leaf goes up the levels of the parse without a move at each.
Result<Term> Parser::parse_expr(int min_prec, bool stmt_ctx) {
    Result<Term> expr = parse_unary(stmt_ctx);
    if (!expr) return expr;
    // Most operands stand alone: they are handed on as they are.
    skip_to_pipe_continuation();
    std::optional<InfixOp> op = infix_prec();
    if (!op || op->level < min_prec) return expr;
    if (Status rest = parse_infix_rest(*expr, min_prec, stmt_ctx); !rest) expr = std::move(rest).error();
    return expr;
}

// Operator chains are folded with an explicit stack of pending operands, not
// by recursion, so a chain of any length or associativity costs no stack.
// The stack mirrors the recursive climb exactly: pushing an operand is
// entering the right operand's `parse_expr(level or level + 1, ...)`.
Status Parser::parse_infix_rest(Term& left, int min_prec, bool stmt_ctx) {
    std::vector<PendingOperand> pending;
    for (;;) {
        skip_to_pipe_continuation();
        std::optional<InfixOp> op = infix_prec();
        if (op && op->level >= min_prec) {
            Span at = span();
            bump();
            skip_newlines();
            if (op->text == "|>" && peek().is_op(".")) {
                PEL_TRY(parse_postfix(left));
                continue;
            }
            bool right_ctx = stmt_ctx && op->text == "=";
            pending.push_back(PendingOperand{std::move(left), *op, at, min_prec, stmt_ctx});
            min_prec = op->right_assoc ? op->level : op->level + 1;
            stmt_ctx = right_ctx;
            PEL_ASSIGN(left, parse_unary(stmt_ctx));
            continue;
        }
        if (pending.empty()) return ok();
        PendingOperand done = std::move(pending.back());
        pending.pop_back();
        PEL_ASSIGN(left, build_infix(std::move(done.left), done.op, done.at, std::move(left)));
        min_prec = done.min_prec;
        stmt_ctx = done.stmt_ctx;
    }
}

Result<Term> Parser::build_infix(Term left, const InfixOp& op, Span at, Term right) const {
    if (op.text != "|>") return make_call(op.text, terms(std::move(left), std::move(right)), at);
    if (ast::Var* var = right.as<ast::Var>()) return make_call(var->name, terms(std::move(left)), at);
    ast::Call* call = right.as<ast::Call>();
    if (!call) return err_at(at, "the right side of |> must be a call, found " + ast::debug(right));
    call->args.insert(call->args.begin(), std::move(left));
    // The piped value is an argument now, so the member access is a call
    // with parentheses; left unmarked, later stages would drop the value.
    if (ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) dot->is_call = true;
    return right;
}

Result<Term> Parser::parse_unary(bool stmt_ctx) {
    if (too_deep()) return nesting_error();
    NestingGuard guard(*this);
    return parse_unary_inner(stmt_ctx);
}

Result<Term> Parser::parse_unary_inner(bool stmt_ctx) {
    const PackedToken& t = peek();
    Span at = span();
    if (t.is_op("&")) return parse_ampersand(at);
    // `-9223372036854775808`, the lowest integer, is the one negation read as a literal: its
    // magnitude is no integer.
    if (t.is_op("-") && peek_at(1).is(TokKind::Int) && lexed.int_value(peek_at(1)) < 0) {
        bump();
        bump();
        return Term(ast::Int{std::numeric_limits<std::int64_t>::min()});
    }
    if (t.is_op("-")) return parse_prefix_call("-", at);
    if (t.is_op("^")) return parse_prefix_call("^", at);
    if (t.is_kw("not")) return parse_not(at);
    if (t.is_op("@")) return parse_attribute(at, stmt_ctx);
    if (t.is(TokKind::Ident) && text(t) == "await") return parse_await(at);
    return parse_operand(stmt_ctx);
}

// A primary with what follows it. Every return names `operand`, as in `parse_expr`.
Result<Term> Parser::parse_operand(bool stmt_ctx) {
    Result<Term> operand = parse_primary(stmt_ctx);
    if (!operand) return operand;
    // Most operands end at their primary.
    const PackedToken& next = peek();
    if (!next.is_op("(") && !next.is_op(".") && !(stmt_ctx && next.is_kw("do"))) return operand;
    if (Status rest = parse_operand_rest(*operand, stmt_ctx); !rest) operand = std::move(rest).error();
    return operand;
}

// The postfix forms after a primary, then, in statement context, the do-block of a call.
Status Parser::parse_operand_rest(Term& operand, bool stmt_ctx) {
    PEL_TRY(parse_postfix(operand));
    if (!stmt_ctx || !peek().is_kw("do") || !takes_do_block(operand)) return ok();
    auto sections = gather(scratch);
    const std::string* name = operand.as<ast::Call>()->name();
    PEL_TRY(push_do_block(name ? std::string_view(*name) : std::string_view()));
    std::vector<Term>& args = operand.as<ast::Call>()->args;
    args.reserve(args.size() + sections.size());
    for (Term& section : sections.take()) args.push_back(std::move(section));
    return ok();
}

bool Parser::arity_follows(std::size_t ahead) const {
    return peek_at(ahead).is_op("/") && peek_at(ahead + 1).is(TokKind::Int);
}

// `not x`, or the function's name in `&not/1`.
Result<Term> Parser::parse_not(Span at) {
    if (arity_follows(1)) return keyword_name(take());
    return parse_prefix_call("not", at);
}

Result<Term> Parser::parse_prefix_call(std::string_view name, Span at) {
    bump();
    PEL_ASSIGN(Term operand, parse_unary(false));
    return make_call(name, terms(std::move(operand)), at);
}

// `&1` is the variable "&1"; `&expr` captures `expr`, read above `+` and `-`
// so that `&foo/2` is `&(foo / 2)`.
Result<Term> Parser::parse_ampersand(Span at) {
    bump();
    if (peek().is(TokKind::Int)) {
        if (lexed.int_value(peek()) < 0) return integer_range(peek());
        std::string name = "&";
        name += std::to_string(lexed.int_value(peek()));
        bump();
        Term var = ast::Var{std::move(name), std::nullopt};
        PEL_TRY(parse_postfix(var));
        return var;
    }
    if (std::optional<InfixOp> op = infix_prec(); op && is_value_operator(*op) && arity_follows(1)) {
        return operator_capture_error(*op, at);
    }
    PEL_ASSIGN(Term captured, parse_expr(11, false));
    return make_call("&", terms(std::move(captured)), at);
}

// The literal 9223372036854775808 anywhere but after a negation; refused, as the lexer refuses larger
// ones, at the place just after it.
[[gnu::noinline, gnu::cold]] Diagnostic Parser::integer_range(const PackedToken& literal) const {
    return err_at(Span{literal.span.line, literal.span.col + literal.size},
                  lexer::integer_range_error("9223372036854775808"));
}

// `&+/2`: only the operators that are also functions have a name to capture.
[[gnu::noinline, gnu::cold]] Diagnostic Parser::operator_capture_error(const InfixOp& op, Span at) const {
    std::string text(op.text);
    std::string body = op.text == "-" && lexed.int_value(peek_at(2)) == 1 ? "-&1" : "&1 " + text + " &2";
    std::string message = "the operator `" + text + "` cannot be captured by name: of the operators, only ";
    message += "`not`, `and`, `or` and `in` can; write `&(" + body + ")`";
    return err_at(at, std::move(message));
}

Result<Term> Parser::parse_await(Span at) {
    bump();
    if (!starts_expr()) {
        Term var = ast::Var{"await", std::nullopt};
        PEL_TRY(parse_postfix(var));
        return var;
    }
    PEL_ASSIGN(Term operand, parse_unary(false));
    return make_call("await", terms(std::move(operand)), at);
}

// `@name args` in any context; a bare `@name` is a call without arguments
// that member access may follow (`@attr.field`). Only a statement's attribute
// takes a do-block: an attribute read as an operand (`if n > @limit do`)
// leaves it to the command call it stands in.
Result<Term> Parser::parse_attribute(Span at, bool stmt_ctx) {
    bump();
    if (!peek().is(TokKind::Ident)) return err_at(at, "expected attribute name after '@', found " + debug(peek()));
    std::string name = "@";
    name += text(take());
    if (!starts_expr() || (!stmt_ctx && peek().is_kw("do"))) {
        Term attribute = make_call(name, {}, at);
        PEL_TRY(parse_postfix(attribute));
        return attribute;
    }
    PEL_ASSIGN(std::vector<Term> args, parse_command_args(name, stmt_ctx));
    return make_call(name, std::move(args), at);
}

// In a module's body nothing can be done with an attribute read: there `@name`
// followed by `(`, `-` or `%` sets the attribute as `@name value` does.
bool Parser::starts_module_attribute() const {
    return peek().is_op("@") && peek_at(1).is(TokKind::Ident) && opens_operand(peek_at(2));
}

// `@limit(-5000)` and `@doc("text")`, the parentheses written right after the
// name, take their arguments as a call does; `@min_temp -40`, `@origin
// %Point{}` and `@limit (1 + 2) * 3` read a value as `@limit 5000` does.
[[gnu::noinline, gnu::cold]] Result<Term> Parser::parse_module_attribute() {
    Span at = span();
    bump();
    const PackedToken& name_token = take();
    std::string name = "@";
    name += text(name_token);
    std::vector<Term> args;
    if (peek().is_op("(") && !spaced_from(name_token.span, text(name_token))) {
        PEL_ASSIGN(args, parse_paren_args());
    } else {
        PEL_ASSIGN(args, parse_command_args(name));
    }
    Term attribute = make_call(name, std::move(args), at);
    PEL_TRY(parse_infix_rest(attribute, 0, true));
    return attribute;
}

Status Parser::parse_postfix(Term& base) {
    for (;;) {
        if (peek().is_op("(")) {
            Span at = span();
            PEL_ASSIGN(std::vector<Term> args, parse_paren_args());
            if (ast::Var* var = base.as<ast::Var>()) {
                base = make_call(var->name, std::move(args), at);
                continue;
            }
            base = ast::Call{ast::Apply{std::move(base)}, std::move(args), at};
            continue;
        }
        if (!peek().is_op(".")) return ok();
        const PackedToken& member = peek_at(1);
        Span at = span();
        if (member.is_op("(")) {
            bump();
            PEL_ASSIGN(std::vector<Term> args, parse_paren_args());
            base = ast::Call{ast::Apply{std::move(base)}, std::move(args), at};
            continue;
        }
        bool upper = member.is(TokKind::UpIdent);
        // After `.` a keyword is a member's name: `m.end()` calls Python's `end`.
        bool keyword = member.is(TokKind::Kw);
        if (!upper && !keyword && !member.is(TokKind::Ident)) return ok();
        // `Foo.Bar` is one module name, built by the primary.
        if (upper && base.is<ast::Alias>()) return ok();
        bump();
        const PackedToken& name_token = take();
        std::string name(keyword ? lexer::keyword_texts[name_token.code] : text(name_token));
        bool is_call = peek().is_op("(");
        std::vector<Term> args;
        if (is_call) {
            PEL_ASSIGN(args, parse_paren_args());
        }
        base = ast::Call{ast::Dot{std::move(base), std::move(name), is_call}, std::move(args), at};
    }
}

Result<Term> Parser::parse_primary(bool stmt_ctx) {
    Span at = span();
    const PackedToken& t = take();
    switch (t.kind) {
    case TokKind::Int:
        if (lexed.int_value(t) < 0) return integer_range(t);
        return Term(ast::Int{lexed.int_value(t)});
    case TokKind::Float: return Term(ast::Float{lexed.float_value(t)});
    case TokKind::Atom: return Term(ast::Atom{std::string(text(t))});
    case TokKind::PyRef:
        return Term(ast::PyRef{std::string(text(t)), (t.code & PackedToken::parenthesized) != 0});
    case TokKind::Str: {
        PEL_ASSIGN(std::vector<ast::StrPart> parts, convert_str_parts(lexed.literal(t).parts));
        return Term(ast::Str{std::move(parts)});
    }
    case TokKind::Sigil: {
        const lexer::Literal& sigil = lexed.literal(t);
        std::string name = sigil.name.starts_with('$') ? sigil.name : "~" + sigil.name;
        PEL_ASSIGN(std::vector<ast::StrPart> parts, convert_str_parts(sigil.parts));
        return make_call(name, terms(ast::Str{std::move(parts)}), at);
    }
    case TokKind::UpIdent: return parse_alias(text(t));
    case TokKind::KwKey: return parse_keyword_pair(text(t));
    case TokKind::Ident: return parse_name(text(t), at, stmt_ctx);
    default: break;
    }
    if (t.is_kw("nil")) return Term(ast::Nil{});
    if (t.is_kw("true")) return Term(ast::Bool{true});
    if (t.is_kw("false")) return Term(ast::Bool{false});
    if (t.is_kw("fn")) return parse_fn(at);
    if (t.is_op("(")) return parse_parenthesized();
    if (t.is_op("[")) {
        PEL_ASSIGN(std::vector<Term> items, parse_bracket_items("]"));
        return Term(ast::List{std::move(items)});
    }
    if (t.is_op("{")) {
        PEL_ASSIGN(std::vector<Term> items, parse_bracket_items("}"));
        return Term(ast::Tuple{std::move(items)});
    }
    if (t.is_op("%{")) return parse_map(at);
    if (t.is_op("%")) return parse_struct(at);
    if (is_function_keyword(t) && arity_follows(0)) return keyword_name(t);
    return err_at(at, "unexpected token " + debug(t));
}

Result<Term> Parser::parse_fn(Span at) {
    auto body = enter(module_body, false);
    PEL_ASSIGN(std::vector<Term> clauses, parse_clauses(fn_terminators));
    PEL_TRY(expect_kw("end"));
    return make_call("fn", std::move(clauses), at);
}

Result<Term> Parser::parse_alias(std::string_view first) {
    std::vector<std::string> segments;
    segments.emplace_back(first);
    while (peek().is_op(".") && peek_at(1).is(TokKind::UpIdent)) {
        bump();
        segments.emplace_back(text(take()));
    }
    return Term(ast::Alias{std::move(segments)});
}

Result<Term> Parser::parse_keyword_pair(std::string_view key) {
    skip_newlines();
    PEL_ASSIGN(Term value, parse_expr(2, false));
    return Term(ast::Pair{std::string(key), std::move(value)});
}

Result<Term> Parser::parse_parenthesized() {
    skip_newlines();
    PEL_ASSIGN(Term inner, parse_expr(0, true));
    skip_newlines();
    PEL_TRY(expect_op(")"));
    return inner;
}

// A name is a variable, the name of a call whose `(` follows, or a command
// call with paren-less arguments (`foo bar, baz`, `if x do ... end`).
Result<Term> Parser::parse_name(std::string_view name, Span at, bool stmt_ctx) {
    if (stmt_ctx && name == "async" && peek().is(TokKind::Ident)) {
        std::string_view next = text(peek());
        if (next == "def" || next == "defp") {
            std::string call_name = "async ";
            call_name += next;
            bump();
            PEL_ASSIGN(std::vector<Term> args, parse_command_args(call_name));
            return make_call(call_name, std::move(args), at);
        }
    }
    bool command = (stmt_ctx || is_block_word(name)) && !peek().is_op("(") && starts_expr();
    if (!command && opens_operand(peek()) && spaced_from_word(at, name, peek())) {
        command = opens_condition(name, peek(), peek_at(1)) && !(peek().is_op("(") && holds_argument_list());
    }
    if (!command) {
        Term var(std::in_place_type<ast::Var>);
        var.as<ast::Var>()->name = name;
        return var;
    }
    PEL_ASSIGN(std::vector<Term> args, parse_command_args(name));
    return make_call(name, std::move(args), at);
}

}  // namespace pel::parser
