#include <cmath>
#include <string>

#include "printer/internal.h"
#include "unicode/unicode.h"

namespace pel::printer {

void append_float(std::string& out, double value) {
    std::size_t start = out.size();
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        if (std::signbit(value)) out += '-';  // -0.0 too
        ast::append_positional_digits(out, std::fabs(value));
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

bool is_name(std::string_view text) {
    std::size_t pos = 0;
    std::optional<char32_t> first = unicode::decode(text, pos);
    return first && (*first == U'_' || unicode::is_alphabetic(*first)) && is_word(text);
}

void append_atom(std::string& out, std::string_view name) {
    out += ':';
    if (is_name(name)) {
        out += name;
        return;
    }
    // Escaped only where the lexer would read the text otherwise: a CR LF would read as a line feed.
    out += '"';
    for (std::size_t i = 0; i < name.size(); ++i) {
        char ch = name[i];
        char next = i + 1 < name.size() ? name[i + 1] : '\0';
        if (ch == '"' || ch == '\\' || (ch == '#' && next == '{')) {
            out += '\\';
        } else if (ch == '\r' && next == '\n') {
            out += "\\r";
            continue;
        }
        out += ch;
    }
    out += '"';
}

void append_pyref(std::string& out, const ast::PyRef& ref) {
    const std::string& path = ref.path;
    // As the lexer reads a name: a final `?` or `!` belongs to it.
    std::string_view stem = path;
    if (stem.ends_with('?') || stem.ends_with('!')) stem.remove_suffix(1);
    bool bare = !ref.parenthesized && is_name(stem);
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
