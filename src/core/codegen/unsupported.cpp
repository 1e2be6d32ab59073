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

}  // namespace pel::codegen
