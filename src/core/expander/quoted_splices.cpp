// Splices in quoted code. Quotation marks the variables of a tree and resolves
// its aliases, but the embedded expressions of a `$python` or text sigil body
// are text until the code generator parses them; so the names in them are
// rewritten in that text, each where it stands, and the rest is left as written.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "expander/code_splices.h"
#include "expander/interpreter.h"
#include "expander/value.h"
#include "lexer/lexer.h"
#include "lexer/splices.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "unicode/unicode.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

// Calls `on_var` with the name of each variable that quotation would mark and `on_alias` with the
// first segment of each alias. Nothing is evaluated here, so `unquote` and `unquote_splicing` are
// left as they are, like `var!` and a nested `quote`.
template <class OnVar, class OnAlias>
void for_each_quoted_name(const Term& term, OnVar&& on_var, OnAlias&& on_alias) {
    std::vector<const Term*> pending{&term};
    while (!pending.empty()) {
        const Term& next = *pending.back();
        pending.pop_back();
        if (const ast::Var* var = next.as<ast::Var>()) {
            if (!var->mark) on_var(var->name);
            continue;
        }
        if (const ast::Alias* alias = next.as<ast::Alias>()) {
            if (!alias->segments.empty()) on_alias(alias->segments.front());
            continue;
        }
        const Call* call = next.as<Call>();
        const std::string* name = call ? call->name() : nullptr;
        if (name && (*name == "var!" || *name == "quote" || *name == "unquote" || *name == "unquote_splicing")) {
            continue;
        }
        ast::any_child(next, [&](const Term& child) {
            pending.push_back(&child);
            return false;
        });
    }
}

// The byte offset of each character of the text, as the lexer counts characters (a malformed
// byte is one), and the first character of each line.
struct CharOffsets {
    std::vector<std::size_t> of_char;
    std::vector<std::size_t> line_start;

    explicit CharOffsets(std::string_view text) : line_start{0} {
        std::size_t pos = 0;
        while (pos < text.size()) {
            of_char.push_back(pos);
            bool newline = text[pos] == '\n';
            if (!unicode::decode(text, pos)) ++pos;
            if (newline) line_start.push_back(of_char.size());
        }
        of_char.push_back(pos);
    }

    std::optional<std::size_t> at(Span span) const {
        if (span.line == 0 || span.line > line_start.size() || span.col == 0) return std::nullopt;
        std::size_t index = line_start[span.line - 1] + span.col - 1;
        return index < of_char.size() ? std::optional(of_char[index]) : std::nullopt;
    }
};

// A name token of the splice that quotation may rewrite.
struct NameToken {
    std::size_t offset;
    std::string name;
    enum class Role : std::uint8_t { Other, Var, AliasHead } role = Role::Other;
};

// The tokens named like `vars` (`Ident`) or `alias_heads` (`UpIdent`), interpolated code included, in
// text order. False when a token is not found where its span says, which leaves the splice alone.
bool collect_name_tokens(std::string_view code, const std::vector<lexer::Token>& tokens, const CharOffsets& offsets,
                         const std::unordered_set<std::string>& vars,
                         const std::unordered_set<std::string>& alias_heads, std::vector<NameToken>& out) {
    for (const lexer::Token& token : tokens) {
        const std::string* name = nullptr;
        const std::vector<lexer::LexStrPart>* parts = nullptr;
        if (const auto* ident = token.tok.as<lexer::tok::Ident>(); ident && vars.contains(ident->name)) {
            name = &ident->name;
        } else if (const auto* up = token.tok.as<lexer::tok::UpIdent>(); up && alias_heads.contains(up->name)) {
            name = &up->name;
        } else if (const auto* str = token.tok.as<lexer::tok::Str>()) {
            parts = &str->parts;
        } else if (const auto* sigil = token.tok.as<lexer::tok::Sigil>()) {
            parts = &sigil->parts;
        }
        if (name) {
            std::optional<std::size_t> offset = offsets.at(token.span);
            std::size_t after_last = out.empty() ? 0 : out.back().offset + out.back().name.size();
            if (!offset || *offset < after_last || code.substr(*offset, name->size()) != *name) return false;
            out.push_back({*offset, *name});
        }
        if (!parts) continue;
        for (const lexer::LexStrPart& part : *parts) {
            const auto* interp = std::get_if<lexer::LexInterp>(&part);
            if (interp && !collect_name_tokens(code, interp->tokens, offsets, vars, alias_heads, out)) return false;
        }
    }
    return true;
}

