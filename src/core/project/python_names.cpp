/*
 * Checks a dotted module path one segment at a time and reports the first segment that is empty,
 * is not an identifier, is not already in NFKC form or is a Python keyword. Each problem carries a
 * wording for diagnostics. The identifier, normal-form and keyword tests come from the unicode and
 * codegen helpers.
 */
#include "project/python_names.h"

#include "codegen/names.h"
#include "unicode/unicode.h"

namespace pel::project {
namespace {

bool is_identifier(std::string_view text) {
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c) return false;
        bool allowed = *c == '_' || (first ? unicode::is_xid_start(*c) : unicode::is_xid_continue(*c));
        if (!allowed) return false;
        first = false;
    }
    // An empty text is not an identifier, and an underscore is accepted anywhere, the first place
    // included.
    return !first;
}

}  // namespace

std::string ImportProblem::reason() const {
    switch (kind) {
        case Kind::EmptySegment: return "it has an empty segment";
        case Kind::NotIdentifier: return "`" + segment + "` is not a Python identifier";
        case Kind::NotNfkc:
            return "Python reads identifiers in NFKC form, so `" + segment + "` as `" + unicode::nfkc(segment) + "`";
        case Kind::Keyword: return "`" + segment + "` is a Python keyword";
    }
    return {};
}

bool is_stdlib_module(std::string_view name) { return codegen::is_stdlib_module(name); }

std::optional<ImportProblem> import_problem(std::string_view dotted_path) {
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
        std::size_t dot = dotted_path.find('.', start);
        // With no dot left, `dot - start` exceeds the rest, so the segment runs to the end; "a..b"
        // stops at index 1 with an empty segment, and so does "a.".
        std::string_view segment = dotted_path.substr(start, dot - start);
        using Kind = ImportProblem::Kind;
        if (segment.empty()) return ImportProblem{Kind::EmptySegment, {}, index};
        if (!is_identifier(segment)) return ImportProblem{Kind::NotIdentifier, std::string(segment), index};
        if (!unicode::is_nfkc(segment)) return ImportProblem{Kind::NotNfkc, std::string(segment), index};
        if (codegen::is_py_keyword(segment)) return ImportProblem{Kind::Keyword, std::string(segment), index};
        if (dot == std::string_view::npos) return std::nullopt;
        start = dot + 1;
    }
}

}  // namespace pel::project
