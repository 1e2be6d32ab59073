// String literals, heredocs, sigils and `$python(...)` bodies, with their
// `#{...}` interpolations.
#include <string>
#include <utility>

#include "diag/scoped.h"
#include "lexer/chars.h"
#include "lexer/lexer.h"
#include "unicode/unicode.h"

namespace pel::lexer {
namespace {

// Real programs nest interpolations a level or two; the bound keeps hostile
// input from driving the recursive reading into a stack overflow.
constexpr std::uint32_t kMaxInterpDepth = 64;

// Gathers the parts of a literal: adjacent characters into one `Text`, an
// interpolation ending the pending text.
struct PartsBuilder {
    std::vector<PackedPart> parts;
    std::string text;

    void add_char(char32_t c) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            unicode::append_utf8(text, c);
        }
    }
    void add_interp(PackedPart interp) {
        flush_text();
        parts.push_back(std::move(interp));
    }
    // The pending text closes the list when it is not empty or when nothing else was made.
    std::vector<PackedPart> finish() && {
        if (!text.empty() || parts.empty()) parts.push_back(PackedPart{false, std::move(text), 0, 0});
        return std::move(parts);
    }

private:
    void flush_text() {
        if (text.empty()) return;
        parts.push_back(PackedPart{false, std::move(text), 0, 0});
        text.clear();
    }
};

std::optional<char> escaped_char(char32_t c) {
    switch (c) {
    case '"': return '"';
    case '#': return '#';
    case '0': return '\0';
    case '\\': return '\\';
    case 'e': return '\x1b';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
    }
}

// A closing delimiter (or backslash) that a regular expression reads as syntax.
bool is_regex_special(char32_t c) { return c == '\\' || c == '|' || c == ')' || c == ']' || c == '}'; }

// The closing delimiter of a sigil body, or nothing for a character that opens none.
std::optional<char32_t> closing_delimiter(char32_t open) {
    switch (open) {
    case '(': return U')';
    case '[': return U']';
    case '{': return U'}';
    case '/':
    case '|':
    case '"': return open;
    default: return std::nullopt;
    }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out += to;
        done = at + from.size();
    }
    out.append(text, done);
    text = std::move(out);
}

}  // namespace

Result<std::vector<PackedPart>> Lexer::lex_string() {
    bump();
    bool heredoc = peek() == '"' && peek(1) == '"';
    if (heredoc) {
        bump();
        bump();
    }
    PartsBuilder parts;
    while (true) {
        if (at_end()) return error_here("unterminated string literal");
        char32_t c = peek();
        if (c == '"') {
            if (!heredoc) {
                bump();
                break;
            }
            if (peek(1) == '"' && peek(2) == '"') {
                bump();
                bump();
                bump();
                break;
            }
            parts.add_char(c);
            bump();
        } else if (c == '#' && peek(1) == '{') {
            PEL_ASSIGN(PackedPart interp, lex_interp(false));
            parts.add_interp(std::move(interp));
        } else if (c == '\\') {
            PEL_TRY(read_escape(parts.text));
        } else {
            if (!at_crlf()) parts.add_char(c);
            bump();
        }
    }
    std::vector<PackedPart> result = std::move(parts).finish();
    if (heredoc) dedent_heredoc(result);
    return result;
}

Status Lexer::read_escape(std::string& text) {
    bump();
    if (at_end()) return error_here("unterminated escape sequence");
    if (at_crlf()) bump();
    char32_t c = peek();
    bump();
    std::optional<char> resolved = escaped_char(c);
    if (!resolved) {
        std::string message = "unknown escape sequence '\\";
        unicode::append_visible(message, c);
        message += '\'';
        return error_here(std::move(message));
    }
    text.push_back(*resolved);
    return ok();
}

// At `#{`. The code up to the matching `}` is tokenized in place, bounded by
// that brace and starting from the code's own position, which gives exactly
// the spans of a fresh lexer over the code mapped into the enclosing file.
Result<PackedPart> Lexer::lex_interp(bool in_sigil) {
    Span start{line, col};
    if (interp_depth >= kMaxInterpDepth) return error_at(start, "interpolations are nested too deeply");
    bump();
    bump();
    PEL_ASSIGN(std::size_t code_end, in_sigil ? find_sigil_interp_end() : find_string_interp_end());
    std::vector<PackedToken> tokens;
    tokens.reserve(code_end - pos + 1);
    {
        auto bounded = enter(end, code_end);
        auto nested = enter(interp_depth, interp_depth + 1);
        PEL_TRY(scan_until_end(tokens));
    }
    bump();
    // The runs of nested interpolations went in first, so this one is contiguous.
    PackedPart part{true, {}, static_cast<std::uint32_t>(out.interp_tokens.size()), static_cast<std::uint32_t>(tokens.size())};
    out.interp_tokens.insert(out.interp_tokens.end(), tokens.begin(), tokens.end());
    return part;
}

