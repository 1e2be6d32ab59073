// Temporary stand-in for docstrings, which need the parser for their doctest
// lines; deleted when the real definition lands.
#include "codegen/codegen.h"

namespace pel::codegen {

namespace {

Diagnostic pending_error(std::string_view file, Span span, std::string_view what) {
    std::string message(what);
    message += " are not supported yet";
    return Diagnostic(std::string(file), span.line, span.col, std::move(message));
}

}  // namespace

Result<std::optional<std::string>> Codegen::docstring_text(const std::optional<DocInfo>& doc, std::uint32_t line,
                                                           std::uint32_t col) {
    if (!doc) return std::optional<std::string>();
    return pending_error(file, Span{line, col}, "docstrings");
}

}  // namespace pel::codegen
