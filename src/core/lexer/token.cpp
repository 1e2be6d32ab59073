/*
 * Turns lexer tokens into comparable, printable values. Lexed::unpack rebuilds an owning Tok from
 * a packed token, and unpack_parts does the same for each interpolation inside a string or sigil.
 * The equality operators compare kinds first and then payloads. Strings, sigils and their
 * interpolated token lists compare by recursion to any depth. DebugWriter and the append helpers
 * write the nested debug text that the debug overloads return.
 */
#include "lexer/token.h"

#include <limits>

#include "ast/ast.h"
#include "lexer/lexed.h"

namespace pel::lexer {
namespace {

// Lengths are compared first, then each element through ==. For Token and LexStrPart, == calls
// back into the operators below, so nested interpolations compare in turn.
template <class T>
bool lists_equal(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

bool equal_kind(const tok::Int& a, const tok::Int& b) { return a.value == b.value; }
// This is a plain double comparison, so a NaN value never equals itself, while 0.0 equals -0.0.
bool equal_kind(const tok::Float& a, const tok::Float& b) { return a.value == b.value; }
bool equal_kind(const tok::Str& a, const tok::Str& b) { return lists_equal(a.parts, b.parts); }
// A sigil matches only when both its name and every part match.
bool equal_kind(const tok::Sigil& a, const tok::Sigil& b) { return a.name == b.name && lists_equal(a.parts, b.parts); }
bool equal_kind(const tok::Atom& a, const tok::Atom& b) { return a.name == b.name; }
bool equal_kind(const tok::PyRef& a, const tok::PyRef& b) {
    return a.parenthesized == b.parenthesized && a.path == b.path;
}
bool equal_kind(const tok::Ident& a, const tok::Ident& b) { return a.name == b.name; }
bool equal_kind(const tok::UpIdent& a, const tok::UpIdent& b) { return a.name == b.name; }
bool equal_kind(const tok::KwKey& a, const tok::KwKey& b) { return a.name == b.name; }
bool equal_kind(const tok::Op& a, const tok::Op& b) { return a.text == b.text; }
bool equal_kind(const tok::Kw& a, const tok::Kw& b) { return a.text == b.text; }
bool equal_kind(const tok::Newline&, const tok::Newline&) { return true; }
bool equal_kind(const tok::Eof&, const tok::Eof&) { return true; }

// Writes one Token as `(Tok, Span)`, which is the form each token takes inside an `Interp([...])`
// list.
void append_token(std::string& out, const Token& token) {
    out += '(';
    append_debug(out, token.tok);
    out += ", ";
    out += pel::debug(token.span);
    out += ')';
}

void append_part(std::string& out, const LexStrPart& part) {
    // LexStrPart has only these two alternatives, so a part that is not LexText is LexInterp, and
    // the std::get below cannot throw.
    if (const LexText* text = std::get_if<LexText>(&part)) {
        out += "Text(";
        ast::append_debug_quoted(out, text->text);
        out += ')';
        return;
    }
    out += "Interp([";
    const std::vector<Token>& tokens = std::get<LexInterp>(part).tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += ", ";
        append_token(out, tokens[i]);
    }
    out += "])";
}

void append_parts(std::string& out, const std::vector<LexStrPart>& parts) {
    out += '[';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ", ";
        append_part(out, parts[i]);
    }
    out += ']';
}

// The shared `Kind("text")` form, used by every kind whose payload is a single name or text.
void append_named(std::string& out, std::string_view kind, std::string_view text) {
    out += kind;
    out += '(';
    ast::append_debug_quoted(out, text);
    out += ')';
}

struct DebugWriter {
    std::string& out;

