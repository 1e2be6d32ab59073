// The lexer: turns source text into the token list the parser reads.
//
//     PEL_ASSIGN(std::vector<Token> tokens, tokenize(source, "src/app.pel"));
//
// The first lexical error ends tokenizing with one positioned `Diagnostic`;
// there is no recovery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "lexer/token.h"

namespace pel::lexer {

// The state of one tokenizing run.
struct Lexer {
    std::vector<char32_t> chars;  // the whole input, decoded once
    std::string_view file;        // label put into every diagnostic; borrowed
    std::size_t pos = 0;          // index in `chars` of the next character
    std::uint32_t line = 1;       // position of the character at `pos`
    std::uint32_t col = 1;

    // What `peek` yields past the end of the text being read; no character has this value.
    static constexpr char32_t kNoChar = 0xFFFFFFFF;

    // Malformed UTF-8 is read as U+FFFD.
    Lexer(std::string_view source, std::string_view file);

    // Every token up to and including `Eof`, or the first error.
    Result<std::vector<Token>> tokenize() &&;
    // One token after blanks and comments, with the span of its first character.
    Result<Token> next_token();
    // Consumes one character; nothing at the end of the input.
    void bump() {
        if (pos >= end) return;
        if (chars[pos] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
        ++pos;
    }
    // The characters of a name from `pos` on, with an optional `?` or `!` suffix.
    std::string lex_ident_chars();

    // Delimited literals, with `pos` at their first character.
    Result<Tok> lex_string();                                // at `"`: a string or heredoc
    Result<Tok> lex_sigil();                                 // at `~`
    Result<Tok> lex_sigil_body(std::string name, bool raw);  // at the opening delimiter

private:
    // Interpolated code is lexed in place: `end` bounds the code being read
    // (the whole input at the top level), and nested interpolations count
    // their depth so that hostile nesting ends in an error, not a stack overflow.
    std::size_t end = 0;
    std::uint32_t interp_depth = 0;

    // The character `ahead` places after `pos`, or `kNoChar` past the end.
    char32_t peek(std::size_t ahead = 0) const { return pos + ahead < end ? chars[pos + ahead] : kNoChar; }
    bool at_end() const { return pos >= end; }
    Diagnostic error_here(std::string message) const;
    Diagnostic error_at(Span span, std::string message) const;
    // An error at the end of the text being read (the closing `}` of an interpolation).
    Diagnostic error_at_end(std::string message);

    Result<std::vector<Token>> tokenize_until_end(std::size_t expected_tokens);
    void skip_blanks_and_comments();
    Result<Tok> read_token();
    Tok lex_name();
    void read_digits(std::string& text);
    Result<Tok> lex_number();
    Result<Tok> lex_python_ref();
    Result<Tok> lex_atom_or_colons();
    Result<Tok> lex_operator();

    Status read_escape(std::string& text);
    Result<LexInterp> lex_interp(bool in_sigil);
    Result<std::size_t> find_string_interp_end();
    Result<std::size_t> find_sigil_interp_end();
    // `regex`: a `~r` body, whose escapes keep their backslash where the pattern needs it.
    Result<std::vector<LexStrPart>> read_sigil_delimited(char32_t open, char32_t close, bool raw, bool regex);
    Result<std::vector<LexStrPart>> read_sigil_heredoc(bool raw);
};

// Tokenizes `source`; `file` labels the diagnostics.
Result<std::vector<Token>> tokenize(std::string_view source, std::string_view file);

// Removes the common indentation of a heredoc, given by the blanks before its
// closing quotes, and the line feed after its opening quotes.
void dedent_heredoc(std::vector<LexStrPart>& parts);

}  // namespace pel::lexer
