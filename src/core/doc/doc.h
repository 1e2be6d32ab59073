// Documentation records: what `@moduledoc`, `@doc`, their translations,
// `@param` and `@example` say of a module or a function, filled from the
// attribute calls as written, and the text helpers that docstrings and
// `pelc doc` share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::doc {

struct Translation {
    std::string locale;
    std::string text;
};

struct ParamDoc {
    std::string name;
    std::vector<Translation> texts;
};

struct MetaPair {
    std::string key;
    std::string value;
};

struct DocInfo {
    std::vector<ParamDoc> params;
    std::vector<std::string> signatures;
    std::vector<Translation> translations;  // "default" holds the English text
    std::vector<std::string> examples;
    // For each example, in order, the expressions of its `pel>` lines after macro expansion, one per
    // line, when one of them calls a macro; empty otherwise (and past the end for records not compiled).
    std::vector<std::vector<ast::Term>> expanded_examples;
    std::vector<MetaPair> meta;
    std::optional<std::string> recursion;  // "loop" or "stack"
    bool hidden = false;

    const std::string* default_text() const;
    const std::string* meta_value(std::string_view key) const;
};

Status merge_doc_value(std::string_view file, const ast::Call& call, DocInfo& doc, std::string_view kind);
Status merge_doc_trans(std::string_view file, const ast::Call& call, DocInfo& doc, std::string_view kind);
Status english_channel(std::string_view file, std::uint32_t line, std::uint32_t col, std::string_view kind,
                       std::string_view text);
Result<std::string> example_from_args(std::string_view file, const ast::Call& call);
// The text of the translation for a reader's locale, matched without regard to case: the exact tag,
// else one whose locale extends it ("zh" finds "zh-CN"), else the same for the tag cut at its last
// "-"; nothing when none matches.
const std::string* match_locale(std::span<const Translation> translations, std::string_view locale);
// The parameter list under `heading`, each parameter's text chosen by `match_locale`, else its
// default text.
std::optional<std::string> params_section(const DocInfo& doc, std::string_view locale, std::string_view heading);

// Documentation text split into lines at "\n", a "\r" before it removed.
std::vector<std::string_view> split_doc_lines(std::string_view text);
// The length in bytes of the line's leading whitespace.
std::size_t leading_whitespace(std::string_view line);
// The text without its trailing whitespace (bytes that are not UTF-8 are kept).
std::string_view trim_end(std::string_view text);
// Whether the line starts, after its leading whitespace, with the doctest prompt "pel> ".
bool is_prompt_line(std::string_view line);

}  // namespace pel::doc
