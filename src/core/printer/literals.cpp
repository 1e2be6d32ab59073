#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "printer/internal.h"
#include "unicode/unicode.h"

namespace pel::printer {

void append_float(std::string& out, double value) {
    // No literal is infinite or NaN: infinity is written as a literal too large for a float, which
    // reads as infinity, and NaN as the Python that makes it.
    if (std::isnan(value)) {
        out += "$python(float(\"nan\"))";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1.0e999" : "1.0e999";
        return;
    }
    std::size_t start = out.size();
    if (std::signbit(value)) out += '-';  // -0.0 too
    ast::append_positional_digits(out, std::fabs(value));
    if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

void append_int(std::string& out, std::int64_t value) {
    // Its digits without the sign are one past the largest literal: the negation of that literal would
    // not read.
    if (value == std::numeric_limits<std::int64_t>::min()) {
        out += "(-9223372036854775807 - 1)";
        return;
    }
    out += std::to_string(value);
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

void append_parts(std::string& out, const ast::Str& str, int level) {
    for (const ast::StrPart& part : str.parts) {
        if (const ast::Interp* interp = std::get_if<ast::Interp>(&part)) {
            out += "#{";
            print_term(*interp->expr, level, out);
            out += '}';
            continue;
        }
        append_escaped(out, std::get<ast::Text>(part).text);
    }
}

}  // namespace

void append_str(std::string& out, const ast::Str& str, int level) {
    out += '"';
    append_parts(out, str, level);
    out += '"';
}

namespace {

struct Delimiters {
    char open;
    char close;
};

// The delimiters that a sigil body may be written in, in the order tried: a body that reads back
// between parentheses keeps them.
constexpr Delimiters kSigilDelimiters[] = {{'(', ')'}, {'[', ']'}, {'{', '}'}, {'/', '/'}, {'|', '|'}, {'"', '"'}};

// Stands for an interpolation among the texts of a body: a character that no delimiter reads otherwise.
constexpr char kInterpolation = '\x01';

// How a sigil body is read back between `d`: the only escape is a backslash before the closing
// delimiter, or before a backslash that precedes it; `~r` keeps the backslash where the character
// means something to a pattern; brackets nest; a CR LF reads as a line feed; an interpolating sigil
// reads `#{` as an interpolation. Nothing when the body would not read back to its end.
std::optional<std::string> read_back(std::string_view written, Delimiters d, bool regex, bool interpolates) {
    auto at = [&](std::size_t i) { return i < written.size() ? written[i] : d.close; };
    auto regex_special = [](char c) { return c == '\\' || c == '|' || c == ')' || c == ']' || c == '}'; };
    bool nests = d.open != d.close;
    std::size_t depth = 1;
    std::string text;
    for (std::size_t i = 0; i <= written.size();) {
        char c = at(i);
        if (c == '\\') {
            char next = at(i + 1);
            if (next != d.close && !(next == '\\' && at(i + 2) == d.close)) {
                text += c;
                ++i;
                continue;
            }
            if (regex && regex_special(next)) text += c;
            text += next;
            i += 2;
        } else if (nests && c == d.open) {
            text += c;
            ++depth;
            ++i;
        } else if (c == d.close) {
            if (--depth == 0) return i == written.size() ? std::optional(std::move(text)) : std::nullopt;
            text += c;
            ++i;
        } else if (interpolates && c == '#' && at(i + 1) == '{') {
            return std::nullopt;
        } else {
            if (!(c == '\r' && at(i + 1) == '\n')) text += c;
            ++i;
        }
    }
    return std::nullopt;
}

// How the texts of a body are written between delimiters.
struct Writing {
    Delimiters delimiters;
    bool escape_close = false;  // a backslash before a closing delimiter that would end the body
    bool double_last = false;   // a final backslash doubled, so that it does not escape the closing one
};

// Between brackets a closing one is escaped only where it would end the body: the others close the
// brackets that the text opens, as they did when it was read. `depth` carries over from part to part.
std::string written_text(std::string_view text, const Writing& how, std::size_t& depth) {
    const Delimiters& d = how.delimiters;
    bool nests = d.open != d.close;
    std::string written;
    written.reserve(text.size() + 1);
    for (char c : text) {
        if (nests && c == d.open) ++depth;
        if (c == d.close) {
            if (how.escape_close && (!nests || depth == 1)) {
                written += '\\';
            } else if (nests && depth > 1) {
                --depth;
            }
        }
        written += c;
    }
    return written;
}

// `texts` written between `d` as `how` says, if that reads back as `texts`.
bool reads_back(std::string_view texts, const Writing& how, bool regex, bool interpolates) {
    std::size_t depth = 1;
    std::string written = written_text(texts, how, depth);
    if (how.double_last) written += '\\';
    return read_back(written, how.delimiters, regex, interpolates) == texts;
}

// The first way of writing `texts` that reads back: a delimiter that the text does not hold comes before
// one that must be escaped.
std::optional<Writing> first_writing(std::string_view texts, std::span<const Delimiters> tried, bool regex,
                                     bool interpolates) {
    for (bool escape_close : {false, true}) {
        for (const Delimiters& d : tried) {
            for (bool double_last : {false, true}) {
                if (double_last && !texts.ends_with('\\')) continue;
                Writing candidate{d, escape_close, double_last};
                if (reads_back(texts, candidate, regex, interpolates)) return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

void append_sigil(std::string& out, std::string_view name, const ast::Str* body, int level) {
    out += name;
    if (!body) {
        out += "()";
        return;
    }
    bool interpolates = name == "~r" || name == "~s" || name == "~w";
    std::string texts;
    for (const ast::StrPart& part : body->parts) {
        const ast::Text* text = std::get_if<ast::Text>(&part);
        texts += text ? std::string_view(text->text) : std::string_view(&kInterpolation, 1);
    }
    // `$python` opens with its parenthesis; what no delimiter carries is written between parentheses.
    std::span<const Delimiters> tried(kSigilDelimiters, name == "$python" ? 1 : std::size(kSigilDelimiters));
    Writing how = first_writing(texts, tried, name == "~r", interpolates).value_or(Writing{kSigilDelimiters[0]});
    out += how.delimiters.open;
    std::size_t depth = 1;
    for (const ast::StrPart& part : body->parts) {
        if (const ast::Interp* interp = std::get_if<ast::Interp>(&part)) {
            out += "#{";
            print_term(*interp->expr, level, out);
            out += '}';
            continue;
        }
        out += written_text(std::get<ast::Text>(part).text, how, depth);
    }
    if (how.double_last) out += '\\';
    out += how.delimiters.close;
}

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
