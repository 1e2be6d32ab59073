// The lexer: turns source text into the token list the parser reads.
//
//     PEL_ASSIGN(Lexed tokens, lex(source, "src/app.pel"));
//
// The first lexical error ends tokenizing with one positioned `Diagnostic`;
// there is no recovery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "lexer/lexed.h"
#include "lexer/token.h"

namespace pel::lexer {

// The state of one tokenizing run. The input is read as UTF-8 where it
// stands, byte by byte for ASCII; malformed bytes read as U+FFFD, one each.
struct Lexer {
    std::string_view source;  // the whole input; borrowed
    std::string_view file;    // label put into every diagnostic; borrowed
    std::size_t pos = 0;      // byte index in `source` of the next character
    std::uint32_t line = 1;   // position of the character at `pos`
    std::uint32_t col = 1;

    // What `peek` yields past the end of the text being read; no character has this value.
    static constexpr char32_t kNoChar = 0xFFFFFFFF;

    Lexer(std::string_view source, std::string_view file);

    // Every token up to and including `Eof`, or the first error.
    Result<Lexed> lex() &&;
    // The same tokens as values.
    Result<std::vector<Token>> tokenize() &&;
    // One token after blanks and comments, with the span of its first character.
    Result<Token> next_token();
    // Consumes one character; nothing at the end of the input.
    void bump() {
        if (pos >= end) return;
        auto byte = static_cast<unsigned char>(source[pos]);
        if (byte == '\n') {
            ++line;
            col = 1;
            ++pos;
            return;
        }
        ++col;
        pos += byte < 0x80 ? 1 : char_size(pos);
    }
    // The characters of a name from `pos` on, with an optional `?` or `!` suffix.
    std::string_view lex_ident_chars();

    // Delimited literals, with `pos` at their first character.
    Result<std::vector<PackedPart>> lex_string();  // at `"`: a string or heredoc
    // At `~`, and at a sigil's opening delimiter; `span` is the token's, the `~` or the `$` of `$python`.
    Result<PackedToken> lex_sigil(Span span);
    Result<PackedToken> lex_sigil_body(std::string name, bool raw, Span span);

private:
    // Interpolated code is lexed in place: `end` bounds the code being read
    // (the whole input at the top level), and nested interpolations count
    // their depth so that hostile nesting ends in an error, not a stack overflow.
    std::size_t end = 0;
    std::uint32_t interp_depth = 0;
    Lexed out;  // where tokens keep what the source does not hold as written

    // The character `ahead` places after `pos`, or `kNoChar` past the end.
    char32_t peek() const {
        if (pos >= end) return kNoChar;
        auto byte = static_cast<unsigned char>(source[pos]);
        return byte < 0x80 ? byte : char_at(pos);
    }
    char32_t peek(std::size_t ahead) const {
        std::size_t at = pos;
        for (; ahead > 0 && at < end; --ahead) at += static_cast<unsigned char>(source[at]) < 0x80 ? 1 : char_size(at);
        if (at >= end) return kNoChar;
        auto byte = static_cast<unsigned char>(source[at]);
        return byte < 0x80 ? byte : char_at(at);
    }
    char32_t char_at(std::size_t at) const;
    std::size_t char_size(std::size_t at) const;
    bool at_end() const { return pos >= end; }
    // Whether a CRLF line end starts at `at`. Such a line end reads as a line feed, in literals and
    // after a line continuation's backslash, so that a file with CRLF line ends reads as the same
    // program as its twin with LF ones.
    bool crlf_at(std::size_t at) const { return at + 1 < end && source[at] == '\r' && source[at + 1] == '\n'; }
    bool at_crlf() const { return crlf_at(pos); }
    Diagnostic error_here(std::string message) const;
    Diagnostic error_at(Span span, std::string message) const;
    // An error at the end of the text being read (the closing `}` of an interpolation).
    Diagnostic error_at_end(std::string message);

    Status scan_until_end(std::vector<PackedToken>& tokens);
    void skip_blanks_and_comments();
    Result<PackedToken> read_token(Span span);
    // A view of the source, kept as a copy when its length or offset does not fit a token.
    PackedToken text_token(TokKind kind, std::string_view text, Span span) {
        auto offset = static_cast<std::size_t>(text.data() - source.data());
        bool fits = text.size() <= std::numeric_limits<std::uint16_t>::max() &&
                    offset <= std::numeric_limits<std::uint32_t>::max();
        if (!fits) return copied_text_token(kind, text, span);
        return PackedToken{kind, 0, static_cast<std::uint16_t>(text.size()), static_cast<std::uint32_t>(offset), span};
    }
    PackedToken copied_text_token(TokKind kind, std::string_view text, Span span);
    PackedToken owned_text_token(TokKind kind, std::string text, Span span);
    PackedToken literal_token(TokKind kind, Literal literal, Span span);
    PackedToken lex_name(Span span);
    void read_digits(std::string& text);
    Result<PackedToken> lex_number(Span span);
    Result<PackedToken> lex_python_ref(Span span);
    Result<PackedToken> lex_atom_or_colons(Span span);
    Result<PackedToken> lex_operator(Span span);

    Status read_escape(std::string& text);
    Result<PackedPart> lex_interp(bool in_sigil);
    Result<std::size_t> find_string_interp_end();
    Result<std::size_t> find_sigil_interp_end();
    // `regex`: a `~r` body, whose escapes keep their backslash where the pattern needs it.
    Result<std::vector<PackedPart>> read_sigil_delimited(char32_t open, char32_t close, bool raw, bool regex);
    Result<std::vector<PackedPart>> read_sigil_heredoc(bool raw);
};

// Why an integer literal of these digits, beyond the 64-bit range, is refused.
std::string integer_range_error(std::string_view digits);

// Tokenizes `source`; `file` labels the diagnostics.
Result<Lexed> lex(std::string_view source, std::string_view file);
Result<std::vector<Token>> tokenize(std::string_view source, std::string_view file);

// Whether `text` reads as one segment of a module name: a capital letter, then letters, digits and `_`,
// and perhaps a final `?` or `!`.
bool is_alias_segment(std::string_view text);

// Removes the common indentation of a heredoc, given by the blanks before its
// closing quotes, and the line feed after its opening quotes.
void dedent_heredoc(std::vector<PackedPart>& parts);

}  // namespace pel::lexer