// The index of the `}` that closes the code at `pos`. A nested string is
// skipped whole, its escaped pairs included, and its braces do not count.
Result<std::size_t> Lexer::find_string_interp_end() {
    std::size_t depth = 1;
    std::size_t i = pos;
    while (i < end) {
        char c = source[i];
        if (c == '"') {
            ++i;
            // Bytes of a character beyond ASCII never equal these ASCII ones.
            while (i < end && source[i] != '"') i += source[i] == '\\' ? 2 : 1;
            if (i >= end) return error_at_end("unterminated string literal");
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
        ++i;
    }
    return error_at_end("unterminated interpolation");
}

// In sigils only braces count.
Result<std::size_t> Lexer::find_sigil_interp_end() {
    std::size_t depth = 1;
    for (std::size_t i = pos; i < end; ++i) {
        if (source[i] == '{') ++depth;
        if (source[i] == '}' && --depth == 0) return i;
    }
    return error_at_end("unterminated interpolation");
}

Result<PackedToken> Lexer::lex_sigil(Span span) {
    bump();
    std::size_t start = pos;
    while (starts_name(peek())) bump();
    std::string name(source.substr(start, pos - start));
    if (name.empty()) return error_here("expected a sigil name after '~'");
    bool raw = name != "r" && name != "s" && name != "w";
    return lex_sigil_body(std::move(name), raw, span);
}

Result<PackedToken> Lexer::lex_sigil_body(std::string name, bool raw, Span span) {
    if (at_end()) return error_here("expected a sigil delimiter");
    char32_t open = peek();
    std::vector<PackedPart> parts;
    if (open == '"' && peek(1) == '"' && peek(2) == '"') {
        bump();
        bump();
        bump();
        PEL_ASSIGN(parts, read_sigil_heredoc(raw));
    } else {
        std::optional<char32_t> close = closing_delimiter(open);
        if (!close) {
            std::string message = "'";
            unicode::append_visible(message, open);
            message += "' is not a sigil delimiter (use ( [ { / | \")";
            return error_here(std::move(message));
        }
        bump();
        PEL_ASSIGN(parts, read_sigil_delimited(open, *close, raw, name == "r"));
    }
    if (starts_name(peek())) return error_here("sigil modifiers are not supported (LDR-0005-R003)");
    return literal_token(TokKind::Sigil, Literal{std::move(name), std::move(parts)}, span);
}

// After the opening delimiter. The only escape is a backslash before the
// closing delimiter (or before a backslash that precedes it). A regular
// expression keeps the backslash where the escaped character means something
// to it: one backslash alone would leave its pattern unfinished, and a bare
// `|`, `)`, `]` or `}` would alternate, close a group, a class or a count.
Result<std::vector<PackedPart>> Lexer::read_sigil_delimited(char32_t open, char32_t close, bool raw, bool regex) {
    bool nests = open != close;
    std::size_t depth = 1;
    PartsBuilder parts;
    while (!at_end()) {
        char32_t c = peek();
        if (c == '\\') {
            char32_t next = peek(1);
            bool escapes = next == close || (next == '\\' && peek(2) == close);
            bump();
            if (!escapes) {
                parts.add_char(c);
                continue;
            }
            if (regex && is_regex_special(next)) parts.add_char(c);
            parts.add_char(next);
            bump();
        } else if (nests && c == open) {
            parts.add_char(c);
            ++depth;
            bump();
        } else if (c == close) {
            bump();
            if (--depth == 0) return std::move(parts).finish();
            parts.add_char(c);
        } else if (!raw && c == '#' && peek(1) == '{') {
            PEL_ASSIGN(PackedPart interp, lex_interp(true));
            parts.add_interp(std::move(interp));
        } else {
            if (!at_crlf()) parts.add_char(c);
            bump();
        }
    }
    return error_here("unterminated sigil");
}

// After the opening `"""`: no escapes, nothing nests.
Result<std::vector<PackedPart>> Lexer::read_sigil_heredoc(bool raw) {
    PartsBuilder parts;
    while (!at_end()) {
        char32_t c = peek();
        if (c == '"' && peek(1) == '"' && peek(2) == '"') {
            bump();
            bump();
            bump();
            std::vector<PackedPart> result = std::move(parts).finish();
            dedent_heredoc(result);
            return result;
        }
        if (!raw && c == '#' && peek(1) == '{') {
            PEL_ASSIGN(PackedPart interp, lex_interp(true));
            parts.add_interp(std::move(interp));
            continue;
        }
        if (!at_crlf()) parts.add_char(c);
        bump();
    }
    return error_here("unterminated sigil");
}

void dedent_heredoc(std::vector<PackedPart>& parts) {
    if (parts.empty()) return;
    PackedPart* first = parts.front().interp ? nullptr : &parts.front();
    PackedPart* last = parts.back().interp ? nullptr : &parts.back();
    if (!first || !last || first->text.empty() || first->text[0] != '\n') return;
    std::size_t last_newline = last->text.rfind('\n');
    if (last_newline == std::string::npos) return;
    std::string indent = last->text.substr(last_newline + 1);
    if (indent.find_first_not_of(" \t") != std::string::npos) return;

    last->text.resize(last_newline + 1);
    if (!indent.empty()) {
        std::string indented_newline = "\n" + indent;
        for (PackedPart& part : parts) {
            if (!part.interp) replace_all(part.text, indented_newline, "\n");
        }
    }
    first->text.erase(0, 1);
}

}  // namespace pel::lexer
