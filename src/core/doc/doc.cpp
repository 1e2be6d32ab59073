// Documentation records: filling a `DocInfo` from `@doc`, `@doc_trans` and
// `@example`, reading it back, and the line helpers of documentation text.
#include "doc/doc.h"

#include <span>
#include <string>

#include "unicode/unicode.h"

namespace pel::doc {

using ast::Call;
using ast::Term;

// Scans for an entry whose locale is exactly "default" and returns the first; merge_doc_value
// refuses a second default text and merge_doc_trans refuses that key, so these two never store
// more than one.
const std::string* DocInfo::default_text() const {
    for (const Translation& t : translations) {
        if (t.locale == "default") return &t.text;
    }
    return nullptr;
}

// Returns the first pair with the key, or null; merge_metadata uses it to refuse a key already set
// by this or an earlier metadata call on the same record.
const std::string* DocInfo::meta_value(std::string_view key) const {
    for (const MetaPair& m : meta) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

namespace {

Diagnostic error_at(std::string_view file, const Call& call, std::string message) {
    return Diagnostic(std::string(file), call.span.line, call.span.col, std::move(message));
}

std::string accepts_message(std::string_view kind) {
    std::string k(kind);
    return k + " accepts a Markdown string, false, or metadata pairs like `" + k + " since: \"1.2.0\"` (LDR-0007-R001)";
}

// True only for a string literal with at least one interpolated part; merge_doc_value asks this
// after a plain-string read has failed, to give the specific interpolation message.
bool has_interpolation(const Term& term) {
    const ast::Str* str = term.as<ast::Str>();
    if (!str) return false;
    for (const ast::StrPart& part : str->parts) {
        if (std::holds_alternative<ast::Interp>(part)) return true;
    }
    return false;
}

// Arguments with every list argument replaced by its elements.
std::vector<const Term*> flatten_args(const Call& call) {
    std::vector<const Term*> items;
    for (const Term& arg : call.args) {
        // Only one level is opened: a list inside a list stays one item, so `@doc [since: "1"], x:
        // "2"` yields two pairs side by side.
        if (const ast::List* list = arg.as<ast::List>()) {
            for (const Term& item : list->items) items.push_back(&item);
            continue;
        }
        items.push_back(&arg);
    }
    return items;
}

// Renders a literal as metadata text: strings as their content, numbers through their plain text,
// booleans as true or false, atoms by name; any other term gives nothing, which the caller
// reports.
std::optional<std::string> literal_text(const Term& value) {
    if (auto text = Term::as_plain_str(value)) return text;
    if (const ast::Int* i = value.as<ast::Int>()) return std::to_string(i->value);
    if (const ast::Float* f = value.as<ast::Float>()) return ast::plain_float_text(f->value);
    if (const ast::Bool* b = value.as<ast::Bool>()) return std::string(b->value ? "true" : "false");
    if (const ast::Atom* a = value.as<ast::Atom>()) return a->name;
    return std::nullopt;
}

// Items are checked and added one at a time, so when a later item fails, the pairs before it stay
// in `doc.meta`.
Status merge_metadata(std::string_view file, const Call& call, DocInfo& doc, std::string_view kind) {
    for (const Term* item : flatten_args(call)) {
        const ast::Pair* pair = item->as<ast::Pair>();
        if (!pair) return error_at(file, call, std::string(kind) + " metadata requires key: value pairs");
        std::optional<std::string> text = literal_text(*pair->value);
        if (!text) {
            return error_at(
                file, call,
                std::string(kind) + " " + pair->key + ": value must be a literal, found " + ast::debug(*pair->value));
        }
        if (doc.meta_value(pair->key)) {
            return error_at(file, call, "duplicate " + std::string(kind) + " metadata key " + pair->key);
        }
        doc.meta.push_back({pair->key, std::move(*text)});
    }
    return ok();
}

}  // namespace

// Each "\n" ends a line, so "a\r\nb\n" gives "a", "b" and a final empty line, and empty text gives
// one empty line; a "\r" on the last line, with no "\n" after it, is kept.
std::vector<std::string_view> split_doc_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Walks code point by code point and stops at the first one that is not whitespace or does not
// decode, so the count is a byte offset just past a whole whitespace code point.
std::size_t leading_whitespace(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t pos = i;
        std::optional<char32_t> c = unicode::decode(line, pos);
        if (!c || !unicode::is_white_space(*c)) break;
        i = pos;
    }
    return i;
}

// `end` trails the last byte of the last non-whitespace code point; a byte that does not decode is
// stepped over alone and counts as content, so text of only whitespace trims to empty.
std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) {
            end = ++pos;
            continue;
        }
        if (!unicode::is_white_space(*c)) end = pos;
    }
    return text.substr(0, end);
}