// The code with each token's text replaced by `replacement(token)`.
template <class Replacement>
std::string replace_tokens(std::string_view code, const std::vector<NameToken>& tokens, Replacement&& replacement) {
    std::string out;
    out.reserve(code.size() + tokens.size() * 8);
    std::size_t pos = 0;
    for (const NameToken& token : tokens) {
        out += code.substr(pos, token.offset - pos);
        out += replacement(token);
        pos = token.offset + token.name.size();
    }
    out += code.substr(pos);
    return out;
}

// A name for token `index` that reads as the same kind of token and occurs nowhere else.
std::string probe_name(const NameToken& token, std::size_t index) {
    std::string_view name = token.name;
    std::string_view suffix =
        !name.empty() && (name.back() == '?' || name.back() == '!') ? name.substr(name.size() - 1) : std::string_view();
    std::string out(name.substr(0, name.size() - suffix.size()));
    out += "__pelprobe";
    out += std::to_string(index);
    out += suffix;
    return out;
}

// The code of one splice with its names rewritten, or nothing when it has none to rewrite or does
// not parse (the code generator then reports it). Which tokens are the variables and alias heads is
// learnt by parsing the code again with each candidate token renamed to a probe of its own.
std::optional<std::string> quote_splice(const Expander& ex, std::string_view code, std::uint64_t id,
                                        const AliasMap* aliases) {
    Result<Term> parsed = parser::parse_expr_str(ex.file, code);
    if (!parsed.ok()) return std::nullopt;
    std::unordered_set<std::string> vars;
    std::unordered_set<std::string> alias_heads;
    std::size_t var_count = 0;
    for_each_quoted_name(
        *parsed,
        [&](const std::string& name) {
            vars.insert(name);
            ++var_count;
        },
        [&](const std::string& head) {
            if (aliases && aliases->contains(head)) alias_heads.insert(head);
        });
    if (vars.empty() && alias_heads.empty()) return std::nullopt;

    Result<std::vector<lexer::Token>> tokens = lexer::tokenize(code, ex.file);
    if (!tokens.ok()) return std::nullopt;
    CharOffsets offsets(code);
    std::vector<NameToken> candidates;
    if (!collect_name_tokens(code, *tokens, offsets, vars, alias_heads, candidates)) return std::nullopt;

    std::unordered_map<std::string, std::size_t> probes;
    std::string probed = replace_tokens(code, candidates, [&](const NameToken& token) {
        std::size_t index = probes.size();
        std::string probe = probe_name(token, index);
        probes.emplace(probe, index);
        return probe;
    });
    Result<Term> reparsed = parser::parse_expr_str(ex.file, probed);
    if (!reparsed.ok()) return std::nullopt;
    std::size_t found_vars = 0;
    auto role = [&](const std::string& probe, NameToken::Role as) {
        auto it = probes.find(probe);
        if (it == probes.end()) return;
        candidates[it->second].role = as;
        if (as == NameToken::Role::Var) ++found_vars;
    };
    for_each_quoted_name(
        *reparsed, [&](const std::string& name) { role(name, NameToken::Role::Var); },
        [&](const std::string& head) { role(head, NameToken::Role::AliasHead); });
    // Renaming changed how the code parses (a name that the parser reads specially): leave it.
    if (found_vars != var_count) return std::nullopt;

    return replace_tokens(code, candidates, [&](const NameToken& token) {
        if (token.role == NameToken::Role::Var) return ast::marked_name_text(token.name, id);
        if (token.role != NameToken::Role::AliasHead) return token.name;
        std::string full;
        for (const std::string& segment : aliases->find(token.name)->second) {
            if (!full.empty()) full += '.';
            full += segment;
        }
        return full;
    });
}