    void operator()(const tok::Int& v) {
        out += "Int(";
        // A literal is never negative: the lowest integer stands for its magnitude, 2^63.
        if (v.value == std::numeric_limits<std::int64_t>::min()) {
            out += "9223372036854775808";
        } else {
            out += std::to_string(v.value);
        }
        out += ')';
    }
    void operator()(const tok::Float& v) {
        out += "Float(";
        out += ast::debug_float(v.value);
        out += ')';
    }
    void operator()(const tok::Str& v) {
        out += "Str(";
        append_parts(out, v.parts);
        out += ')';
    }
    void operator()(const tok::Sigil& v) {
        out += "Sigil(";
        ast::append_debug_quoted(out, v.name);
        out += ", ";
        append_parts(out, v.parts);
        out += ')';
    }
    void operator()(const tok::Atom& v) { append_named(out, "Atom", v.name); }
    void operator()(const tok::PyRef& v) {
        out += "PyRef(";
        ast::append_debug_quoted(out, v.path);
        out += v.parenthesized ? ", true)" : ", false)";
    }
    void operator()(const tok::Ident& v) { append_named(out, "Ident", v.name); }
    void operator()(const tok::UpIdent& v) { append_named(out, "UpIdent", v.name); }
    void operator()(const tok::KwKey& v) { append_named(out, "KwKey", v.name); }
    void operator()(const tok::Op& v) { append_named(out, "Op", v.text); }
    void operator()(const tok::Kw& v) { append_named(out, "Kw", v.text); }
    void operator()(const tok::Newline&) { out += "Newline"; }
    void operator()(const tok::Eof&) { out += "Eof"; }
};

}  // namespace

bool operator==(const Tok& a, const Tok& b) {
    // Checking the indexes first means b holds the same alternative T that the visitor receives
    // from a, so std::get<T> on b cannot throw.
    if (a.kind.index() != b.kind.index()) return false;
    return std::visit(
        [&b](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            return equal_kind(x, std::get<T>(b.kind));
        },
        a.kind);
}

// Two tokens are equal only when both the position and the payload match.
bool operator==(const Token& a, const Token& b) { return a.span == b.span && a.tok == b.tok; }

bool operator==(const LexStrPart& a, const LexStrPart& b) {
    if (a.index() != b.index()) return false;
    // The indexes match at this point, so b is LexText exactly when a is.
    if (const LexText* text = std::get_if<LexText>(&a)) return text->text == std::get<LexText>(b).text;
    return lists_equal(std::get<LexInterp>(a).tokens, std::get<LexInterp>(b).tokens);
}

// Visits the kind variant so that the DebugWriter overload for the held alternative writes its
// text.
void append_debug(std::string& out, const Tok& tok) { std::visit(DebugWriter{out}, tok.kind); }

std::string debug(const Tok& tok) { return ast::appended_text(append_debug, tok); }
std::string debug(const Token& token) { return ast::appended_text(append_token, token); }
std::string debug(const LexStrPart& part) { return ast::appended_text(append_part, part); }

namespace {

std::vector<LexStrPart> unpack_parts(const Lexed& lexed, const std::vector<PackedPart>& parts) {
    std::vector<LexStrPart> out;
    out.reserve(parts.size());
    for (const PackedPart& part : parts) {
        if (!part.interp) {
            out.emplace_back(LexText{part.text});
            continue;
        }
        LexInterp interp;
        for (const PackedToken& t : lexed.interp(part)) interp.tokens.push_back(Token{lexed.unpack(t), t.span});
        out.emplace_back(std::move(interp));
    }
    return out;
}

}  // namespace

// Numbers and literal parts come from lexed's side tables, and names are copied out of text(t)
// into owning strings. Op and Kw take their static text from operator_texts or keyword_texts,
// indexed by t.code.
Tok Lexed::unpack(const PackedToken& t) const {
    switch (t.kind) {
    case TokKind::Int: return tok::Int{int_value(t)};
    case TokKind::Float: return tok::Float{float_value(t)};
    case TokKind::Str: return tok::Str{unpack_parts(*this, literal(t).parts)};
    case TokKind::Sigil: return tok::Sigil{literal(t).name, unpack_parts(*this, literal(t).parts)};
    case TokKind::Atom: return tok::Atom{std::string(text(t))};
    // The parenthesized form is recorded as a bit in t.code, not as a separate kind.
    case TokKind::PyRef: return tok::PyRef{std::string(text(t)), (t.code & PackedToken::parenthesized) != 0};
    case TokKind::Ident: return tok::Ident{std::string(text(t))};
    case TokKind::UpIdent: return tok::UpIdent{std::string(text(t))};
    case TokKind::KwKey: return tok::KwKey{std::string(text(t))};
    case TokKind::Op: return tok::Op{operator_texts[t.code]};
    case TokKind::Kw: return tok::Kw{keyword_texts[t.code]};
    case TokKind::Newline: return tok::Newline{};
    // Eof leaves the switch and yields the Eof returned after it, as does any value not listed in
    // the switch.
    case TokKind::Eof: break;
    }
    return tok::Eof{};
}

}  // namespace pel::lexer
