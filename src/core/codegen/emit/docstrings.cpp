// Docstrings: the English text, the parameter list, the examples with their
// `pel> ` lines compiled to doctest `>>> ` lines, and two metadata lines.
#include "codegen/emit/docstrings.h"

#include "codegen/emit/expressions.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/scoped.h"
#include "parser/parser.h"

namespace pel::codegen {

namespace {

constexpr std::string_view prompt = "pel> ";

// One "pel> " line as a doctest ">>> " line with the expression in Python: `expanded`, the line's
// expression after macro expansion, when the expander gave one.
Result<std::string> doctest_line(Codegen& cg, std::string_view line, const ast::Term* expanded, Span at) {
    // The indentation is kept and the prompt's five characters are cut: "  pel> 1 + 2" gives
    // indent 2, source "1 + 2" and a result starting "  >>> ".
    std::size_t indent = doc::leading_whitespace(line);
    std::string source(line.substr(indent + prompt.size()));
    // An expression from the expander is used as given; only without one is the line's own text
    // parsed.
    Result<ast::Term> parsed = expanded ? Result<ast::Term>(*expanded) : parser::parse_expr_str(cg.decls.file, source);
    if (!parsed.ok()) return cg.error(at, "in doctest `" + source + "`: " + parsed.error().message);
    Lines pre;
    PEL_ASSIGN(std::string text, emit_expr(cg, *parsed, pre));
    // A doctest line holds one expression, so any statements the emitter hoisted into `pre` have
    // nowhere to go and the line is refused.
    if (!pre.empty()) {
        return cg.error(at, "doctest `" + source +
                                "` needs statements; doctest expressions must be "
                                "single simple expressions "
                                "(LDR-0007-R007)");
    }
    return std::string(line.substr(0, indent)) + ">>> " + text;
}

// An example with its prompt lines compiled; an example without any prompt is
// copied. `expanded` holds the prompt lines' expressions after macro expansion, if
// the expander gave them.
Result<std::string> example_part(Codegen& cg, std::string_view example, std::span<const ast::Term> expanded, Span at) {
    std::string_view text = doc::trim_end(example);
    // An example with no prompt anywhere is copied with only its trailing end trimmed.
    if (text.find(prompt) == std::string_view::npos) return std::string(text);
    std::string out;
    bool first = true;
    std::size_t prompts = 0;
    for (std::string_view source_line : doc::split_doc_lines(text)) {
        if (!first) out += '\n';
        first = false;
        if (!doc::is_prompt_line(source_line)) {
            out += source_line;
            continue;
        }
        // Expanded expressions pair with prompt lines by position: the nth prompt line takes
        // `expanded[n]`, and prompt lines past the span's end are parsed from their text.
        const ast::Term* expression = prompts < expanded.size() ? &expanded[prompts] : nullptr;
        ++prompts;
        PEL_ASSIGN(std::string doctest, doctest_line(cg, source_line, expression, at));
        out += doctest;
    }
    return out;
}

}  // namespace

Result<std::optional<std::string>> docstring_text(Codegen& cg, const std::optional<doc::DocInfo>& doc,
                                                  std::uint32_t line, std::uint32_t col) {
    // Absent or hidden documentation gives no docstring at all, not an empty one.
    if (!doc || doc->hidden) return std::optional<std::string>();
    std::vector<std::string> parts;
    if (const std::string* text = doc->default_text()) {
        for (std::string_view doc_line : doc::split_doc_lines(*text)) {
            if (!doc::is_prompt_line(doc_line)) continue;
            // Only one warning is added however many prompt lines the text has; the text itself is
            // still kept unchanged.
            cg.record.warnings.push_back(cg.error(Span{line, col},
                                                  "doc text contains a pel> line; it will not be "
                                                  "tested — move examples into "
                                                  "@example (LDR-0007-R005)"));
            break;
        }
        parts.emplace_back(doc::trim_end(*text));
    }
    if (std::optional<std::string> params = doc::params_section(*doc, "default", "## Parameters")) {
        parts.push_back(std::move(*params));
    }
    // The flag is set while the examples are compiled, and `finish` ends it before the metadata
    // lines are added.
    auto in_examples = enter(cg.scratch.compiling_examples, true);
    for (std::size_t i = 0; i < doc->examples.size(); ++i) {
        std::span<const ast::Term> expanded;
        // An example past the end of `expanded_examples` gets an empty span, so all its prompt
        // lines are parsed from text.
        if (i < doc->expanded_examples.size()) expanded = doc->expanded_examples[i];
        PEL_ASSIGN(std::string part, example_part(cg, doc->examples[i], expanded, Span{line, col}));
        parts.push_back(std::move(part));
    }
    in_examples.finish();
    if (const std::string* deprecated = doc->meta_value("deprecated")) parts.push_back("Deprecated: " + *deprecated);
    if (const std::string* since = doc->meta_value("since")) parts.push_back("Since: " + *since);
    if (parts.empty()) return std::optional<std::string>();

    // Parts are separated by a blank line; any result spanning several lines also ends with a
    // newline, so "Adds." stays as is while "Adds.\n\nDeprecated: x" gains one.
    std::string joined = join(parts, "\n\n");
    if (joined.find('\n') != std::string::npos) joined += '\n';
    std::string out;
    out.reserve(joined.size());
    // Each backslash is doubled for the Python string literal, so a written backslash-n stays two
    // characters instead of becoming a newline.
    for (char c : joined) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return std::optional<std::string>(std::move(out));
}

}  // namespace pel::codegen
