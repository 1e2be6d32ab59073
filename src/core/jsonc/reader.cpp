/*
 * Reads a configuration text in three stages: it decodes the UTF-8 into code points, parses one
 * value by recursive descent in `P`, and checks that nothing but whitespace and comments follows.
 * Every reader in `P` moves a single cursor over the decoded text and writes straight into the
 * `JsonValue` slot the caller has already placed in its array, object or result. A depth counter
 * is raised on each opening bracket and lowered at its closing bracket to enforce `max_nesting`.
 * Numbers are gathered as character runs, checked against a decimal grammar, then converted;
 * magnitudes out of range become infinity or zero.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "jsonc/jsonc.h"
#include "unicode/unicode.h"

namespace pel::jsonc {
namespace {

constexpr char32_t replacement_char = 0xFFFD;

// On success `unicode::decode` moves `pos` past the character. On failure the loop itself moves
// one byte and stores one U+FFFD, so a broken three-byte sequence yields three replacement
// characters.
std::u32string decode_all(std::string_view text) {
    std::u32string chars;
    chars.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) {
            chars.push_back(replacement_char);
            ++pos;
            continue;
        }
        chars.push_back(*c);
    }
    return chars;
}

// `number` gathers these characters greedily, so a run such as "1-2" is taken whole and then
// refused by the grammar check; it does not stop at the '-'.
bool is_number_char(char32_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar: [sign] digits with at most one '.', at least
// one digit, then optionally [eE] [sign] digits.
bool fits_number_grammar(std::string_view run) {
    // For example, ".5", "5." and "007" pass, while "1.2.3" fails: the second '.' ends the loop on
    // a character that is not 'e'. "1e" and "1e+" fail because they have no exponent digits.
    std::size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    std::size_t digits = 0;
    bool seen_dot = false;
    for (; i < run.size(); ++i) {
        if (is_digit(run[i])) {
            ++digits;
        } else if (run[i] == '.' && !seen_dot) {
            seen_dot = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i == run.size()) return true;
    if (run[i] != 'e' && run[i] != 'E') return false;
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    for (; i < run.size() && is_digit(run[i]); ++i) ++exponent_digits;
    return exponent_digits > 0 && i == run.size();
}

// Whether an out-of-range magnitude is too large (rather than too small):
// the decimal exponent of the first significant digit decides.
bool overflows(std::string_view unsigned_run) {
    // Worked example: "1e400" has its first significant digit at position 1 and exponent 400, so
    // 401 > 0 means too large. "0.001e-400" gives position -(4-1-1) = -2 and exponent -400, so
    // -402 means too small. The exponent is capped at one billion so that a very long exponent
    // cannot overflow `long long`.
    std::size_t mark = unsigned_run.find_first_of("eE");
    std::string_view mantissa = unsigned_run.substr(0, mark);
    long long exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view e = unsigned_run.substr(mark + 1);
        bool negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
        for (char c : e) {
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        }
        if (negative) exponent = -exponent;
    }
    std::size_t dot = mantissa.find('.');
    std::size_t int_digits = dot == std::string_view::npos ? mantissa.size() : dot;
    std::size_t first = mantissa.find_first_of("123456789");
    long long position = first < int_digits ? static_cast<long long>(int_digits - first)
                                            : -static_cast<long long>(first - int_digits - 1);
    return exponent + position > 0;
}

double to_double(std::string_view run) {
    // The sign is removed before `from_chars` and put back afterwards. Because of that, "-1e400"
    // becomes negative infinity and "-1e-400" becomes negative zero. The returned pointer can be
    // ignored because the run has already passed the grammar check.
    bool negative = run[0] == '-';
    if (run[0] == '+' || run[0] == '-') run.remove_prefix(1);
    double result = 0;
    auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), result);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        result = overflows(run) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -result : result;
}

// Returns -1 for any character that is not a hex digit; the caller treats that as a bad escape.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The reader state of one call.
struct P {
    std::u32string chars;
    std::string_view file;
    std::size_t pos = 0;
    // Counts the arrays and objects currently open. It is not lowered when an error occurs,
    // because the error ends the whole parse.
    std::size_t depth = 0;

    bool at_end() const { return pos >= chars.size(); }
    // Past the end it returns 0, which matches none of the delimiters the readers test for.
    char32_t peek(std::size_t ahead = 0) const { return pos + ahead < chars.size() ? chars[pos + ahead] : 0; }

    Diagnostic fail(std::string message) const { return Diagnostic(std::string(file), 0, 0, std::move(message)); }

    // The line and column of `pos`, counted as in sources: a bracket too deep is found by its place.
    Diagnostic fail_here(std::string message) const {
        // Counts code points, not bytes, so a multi-byte character takes one column. The position
        // is that of the opening bracket, because `enter` checks the depth before it advances
        // `pos`.
        std::uint32_t line = 1, col = 1;
        for (std::size_t i = 0; i < pos && i < chars.size(); ++i) {
            if (chars[i] == U'\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        return Diagnostic(std::string(file), line, col, std::move(message));
    }

    void skip_ws() {
        while (!at_end()) {
            char32_t c = chars[pos];
            if (unicode::is_white_space(c)) {
                ++pos;
            } else if (c == '/' && peek(1) == '/') {
                // A line comment stops at its newline, and the next pass through the loop skips
                // that newline as white space.
                std::size_t nl = chars.find(U'\n', pos + 2);
                pos = nl == std::u32string::npos ? chars.size() : nl;
            } else if (c == '/' && peek(1) == '*') {
                std::size_t close = chars.find(U"*/", pos + 2);
                // An unclosed block comment swallows the rest of the input. The caller then
                // reports a missing value, or nothing at all if a value has already been read.
                pos = close == std::u32string::npos ? chars.size() : close + 2;
            } else {
                return;
            }
        }
    }

    // Each reader fills `out` in place: values are built where they end up.
    Status value(JsonValue& out) {
        if (at_end()) return fail("expected a JSON value");
        char32_t c = chars[pos];
        if (c == '"') {
            // The string is emplaced first and then assigned, so the result lands directly inside
            // `out`.
            PEL_ASSIGN(out.value.emplace<std::string>(), string());
            return ok();
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        if (c == 't') return literal("true", out, true);
        if (c == 'f') return literal("false", out, false);
        if (c == 'n') return literal("null", out, Null{});
        if (c == '[') return array(out.value.emplace<Array>());
        if (c == '{') return object(out.value.emplace<Object>());
        return fail("expected a JSON value");
    }

    Status number(JsonValue& out) {
        std::string run;
        while (!at_end() && is_number_char(chars[pos])) run.push_back(static_cast<char>(chars[pos++]));
        if (!fits_number_grammar(run)) return fail("invalid number '" + run + "'");
        out.value.emplace<double>(to_double(run));
        return ok();
    }

    template <class T>
    Status literal(std::string_view word, JsonValue& out, T result) {
        // Only the letters of the word are matched. In "nullx" the trailing 'x' is rejected later,
        // by the separator check or the trailing-content check.
        for (char w : word) {
            if (at_end() || chars[pos] != static_cast<char32_t>(w)) {
                return fail("expected '" + std::string(word) + "'");
            }
            ++pos;
        }
        out.value.emplace<T>(result);
        return ok();
    }

    Status enter() {
        // The check runs before the increment, so 512 nested levels are accepted and the 513th
        // opening bracket is refused.
        if (depth == max_nesting) {
            return fail_here("arrays and objects nest deeper than " + std::to_string(max_nesting) + " levels");
        }
        ++depth;
        ++pos;
        return ok();
    }

    Status array(Array& items) {
        PEL_TRY(enter());
        while (true) {
            skip_ws();
            // A trailing comma is allowed because the loop checks for ']' again right after a ','.
            // A leading comma, as in "[,]", still fails in `value`.
            if (peek() == ']') {
                ++pos;
                --depth;
                return ok();
            }
            PEL_TRY(value(items.emplace_back()));
            skip_ws();
            if (at_end() || (chars[pos] != ',' && chars[pos] != ']')) return fail("expected ',' or ']' in array");
            if (chars[pos] == ',') ++pos;
        }
    }

    Status object(Object& pairs) {
        PEL_TRY(enter());
        std::unordered_set<std::string> keys;
        while (true) {
            skip_ws();
            if (peek() == '}') {
                ++pos;
                --depth;
                return ok();
            }
            if (at_end() || chars[pos] != '"') return fail("expected a string key");
            PEL_ASSIGN(std::string key, string());
            if (!keys.insert(key).second) return fail("duplicate key '" + unicode::visible(key) + "' (LDR-0001-R018)");
            skip_ws();
            if (at_end() || chars[pos] != ':') return fail("expected ':' after key");
            ++pos;
            skip_ws();
            // The pair is added before its value is read, so the value is built in place; if
            // reading fails, the whole parse fails with it.
            auto& pair = pairs.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                            std::forward_as_tuple());
            PEL_TRY(value(pair.second));
            skip_ws();
            if (at_end() || (chars[pos] != ',' && chars[pos] != '}')) return fail("expected ',' or '}' in object");
            if (chars[pos] == ',') ++pos;
        }
    }

    Result<std::string> string() {
        // Skips the opening quote. Raw control characters, including newlines, are copied into the
        // string unchanged.
        ++pos;
        std::string out;
        while (true) {
            if (at_end()) return fail("unterminated string");
            char32_t c = chars[pos++];
            if (c == '"') return out;
            if (c != '\\') {
                unicode::append_utf8(out, c);
                continue;
            }
            PEL_TRY(escape(out));
        }
    }

    // Reads the escape after a backslash.
    Status escape(std::string& out) {
        if (at_end()) return fail("unknown escape in string");
        char32_t c = chars[pos++];
        switch (c) {
        case '"': out.push_back('"'); return ok();
        case '/': out.push_back('/'); return ok();
        case '\\': out.push_back('\\'); return ok();
        case 'n': out.push_back('\n'); return ok();
        case 'r': out.push_back('\r'); return ok();
        case 't': out.push_back('\t'); return ok();
        case 'u': break;
        default: return fail("unknown escape in string");
        }
        // The escape needs four code points left after the 'u'.
        if (chars.size() - pos < 4) return fail("bad \\u escape");
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            char32_t h = chars[pos + i];
            // A leading '+' stands where the first digit would.
            if (i == 0 && h == '+') continue;
            int v = hex_value(h);
            if (v < 0) return fail("bad \\u escape");
            code = code * 16 + static_cast<std::uint32_t>(v);
        }
        pos += 4;
        // Each surrogate is replaced on its own, so an escaped surrogate pair gives two U+FFFD
        // characters rather than one joined character.
        bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        unicode::append_utf8(out, surrogate ? replacement_char : static_cast<char32_t>(code));
        return ok();
    }
};

}  // namespace

Result<JsonValue> parse_jsonc(std::string_view file, std::string_view text) {
    // Some editors begin a UTF-8 file with a byte-order mark, which the reader skips as it does in sources.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    P p{decode_all(text), file};
    // Empty input, or input holding only comments, fails in `value` with "expected a JSON value".
    p.skip_ws();
    JsonValue result;
    PEL_TRY(p.value(result));
    p.skip_ws();
    if (!p.at_end()) return p.fail("unexpected trailing content");
    return result;
}

}  // namespace pel::jsonc
