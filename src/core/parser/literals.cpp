// Bracketed forms: argument lists, lists, tuples, maps, structs, and the
// parts of strings and sigils.
#include <utility>

#include "parser/parser_state.h"

namespace pel::parser {

namespace tok = lexer::tok;

Result<std::vector<Term>> Parser::parse_paren_args() {
    PEL_TRY(expect_op("("));
    skip_newlines();
    auto args = gather(scratch);
    while (!peek().is_op(")")) {
        PEL_TRY(keep(parse_expr(0, false)));
        if (!next_item()) break;
    }
    PEL_TRY(expect_op(")"));
    return args.take();
}

// Items stop before a top-level `=`, `::` or `|`; `|` makes the item a
// `|(item, tail)` call (`[h | t]`), wherever it stands.
Result<std::vector<Term>> Parser::parse_bracket_items(OpText close) {
    skip_newlines();
    auto items = gather(scratch);
    while (!peek().is_op(close)) {
        Result<Term> item = parse_expr(2, false);
        if (!item) return std::move(item).error();
        Span at = span();
        if (accept_op("|")) {
            PEL_ASSIGN(Term tail, parse_expr(2, false));
            *item = make_call("|", terms(std::move(*item), std::move(tail)), at);
        }
        scratch.push_back(std::move(*item));
        if (!next_item()) break;
    }
    PEL_TRY(expect_op(close));
    return items.take();
}

// After `%{`: `%{m | k: v}` is a map update, anything else a map literal.
// The first expression is read once and serves as the update's base or as
// the literal's first key, which keeps nested maps in key position linear.
Result<Term> Parser::parse_map(Span at) {
    skip_newlines();
    std::optional<Term> first_key;
    if (!peek().is(TokKind::KwKey) && !peek().is_op("}")) {
        PEL_ASSIGN(Term first, parse_expr(2, false));
        skip_newlines();
        if (accept_op("|")) {
            PEL_ASSIGN(std::vector<Term> pairs, parse_struct_pairs());
            return make_call("%map_update%", terms(std::move(first), ast::List{std::move(pairs)}), at);
        }
        first_key = std::move(first);
    }
    PEL_ASSIGN(std::vector<ast::MapEntry> entries, parse_map_entries(std::move(first_key)));
    return Term(ast::Map{std::move(entries)});
}

Result<std::vector<ast::MapEntry>> Parser::parse_map_entries(std::optional<Term> first_key) {
    std::vector<ast::MapEntry> entries;
    while (first_key || !peek().is_op("}")) {
        PEL_ASSIGN(ast::MapEntry entry, parse_map_entry(std::exchange(first_key, std::nullopt)));
        entries.push_back(std::move(entry));
        if (!next_item()) break;
    }
    PEL_TRY(expect_op("}"));
    return entries;
}

// `key: value` (an atom key) or `key => value`; `parsed_key` is a key that
// has already been read.
Result<ast::MapEntry> Parser::parse_map_entry(std::optional<Term> parsed_key) {
    if (!parsed_key && peek().is(TokKind::KwKey)) {
        std::string key(text(take()));
        skip_newlines();
        PEL_ASSIGN(Term value, parse_expr(2, false));
        return ast::MapEntry{ast::Atom{std::move(key)}, std::move(value)};
    }
    Term key;
    if (parsed_key) {
        key = std::move(*parsed_key);
    } else {
        PEL_ASSIGN(key, parse_expr(2, false));
    }
    skip_newlines();
    PEL_TRY(expect_op("=>"));
    skip_newlines();
    PEL_ASSIGN(Term value, parse_expr(2, false));
    return ast::MapEntry{std::move(key), std::move(value)};
}

// After `%`: `%Name{k: v}` or `%Name{base | k: v}`.
Result<Term> Parser::parse_struct(Span at) {
    Term name;
    {
        // The name is a primary, which may itself begin with `%`.
        if (too_deep()) return nesting_error();
        NestingGuard guard(*this);
        PEL_ASSIGN(name, parse_primary(false));
    }
    if (!name.is<ast::Alias>()) return err_at(at, "expected a module name after '%', found " + ast::debug(name));
    PEL_TRY(expect_op("{"));
    skip_newlines();
    if (peek().is(TokKind::KwKey) || peek().is_op("}")) {
        PEL_ASSIGN(std::vector<Term> pairs, parse_struct_pairs());
        return make_call("%struct%", terms(std::move(name), ast::List{std::move(pairs)}), at);
    }
    PEL_ASSIGN(Term base, parse_expr(2, false));
    skip_newlines();
    PEL_TRY(expect_op("|"));
    skip_newlines();
    PEL_ASSIGN(std::vector<Term> pairs, parse_struct_pairs());
    return make_call("%struct_update%", terms(std::move(name), std::move(base), ast::List{std::move(pairs)}), at);
}

// `field: value` pairs up to and including the closing `}`.
Result<std::vector<Term>> Parser::parse_struct_pairs() {
    auto pairs = gather(scratch);
    while (!peek().is_op("}")) {
        skip_newlines();
        if (!peek().is(TokKind::KwKey)) return err("expected a `field: value` pair, found " + debug(peek()));
        PEL_TRY(keep(parse_keyword_pair(text(take()))));
        if (!next_item()) break;
    }
    skip_newlines();
    PEL_TRY(expect_op("}"));
    return pairs.take();
}

// Each interpolation's tokens are parsed by a parser of their own, which
// counts its nesting on from here.
Result<std::vector<ast::StrPart>> Parser::convert_str_parts(const std::vector<lexer::PackedPart>& parts) {
    std::vector<ast::StrPart> out;
    out.reserve(parts.size());
    for (const lexer::PackedPart& part : parts) {
        if (!part.interp) {
            out.emplace_back(std::in_place_type<ast::Text>, ast::Text{part.text});
            continue;
        }
        Parser inner(file, lexed, lexed.interp(part), depth);
        inner.skip_newlines();
        PEL_ASSIGN(Term expr, inner.parse_expr(0, false));
        inner.skip_newlines();
        PEL_TRY(inner.expect_eof());
        out.emplace_back(std::in_place_type<ast::Interp>, ast::Interp{std::move(expr)});
    }
    return out;
}

}  // namespace pel::parser
