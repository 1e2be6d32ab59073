// Sigils and `$python` splices: word lists, strings, compiled regular
// expressions, language-tagged text with embedded Pelorin expressions, and
// raw Python text.
#include "codegen/emit/sigils.h"

#include <algorithm>

#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/references.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/state.h"
#include "lexer/splices.h"
#include "parser/parser.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

constexpr std::string_view kSpliceOpen = "<%=";
constexpr std::string_view kSpliceClose = "%>";

// Calls `visit(start, end)` with the byte range of each run of characters that are not Unicode
// whitespace. A malformed byte counts as one such character.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t at = pos;
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) pos = at + 1;
        bool white = c && unicode::is_white_space(*c);
        if (white && start != std::string_view::npos) {
            visit(start, at);
            start = std::string_view::npos;
        } else if (!white && start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) visit(start, text.size());
}

std::string_view trim_white(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for_each_word(text, [&](std::size_t start, std::size_t end) {
        first = std::min(first, start);
        last = end;
    });
    return first < last ? text.substr(first, last - first) : std::string_view();
}

const ast::Str* sigil_body(const Call& call) { return call.args.front().as<ast::Str>(); }

bool has_interpolation(const ast::Str& str) {
    return std::any_of(str.parts.begin(), str.parts.end(),
                       [](const ast::StrPart& part) { return std::holds_alternative<ast::Interp>(part); });
}

// Where the code of each splice of the body begins, in the order of `split_splices`: the byte offset
// of its text.
std::vector<std::size_t> splice_offsets(std::string_view body) {
    std::vector<std::size_t> offsets;
    for (const lexer::SpliceRange& splice : lexer::find_splices(body)) {
        std::string_view code = trim_white(body.substr(splice.code_begin, splice.code_end - splice.code_begin));
        offsets.push_back(code.empty() ? splice.code_begin : static_cast<std::size_t>(code.data() - body.data()));
    }
    return offsets;
}

// Where the code of a splice stands in the file: known for a `$python` call whose text is the file's
// (`placed`). A text sigil's tree does not keep its delimiters, and the text of a call that a macro
// wrote (by a quotation, or by the expansion of a splice, `ast::Name::origin`) is not the file's: their
// splices stand at the call.
struct SpliceSite {
    Span start;
    bool placed;
};

SpliceSite python_splice_site(const Call& call, std::string_view body, std::size_t offset) {
    if (call.origin() != 0) return {call.span, false};
    return {lexer::python_body_position(body, offset, call.span), true};
}

// The splice parsed as one expression, its positions where they stand in the file; at the call, every
// one, when that is not known. A parse error keeps the parser's file and notes.
Result<Term> parse_splice(const Codegen& cg, const std::string& sigil, const std::string& text, SpliceSite site) {
    Result<Term> term = parse_splice_expr(cg.decls.file, text);
    if (!term.ok()) {
        Diagnostic diag = std::move(term).error();
        diag.message = "in " + sigil + " splice: " + diag.message;
        diag.span = site.placed ? ast::position_in_file(diag.span, site.start) : site.start;
        return diag;
    }
    if (site.placed) {
        ast::move_positions(*term, site.start);
    } else {
        ast::set_positions(*term, site.start);
    }
    return term;
}

// The spliced expression emitted into `pre`; an error or warning without a position of its own is
// placed at the splice's code.
Result<std::string> emit_splice(Codegen& cg, const Term& term, Span at, Lines& pre) {
    std::size_t warnings_before = cg.record.warnings.size();
    Result<std::string> text = emit_expr(cg, term, pre);
    for (std::size_t i = warnings_before; i < cg.record.warnings.size(); ++i) {
        if (cg.record.warnings[i].span == Span{}) cg.record.warnings[i].span = at;
    }
    if (!text.ok() && text.error().span == Span{}) text.error().span = at;
    return text;
}

Result<std::string> emit_words(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Str* body = sigil_body(call);
    if (!body) return cg.error(call.span, "~w requires a sigil body");
    if (has_interpolation(*body)) {
        PEL_ASSIGN(std::string text, emit_string(cg, body->parts, pre));
        return text + ".split()";
    }
    std::string text = *Term::as_plain_str(call.args.front());
    std::string out = "[";
    for_each_word(text, [&](std::size_t start, std::size_t end) {
        if (out.size() > 1) out += ", ";
        out += py_str_lit(std::string_view(text).substr(start, end - start));
    });
    out += ']';
    return out;
}

