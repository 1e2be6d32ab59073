// Splices in quoted code. Quotation marks the variables of a tree and resolves
// its aliases, but the embedded expressions of a `$python` or text sigil body
// are text until the code generator parses them; so the names in them are
// rewritten in that text, each where it stands, and the rest is left as written.
#include <unordered_map>
#include <unordered_set>

#include "expander/interpreter.h"
#include "lexer/lexer.h"
#include "lexer/splices.h"
#include "parser/parser.h"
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

}  // namespace

std::optional<std::string> quote_splices(const Expander& ex, std::string_view body, std::uint64_t id,
                                         const AliasMap* aliases) {
    std::vector<lexer::SpliceRange> splices = lexer::find_splices(body);
    std::string out;
    std::size_t pos = 0;
    bool changed = false;
    for (const lexer::SpliceRange& splice : splices) {
        std::string_view code = body.substr(splice.code_begin, splice.code_end - splice.code_begin);
        std::optional<std::string> quoted = quote_splice(ex, code, id, aliases);
        if (!quoted) continue;
        out += body.substr(pos, splice.code_begin - pos);
        out += *quoted;
        pos = splice.code_end;
        changed = true;
    }
    if (!changed) return std::nullopt;
    out += body.substr(pos);
    return out;
}

}  // namespace pel::expander
