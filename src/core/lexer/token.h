// Tokens: what the lexer hands the parser. Each token is a `Tok` with the
// span of its first character; the token list always ends with `Eof`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "diag/diag.h"

namespace pel::lexer {

struct Token;

// Pieces of a string, sigil or heredoc token.
struct LexText {
    std::string text;  // escapes already resolved
};
struct LexInterp {
    // The interpolated code as `tokenize` returns it: newline runs collapsed,
    // ending with `Eof`, every span already in the enclosing file.
    std::vector<Token> tokens;
};
using LexStrPart = std::variant<LexText, LexInterp>;

// Token kinds, in their fixed order.
namespace tok {
struct Int {
    std::int64_t value;
};
struct Float {
    double value;
};
struct Str {
    std::vector<LexStrPart> parts;
};
// `~name` sigils, and `$python(...)` with the name "$python".
struct Sigil {
    std::string name;
    std::vector<LexStrPart> parts;
};
struct Atom {
    std::string name;  // without the colon
};
struct PyRef {
    std::string path;    // without the dollar sign and parentheses
    bool parenthesized;  // written as `$(dotted.name)`
};
// A name that starts with a lower-case letter or `_` and is no keyword.
struct Ident {
    std::string name;
};
// A name that starts with an upper-case letter.
struct UpIdent {
    std::string name;
};
// `name:`, without the colon.
struct KwKey {
    std::string name;
};
// Operators and punctuation, `::` included. The text always points at static
// storage (the operator table or a literal), never at a temporary.
struct Op {
    std::string_view text;
};
// One of the 14 keywords; static text as for `Op`.
struct Kw {
    std::string_view text;
};
// A line end or `;`.
struct Newline {};
struct Eof {};
}  // namespace tok

struct Tok {
    using Kind = std::variant<tok::Int, tok::Float, tok::Str, tok::Sigil, tok::Atom, tok::PyRef, tok::Ident,
                              tok::UpIdent, tok::KwKey, tok::Op, tok::Kw, tok::Newline, tok::Eof>;
    Kind kind;

    Tok();
    Tok(tok::Int v);
    Tok(tok::Float v);
    Tok(tok::Str v);
    Tok(tok::Sigil v);
    Tok(tok::Atom v);
    Tok(tok::PyRef v);
    Tok(tok::Ident v);
    Tok(tok::UpIdent v);
    Tok(tok::KwKey v);
    Tok(tok::Op v);
    Tok(tok::Kw v);
    Tok(tok::Newline v);
    Tok(tok::Eof v);

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&kind);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }

    // Comparisons with the fixed tokens the parser looks for: `Op("(")`, `Kw("end")`.
    bool is_op(std::string_view text) const {
        const tok::Op* op = as<tok::Op>();
        return op && op->text == text;
    }
    bool is_kw(std::string_view text) const {
        const tok::Kw* kw = as<tok::Kw>();
        return kw && kw->text == text;
    }
};

// A token with the position of its first character.
struct Token {
    Tok tok;
    Span span;
};

// Defined once `Token` is complete: building the variant needs the
// destructors of every alternative, the token vectors of strings included.
inline Tok::Tok() : kind(tok::Eof{}) {}
inline Tok::Tok(tok::Int v) : kind(v) {}
inline Tok::Tok(tok::Float v) : kind(v) {}
inline Tok::Tok(tok::Str v) : kind(std::move(v)) {}
inline Tok::Tok(tok::Sigil v) : kind(std::move(v)) {}
inline Tok::Tok(tok::Atom v) : kind(std::move(v)) {}
inline Tok::Tok(tok::PyRef v) : kind(std::move(v)) {}
inline Tok::Tok(tok::Ident v) : kind(std::move(v)) {}
inline Tok::Tok(tok::UpIdent v) : kind(std::move(v)) {}
inline Tok::Tok(tok::KwKey v) : kind(std::move(v)) {}
inline Tok::Tok(tok::Op v) : kind(v) {}
inline Tok::Tok(tok::Kw v) : kind(v) {}
inline Tok::Tok(tok::Newline v) : kind(v) {}
inline Tok::Tok(tok::Eof v) : kind(v) {}

// Same kind and equal payloads (floats by floating-point comparison,
// interpolations by their tokens and spans).
bool operator==(const Tok& a, const Tok& b);
bool operator==(const Token& a, const Token& b);
bool operator==(const LexStrPart& a, const LexStrPart& b);

// Debug text, as quoted by parser messages ("found {}"): `Op("(")`, `Int(42)`,
// `Str([Text("a"), Interp([(Ident("x"), Span { line: 1, col: 5 }), ...])])`, `Eof`.
std::string debug(const Tok& tok);
std::string debug(const Token& token);
std::string debug(const LexStrPart& part);
void append_debug(std::string& out, const Tok& tok);

}  // namespace pel::lexer
