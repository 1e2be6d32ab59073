// String literals, heredocs, sigils and `$python(...)` bodies, with their
// `#{...}` interpolations.
#include <string>
#include <utility>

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
    std::vector<LexStrPart> parts;
    std::string text;

    void add_char(char32_t c) { unicode::append_utf8(text, c); }
    void add_interp(LexInterp interp) {
        flush_text();
        parts.emplace_back(std::move(interp));
    }
    // The pending text closes the list when it is not empty or when nothing else was made.
    std::vector<LexStrPart> finish() && {
        if (!text.empty() || parts.empty()) parts.emplace_back(LexText{std::move(text)});
        return std::move(parts);
    }

private:
    void flush_text() {
        if (text.empty()) return;
        parts.emplace_back(LexText{std::move(text)});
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

Result<Tok> Lexer::lex_string() {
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
            PEL_ASSIGN(LexInterp interp, lex_interp(false));
            parts.add_interp(std::move(interp));
        } else if (c == '\\') {
            PEL_TRY(read_escape(parts.text));
        } else {
            parts.add_char(c);
            bump();
        }
    }
    std::vector<LexStrPart> result = std::move(parts).finish();
    if (heredoc) dedent_heredoc(result);
    return Tok(tok::Str{std::move(result)});
}

Status Lexer::read_escape(std::string& text) {
    bump();
    if (at_end()) return error_here("unterminated escape sequence");
    char32_t c = peek();
    bump();
    std::optional<char> resolved = escaped_char(c);
    if (!resolved) {
        std::string message = "unknown escape sequence '\\";
        unicode::append_utf8(message, c);
        message += '\'';
        return error_here(std::move(message));
    }
    text.push_back(*resolved);
    return ok();
}

// At `#{`. The code up to the matching `}` is tokenized in place, bounded by
// that brace and starting from the code's own position, which gives exactly
// the spans of a fresh lexer over the code mapped into the enclosing file.
Result<LexInterp> Lexer::lex_interp(bool in_sigil) {
    Span start{line, col};
    if (interp_depth >= kMaxInterpDepth) return error_at(start, "interpolations are nested too deeply");
    bump();
    bump();
    PEL_ASSIGN(std::size_t code_end, in_sigil ? find_sigil_interp_end() : find_string_interp_end());
    std::size_t outer_end = end;
    end = code_end;
    ++interp_depth;
    Result<std::vector<Token>> tokens = tokenize_until_end(0);
    --interp_depth;
    end = outer_end;
    if (!tokens) return std::move(tokens).error();
    bump();
    return LexInterp{std::move(*tokens)};
}

// The index of the `}` that closes the code at `pos`. A nested string is
// skipped whole, its escaped pairs included, and its braces do not count.
Result<std::size_t> Lexer::find_string_interp_end() {
    std::size_t depth = 1;
    std::size_t i = pos;
    while (i < end) {
        char32_t c = chars[i];
        if (c == '"') {
            ++i;
            while (i < end && chars[i] != '"') i += chars[i] == '\\' ? 2 : 1;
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
        if (chars[i] == '{') ++depth;
        if (chars[i] == '}' && --depth == 0) return i;
    }
    return error_at_end("unterminated interpolation");
}

Result<Tok> Lexer::lex_sigil() {
    bump();
    std::string name;
    while (starts_name(peek())) {
        unicode::append_utf8(name, peek());
        bump();
    }
    if (name.empty()) return error_here("expected a sigil name after '~'");
    bool raw = name != "r" && name != "s" && name != "w";
    return lex_sigil_body(std::move(name), raw);
}

Result<Tok> Lexer::lex_sigil_body(std::string name, bool raw) {
    if (at_end()) return error_here("expected a sigil delimiter");
    char32_t open = peek();
    std::vector<LexStrPart> parts;
    if (open == '"' && peek(1) == '"' && peek(2) == '"') {
        bump();
        bump();
        bump();
        PEL_ASSIGN(parts, read_sigil_heredoc(raw));
    } else {
        std::optional<char32_t> close = closing_delimiter(open);
        if (!close) {
            std::string message = "'";
            unicode::append_utf8(message, open);
            message += "' is not a sigil delimiter (use ( [ { / | \")";
            return error_here(std::move(message));
        }
        bump();
        PEL_ASSIGN(parts, read_sigil_delimited(open, *close, raw, name == "r"));
    }
    if (starts_name(peek())) return error_here("sigil modifiers are not supported (LDR-0005-R003)");
    return Tok(tok::Sigil{std::move(name), std::move(parts)});
}

// After the opening delimiter. The only escape is a backslash before the
// closing delimiter (or before a backslash that precedes it). A regular
// expression keeps the backslash where the escaped character means something
// to it: one backslash alone would leave its pattern unfinished, and a bare
// `|`, `)`, `]` or `}` would alternate, close a group, a class or a count.
Result<std::vector<LexStrPart>> Lexer::read_sigil_delimited(char32_t open, char32_t close, bool raw, bool regex) {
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
            PEL_ASSIGN(LexInterp interp, lex_interp(true));
            parts.add_interp(std::move(interp));
        } else {
            parts.add_char(c);
            bump();
        }
    }
    return error_here("unterminated sigil");
}

// After the opening `"""`: no escapes, nothing nests.
Result<std::vector<LexStrPart>> Lexer::read_sigil_heredoc(bool raw) {
    PartsBuilder parts;
    while (!at_end()) {
        char32_t c = peek();
        if (c == '"' && peek(1) == '"' && peek(2) == '"') {
            bump();
            bump();
            bump();
            std::vector<LexStrPart> result = std::move(parts).finish();
            dedent_heredoc(result);
            return result;
        }
        if (!raw && c == '#' && peek(1) == '{') {
            PEL_ASSIGN(LexInterp interp, lex_interp(true));
            parts.add_interp(std::move(interp));
            continue;
        }
        parts.add_char(c);
        bump();
    }
    return error_here("unterminated sigil");
}

void dedent_heredoc(std::vector<LexStrPart>& parts) {
    if (parts.empty()) return;
    LexText* first = std::get_if<LexText>(&parts.front());
    LexText* last = std::get_if<LexText>(&parts.back());
    if (!first || !last || first->text.empty() || first->text[0] != '\n') return;
    std::size_t last_newline = last->text.rfind('\n');
    if (last_newline == std::string::npos) return;
    std::string indent = last->text.substr(last_newline + 1);
    if (indent.find_first_not_of(" \t") != std::string::npos) return;

    last->text.resize(last_newline + 1);
    if (!indent.empty()) {
        std::string indented_newline = "\n" + indent;
        for (LexStrPart& part : parts) {
            if (LexText* text = std::get_if<LexText>(&part)) replace_all(text->text, indented_newline, "\n");
        }
    }
    first->text.erase(0, 1);
}

}  // namespace pel::lexer
