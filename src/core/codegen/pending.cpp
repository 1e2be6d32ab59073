// Temporary stand-ins for the parts of the code generator that are being
// built now (function definitions and compilation, docstrings and
// documentation records, patterns, control forms). Each reports a clear error
// so that modules using them fail loudly; each is deleted when its real
// definition lands.
#include "codegen/codegen.h"

namespace pel::codegen {

namespace {

Diagnostic pending_error(std::string_view file, Span span, std::string_view what) {
    std::string message(what);
    message += " are not supported yet";
    return Diagnostic(std::string(file), span.line, span.col, std::move(message));
}

}  // namespace

// ---- documentation records ----

const std::string* DocInfo::default_text() const {
    for (const Translation& t : translations) {
        if (t.locale == "default") return &t.text;
    }
    return nullptr;
}

const std::string* DocInfo::meta_value(std::string_view key) const {
    for (const MetaPair& m : meta) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Status merge_doc_value(std::string_view file, const ast::Call& call, DocInfo&, std::string_view) {
    return pending_error(file, call.span, "documentation attributes");
}

Status merge_doc_trans(std::string_view file, const ast::Call& call, DocInfo&, std::string_view) {
    return pending_error(file, call.span, "documentation attributes");
}

Status english_channel(std::string_view, std::uint32_t, std::uint32_t, std::string_view, std::string_view) {
    return ok();
}

Result<std::string> example_from_args(std::string_view file, const ast::Call& call) {
    return pending_error(file, call.span, "@example attributes");
}

std::optional<std::string> params_section(const DocInfo&, std::string_view, std::string_view) { return std::nullopt; }

// ---- functions ----

Result<ParsedDef> Codegen::parse_def(std::string_view file, const ast::Call& item) {
    return pending_error(file, item.span, "function definitions");
}

Status Codegen::add_def(const ast::Call& item, bool, bool, PendingAttrs&, FnList&) {
    return pending_error(file, item.span, "function definitions");
}

Result<std::string> Codegen::compile_fun(const FnDef& fn) { return pending_error(file, fn.span, "functions"); }

Result<std::optional<std::string>> Codegen::docstring_text(const std::optional<DocInfo>& doc, std::uint32_t line,
                                                           std::uint32_t col) {
    if (!doc) return std::optional<std::string>();
    return pending_error(file, Span{line, col}, "docstrings");
}

// ---- patterns ----

Result<std::string> Codegen::compile_pattern(const ast::Term& pattern, Lines&) {
    return pending_error(file, span_of(pattern), "patterns");
}

Status Codegen::emit_match(const ast::Call& call, Mode, std::size_t, Lines&) {
    return pending_error(file, call.span, "matches with =");
}

Status Codegen::comp_pattern(const ast::Term& pattern, std::string_view, Lines&,
                             std::vector<std::pair<std::string, std::string>>&) {
    return pending_error(file, span_of(pattern), "comprehension patterns");
}

// ---- control forms ----

Status Codegen::emit_case(const ast::Call& call, Mode, std::size_t, Lines&) {
    return pending_error(file, call.span, "case forms");
}

Status Codegen::emit_cond(const ast::Call& call, Mode, std::size_t, Lines&) {
    return pending_error(file, call.span, "cond forms");
}

Status Codegen::emit_with(const ast::Call& call, Mode, std::size_t, Lines&) {
    return pending_error(file, call.span, "with forms");
}

Status Codegen::emit_try(const ast::Call& call, Mode, std::size_t, Lines&) {
    return pending_error(file, call.span, "try forms");
}

}  // namespace pel::codegen