// The space after the prompt is required: "  pel> 1" counts, "pel>1" does not.
bool is_prompt_line(std::string_view line) { return line.substr(leading_whitespace(line)).starts_with("pel> "); }

// Takes its position as numbers rather than from a call. Undecodable bytes are skipped one at a
// time; the first code point inside any of the listed ranges fails the whole text.
Status english_channel(std::string_view file, std::uint32_t line, std::uint32_t col, std::string_view kind,
                       std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) {
            ++pos;
            continue;
        }
        bool refused = (*c >= 0x3000 && *c <= 0x30FF) || (*c >= 0x3400 && *c <= 0x4DBF) ||
                       (*c >= 0x4E00 && *c <= 0x9FFF) || (*c >= 0xAC00 && *c <= 0xD7AF) ||
                       (*c >= 0xF900 && *c <= 0xFAFF) || (*c >= 0xFF00 && *c <= 0xFFEF);
        if (!refused) continue;
        std::string k(kind);
        return Diagnostic(std::string(file), line, col,
                          k +
                              " is the default documentation channel and stays in English — the retrieval index "
                              "ranks its words (LDR-0007-R011); localized prose belongs in the " +
                              k + "_trans channel, e.g. " + k + "_trans zh_CN: \"...\"");
    }
    return ok();
}

// Only the first argument decides the form: false hides the definition, a plain string becomes the
// default text, a list or pair starts a metadata read of all arguments, and true, an empty call or
// anything else gets the accepts message.
Status merge_doc_value(std::string_view file, const Call& call, DocInfo& doc, std::string_view kind) {
    if (call.args.empty()) return error_at(file, call, accepts_message(kind));
    const Term& first = call.args.front();
    if (const ast::Bool* b = first.as<ast::Bool>()) {
        if (b->value) return error_at(file, call, accepts_message(kind));
        doc.hidden = true;
        return ok();
    }
    if (std::optional<std::string> text = Term::as_plain_str(first)) {
        // A second text for the same record, as from two `@doc "..."` attributes, is refused
        // before the English check runs.
        if (doc.default_text()) {
            return error_at(file, call, std::string(kind) + " text is given twice for the same definition");
        }
        PEL_TRY(english_channel(file, call.span.line, call.span.col, kind, *text));
        doc.translations.push_back({"default", std::move(*text)});
        return ok();
    }
    if (has_interpolation(first)) {
        return error_at(file, call,
                        "doc text cannot use #{} interpolation; write \\#{ for a literal #{ (LDR-0007-R001)");
    }
    if (first.is<ast::List>() || first.is<ast::Pair>()) return merge_metadata(file, call, doc, kind);
    return error_at(file, call, accepts_message(kind));
}

