// Constructs whose compilation is not built yet. Each entry is the seam where
// its compiler plugs in; until then it refuses the construct with a
// positioned error, so no module is ever emitted with wrong Python.
#include "codegen/codegen.h"

namespace pel::codegen {

namespace {

std::string not_yet(std::string_view what) {
    std::string message(what);
    message += " not supported yet";
    return message;
}

}  // namespace

Result<std::string> Codegen::emit_fn_inner(const ast::Call& call, Lines&) {
    return error(call.span, not_yet("anonymous functions (fn) are"));
}

Result<std::string> Codegen::emit_capture(const ast::Call& call, Lines&) {
    return error(call.span, not_yet("captures (&) are"));
}

Status Codegen::emit_for(const ast::Call& call, Mode, std::size_t, Lines&) {
    return error(call.span, not_yet("for comprehensions are"));
}

Result<std::string> Codegen::emit_sigil(const std::string& name, const ast::Call& call, Lines&) {
    if (name == "$python") return error(call.span, not_yet("$python splices are"));
    return error(call.span, not_yet("the sigil " + name + " is"));
}

Result<std::string> Codegen::spec_hint(const ast::Term& type) {
    return error_at_term(type, not_yet("@spec type annotations are"));
}

Result<Codegen::ParsedTypeDecl> Codegen::parse_type_decl(const ast::Term&, std::uint32_t line, std::uint32_t col) {
    return error(Span{line, col}, not_yet("@type declarations are"));
}

}  // namespace pel::codegen
