// Stand-ins for the module compiler and the expression emitters while they
// are written; removed piece by piece as the real definitions land.
#include "codegen/codegen.h"

namespace pel::codegen {

namespace {
constexpr const char* kNotYet = "this part of the code generator is not built yet";
}

Codegen::Codegen(std::string file, std::vector<std::string> module) : file(std::move(file)), module(std::move(module)) {}

// Every diagnostic of this Codegen carries its file name; only the line and column come from the
// span.
Diagnostic Codegen::error(Span span, std::string message) const {
    return Diagnostic(file, span.line, span.col, std::move(message));
}
Diagnostic Codegen::error_at_term(const ast::Term& term, std::string message) const {
    return error(span_of(term), std::move(message));
}
// Only a call term carries a span; any other term yields a default-constructed Span.
Span span_of(const ast::Term& term) {
    const ast::Call* call = term.as<ast::Call>();
    return call ? call->span : Span{};
}

Result<std::string> Codegen::compile(const ast::Term&) { return error({}, kNotYet); }
std::string Codegen::helper_code(const std::set<std::string>&) { return ""; }
Result<std::vector<StructField>> Codegen::parse_defstruct(const ast::Call& c) const { return error(c.span, kNotYet); }
Result<std::string> Codegen::emit_struct_class(const std::vector<StructField>&) { return error({}, kNotYet); }
Result<std::string> Codegen::emit_struct_kwargs(const ast::Term&, Lines&) { return error({}, kNotYet); }
std::string Codegen::struct_ref(std::span<const std::string>) { return ""; }
std::vector<std::string> Codegen::resolve_alias(std::span<const std::string> s) const { return {s.begin(), s.end()}; }
// project_packages resolves module paths through this, so package paths there are built the same
// way as module_py_path builds them.
std::string Codegen::resolve_module_path(std::span<const std::string> s) const { return module_py_path(s); }
std::string Codegen::pel_module_import(std::span<const std::string> s) { return module_py_path(s); }
Status Codegen::collect_pyimport(const ast::Call& c) { return error(c.span, kNotYet); }
// The counter advances on every call whatever the prefix, so successive calls get distinct
// numbers. With tmp_counter at 3, fresh_tmp("v") appends "_pel_v3" and the next call uses 4. The
// returned value is the name's index in `temps`, not the name.
std::size_t Codegen::fresh_tmp(std::string_view prefix) {
    temps.push_back("_pel_" + std::string(prefix) + std::to_string(tmp_counter++));
    return temps.size() - 1;
}
Result<std::string> Codegen::emit_expr(const ast::Term& t, Lines&) { return error_at_term(t, kNotYet); }
Status Codegen::emit_stmt(const ast::Term& t, Mode, std::size_t, Lines&) { return error_at_term(t, kNotYet); }
Status Codegen::emit_stmt_block(const ast::Term& t, Mode, std::size_t, Lines&) { return error_at_term(t, kNotYet); }
void Codegen::finish_value(std::string_view, Mode, std::size_t, Lines&) const {}
Result<std::string> Codegen::emit_args(std::span<const ast::Term>, Lines&) { return error({}, kNotYet); }
Result<std::string> Codegen::attr_name(std::string_view, std::uint32_t l, std::uint32_t c) const {
    return error({l, c}, kNotYet);
}
Result<std::string> Codegen::emit_named_call(const std::string&, const ast::Call& c, Lines&) {
    return error(c.span, kNotYet);
}
Result<std::string> Codegen::emit_operand(const ast::Term& t, Lines&) { return error_at_term(t, kNotYet); }
Result<std::string> Codegen::emit_string(const std::vector<ast::StrPart>&, Lines&) { return error({}, kNotYet); }
Result<std::string> Codegen::emit_io_call(std::string_view, const ast::Call& c, Lines&) {
    return error(c.span, kNotYet);
}
Result<std::string> Codegen::emit_bool_expr(const ast::Term& t, Lines&) { return error_at_term(t, kNotYet); }
bool Codegen::is_boolean_shaped(const ast::Term&) { return false; }
bool name_referenced(const ast::Term&, std::string_view) { return false; }
bool calls_self(const ast::Term&, std::string_view, const std::set<std::uint64_t>&) { return false; }
bool term_has_tail_self(const ast::Term&, std::string_view, const std::set<std::uint64_t>&) { return false; }
// Each line gains one level of four spaces, while empty lines stay empty so that no line ends in
// whitespace.
void push_indented(Lines& out, const Lines& lines) {
    for (const std::string& line : lines) out.push_back(line.empty() ? line : "    " + line);
}
std::string lambda_params(const std::vector<std::string>&, const std::vector<std::string>&) { return ""; }

}  // namespace pel::codegen