// Each pair adds one translation; as in merge_metadata, a failing item leaves the ones before it
// added.
Status merge_doc_trans(std::string_view file, const Call& call, DocInfo& doc, std::string_view kind) {
    std::vector<const Term*> items = flatten_args(call);
    std::string k(kind);
    if (items.empty()) return error_at(file, call, k + " requires locale: \"text\" pairs");
    for (const Term* item : items) {
        const ast::Pair* pair = item->as<ast::Pair>();
        if (!pair) return error_at(file, call, k + " requires locale: \"text\" pairs, e.g. " + k + " zh_CN: \"...\"");
        if (pair->key == "default") return error_at(file, call, "the default text belongs in @doc, not " + k);
        std::string locale = pair->key;
        // Keys are written with underscores, so `zh_CN` is stored as "zh-CN", the form
        // match_locale cuts at "-"; the duplicate check below compares after this, so `zh_CN`
        // collides with a stored "zh-CN".
        for (char& c : locale) {
            if (c == '_') c = '-';
        }
        std::optional<std::string> text = Term::as_plain_str(*pair->value);
        if (!text) return error_at(file, call, k + " " + pair->key + ": value must be a plain string");
        for (const Translation& t : doc.translations) {
            if (t.locale == locale) return error_at(file, call, "duplicate " + k + " locale " + locale);
        }
        for (std::string_view line : split_doc_lines(*text)) {
            if (!is_prompt_line(line)) continue;
            return error_at(file, call,
                            "translations are prose-only: move pel> examples into an @example block so they are "
                            "written and tested exactly once (LDR-0007-R007)");
        }
        doc.translations.push_back({std::move(locale), std::move(*text)});
    }
    return ok();
}

// Only the first argument is read; a call with none, or with a first argument that is not a plain
// string, gets the error.
Result<std::string> example_from_args(std::string_view file, const Call& call) {
    if (!call.args.empty()) {
        if (std::optional<std::string> text = Term::as_plain_str(call.args.front())) return std::move(*text);
    }
    return error_at(file, call, "@example requires one plain string (usually a heredoc with pel> lines)");
}

// Lower-cased copies keep the comparison case-blind while the returned pointer still points into
// `translations`. For "zh-Hant-TW" against "default" and "zh-CN": nothing is or extends
// "zh-hant-tw" or "zh-hant", then "zh" matches nothing exactly and "zh-cn" by prefix.
const std::string* match_locale(std::span<const Translation> translations, std::string_view locale) {
    std::vector<std::string> locales;
    locales.reserve(translations.size());
    for (const Translation& t : translations) locales.push_back(unicode::to_lower(t.locale));
    // zh-hant-tw is tried whole, then as zh-hant, then as zh.
    std::string tag = unicode::to_lower(locale);
    while (true) {
        for (std::size_t i = 0; i < locales.size(); ++i) {
            if (locales[i] == tag) return &translations[i].text;
        }
        std::string prefix = tag + "-";
        for (std::size_t i = 0; i < locales.size(); ++i) {
            if (locales[i].starts_with(prefix)) return &translations[i].text;
        }
        std::size_t dash = tag.rfind('-');
        // Each pass shortens the tag or returns, so the loop ends; a tag with no "-" left that
        // matched nothing gives null.
        if (dash == std::string::npos) return nullptr;
        tag.resize(dash);
    }
}

// The output is the heading, a newline, then "\n  - name: text" per parameter, leaving one empty
// line under the heading; nothing at all when the record has no parameters.
std::optional<std::string> params_section(const DocInfo& doc, std::string_view locale, std::string_view heading) {
    if (doc.params.empty()) return std::nullopt;
    std::string out(heading);
    out += "\n";
    for (const ParamDoc& param : doc.params) {
        const std::string* text = match_locale(param.texts, locale);
        // The fallback compares "default" exactly, unlike the case-blind match_locale; with
        // neither, the entry keeps its name and ": " with no text.
        if (!text) {
            for (const Translation& t : param.texts) {
                if (t.locale == "default") {
                    text = &t.text;
                    break;
                }
            }
        }
        out += "\n  - ";
        out += param.name;
        out += ": ";
        if (text) out += *text;
    }
    return out;
}

}  // namespace pel::doc