// The offsets in `code` of each `unquote(...)`, from its name to after its closing parenthesis.
std::vector<std::pair<std::size_t, std::size_t>> unquote_ranges(std::string_view code,
                                                                const std::vector<lexer::Token>& tokens) {
    CharOffsets offsets(code);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    auto op = [&](std::size_t i, std::string_view text) {
        const auto* found = i < tokens.size() ? tokens[i].tok.as<lexer::tok::Op>() : nullptr;
        return found && found->text == text;
    };
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto* ident = tokens[i].tok.as<lexer::tok::Ident>();
        if (!ident || ident->name != "unquote" || !op(i + 1, "(")) continue;
        std::size_t depth = 0;
        std::size_t close = i + 1;
        for (; close < tokens.size(); ++close) {
            if (op(close, "(")) ++depth;
            if (op(close, ")") && --depth == 0) break;
        }
        std::optional<std::size_t> begin = offsets.at(tokens[i].span);
        std::optional<std::size_t> end = close < tokens.size() ? offsets.at(tokens[close].span) : std::nullopt;
        if (!begin || !end) return {};
        ranges.emplace_back(*begin, *end + 1);
        i = close;
    }
    return ranges;
}

// The code with each `unquote(...)` replaced by the code of its value, in parentheses.
Result<std::string> unquoted(Expander& ex, std::string_view code, Env& env, std::uint64_t id, Span at) {
    Result<std::vector<lexer::Token>> tokens = lexer::tokenize(code, ex.file);
    if (!tokens.ok()) return std::string(code);
    std::string out;
    std::size_t pos = 0;
    for (auto [begin, end] : unquote_ranges(code, *tokens)) {
        std::string_view inner = code.substr(begin, end - begin);
        inner = inner.substr(inner.find('(') + 1);
        inner.remove_suffix(1);
        Result<Term> argument = parser::parse_expr_str(ex.file, inner);
        // What does not parse is the code generator's to report.
        if (!argument.ok()) return std::string(code);
        PEL_ASSIGN(Value value, eval(ex, *argument, env, id));
        PEL_ASSIGN(Term term, materialize(ex, value, at));
        std::string printed = printer::print_expr(term);
        Result<Term> back = parser::parse_expr_str(ex.file, printed);
        if (!back.ok() || !prints_back(term, *back)) {
            std::string message = "unquote in a splice needs a value whose printed code reads back as the same code";
            message += ", and `";
            message += printed;
            message += "` does not: bind it to a variable in the quotation and splice the variable";
            return ex.error(at, std::move(message));
        }
        out += code.substr(pos, begin - pos);
        out += '(';
        out += printed;
        out += ')';
        pos = end;
    }
    if (pos == 0) return std::string(code);
    out += code.substr(pos);
    return out;
}

// A name that Python text reads: an identifier that is no attribute and no keyword argument.
struct PythonName {
    std::size_t begin;
    std::size_t end;  // after the dotted members that follow it
    std::vector<std::string_view> segments;
};

bool python_name_byte(char c, bool first) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
}

// The names in Python text, string literals and comments left out.
std::vector<PythonName> python_names(std::string_view text) {
    std::vector<PythonName> names;
    std::size_t i = 0;
    auto skip_space = [&](std::size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
        return at;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            bool triple = text.substr(i, 3) == std::string_view(std::string(3, c));
            std::string_view close = triple ? text.substr(i, 3) : text.substr(i, 1);
            i += close.size();
            while (i < text.size() && text.substr(i, close.size()) != close) i += text[i] == '\\' ? 2 : 1;
            i += close.size();
            continue;
        }
        if (c >= '0' && c <= '9') {
            while (i < text.size() && python_name_byte(text[i], false)) ++i;
            continue;
        }
        if (!python_name_byte(c, true)) {
            ++i;
            continue;
        }
        std::size_t begin = i;
        while (i < text.size() && python_name_byte(text[i], false)) ++i;
        // A string prefix (r"...", f'...') belongs to its literal.
        if (i < text.size() && (text[i] == '"' || text[i] == '\'') && i - begin <= 2) continue;
        std::size_t before = begin;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
        if (before > 0 && text[before - 1] == '.') continue;
        std::size_t after = skip_space(i);
        if (after < text.size() && text[after] == '=' && text.substr(after, 2) != "==") continue;
        PythonName name{begin, i, {text.substr(begin, i - begin)}};
        while (true) {
            std::size_t dot = skip_space(name.end);
            if (dot >= text.size() || text[dot] != '.') break;
            std::size_t member = skip_space(dot + 1);
            std::size_t member_end = member;
            while (member_end < text.size() && python_name_byte(text[member_end], member_end == member)) ++member_end;
            if (member_end == member) break;
            name.segments.push_back(text.substr(member, member_end - member));
            name.end = member_end;
        }
        i = name.end;
        names.push_back(std::move(name));
    }
    return names;
}

