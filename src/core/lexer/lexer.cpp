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

constexpr std::array<std::string_view, 14> kKeywords = {
    "do", "end", "fn", "else", "when", "and", "or", "not", "true", "false", "nil", "rescue", "after", "in",
};

// Tried in order; the two-character entries come first so that the longest operator wins.
constexpr std::array<std::string_view, 35> kOperators = {
    "\\\\", "|>", "++", "<>", "..", "->", "<-", "=>", "==", "!=", "<=", ">=", "//", "%{", "(", ")", "[", "]",
    "{",    "}",  ",",  ".",  "+",  "-",  "*",  "/",  "<",  ">",  "=",  "|",  "^",  "&",  "@", "%", "!",
};

// For each ASCII first character, the indexes of the table entries that start
// with it, in table order; a lookup then tries at most four entries.
struct OperatorIndex {
    std::array<std::array<std::uint8_t, 4>, 128> entries{};
    std::array<std::uint8_t, 128> count{};
};

constexpr OperatorIndex make_operator_index() {
    OperatorIndex index;
    for (std::size_t i = 0; i < kOperators.size(); ++i) {
        auto first = static_cast<unsigned char>(kOperators[i][0]);
        index.entries[first][index.count[first]++] = static_cast<std::uint8_t>(i);
    }
    return index;
}

constexpr OperatorIndex kOperatorIndex = make_operator_index();

// The static text of a keyword, or an empty view.
std::string_view keyword(std::string_view name) {
    if (name.size() < 2 || name.size() > 6) return {};  // the keywords' lengths
    for (std::string_view kw : kKeywords) {
        if (kw == name) return kw;
    }
    return {};
}

bool is_upper_start(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && unicode::is_uppercase(c)); }

bool is_name_char(char32_t c) {
    if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
    return unicode::is_alphanumeric(c);
}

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
    std::int64_t order =
        first < point ? static_cast<std::int64_t>(point - first) : -static_cast<std::int64_t>(first - point - 1);
    std::int64_t exponent = 0;
    if (exp_at != std::string_view::npos) {
        std::string_view digits = text.substr(exp_at + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char d : digits) exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

std::optional<double> parse_float(std::string_view text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ptr != text.data() + text.size() || ec == std::errc::invalid_argument) return std::nullopt;
    // Out of range leaves `value` unset: the literal rounds to infinity or to zero.
    if (ec == std::errc::result_out_of_range) {
        return float_overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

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

Lexer::Lexer(std::string_view source, std::string_view file_label) : file(file_label) {
    // Never more characters than bytes: fill in place, then trim.
    chars.resize(source.size());
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < source.size()) {
        auto byte = static_cast<unsigned char>(source[i]);
        if (byte < 0x80) {
            chars[count++] = byte;
            ++i;
            continue;
        }
        std::optional<char32_t> c = unicode::decode(source, i);
        if (!c) {
            ++i;
            c = U'\uFFFD';
        }
        chars[count++] = *c;
    }
    chars.resize(count);
    end = count;
}

Result<std::vector<Token>> Lexer::tokenize() && {
    // Dense code averages about four characters per token; reserving for that
    // spares the reallocations, each of which moves every token.
    return tokenize_until_end((end - pos) / 4 + 1);
}

Result<std::vector<Token>> tokenize(std::string_view source, std::string_view file) {
    return Lexer(source, file).tokenize();
}

Result<std::vector<Token>> Lexer::tokenize_until_end(std::size_t expected_tokens) {
    std::vector<Token> tokens;
    tokens.reserve(expected_tokens);
    while (true) {
        skip_blanks_and_comments();
        Span span{line, col};
        Result<Tok> tok = read_token();
        if (!tok) return std::move(tok).error();
        // Leading line ends vanish and a run of them keeps only its first.
        if (tok->is<tok::Newline>() && (tokens.empty() || tokens.back().tok.is<tok::Newline>())) continue;
        bool last = tok->is<tok::Eof>();
        tokens.push_back(Token{std::move(*tok), span});
        if (last) return tokens;
    }
}

Diagnostic Lexer::error_here(std::string message) const {
    return Diagnostic(std::string(file), line, col, std::move(message));
}

Diagnostic Lexer::error_at(Span span, std::string message) const {
    return Diagnostic(std::string(file), span.line, span.col, std::move(message));
}

Diagnostic Lexer::error_at_end(std::string message) {
    while (!at_end()) bump();
    return error_here(std::move(message));
}

Result<Token> Lexer::next_token() {
    skip_blanks_and_comments();
    Span span{line, col};
    PEL_ASSIGN(Tok tok, read_token());
    return Token{std::move(tok), span};
}

void Lexer::skip_blanks_and_comments() {
    while (!at_end()) {
        char32_t c = peek();
        if (c == ' ' || c == '\t' || c == '\r') {
            bump();
        } else if (c == '\\' && peek(1) == '\n') {
            bump();
            bump();
        } else if (c == '#') {
            while (!at_end() && peek() != '\n') bump();
        } else {
            return;
        }
    }
}

Result<Tok> Lexer::read_token() {
    if (at_end()) return Tok(tok::Eof{});
    char32_t c = peek();
    if (c == '\n' || c == ';') {
        bump();
        return Tok(tok::Newline{});
    }
    if (is_ascii_digit(c)) return lex_number();
    if (c == '"') return lex_string();
    if (c == '$') return lex_python_ref();
    if (c == ':') return lex_atom_or_colons();
    if (c == '_' || starts_name(c)) return lex_name();
    if (c == '~') return lex_sigil();
    return lex_operator();
}

std::string Lexer::lex_ident_chars() {
    std::string name;
    for (char32_t c = peek(); is_name_char(c); c = peek()) {
        if (c < 0x80) {
            name.push_back(static_cast<char>(c));
        } else {
            unicode::append_utf8(name, c);
        }
        bump();
    }
    char32_t c = peek();
    if (c == '?' || (c == '!' && peek(1) != '=')) {
        name.push_back(static_cast<char>(c));
        bump();
    }
    return name;
}

Tok Lexer::lex_name() {
    bool upper = is_upper_start(peek());
    std::string name = lex_ident_chars();
    // `name:` is a key before anything else, so `do:` and `Name:` are keys too.
    if (peek() == ':' && peek(1) != ':') {
        bump();
        return tok::KwKey{std::move(name)};
    }
    if (upper) return tok::UpIdent{std::move(name)};
    if (std::string_view kw = keyword(name); !kw.empty()) return tok::Kw{kw};
    return tok::Ident{std::move(name)};
}

void Lexer::read_digits(std::string& text) {
    while (is_ascii_digit(peek()) || peek() == '_') {
        if (peek() != '_') text.push_back(static_cast<char>(peek()));
        bump();
    }
}

Result<Tok> Lexer::lex_number() {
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
        return Tok(tok::Float{*value});
    }
    std::optional<std::int64_t> value = parse_int(text);
    if (!value) return error_here("invalid integer literal '" + text + "'");
    return Tok(tok::Int{*value});
}

