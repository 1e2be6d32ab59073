// The token list as the parser reads it: 16 bytes a token, its text a view
// into the source (or into the list's own storage for what the source does
// not hold as written), its operator or keyword a table index. `Tok` and
// `Token` (token.h) are the same tokens as values, for debug text and tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "lexer/token.h"

namespace pel::lexer {

// In the order of `Tok`'s alternatives.
enum class TokKind : std::uint8_t { Int, Float, Str, Sigil, Atom, PyRef, Ident, UpIdent, KwKey, Op, Kw, Newline, Eof };

// The operator table in matching order (two characters first), then `::`,
// which the atom rule reads.
inline constexpr std::array<std::string_view, 36> operator_texts = {
    "\\\\", "|>", "++", "<>", "..", "->", "<-", "=>", "==", "!=", "<=", ">=", "//", "%{", "(", ")", "[", "]",
    "{",    "}",  ",",  ".",  "+",  "-",  "*",  "/",  "<",  ">",  "=",  "|",  "^",  "&",  "@", "%", "!", "::",
};
inline constexpr std::size_t matched_operators = 35;  // all but `::`

inline constexpr std::array<std::string_view, 14> keyword_texts = {
    "do", "end", "fn", "else", "when", "and", "or", "not", "true", "false", "nil", "rescue", "after", "in",
};

// Defined ahead of the structs that use it: clang does not evaluate a member
// function template from a constructor written before its definition.
template <std::size_t N>
consteval std::uint8_t index_of(const std::array<std::string_view, N>& table, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == text) return static_cast<std::uint8_t>(i);
    }
    throw "not in the table";
}

// An operator or keyword named by its text where the parser is compiled: a
// text outside the tables does not compile.
struct OpText {
    std::uint8_t code;
    consteval OpText(const char* text) : code(index_of(operator_texts, text)) {}
};
struct KwText {
    std::uint8_t code;
    consteval KwText(const char* text) : code(index_of(keyword_texts, text)) {}
};

struct PackedToken {
    TokKind kind = TokKind::Eof;
    // Op, Kw: the index in `operator_texts` or `keyword_texts`. Otherwise flags.
    std::uint8_t code = 0;
    // Atom, PyRef and names: the text's length when it is a view of the source. Int: the literal's
    // width in columns when its value is the negative 64-bit limit, whose magnitude only the literal
    // of a negation holds.
    std::uint16_t size = 0;
    // Atom, PyRef, names: the text's offset in the source, or its index in the
    // list's `texts`. Int: the value, or its index in `wide`. Float: its index
    // in `wide`. Str, Sigil: the index in `literals`.
    std::uint32_t payload = 0;
    Span span;

    static constexpr std::uint8_t parenthesized = 1;  // PyRef written `$(a.b)`
    static constexpr std::uint8_t stored = 2;         // payload indexes `texts` or `wide`

    bool is(TokKind k) const { return kind == k; }
    bool is_op(OpText op) const { return kind == TokKind::Op && code == op.code; }
    bool is_kw(KwText kw) const { return kind == TokKind::Kw && code == kw.code; }
};
static_assert(sizeof(PackedToken) == 16);

// A piece of a string or sigil: literal text, or the tokens of an
// interpolation (a run of the list's `interp_tokens`, ending with its `Eof`).
struct PackedPart {
    bool interp = false;
    std::string text;
    std::uint32_t first_token = 0;
    std::uint32_t token_count = 0;
};

// The payload of a `Str` (no name) or `Sigil` token.
struct Literal {
    std::string name;
    std::vector<PackedPart> parts;
};

struct Lexed {
    std::string_view source;  // borrowed: the tokens' texts point into it
    std::vector<PackedToken> tokens;  // always ends with `Eof`
    std::vector<PackedToken> interp_tokens;
    std::vector<Literal> literals;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> wide;

    std::string_view text(const PackedToken& t) const {
        if (t.code & PackedToken::stored) return texts[t.payload];
        return source.substr(t.payload, t.size);
    }
    std::int64_t int_value(const PackedToken& t) const {
        if (t.code & PackedToken::stored) return static_cast<std::int64_t>(wide[t.payload]);
        return t.payload;
    }
    double float_value(const PackedToken& t) const {
        double value;
        std::memcpy(&value, &wide[t.payload], sizeof value);
        return value;
    }
    const Literal& literal(const PackedToken& t) const { return literals[t.payload]; }
    std::span<const PackedToken> interp(const PackedPart& part) const {
        return std::span<const PackedToken>(interp_tokens).subspan(part.first_token, part.token_count);
    }

    // The token as a value, for debug text and comparisons.
    Tok unpack(const PackedToken& t) const;
};

}  // namespace pel::lexer