Result<std::string> emit_string_sigil(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Str* body = sigil_body(call);
    if (!body) return cg.error(call.span, "~s requires a sigil body");
    return emit_string(cg, body->parts, pre);
}

Result<std::string> emit_regex(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Str* body = sigil_body(call);
    if (!body) return cg.error(call.span, "~r requires a sigil body");
    cg.record.py_imports.insert("re");
    std::string re = module_ref(cg, "re");
    PEL_ASSIGN(std::string pattern, emit_string(cg, body->parts, pre));
    return re + ".compile(" + pattern + ")";
}

// A language-tagged text sigil such as ~sql: a string literal, or an interpolated string when it embeds
// expressions.
Result<std::string> emit_text_sigil(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    std::string_view tag = std::string_view(name).substr(1);
    if (unicode::char_count(tag) < 3 && tag != "p") {
        return cg.error(call.span, "unknown sigil ~" + std::string(tag) +
                                       " — functional sigils are ~w ~s ~r ~p; language-tagged text sigils use names "
                                       "of 3+ characters (LDR-0005-R010)");
    }
    std::optional<std::string> body = Term::as_plain_str(call.args.front());
    if (!body) return cg.error(call.span, "embedded sigil bodies are raw");
    std::vector<SplicePart> parts = split_splices(*body);
    bool spliced = std::any_of(parts.begin(), parts.end(),
                               [](const SplicePart& part) { return part.kind == SplicePart::Kind::Splice; });
    if (!spliced) {
        std::string text;
        for (const SplicePart& part : parts) text += part.text;
        return py_str_lit(text);
    }
    OperandOrder fields(cg, pre);
    for (const SplicePart& part : parts) {
        if (part.kind == SplicePart::Kind::Text) continue;
        PEL_ASSIGN(Term term, parse_splice(cg, name, part.text, SpliceSite{call.span, false}));
        PEL_TRY(fields.add_with([&](Lines& own) { return emit_splice(cg, term, call.span, own); }));
    }
    auto text_of = [](const SplicePart& part) { return part.kind == SplicePart::Kind::Text ? &part.text : nullptr; };
    return interpolated_text(parts, text_of, fields.texts());
}

// Any byte that is not ASCII belongs to a name, so `ümax(` is no call of `max`.
bool is_raw_name_char(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `visit(name, attribute, called)` for each name of raw Python text: whether it follows a "."
// and whether a call follows it. String literals are skipped.
template <class Visit>
void for_each_raw_name(std::string_view raw, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < raw.size()) {
        char c = raw[pos];
        if (c == '"' || c == '\'') {
            for (++pos; pos < raw.size() && raw[pos] != c; ++pos) {
                if (raw[pos] == '\\') ++pos;
            }
            ++pos;
            continue;
        }
        if (!is_raw_name_char(c)) {
            ++pos;
            continue;
        }
        std::size_t start = pos;
        while (pos < raw.size() && is_raw_name_char(raw[pos])) ++pos;
        std::string_view name = raw.substr(start, pos - start);
        bool attribute = start > 0 && raw[start - 1] == '.';
        std::size_t next = raw.find_first_not_of(" \t", pos);
        visit(name, attribute, next != std::string_view::npos && raw[next] == '(');
    }
}

// The Python built-ins and the functions of the module or of its imports that raw text calls, such
// as `str` in `$python(str(x))`, and the names of `pyimport` lines that it reads: a variable of the
// same name anywhere in the function makes Python read the name as that local, bound or not. Every
// name that it mentions is noted as one that it may bind.
void read_raw_names(Codegen& cg, std::string_view raw) {
    for_each_raw_name(raw, [&](std::string_view name, bool attribute, bool called) {
        note_raw_name(cg.record.raw, name, attribute);
        if (attribute) return;
        if (called && is_python_builtin(name)) {
            read_raw(cg, name);
            return;
        }
        std::string identity = python_identity(name);
        if (cg.decls.pyimport_names.contains(identity) || (called && names_module_function(cg, identity))) {
            read_raw(cg, name);
        }
    });
}