Result<Tok> Lexer::lex_python_ref() {
    char32_t next = peek(1);
    if (next == '"') return error_here("quoted module references were replaced: write $(a.b) (LDR-0003-R010)");
    if (next == '(') {
        bump();
        bump();
        std::string path;
        while (unicode::is_alphanumeric(peek()) || peek() == '.' || peek() == '_') {
            unicode::append_utf8(path, peek());
            bump();
        }
        if (peek() == ')') {
            bump();
            if (!path.empty()) return Tok(tok::PyRef{std::move(path), true});
        }
        return error_here("$(...) takes a dotted module name (LDR-0003-R010)");
    }
    if (next == '_' || unicode::is_alphabetic(next)) {
        bump();
        std::string name = lex_ident_chars();
        if (name == "python" && peek() == '(') return lex_sigil_body("$python", true);
        return Tok(tok::PyRef{std::move(name), false});
    }
    return error_here("expected a module name after '$' (LDR-0003-R001)");
}

Result<Tok> Lexer::lex_atom_or_colons() {
    char32_t next = peek(1);
    if (next == '"') {
        bump();
        PEL_ASSIGN(Tok str, lex_string());
        std::string name;
        for (LexStrPart& part : str.as<tok::Str>()->parts) {
            LexText* text = std::get_if<LexText>(&part);
            if (!text) return error_here("interpolation is not allowed in atoms");
            name += text->text;
        }
        return Tok(tok::Atom{std::move(name)});
    }
    if (next == ':') {
        bump();
        bump();
        return Tok(tok::Op{"::"});
    }
    if (next == '_' || unicode::is_alphabetic(next)) {
        bump();
        return Tok(tok::Atom{lex_ident_chars()});
    }
    return error_here("expected an atom after ':'");
}

Result<Tok> Lexer::lex_operator() {
    char32_t first = peek();
    char32_t second = peek(1);
    std::size_t candidates = first < 128 ? kOperatorIndex.count[first] : 0;
    for (std::size_t i = 0; i < candidates; ++i) {
        std::string_view op = kOperators[kOperatorIndex.entries[first][i]];
        if (op.size() == 2 && static_cast<char32_t>(op[1]) != second) continue;
        for (std::size_t k = 0; k < op.size(); ++k) bump();
        return Tok(tok::Op{op});
    }
    std::string message = "unexpected character '";
    unicode::append_utf8(message, first);
    message += '\'';
    return error_here(std::move(message));
}

}  // namespace pel::lexer