// Python text of a macro's module that lands in another module: the names its `pyimport`s bind there
// become `$` references to the modules they import, which the code generator imports where it lands.
std::string carry_py_imports(std::string_view text, const MacroHome& home) {
    std::string out;
    std::size_t pos = 0;
    for (const PythonName& name : python_names(text)) {
        auto [first, last] = home.py_imports.equal_range(name.segments.front());
        if (first == last) continue;
        std::size_t end = name.begin + name.segments.front().size();
        std::string_view path = first->second;
        if (!home.py_aliases.contains(name.segments.front())) {
            // `pyimport os.path`: the longest imported module that the dotted name starts with.
            path = name.segments.front();
            for (auto it = first; it != last; ++it) {
                std::vector<std::string_view> parts;
                std::string_view rest = it->second;
                for (std::size_t dot = rest.find('.');; dot = rest.find('.')) {
                    parts.push_back(rest.substr(0, dot));
                    if (dot == std::string_view::npos) break;
                    rest.remove_prefix(dot + 1);
                }
                if (parts.size() <= name.segments.size() && parts.size() > 1 &&
                    std::equal(parts.begin(), parts.end(), name.segments.begin())) {
                    if (it->second.size() > path.size()) path = it->second;
                }
            }
            std::size_t count = std::count(path.begin(), path.end(), '.') + 1;
            std::string_view last_segment = name.segments[count - 1];
            end = static_cast<std::size_t>(last_segment.data() + last_segment.size() - text.data());
        }
        out += text.substr(pos, name.begin - pos);
        out += "<%= $(";
        out += path;
        out += ") %>";
        pos = end;
    }
    if (pos == 0) return std::string(text);
    out += text.substr(pos);
    return out;
}

}  // namespace

Result<std::optional<std::string>> quote_splices(Expander& ex, std::string_view body, bool python, Env& env,
                                                 std::uint64_t id, Span at) {
    const MacroHome* home = env.home();
    bool carry = python && home && !home->py_imports.empty() && home->module != ex.module;
    std::vector<lexer::SpliceRange> splices = lexer::find_splices(body);
    std::string out;
    std::size_t pos = 0;
    bool changed = false;
    auto text_up_to = [&](std::size_t end) {
        std::string_view text = body.substr(pos, end - pos);
        if (!carry) return std::string(text);
        std::string carried = carry_py_imports(text, *home);
        changed = changed || carried != text;
        return carried;
    };
    for (const lexer::SpliceRange& splice : splices) {
        std::string_view code = body.substr(splice.code_begin, splice.code_end - splice.code_begin);
        std::optional<std::string> quoted = quote_splice(ex, code, id, env.aliases());
        PEL_ASSIGN(std::string with_values, unquoted(ex, quoted ? *quoted : std::string(code), env, id, at));
        if (!quoted && with_values == code && !carry) continue;
        out += text_up_to(splice.open);
        out += body.substr(splice.open, splice.code_begin - splice.open);
        out += with_values;
        pos = splice.code_end;
        changed = changed || quoted || with_values != code;
    }
    out += text_up_to(body.size());
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
}

}  // namespace pel::expander
