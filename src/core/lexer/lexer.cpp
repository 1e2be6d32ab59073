/*
 * Turns source text into the packed token list. `lex` reserves space and runs `scan_until_end`,
 * which alternates `skip_blanks_and_comments` with `read_token`; `read_token` picks a reader by
 * the token's first byte. The readers advance with `bump`, or step `pos` and `col` together over
 * ASCII, and each token records the span of its first character. Names and atoms stay offsets into
 * the source through `text_token`, while values too wide for a token go into `out`'s `texts`,
 * `wide` or `literals`. The first error returns a `Diagnostic`, and `tokenize` unpacks the
 * finished list into `Token` values.
 */
#include "lexer/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "lexer/chars.h"
#include "unicode/unicode.h"

namespace pel::lexer {
namespace {

// For each ASCII first character, the indexes of the operator table entries
// that start with it, in table order; a lookup then tries at most four entries.
struct OperatorIndex {
    // Four slots suffice for the table as written: `<` starts the most entries, `<>`, `<-`, `<=`
    // and `<`.
    std::array<std::array<std::uint8_t, 4>, 128> entries{};
    std::array<std::uint8_t, 128> count{};
};

// Built at compile time. The table lists every two-character operator before the one-character
// ones, so each first byte's entries keep that order and `lex_operator` tries `<=` before `<`: the
// first entry that matches is the longest.
constexpr OperatorIndex make_operator_index() {
    OperatorIndex index;
    // Stopping at `matched_operators` leaves `::` out; a `:` never reaches `lex_operator`, since
    // `read_token` hands it to `lex_atom_or_colons`.
    for (std::size_t i = 0; i < matched_operators; ++i) {
        auto first = static_cast<unsigned char>(operator_texts[i][0]);
        index.entries[first][index.count[first]++] = static_cast<std::uint8_t>(i);
    }
    return index;
}

constexpr OperatorIndex kOperatorIndex = make_operator_index();

// The index of a keyword in `keyword_texts`, or nothing.
std::optional<std::uint8_t> keyword(std::string_view name) {
    // Skips the scan for most names: the keywords run from two characters, as in `do` and `fn`, to
    // six, as in `rescue`.
    if (name.size() < 2 || name.size() > 6) return std::nullopt;  // the keywords' lengths
    for (std::size_t i = 0; i < keyword_texts.size(); ++i) {
        if (keyword_texts[i] == name) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Below 0xC0 only ASCII capitals count; from there the Unicode uppercase property decides, so
// `Élan` starts an `UpIdent`.
bool is_upper_start(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && unicode::is_uppercase(c)); }

// One lookup per byte: names are most of a source's bytes.
constexpr std::array<bool, 128> ascii_name_chars = [] {
    std::array<bool, 128> chars{};
    for (char32_t c = 0; c < 128; ++c) chars[c] = c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
    return chars;
}();

bool is_ascii_name_char(unsigned char c) { return ascii_name_chars[c]; }

bool is_name_char(char32_t c) {
    if (c < 0x80) return is_ascii_name_char(static_cast<unsigned char>(c));
    return unicode::is_alphanumeric(c);
}

}  // namespace

// Decodes the text as UTF-8 and returns false at the first sequence that does not decode. For
// example `Foo?` passes, while `Fo?o` and `foo` do not.
bool is_alias_segment(std::string_view text) {
    std::size_t pos = 0;
    std::optional<char32_t> first = unicode::decode(text, pos);
    if (!first || !is_upper_start(*first)) return false;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        // As the lexer reads a name: a final `?` or `!` belongs to it.
        bool suffix = (*c == '?' || *c == '!') && pos == text.size();
        if (!suffix && !is_name_char(*c)) return false;
    }
    return true;
}

namespace {

bool is_exponent_char(char32_t c) { return is_ascii_digit(c) || c == '+' || c == '-'; }

// Whether a decimal float literal that is out of the double range is too large
// (rather than too small). Out of range means a decimal magnitude far beyond
// 300, so the order of the first significant digit plus the exponent decides.
bool float_overflows(std::string_view text) {
    std::size_t exp_at = text.find('e');
    std::string_view mantissa = text.substr(0, exp_at);
    std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return false;
    // Traced: `123.4e306` has its point at 3 and first significant digit at 0, so order 3, plus
    // exponent 306 gives 309 and the literal overflows to infinity. `0.001e-400` has point 1 and
    // first digit 4, so order -2, plus -400 gives -402 and it rounds to zero. A mantissa of only
    // zeros has no significant digit and counts as too small.
    std::int64_t order =
        first < point ? static_cast<std::int64_t>(point - first) : -static_cast<std::int64_t>(first - point - 1);
    std::int64_t exponent = 0;
    if (exp_at != std::string_view::npos) {
        std::string_view digits = text.substr(exp_at + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        // The cap of a billion keeps `exponent * 10` inside 64 bits however many digits the
        // exponent has, and it is still far past any double's range.
        for (char d : digits) exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

std::optional<double> parse_float(std::string_view text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A literal that `from_chars` does not consume whole is refused. For example `1e5-3`, whose
    // exponent scan in `lex_number` took the `-` and the `3`, becomes an invalid float literal.
    if (ptr != text.data() + text.size() || ec == std::errc::invalid_argument) return std::nullopt;
    // Out of range leaves `value` unset: the literal rounds to infinity or to zero.
    if (ec == std::errc::result_out_of_range) {
        return float_overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// Accumulates ASCII digits and checks before each step that the result stays within `INT64_MAX`.
// With `value` 922337203685477580, digit 7 passes because (max - 7) / 10 is 922337203685477580,
// while digit 8 fails because (max - 8) / 10 is 922337203685477579. Empty input yields 0.
std::optional<std::int64_t> parse_int(std::string_view digits) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char d : digits) {
        std::int64_t digit = d - '0';
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// `end` starts at the whole input. `out.source` is set so that the finished list can resolve its
// token views.
Lexer::Lexer(std::string_view source_text, std::string_view file_label)
    : source(source_text), file(file_label), end(source_text.size()) {
    out.source = source;
}

// A byte that does not decode reads as U+FFFD, and `char_size` counts it as one byte, so each
// malformed byte is one replacement character.
char32_t Lexer::char_at(std::size_t at) const {
    if (at >= end) return kNoChar;
    std::size_t next = at;
    std::optional<char32_t> c = unicode::decode(source, next);
    return c ? *c : U'\uFFFD';
}

// One byte for a sequence that does not decode, matching `char_at`, so `bump` and `peek(n)` step
// over bad bytes one at a time.
std::size_t Lexer::char_size(std::size_t at) const {
    std::size_t next = at;
    return unicode::decode(source, next) ? next - at : 1;
}

// Rvalue-qualified because it moves `out` into the result. The `+ 1` in the reserve is for `Eof`,
// the one token that takes no byte.
Result<Lexed> Lexer::lex() && {
    // Every token takes at least one byte, so the list never grows past this;
    // the pages that no token reaches are never touched.
    out.tokens.reserve(end - pos + 1);
    PEL_TRY(scan_until_end(out.tokens));
    return std::move(out);
}

// Lexes the whole input first, so an error is the same one `lex` reports. It then unpacks each
// packed token together with its span.
Result<std::vector<Token>> Lexer::tokenize() && {
    PEL_ASSIGN(Lexed lexed, std::move(*this).lex());
    std::vector<Token> tokens;
    tokens.reserve(lexed.tokens.size());
    for (const PackedToken& t : lexed.tokens) tokens.push_back(Token{lexed.unpack(t), t.span});
    return tokens;
}

std::string integer_range_error(std::string_view digits) {
    std::string text(digits);
    return "integer literal `" + text +
           "` is out of range: integer literals are 64-bit, from -9223372036854775808 to 9223372036854775807; "
           "Python's integers have no limit, so write a larger one as raw Python, `$python(" +
           text + ")`";
}

Result<Lexed> lex(std::string_view source, std::string_view file) { return Lexer(source, file).lex(); }

Result<std::vector<Token>> tokenize(std::string_view source, std::string_view file) {
    return Lexer(source, file).tokenize();
}

// Serves both the top level and `lex_interp`, which bounds `end` at an interpolation's closing
// brace. An interpolation's run therefore also ends with its own `Eof` and drops its leading line
// ends. Each span is taken after blanks are skipped, so it points at the token's first character.
Status Lexer::scan_until_end(std::vector<PackedToken>& tokens) {
    while (true) {
        skip_blanks_and_comments();
        PEL_ASSIGN(PackedToken tok, read_token(Span{line, col}));
        // Leading line ends vanish and a run of them keeps only its first.
        if (tok.is(TokKind::Newline) && (tokens.empty() || tokens.back().is(TokKind::Newline))) continue;
        tokens.push_back(tok);
        if (tok.is(TokKind::Eof)) return ok();
    }
}

Diagnostic Lexer::error_here(std::string message) const {
    return Diagnostic(std::string(file), line, col, std::move(message));
}

Diagnostic Lexer::error_at(Span span, std::string message) const {
    return Diagnostic(std::string(file), span.line, span.col, std::move(message));
}

// Consumes the rest of the text being read, so that the reported line and column are those of its
// end.
Diagnostic Lexer::error_at_end(std::string message) {
    while (!at_end()) bump();
    return error_here(std::move(message));
}

// Unlike `scan_until_end`, this keeps every `Newline`, leading or repeated. Any value it stores
// stays in `out`, where the unpacking reads it.
Result<Token> Lexer::next_token() {
    skip_blanks_and_comments();
    Span span{line, col};
    PEL_ASSIGN(PackedToken tok, read_token(span));
    return Token{out.unpack(tok), span};
}

// Spaces, tabs and carriage returns are stepped over directly, one column each. A backslash before
// LF or CRLF is a line continuation: it and the line end go through `bump`, so `line` advances and
// no `Newline` token is made. A `#` comment stops before its `\n`, so that line end still becomes
// a token.
void Lexer::skip_blanks_and_comments() {
    while (pos < end) {
        char c = source[pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos;
            ++col;
        } else if (c == '\\' && pos + 1 < end && (source[pos + 1] == '\n' || crlf_at(pos + 1))) {
            bump();
            if (at_crlf()) bump();
            bump();
        } else if (c == '#') {
            while (!at_end() && source[pos] != '\n') bump();
        } else {
            return;
        }
    }
}

PackedToken Lexer::copied_text_token(TokKind kind, std::string_view text, Span span) {
    return owned_text_token(kind, std::string(text), span);
}

// Takes ownership of text the source does not hold as written, such as a quoted atom. `size` stays
// 0 because `Lexed::text` reads the stored string's own length.
PackedToken Lexer::owned_text_token(TokKind kind, std::string text, Span span) {
    out.texts.push_back(std::move(text));
    return PackedToken{kind, PackedToken::stored, 0, static_cast<std::uint32_t>(out.texts.size() - 1), span};
}

// `code` is 0 here: a literal's payload is an index in `literals`, never a flagged view.
PackedToken Lexer::literal_token(TokKind kind, Literal literal, Span span) {
    out.literals.push_back(std::move(literal));
    return PackedToken{kind, 0, 0, static_cast<std::uint32_t>(out.literals.size() - 1), span};
}

// The order of the tests decides the kind. A `;` ends a line just like `\n`, and a digit always
// starts a number, so no name begins with one. A byte of 0x80 or above starts a name only when
// `starts_name` accepts its character; anything else goes to `lex_operator`, which reports a
// character that no operator starts.
Result<PackedToken> Lexer::read_token(Span span) {
    if (at_end()) return PackedToken{TokKind::Eof, 0, 0, 0, span};
    auto c = static_cast<unsigned char>(source[pos]);
    if (c == '\n' || c == ';') {
        bump();
        return PackedToken{TokKind::Newline, 0, 0, 0, span};
    }
    if (is_ascii_digit(c)) return lex_number(span);
    if (c == '"') {
        PEL_ASSIGN(std::vector<PackedPart> parts, lex_string());
        return literal_token(TokKind::Str, Literal{{}, std::move(parts)}, span);
    }
    if (c == '$') return lex_python_ref(span);
    if (c == ':') return lex_atom_or_colons(span);
    if (c == '_' || is_ascii_letter(c)) return lex_name(span);
    if (c == '~') return lex_sigil(span);
    if (c >= 0x80 && starts_name(peek())) return lex_name(span);
    return lex_operator(span);
}

// ASCII name bytes advance `pos` and `col` directly, since none of them is a line feed; other
// characters decode through `char_at` and advance with `bump`. A final `?` is always taken, but
// `!` only when no `=` follows. So `a!=b` lexes as `a`, `!=`, `b`, while `save!` keeps its `!`.
std::string_view Lexer::lex_ident_chars() {
    std::size_t start = pos;
    while (pos < end) {
        auto byte = static_cast<unsigned char>(source[pos]);
        if (byte < 0x80) {
            if (!is_ascii_name_char(byte)) break;
            ++pos;
            ++col;
        } else {
            if (!is_name_char(char_at(pos))) break;
            bump();
        }
    }
    char32_t c = peek();
    if (c == '?' || (c == '!' && peek(1) != '=')) bump();
    return source.substr(start, pos - start);
}

// Capitalization is judged on the first character before it is consumed, and a capitalized name is
// never a keyword. The `peek(1) != ':'` test leaves `a::b` as the name `a` followed by the `::`
// operator. A key's text excludes its consumed `:`.
PackedToken Lexer::lex_name(Span span) {
    bool upper = is_upper_start(peek());
    std::string_view name = lex_ident_chars();
    // `name:` is a key before anything else, so `do:` and `Name:` are keys too.
    if (peek() == ':' && peek(1) != ':') {
        bump();
        return text_token(TokKind::KwKey, name, span);
    }
    if (upper) return text_token(TokKind::UpIdent, name, span);
    if (std::optional<std::uint8_t> kw = keyword(name)) return PackedToken{TokKind::Kw, *kw, 0, 0, span};
    return text_token(TokKind::Ident, name, span);
}

// Underscores separate digits and are dropped, so `1_000` gives `1000`. Callers enter only at a
// digit, so the text never starts with an underscore.
void Lexer::read_digits(std::string& text) {
    while (is_ascii_digit(peek()) || peek() == '_') {
        if (peek() != '_') text.push_back(static_cast<char>(peek()));
        bump();
    }
}

// A number is a float when a fractional part or an exponent follows its digits. An `e` counts as
// an exponent only before a digit or a sign, so `2e` is the integer 2 followed by the name `e`.
Result<PackedToken> Lexer::lex_number(Span span) {
    std::string text;
    read_digits(text);
    bool is_float = false;
    // `1..5` and `1.foo` keep their dot for the operator that follows.
    if (peek() == '.' && is_ascii_digit(peek(1))) {
        text.push_back('.');
        bump();
        read_digits(text);
        is_float = true;
    }
    if ((peek() == 'e' || peek() == 'E') && is_exponent_char(peek(1))) {
        text.push_back('e');
        bump();
        while (is_exponent_char(peek())) {
            text.push_back(static_cast<char>(peek()));
            bump();
        }
        is_float = true;
    }
    if (is_float) {
        std::optional<double> value = parse_float(text);
        if (!value) return error_here("invalid float literal '" + text + "'");
        // The double's bits go into `wide` unchanged, and `Lexed::float_value` copies them back
        // the same way.
        std::uint64_t bits;
        std::memcpy(&bits, &*value, sizeof bits);
        out.wide.push_back(bits);
        return PackedToken{TokKind::Float, PackedToken::stored, 0, static_cast<std::uint32_t>(out.wide.size() - 1), span};
    }
    std::optional<std::int64_t> value = parse_int(text);
    if (!value) {
        // 2^63 is the magnitude of the smallest integer, which only a minus makes of it: it is kept
        // as that integer, with its width, for the parser to take after `-` or refuse.
        if (text.find_first_not_of('0') == std::string::npos ||
            text.substr(text.find_first_not_of('0')) != "9223372036854775808") {
            return error_here(integer_range_error(text));
        }
        out.wide.push_back(std::uint64_t{1} << 63);
        // The width counts columns from the token's start, underscores included:
        // `9_223_372_036_854_775_808` is 25 wide. It is capped at 65535 so that it fits in `size`.
        auto width = static_cast<std::uint16_t>(std::min<std::uint32_t>(col - span.col, UINT16_MAX));
        return PackedToken{TokKind::Int, PackedToken::stored, width, static_cast<std::uint32_t>(out.wide.size() - 1),
                           span};
    }
    // Values up to 4294967295 sit in the payload itself; 4294967296 and above go to `wide` with
    // the `stored` flag.
    if (*value <= std::numeric_limits<std::uint32_t>::max()) {
        return PackedToken{TokKind::Int, 0, 0, static_cast<std::uint32_t>(*value), span};
    }
    out.wide.push_back(static_cast<std::uint64_t>(*value));
    return PackedToken{TokKind::Int, PackedToken::stored, 0, static_cast<std::uint32_t>(out.wide.size() - 1), span};
}

// After `$`, `$(a.b)` reads a nonempty path of alphanumerics, dots and underscores up to `)`, and
// an empty path or a missing `)` is an error. `$name` reads a name the way `lex_name` does.
// `$python(` is handed to `lex_sigil_body` as a raw body whose span is the `$`.
Result<PackedToken> Lexer::lex_python_ref(Span span) {
    char32_t next = peek(1);
    if (next == '"') return error_here("quoted module references were replaced: write $(a.b) (LDR-0003-R010)");
    if (next == '(') {
        bump();
        bump();
        std::size_t start = pos;
        while (unicode::is_alphanumeric(peek()) || peek() == '.' || peek() == '_') bump();
        std::string_view path = source.substr(start, pos - start);
        if (peek() == ')') {
            bump();
            if (!path.empty()) {
                PackedToken ref = text_token(TokKind::PyRef, path, span);
                // Or-ing keeps the `stored` bit that `text_token` sets for a path too long to be a
                // view.
                ref.code |= PackedToken::parenthesized;
                return ref;
            }
        }
        return error_here("$(...) takes a dotted module name (LDR-0003-R010)");
    }
    if (next == '_' || unicode::is_alphabetic(next)) {
        bump();
        std::string_view name = lex_ident_chars();
        if (name == "python" && peek() == '(') return lex_sigil_body("$python", true, span);
        return text_token(TokKind::PyRef, name, span);
    }
    return error_here("expected a module name after '$' (LDR-0003-R001)");
}

// After `:`, a quoted atom joins its string's text parts, refuses any interpolation and is always
// stored as an owned copy, because escapes make its text differ from the source. A second `:`
// makes the `::` operator; otherwise a name follows and stays a view.
Result<PackedToken> Lexer::lex_atom_or_colons(Span span) {
    char32_t next = peek(1);
    if (next == '"') {
        bump();
        PEL_ASSIGN(std::vector<PackedPart> parts, lex_string());
        std::string name;
        for (PackedPart& part : parts) {
            if (part.interp) return error_here("interpolation is not allowed in atoms");
            name += part.text;
        }
        return owned_text_token(TokKind::Atom, std::move(name), span);
    }
    if (next == ':') {
        bump();
        bump();
        return PackedToken{TokKind::Op, OpText("::").code, 0, 0, span};
    }
    if (next == '_' || unicode::is_alphabetic(next)) {
        bump();
        return text_token(TokKind::Atom, lex_ident_chars(), span);
    }
    return error_here("expected an atom after ':'");
}

// Tries the first byte's entries in table order. A two-character entry matches only when the next
// character is its second; a one-character entry matches outright. So `<=` matches the entry `<=`,
// while `<x` matches only `<`. A non-ASCII first character has no entries and is reported as
// unexpected.
Result<PackedToken> Lexer::lex_operator(Span span) {
    char32_t first = peek();
    char32_t second = peek(1);
    std::size_t candidates = first < 128 ? kOperatorIndex.count[first] : 0;
    for (std::size_t i = 0; i < candidates; ++i) {
        std::uint8_t code = kOperatorIndex.entries[first][i];
        std::string_view op = operator_texts[code];
        if (op.size() == 2 && static_cast<char32_t>(op[1]) != second) continue;
        for (std::size_t k = 0; k < op.size(); ++k) bump();
        return PackedToken{TokKind::Op, code, 0, 0, span};
    }
    std::string message = "unexpected character '";
    unicode::append_visible(message, first);
    message += '\'';
    return error_here(std::move(message));
}

}  // namespace pel::lexer
