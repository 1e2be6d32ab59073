#include <charconv>
#include <cmath>
#include <string>

#include "printer/internal.h"
#include "unicode/unicode.h"

namespace pel::printer {

namespace {

// The shortest digits that read back as `magnitude`, written positionally:
// never an exponent, however large or small the value.
void append_positional(std::string& out, double magnitude) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e)) {
        if (ch != '.') digits += ch;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
        return;
    }
    auto whole = static_cast<std::size_t>(point);
    if (whole >= digits.size()) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return;
    }
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
}

}  // namespace

void append_float(std::string& out, double value) {
    std::size_t start = out.size();
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        if (std::signbit(value)) out += '-';
        append_positional(out, std::fabs(value));
    }
    // Applies to the special values too: infinity prints "inf.0".
    if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
    // The escaped characters are ASCII, so bytes of multi-byte characters pass through.
    for (char ch : text) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '"': out += "\\\""; break;
        case '#': out += "\\#"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch; break;
        }
    }
}

void append_parts(std::string& out, const ast::Str& str, int level, bool escape) {
    for (const ast::StrPart& part : str.parts) {
        if (const ast::Interp* interp = std::get_if<ast::Interp>(&part)) {
            out += "#{";
            print_term(*interp->expr, level, out);
            out += '}';
            continue;
        }
        const std::string& text = std::get<ast::Text>(part).text;
        if (escape) {
            append_escaped(out, text);
        } else {
            out += text;
        }
    }
}

}  // namespace

void append_str(std::string& out, const ast::Str& str, int level) {
    out += '"';
    append_parts(out, str, level, true);
    out += '"';
}

void append_raw_parts(std::string& out, const ast::Str& str, int level) { append_parts(out, str, level, false); }

bool is_word(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        if (*c != U'_' && !unicode::is_alphanumeric(*c)) return false;
    }
    return true;
}

void append_atom(std::string& out, std::string_view name) {
    out += ':';
    if (!name.empty() && is_word(name)) {
        out += name;
        return;
    }
    // Nothing is escaped inside the quotes.
    out += '"';
    out += name;
    out += '"';
}

void append_pyref(std::string& out, const ast::PyRef& ref) {
    const std::string& path = ref.path;
    bool bare = !ref.parenthesized && !path.empty() && is_word(path) && !(path[0] >= '0' && path[0] <= '9');
    if (bare) {
        out += '$';
        out += path;
        return;
    }
    out += "$(";
    out += path;
    out += ')';
}

}  // namespace pel::printer