// `$python(...)`: the raw text, each splice replaced by its parenthesised Python expression.
Result<std::string> emit_python_splice(Codegen& cg, const Call& call) {
    std::optional<std::string> body = Term::as_plain_str(call.args.front());
    if (!body) return cg.error(call.span, "$python bodies are raw and cannot interpolate");
    std::string text;
    std::vector<std::size_t> offsets = splice_offsets(*body);
    std::size_t splices = 0;
    for (const SplicePart& part : split_splices(*body)) {
        if (part.kind == SplicePart::Kind::Text) {
            read_raw_names(cg, part.text);
            text += part.text;
            continue;
        }
        SpliceSite site = python_splice_site(call, *body, offsets[splices++]);
        PEL_ASSIGN(Term term, parse_splice(cg, "$python", part.text, site));
        Lines hoisted;
        PEL_ASSIGN(std::string value, emit_splice(cg, term, site.start, hoisted));
        if (!hoisted.empty()) return cg.error(call.span, "splices must be single simple expressions (LDR-0009-R002)");
        text += '(';
        text += value;
        text += ')';
    }
    std::string_view code = trim_white(text);
    if (code.empty()) return cg.error(call.span, "$python requires a Python expression");
    // Raw Python may call anything.
    note_call(cg);
    std::string out = "(";
    out += code;
    out += ')';
    return out;
}

}  // namespace

void note_raw_python(RawNames& raw, const Call& python) {
    std::optional<std::string> body = python.args.size() == 1 ? Term::as_plain_str(python.args.front()) : std::nullopt;
    if (!body) return;
    for (const SplicePart& part : split_splices(*body)) {
        if (part.kind != SplicePart::Kind::Text) continue;
        for_each_raw_name(part.text,
                          [&](std::string_view name, bool attribute, bool) { note_raw_name(raw, name, attribute); });
    }
}

Result<Term> parse_splice_expr(std::string_view file, std::string_view text) {
    PEL_ASSIGN(Term term, parser::parse_expr_str(file, text));
    // An explicit stack: the expression may nest as deep as the parser allows.
    std::vector<Term*> pending{&term};
    while (!pending.empty()) {
        Term& next = *pending.back();
        pending.pop_back();
        if (ast::Var* var = next.as<ast::Var>()) {
            if (std::optional<ast::Var> marked = var->mark ? std::nullopt : ast::var_from_marked_text(var->name)) {
                *var = std::move(*marked);
            }
            continue;
        }
        ast::each_child(next, [&](Term& child) { pending.push_back(&child); });
    }
    return term;
}

std::vector<SplicePart> split_splices(std::string_view body) {
    // Outside the splices every "<%%=" is the escape of a literal "<%=".
    auto text_piece = [](std::string_view raw) {
        std::string text;
        for (std::size_t at = raw.find("<%%="); at != std::string_view::npos; at = raw.find("<%%=")) {
            text += raw.substr(0, at);
            text += kSpliceOpen;
            raw.remove_prefix(at + 4);
        }
        text += raw;
        return SplicePart{SplicePart::Kind::Text, std::move(text)};
    };
    std::vector<SplicePart> parts;
    std::size_t pos = 0;
    for (const lexer::SpliceRange& splice : lexer::find_splices(body)) {
        if (splice.open > pos) parts.push_back(text_piece(body.substr(pos, splice.open - pos)));
        std::string_view code = body.substr(splice.code_begin, splice.code_end - splice.code_begin);
        parts.push_back({SplicePart::Kind::Splice, std::string(trim_white(code))});
        pos = splice.code_end + kSpliceClose.size();
    }
    if (pos < body.size() || parts.empty()) parts.push_back(text_piece(body.substr(pos)));
    return parts;
}

Result<std::string> emit_sigil(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    if (name == "$python") return emit_python_splice(cg, call);
    if (name == "~w") return emit_words(cg, call, pre);
    if (name == "~s") return emit_string_sigil(cg, call, pre);
    if (name == "~r") return emit_regex(cg, call, pre);
    return emit_text_sigil(cg, name, call, pre);
}

}  // namespace pel::codegen
